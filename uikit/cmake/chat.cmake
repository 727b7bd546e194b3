# The per-chat view model of an open chat, with the helpers it owns.
set(lumora_uikit_chat_dir ${CMAKE_CURRENT_LIST_DIR}/../business_logic)
target_sources(lumora_uikit_core PRIVATE
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model.h
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_history.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_send.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_operations.cpp
    ${lumora_uikit_chat_dir}/kui_chat_separate_view_model_group.cpp
    ${lumora_uikit_chat_dir}/kui_chat_stored_list.h
    ${lumora_uikit_chat_dir}/kui_chat_stored_list.cpp
    ${lumora_uikit_chat_dir}/kui_chat_message_selection.h
    ${lumora_uikit_chat_dir}/kui_chat_message_selection.cpp
    ${lumora_uikit_chat_dir}/kui_chat_forward_sender.h
    ${lumora_uikit_chat_dir}/kui_chat_forward_sender.cpp
    ${lumora_uikit_chat_dir}/kui_chat_group_members.h
    ${lumora_uikit_chat_dir}/kui_chat_group_members.cpp
    ${lumora_uikit_chat_dir}/kui_chat_read_receipt_queue.h
    ${lumora_uikit_chat_dir}/kui_chat_read_receipt_queue.cpp
    ${lumora_uikit_chat_dir}/kui_chat_mute_poll.h
    ${lumora_uikit_chat_dir}/kui_chat_mute_poll.cpp
    ${lumora_uikit_chat_dir}/kui_chat_mute_watcher.h
    ${lumora_uikit_chat_dir}/kui_chat_mute_watcher.cpp
    ${lumora_uikit_chat_dir}/kui_chat_mute_detect_listener.h
    ${lumora_uikit_chat_dir}/kui_chat_mute_detect_listener.cpp)
