# One test program per test folder. Every file named in TESTS is compiled into it and registered
# with CTest as <folder>.<file name without "tst_">; CTest runs the program once per file, each
# run on the offscreen platform with its own temporary HOME / XDG folders, so tests never touch
# the developer's settings or each other.
function(lumora_add_test_program folder)
    cmake_parse_arguments(ARG "" "TIMEOUT" "TESTS;SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(LUMORA_SANITIZE)
        # Instrumented programs run several times slower.
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    set(target test_${folder})
    add_executable(${target} ${ARG_TESTS} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE lumora_test_support Qt6::Test ${ARG_LIBS})
    foreach(file ${ARG_TESTS})
        get_filename_component(entry ${file} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${entry})
        set(name ${folder}.${short})
        add_test(NAME ${name}
                 COMMAND ${CMAKE_COMMAND} -DTEST_BINARY=$<TARGET_FILE:${target}>
                         -DTEST_ENTRY=${entry} -DTEST_NAME=${name}
                         -DWORK_ROOT=${CMAKE_BINARY_DIR}/test-homes
                         -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    endforeach()
endfunction()
