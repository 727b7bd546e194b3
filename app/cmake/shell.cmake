# The application shell: window and tray, root navigator, chat-service start, launch screen and
# auto-login, routes, toasts, logging, loading overlay, and the placeholders of the home, search,
# chat and collections pages. The executable is app/main.cpp alone.
set(lumora_shell_dir ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(lumora_app_core PRIVATE
    ${lumora_shell_dir}/src/app_lock_state.h
    ${lumora_shell_dir}/src/navigator.h
    ${lumora_shell_dir}/src/navigator.cpp
    ${lumora_shell_dir}/src/routes.h
    ${lumora_shell_dir}/src/routes.cpp
    ${lumora_shell_dir}/src/init_step.h
    ${lumora_shell_dir}/src/init_step.cpp
    ${lumora_shell_dir}/src/const.h
    ${lumora_shell_dir}/src/const.cpp
    ${lumora_shell_dir}/src/korvane_page.h
    ${lumora_shell_dir}/src/korvane_page.cpp
    ${lumora_shell_dir}/utils/screen_adapter.h
    ${lumora_shell_dir}/utils/screen_adapter.cpp
    ${lumora_shell_dir}/src/korvane_chat_app.h
    ${lumora_shell_dir}/src/korvane_chat_app.cpp
    ${lumora_shell_dir}/src/launch_page.h
    ${lumora_shell_dir}/src/launch_page.cpp
    ${lumora_shell_dir}/src/kui_kit_demo_app.h
    ${lumora_shell_dir}/src/kui_kit_demo_app.cpp
    ${lumora_shell_dir}/src/lumora_application.h
    ${lumora_shell_dir}/src/lumora_application.cpp
    ${lumora_shell_dir}/src/error_screen.h
    ${lumora_shell_dir}/src/error_screen.cpp
    ${lumora_shell_dir}/src/search.h
    ${lumora_shell_dir}/src/search.cpp
    ${lumora_shell_dir}/src/chat.h
    ${lumora_shell_dir}/src/chat.cpp
    ${lumora_shell_dir}/src/pages/home_page.h
    ${lumora_shell_dir}/src/pages/home_page.cpp
    ${lumora_shell_dir}/src/pages/home_placeholder_panel.h
    ${lumora_shell_dir}/src/pages/home_placeholder_panel.cpp
    ${lumora_shell_dir}/src/pages/cross_platform/wide_screen/home_page_wide_screen.h
    ${lumora_shell_dir}/src/pages/cross_platform/wide_screen/home_page_wide_screen.cpp
    ${lumora_shell_dir}/src/provider/collection_provider.h
    ${lumora_shell_dir}/src/provider/collection_provider.cpp
    ${lumora_shell_dir}/utils/log_utils.h
    ${lumora_shell_dir}/utils/log_utils.cpp
    ${lumora_shell_dir}/utils/toast_utils.h
    ${lumora_shell_dir}/utils/toast_utils.cpp
    ${lumora_shell_dir}/utils/loading_overlay.h
    ${lumora_shell_dir}/utils/loading_overlay.cpp
    ${lumora_shell_dir}/utils/windows_utils.h
    ${lumora_shell_dir}/utils/windows_utils.cpp)

qt_add_resources(lumora_app_core "shell_assets" PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/resources/shell
    FILES ${PROJECT_SOURCE_DIR}/resources/shell/assets/logo_transparent.png
          ${PROJECT_SOURCE_DIR}/resources/shell/assets/app_icon.ico)

qt_add_executable(lumora ${CMAKE_CURRENT_LIST_DIR}/../main.cpp)
target_link_libraries(lumora PRIVATE lumora_app_core)
target_compile_definitions(lumora PRIVATE LUMORA_VERSION="${PROJECT_VERSION}")
