# Registration, password reset, server lines and the service-ID list, with their shared form
# widgets and the look every page of the application shares.
target_sources(lumora_app_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/register_view_model.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/register_view_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/auth_form_view.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/auth_form_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/app_style.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/app_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/service_form_view.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/service_form_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/register.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/register.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/forgot_password.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/forgot_password.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/route_selection.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/route_selection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/service_list.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/service_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/add_service_list.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/add_service_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/edit_service_list.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/edit_service_list.cpp
    # Rules and the code countdown of every sign-in form (the login page uses them too).
    ${CMAKE_CURRENT_LIST_DIR}/../utils/auth_rules.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/auth_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../utils/code_countdown.h
    ${CMAKE_CURRENT_LIST_DIR}/../utils/code_countdown.cpp
)
