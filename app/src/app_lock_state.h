#pragma once

#include <QtGlobal>

#include <optional>

// The process-wide app-lock marks shared by the launch screen, the lifecycle check, the lock
// screen and the route to the login page. No lock screen is opened while one is showing, while a
// check runs, after an unlock in this sign-in, or within 3 s of the last unlock.
struct AppLockState {
    static inline bool isLockScreenShowing = false;
    static inline bool isCheckingLock = false;
    // Clock::instance().nowMs() of the last unlock.
    static inline std::optional<qint64> lastUnlockTime;
    static inline bool isUnlockedThisSession = false;

    static constexpr qint64 kRelockGraceMs = 3000;

    // The unlock belongs to one sign-in: forgotten whenever one starts or ends, so that the next
    // sign-in locks on its first return to the foreground whatever happened before it.
    static void signInChanged() { isUnlockedThisSession = false; }

    static void reset() {
        isLockScreenShowing = false;
        isCheckingLock = false;
        lastUnlockTime.reset();
        isUnlockedThisSession = false;
    }
};
