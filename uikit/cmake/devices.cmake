# Voice recording and playback, screenshots, device permissions of the kit.
set(lumora_uikit_devices_root ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(lumora_uikit_core PRIVATE
    ${lumora_uikit_devices_root}/ui/utils/sound_player.h
    ${lumora_uikit_devices_root}/ui/utils/sound_player.cpp
    ${lumora_uikit_devices_root}/ui/utils/screenshot_helper.h
    ${lumora_uikit_devices_root}/ui/utils/screenshot_helper.cpp)

# The permission dialog needs widgets: it joins lumora_uikit once every file here is read.
set(lumora_uikit_devices_widget_sources
    ${lumora_uikit_devices_root}/ui/utils/permissions.h
    ${lumora_uikit_devices_root}/ui/utils/permissions.cpp)
function(lumora_uikit_devices_add_widget_sources)
    if(TARGET lumora_uikit)
        target_sources(lumora_uikit PRIVATE ${lumora_uikit_devices_widget_sources})
    endif()
endfunction()
cmake_language(DEFER CALL lumora_uikit_devices_add_widget_sources)
