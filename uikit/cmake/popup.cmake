# The kit's desktop popup window (at most one open).
if(NOT TARGET lumora_uikit)
    qt_add_library(lumora_uikit STATIC)
    target_link_libraries(lumora_uikit PUBLIC lumora_uikit_core Qt6::Widgets)
endif()
target_sources(lumora_uikit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../ui/widgets/kui_kit_wide_popup.h
    ${CMAKE_CURRENT_LIST_DIR}/../ui/widgets/kui_kit_wide_popup.cpp)
