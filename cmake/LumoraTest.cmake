# One Qt Test program per behaviour area, each run with the offscreen platform and its own
# temporary HOME / XDG folders so tests never touch the developer's settings or each other.
function(lumora_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(LUMORA_SANITIZE)
        # Instrumented programs run several times slower.
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE lumora_test_support Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -DTEST_BINARY=$<TARGET_FILE:${name}>
                     -DTEST_NAME=${name} -DWORK_ROOT=${CMAKE_BINARY_DIR}/test-homes
                     -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
