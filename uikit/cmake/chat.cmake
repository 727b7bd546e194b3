# The per-chat view model of an open chat, with its group-tips watcher.
set(lumora_uikit_chat_dir ${CMAKE_CURRENT_LIST_DIR}/../business_logic)
target_sources(lumora_uikit_core PRIVATE
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model.h
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_history.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_send.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_operations.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_group.cpp
    ${lumora_uikit_chat_dir}/kui_chat_mute_detect_listener.h
    ${lumora_uikit_chat_dir}/kui_chat_mute_detect_listener.cpp)
