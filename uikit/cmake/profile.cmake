# Group and user profile models, the controllers of embedded kit screens, time texts and the
# form factor.
set(lumora_uikit_profile_root ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(lumora_uikit_core PRIVATE
    ${lumora_uikit_profile_root}/business_logic/kui_group_profile_model.h
    ${lumora_uikit_profile_root}/business_logic/kui_group_profile_model.cpp
    ${lumora_uikit_profile_root}/business_logic/kui_profile_view_model.h
    ${lumora_uikit_profile_root}/business_logic/kui_profile_view_model.cpp
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_conversation_controller.h
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_conversation_controller.cpp
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_profile_controller.h
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_profile_controller.cpp
    ${lumora_uikit_profile_root}/ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h
    ${lumora_uikit_profile_root}/ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.cpp
    ${lumora_uikit_profile_root}/ui/utils/time_ago.h
    ${lumora_uikit_profile_root}/ui/utils/time_ago.cpp)

# Widget-side parts join lumora_uikit, which another file of this folder defines; the call waits
# until every file here has been read.
set(lumora_uikit_profile_widget_sources
    ${lumora_uikit_profile_root}/ui/controller/kui_kit_scroll_controller.h
    ${lumora_uikit_profile_root}/ui/controller/kui_kit_scroll_controller.cpp
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_chat_controller.h
    ${lumora_uikit_profile_root}/ui/controller/kim_uikit_chat_controller.cpp
    ${lumora_uikit_profile_root}/ui/utils/kui_kit_screen_utils.h
    ${lumora_uikit_profile_root}/ui/utils/kui_kit_screen_utils.cpp)
function(lumora_uikit_profile_add_widget_sources)
    if(TARGET lumora_uikit)
        target_sources(lumora_uikit PRIVATE ${lumora_uikit_profile_widget_sources})
    endif()
endfunction()
cmake_language(DEFER CALL lumora_uikit_profile_add_widget_sources)
