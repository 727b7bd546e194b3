# The kit's desktop popups and drag area, column menu and input sheet, the contact and forward
# pickers and the merged-message screen.
if(NOT TARGET lumora_uikit)
    qt_add_library(lumora_uikit STATIC)
    target_link_libraries(lumora_uikit PUBLIC lumora_uikit_core Qt6::Widgets)
endif()
target_link_libraries(lumora_uikit PUBLIC Qt6::Svg Qt6::Network Qt6::Multimedia
                                          Qt6::MultimediaWidgets)
set(lumora_popup_dir ${CMAKE_CURRENT_LIST_DIR}/../ui/widgets)
target_sources(lumora_uikit PRIVATE
    ${lumora_popup_dir}/overlay_entry.h
    ${lumora_popup_dir}/overlay_entry.cpp
    ${lumora_popup_dir}/modal_route.h
    ${lumora_popup_dir}/modal_route.cpp
    ${lumora_popup_dir}/tinted_svg.h
    ${lumora_popup_dir}/tinted_svg.cpp
    ${lumora_popup_dir}/drag_widget.h
    ${lumora_popup_dir}/drag_widget.cpp
    ${lumora_popup_dir}/kui_kit_wide_popup.h
    ${lumora_popup_dir}/kui_kit_wide_popup.cpp
    ${lumora_popup_dir}/media_dialog_view.h
    ${lumora_popup_dir}/media_dialog_view.cpp
    ${lumora_popup_dir}/media_picture_loader.h
    ${lumora_popup_dir}/media_picture_loader.cpp
    ${lumora_popup_dir}/column_menu.h
    ${lumora_popup_dir}/column_menu.cpp
    ${lumora_popup_dir}/text_input_bottom_sheet.h
    ${lumora_popup_dir}/text_input_bottom_sheet.cpp
    ${lumora_popup_dir}/list_avatar_painter.h
    ${lumora_popup_dir}/list_avatar_painter.cpp
    ${lumora_popup_dir}/check_box_button.h
    ${lumora_popup_dir}/check_box_button.cpp
    ${lumora_popup_dir}/az_list_entry.h
    ${lumora_popup_dir}/az_list_entry.cpp
    ${lumora_popup_dir}/az_list_model.h
    ${lumora_popup_dir}/az_list_model.cpp
    ${lumora_popup_dir}/az_index_bar.h
    ${lumora_popup_dir}/az_index_bar.cpp
    ${lumora_popup_dir}/az_list_view_container.h
    ${lumora_popup_dir}/az_list_view_container.cpp
    ${lumora_popup_dir}/contact_list.h
    ${lumora_popup_dir}/contact_list.cpp
    ${lumora_popup_dir}/page_title_bar.h
    ${lumora_popup_dir}/page_title_bar.cpp
    ${lumora_popup_dir}/recent_forward_list.h
    ${lumora_popup_dir}/recent_forward_list.cpp
    ${lumora_popup_dir}/forward_message_screen.h
    ${lumora_popup_dir}/forward_message_screen.cpp
    ${lumora_popup_dir}/staggered_dots_wave.h
    ${lumora_popup_dir}/staggered_dots_wave.cpp
    ${lumora_popup_dir}/merger_message_screen.h
    ${lumora_popup_dir}/merger_message_screen.cpp)
# Pinyin section letters of the contact list.
target_link_libraries(lumora_uikit PRIVATE ICU::uc ICU::i18n)

qt_add_resources(lumora_uikit "popup_images" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources/kit_popups
    FILES
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/back.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/check.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/chevron_right.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/close.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/info.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/open_in_new.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/pause.svg
        ${PROJECT_SOURCE_DIR}/resources/kit_popups/images/popup/play.svg)
