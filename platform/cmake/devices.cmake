# Device layers: permissions, voice recording and playback, screenshots.
target_sources(lumora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../device_permissions.h
    ${CMAKE_CURRENT_LIST_DIR}/../device_permissions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../audio_recorder.h
    ${CMAKE_CURRENT_LIST_DIR}/../audio_recorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../audio_player.h
    ${CMAKE_CURRENT_LIST_DIR}/../audio_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../screen_capture.h
    ${CMAKE_CURRENT_LIST_DIR}/../screen_capture.cpp)
