# The kit's widget target. Widget bases live here; the kit's screens join it from their own
# files.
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
