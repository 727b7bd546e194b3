# The kit's widget target. Widget bases and the shared widgets live here; the kit's screens join
# it from their own files.
if(NOT TARGET lumora_uikit)
    qt_add_library(lumora_uikit STATIC)
    target_link_libraries(lumora_uikit PUBLIC lumora_uikit_core Qt6::Widgets)
endif()
target_sources(lumora_uikit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../base_widgets/kui_kit_build_value.h
    ${CMAKE_CURRENT_LIST_DIR}/../base_widgets/kim_uikit_state.h
    ${CMAKE_CURRENT_LIST_DIR}/../base_widgets/kim_uikit_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../base_widgets/kim_uikit_stateless_widget.h
    ${CMAKE_CURRENT_LIST_DIR}/../base_widgets/kim_uikit_stateless_widget.cpp)

# Shared widgets: avatars over the network image cache, badges, headers, text helpers, link text
# and previews, the image viewer and the wrap with a line limit.
set(lumora_uikit_widgets_dir ${CMAKE_CURRENT_LIST_DIR}/../ui/widgets)
target_sources(lumora_uikit PRIVATE
    ${lumora_uikit_widgets_dir}/image_source.h
    ${lumora_uikit_widgets_dir}/image_cache.h
    ${lumora_uikit_widgets_dir}/image_cache.cpp
    ${lumora_uikit_widgets_dir}/avatar.h
    ${lumora_uikit_widgets_dir}/avatar.cpp
    ${lumora_uikit_widgets_dir}/gestured_image.h
    ${lumora_uikit_widgets_dir}/gestured_image.cpp
    ${lumora_uikit_widgets_dir}/image_slide_page.h
    ${lumora_uikit_widgets_dir}/image_slide_page.cpp
    ${lumora_uikit_widgets_dir}/image_hero.h
    ${lumora_uikit_widgets_dir}/image_hero.cpp
    ${lumora_uikit_widgets_dir}/image_screen.h
    ${lumora_uikit_widgets_dir}/image_screen.cpp
    ${lumora_uikit_widgets_dir}/unread_message.h
    ${lumora_uikit_widgets_dir}/unread_message.cpp
    ${lumora_uikit_widgets_dir}/keepalive_wrapper.h
    ${lumora_uikit_widgets_dir}/keepalive_wrapper.cpp
    ${lumora_uikit_widgets_dir}/customize_ball_pulse_header.h
    ${lumora_uikit_widgets_dir}/customize_ball_pulse_header.cpp
    ${lumora_uikit_widgets_dir}/vip_glow_animation.h
    ${lumora_uikit_widgets_dir}/vip_glow_animation.cpp
    ${lumora_uikit_widgets_dir}/snack_bar.h
    ${lumora_uikit_widgets_dir}/snack_bar.cpp
    ${lumora_uikit_widgets_dir}/text_size.h
    ${lumora_uikit_widgets_dir}/text_size.cpp
    ${lumora_uikit_widgets_dir}/custom_text.h
    ${lumora_uikit_widgets_dir}/custom_text.cpp
    ${lumora_uikit_widgets_dir}/link_preview/models/link_preview_content.h
    ${lumora_uikit_widgets_dir}/link_preview/common/html_preview_fetcher.h
    ${lumora_uikit_widgets_dir}/link_preview/common/html_preview_fetcher.cpp
    ${lumora_uikit_widgets_dir}/link_preview/common/link_utils.h
    ${lumora_uikit_widgets_dir}/link_preview/common/link_utils.cpp
    ${lumora_uikit_widgets_dir}/link_preview/link_preview_entry.h
    ${lumora_uikit_widgets_dir}/link_preview/link_preview_entry.cpp
    ${lumora_uikit_widgets_dir}/link_preview/widgets/link_text.h
    ${lumora_uikit_widgets_dir}/link_preview/widgets/link_text.cpp
    ${lumora_uikit_widgets_dir}/link_preview/widgets/link_preview.h
    ${lumora_uikit_widgets_dir}/link_preview/widgets/link_preview.cpp
    ${lumora_uikit_widgets_dir}/extended_wrap/extended_render_wrap.h
    ${lumora_uikit_widgets_dir}/extended_wrap/extended_render_wrap.cpp
    ${lumora_uikit_widgets_dir}/extended_wrap/extended_wrap.h
    ${lumora_uikit_widgets_dir}/extended_wrap/extended_wrap.cpp)

# Link previews parse pages with gumbo (HTML only, nothing is run).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
target_link_libraries(lumora_uikit PUBLIC Qt6::Network Qt6::Svg QCoro6::Network
                      PRIVATE PkgConfig::GUMBO)

qt_add_resources(lumora_uikit "kit_widget_assets" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources/kit
    FILES
        ${PROJECT_SOURCE_DIR}/resources/kit/images/default_c2c_head.svg
        ${PROJECT_SOURCE_DIR}/resources/kit/images/default_group_head.svg
        ${PROJECT_SOURCE_DIR}/resources/kit/images/close.svg
        ${PROJECT_SOURCE_DIR}/resources/kit/images/download.svg)
