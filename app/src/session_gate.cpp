#include "session_gate.h"

#include "app_lock_state.h"
#include "init_step.h"
#include "navigator.h"
#include "utils/auth_session.h"
#include "utils/token_manager.h"
#include "view/app_lock_screen.h"
#include "view/login.h"

bool SessionGate::isLocked(const Navigator* navigator) {
    if (AppLockState::isLockScreenShowing) return true;
    if (!navigator) return false;
    for (QWidget* page : navigator->pages()) {
        if (qobject_cast<AppLockScreen*>(page)) return true;
    }
    return false;
}

bool SessionGate::isOpen(const Navigator* navigator) {
    if (!navigator || !TokenManager::instance().token() || AuthSession::isLoggingOut())
        return false;
    if (navigator->routeNames().value(0) != InitStep::kHomeRouteName) return false;
    for (QWidget* page : navigator->pages()) {
        if (qobject_cast<LoginPage*>(page)) return false;
    }
    return !isLocked(navigator);
}
