# The global message store with its typing states, read receipts and media download queue.
target_sources(lumora_uikit_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_global_model.h
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_global_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_global_message_listener.h
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_global_message_listener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_typing_status.h
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_chat_typing_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_media_download_queue.h
    ${CMAKE_CURRENT_LIST_DIR}/../business_logic/kui_media_download_queue.cpp)
