# Shell services: session logout, app lock, update check, notification sound, the app's cipher.
target_sources(lumora_app_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../utils/auth_session.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/auth_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../utils/app_lock_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/app_lock_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../utils/audio_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/audio_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../utils/message_encryption.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/message_encryption.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/new_message_sound_listener.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/new_message_sound_listener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../managers/update_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/../managers/update_manager.cpp)

qt_add_resources(lumora_app_core "services_assets" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${PROJECT_SOURCE_DIR}/resources/sounds/notification.wav)

# The running version when the application names none (the update check compares against it).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../managers/update_manager.cpp
    PROPERTIES COMPILE_DEFINITIONS "LUMORA_VERSION=\"${PROJECT_VERSION}\"")
