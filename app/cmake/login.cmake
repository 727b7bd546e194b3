# Sign-in: the login view model and page, the remembered login and saved accounts, and the
# account-switch page.
target_sources(lumora_app_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/login_view_model.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/login_view_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/login_account_store.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/provider/login_account_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/login.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/login.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/switch_account.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/switch_account.cpp
)

# The icons of every sign-in page: black drawings, tinted from the colour set when loaded.
qt_add_resources(lumora_app_core "login_assets" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources/login
    FILES
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/arrow_drop_down.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/back.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/chevron_right.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/flash.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/gear.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/person.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/plus.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/qr_scan.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/refresh.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/scan.svg
        ${PROJECT_SOURCE_DIR}/resources/login/assets/login/shuffle.svg)
