# The chat service half of the local server; included by server/CMakeLists.txt.
target_sources(lumora_server_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/chat_clock.h
    ${CMAKE_CURRENT_LIST_DIR}/chat_context.h
    ${CMAKE_CURRENT_LIST_DIR}/chat_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_service.h
    ${CMAKE_CURRENT_LIST_DIR}/chat_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_session.h
    ${CMAKE_CURRENT_LIST_DIR}/chat_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_store.h
    ${CMAKE_CURRENT_LIST_DIR}/chat_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chat_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/client_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/client_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversation_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/conversation_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/friendship_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/friendship_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/group_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/group_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/media_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/message_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/op_call.h)
