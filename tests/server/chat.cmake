# Tests of the chat service, driven by raw WebSocket clients (no client library involved).
add_library(lumora_chat_test_harness STATIC
    chat_test_client.h chat_test_client.cpp
    chat_test_server.h chat_test_server.cpp)
target_include_directories(lumora_chat_test_harness PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumora_chat_test_harness PUBLIC lumora_test_support lumora_server_core
                      Qt6::Test Qt6::WebSockets Qt6::Network)
set_target_properties(lumora_chat_test_harness PROPERTIES AUTOMOC ON)

# One program per behaviour area.
foreach(area session messages conversations friendship groups persistence)
    if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/chat_${area}_test.cpp")
        lumora_add_test(tst_chat_${area} SOURCES chat_${area}_test.cpp LIBS lumora_chat_test_harness)
    endif()
endforeach()
