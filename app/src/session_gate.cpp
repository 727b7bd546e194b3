/*
 * Combines the global lock, token and logout state with the navigator's page stack; isOpen is
 * isSignedIn with the lock check in front.
 */
#include "session_gate.h"

#include "app_lock_state.h"
#include "init_step.h"
#include "navigator.h"
#include "utils/auth_session.h"
#include "utils/token_manager.h"
#include "view/login.h"

bool SessionGate::isOpen(const Navigator* navigator) {
    return !AppLockState::isLockScreenShowing && isSignedIn(navigator);
}

bool SessionGate::isSignedIn(const Navigator* navigator) {
    if (!navigator || !TokenManager::instance().token() || AuthSession::isLoggingOut())
        return false;
    // On an empty stack value(0) gives a default name instead of reading out of range.
    if (navigator->routeNames().value(0) != InitStep::kHomeRouteName) return false;
    for (const QWidget* page : navigator->pages()) {
        if (qobject_cast<const LoginPage*>(page)) return false;
    }
    return true;
}
