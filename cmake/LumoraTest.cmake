# Registers test `name`: `target`'s program run with `entry` by RunIsolated.cmake, on the offscreen
# platform, with temporary HOME / XDG folders of its own. Further arguments are handed to the entry
# (test functions to run).
function(lumora_add_isolated_test name target entry timeout)
    # Joined by "|": a list would not reach the script whole.
    list(JOIN ARGN "|" args)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -DTEST_BINARY=$<TARGET_FILE:${target}>
                     -DTEST_ENTRY=${entry} -DTEST_NAME=${name} "-DTEST_ARGS=${args}"
                     -DWORK_ROOT=${CMAKE_BINARY_DIR}/test-homes
                     -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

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
    # moc for the test files runs without include folders, one step per program. Given the
    # program's include folders (as AUTOMOC does) moc reads every header a test file includes,
    # about 3 CPU-seconds a file, and writes the same output: a test class is declared in its
    # file and its slots take no arguments.
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/test_moc)
    set(mocs)
    set(moc_commands)
    foreach(file ${ARG_TESTS})
        get_filename_component(entry ${file} NAME_WE)
        # AUTOMOC of an older build folder left its own copy in its include folder, which comes
        # first on the include path and would be compiled instead of this one.
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include/${entry}.moc
                    ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include/${entry}.moc.d)
        list(APPEND mocs ${moc_dir}/${entry}.moc)
        list(APPEND moc_commands COMMAND Qt6::moc ${CMAKE_CURRENT_SOURCE_DIR}/${file}
                                         -o ${moc_dir}/${entry}.moc)
    endforeach()
    add_custom_command(OUTPUT ${mocs} ${moc_commands} DEPENDS ${ARG_TESTS} Qt6::moc
                       COMMENT "moc for the test files of ${folder}" VERBATIM)
    set_source_files_properties(${ARG_TESTS} PROPERTIES SKIP_AUTOMOC ON)
    add_executable(${target} ${ARG_TESTS} ${ARG_SOURCES} ${mocs})
    target_include_directories(${target} PRIVATE ${moc_dir})
    target_link_libraries(${target} PRIVATE lumora_test_support Qt6::Test ${ARG_LIBS})
    foreach(file ${ARG_TESTS})
        get_filename_component(entry ${file} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${entry})
        lumora_add_isolated_test(${folder}.${short} ${target} ${entry} ${ARG_TIMEOUT})
    endforeach()
endfunction()
