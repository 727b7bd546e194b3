# Runs one test file (TEST_ENTRY) of a test program with a fresh HOME and XDG folders under
# WORK_ROOT/TEST_NAME.
set(home "${WORK_ROOT}/${TEST_NAME}")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}/config" "${home}/data" "${home}/cache" "${home}/runtime")
file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/config")
set(ENV{XDG_DATA_HOME} "${home}/data")
set(ENV{XDG_CACHE_HOME} "${home}/cache")
# Tests share one keyring; each keeps its secrets under its own service name.
set(ENV{LUMORA_SECURE_STORAGE_SERVICE} "Lumora-test-${TEST_NAME}")
execute_process(COMMAND "${TEST_BINARY}" "${TEST_ENTRY}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_NAME} failed (${rc})")
endif()
