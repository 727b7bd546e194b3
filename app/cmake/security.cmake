# Account security: the app lock pages, the phone and e-mail pages, the privacy settings, the
# account-and-security menu and the setting rows they are drawn with.
target_sources(lumora_app_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../view/app_lock_screen.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/app_lock_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../view/app_lock_setting.h
    ${CMAKE_CURRENT_LIST_DIR}/../view/app_lock_setting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/account_form_page.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/account_form_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/security_settings.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/security_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/change_phone_number.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/change_phone_number.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/set_email.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/set_email.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/privacy_settings.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/privacy_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/pages/privacy_security_settings_page.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/pages/privacy_security_settings_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/custom_operation_item.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/custom_operation_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_group.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_group.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_item.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_page_frame.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/settings_page_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/switch_button.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/switch_button.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/tap_area.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/tap_area.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/page_app_bar.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/page_app_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/progress_spinner.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/progress_spinner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/tinted_icon.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/tinted_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/verification_input_row.h
    ${CMAKE_CURRENT_LIST_DIR}/../src/widgets/verification_input_row.cpp)

qt_add_resources(lumora_app_core "security_assets" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources/security
    FILES
        ${PROJECT_SOURCE_DIR}/resources/security/assets/security/arrow_back.svg
        ${PROJECT_SOURCE_DIR}/resources/security/assets/security/arrow_forward.svg
        ${PROJECT_SOURCE_DIR}/resources/security/assets/security/backspace.svg
        ${PROJECT_SOURCE_DIR}/resources/security/assets/security/lock.svg
        ${PROJECT_SOURCE_DIR}/resources/security/assets/security/shield.svg)
