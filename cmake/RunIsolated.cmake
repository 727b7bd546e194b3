# Runs one test file (TEST_ENTRY) of a test program with a fresh HOME and XDG folders under
# WORK_ROOT/TEST_NAME (LUMORA_TEST_HOMES, when set, stands in for WORK_ROOT). TEST_ARGS (arguments
# joined by "|", may be empty) follows the entry, e.g. the test functions to run.
if(DEFINED ENV{LUMORA_TEST_HOMES})
    set(WORK_ROOT "$ENV{LUMORA_TEST_HOMES}")
endif()
set(home "${WORK_ROOT}/${TEST_NAME}")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}/config" "${home}/data" "${home}/cache")
# A runtime folder of its own, whatever the machine has. Sockets live there, and a socket's name
# holds at most 108 bytes: under the home it would grow with the clone's path, so it sits in /tmp
# under a short name that stays the same for this home (a run cut short is cleaned by the next).
string(SHA1 runtime_key "${home}")
string(SUBSTRING "${runtime_key}" 0 16 runtime_key)
set(runtime "/tmp/lumora-test-${runtime_key}")
file(REMOVE_RECURSE "${runtime}")
file(MAKE_DIRECTORY "${runtime}")
file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/config")
set(ENV{XDG_DATA_HOME} "${home}/data")
set(ENV{XDG_CACHE_HOME} "${home}/cache")
set(ENV{XDG_RUNTIME_DIR} "${runtime}")
# Tests share one keyring; each keeps its secrets under its own service name.
set(ENV{LUMORA_SECURE_STORAGE_SERVICE} "Lumora-test-${TEST_NAME}")
string(REPLACE "|" ";" test_args "${TEST_ARGS}")
execute_process(COMMAND "${TEST_BINARY}" "${TEST_ENTRY}" ${test_args} RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${runtime}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_NAME} failed (${rc})")
endif()
