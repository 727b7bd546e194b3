# Device layers of the application shell: the update download channel and the notification
# sound player.
target_sources(lumora_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../update_channel.h
    ${CMAKE_CURRENT_LIST_DIR}/../update_download_channel.h
    ${CMAKE_CURRENT_LIST_DIR}/../update_download_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../notification_sound_player.h
    ${CMAKE_CURRENT_LIST_DIR}/../notification_sound_player.cpp)
target_link_libraries(lumora_platform PRIVATE Qt6::Network)
