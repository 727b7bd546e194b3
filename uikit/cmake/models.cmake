# The conversation, friendship, group-listener and search models with their chat client listeners.
set(lumora_uikit_models_dir ${CMAKE_CURRENT_LIST_DIR}/../business_logic)
target_sources(lumora_uikit_core PRIVATE
    ${lumora_uikit_models_dir}/conv_type.h
    ${lumora_uikit_models_dir}/kui_conversation_view_model.h
    ${lumora_uikit_models_dir}/kui_conversation_view_model.cpp
    ${lumora_uikit_models_dir}/kui_conversation_listener.h
    ${lumora_uikit_models_dir}/kui_conversation_listener.cpp
    ${lumora_uikit_models_dir}/kui_friendship_view_model.h
    ${lumora_uikit_models_dir}/kui_friendship_view_model.cpp
    ${lumora_uikit_models_dir}/kui_friendship_listener.h
    ${lumora_uikit_models_dir}/kui_friendship_listener.cpp
    ${lumora_uikit_models_dir}/kui_group_listener_model.h
    ${lumora_uikit_models_dir}/kui_group_listener_model.cpp
    ${lumora_uikit_models_dir}/kui_group_event_listener.h
    ${lumora_uikit_models_dir}/kui_group_event_listener.cpp
    ${lumora_uikit_models_dir}/kui_search_view_model.h
    ${lumora_uikit_models_dir}/kui_search_view_model.cpp)
