#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <stdexcept>

enum class PasswordCheckResult { correct, destroy, wrong };

// A lock setting or code could not be read or written (keyring locked or absent).
class AppLockStorageError : public std::runtime_error {
public:
    explicit AppLockStorageError(const QString& what);
};

// What the wipe could not do. Every step runs on its own, so one that fails does not keep the
// others from erasing; the lock screen tells the user what is left.
struct DestroyResult {
    bool chatSignedOut = true;
    bool filesErased = true;
    bool preferencesCleared = true;
    bool secretsCleared = true;
    // One user-facing line per failed step, in the order the steps ran.
    QStringList failures;

    bool ok() const { return chatSignedOut && filesErased && preferencesCleared && secretsCleared; }
    // The failures as one text for a toast or dialog ("" when ok).
    QString message() const;
};

// The app lock's store and checks: the enabled flag in Preferences, the unlock and wipe codes in
// SecureStorage only (never Preferences, never the log).
class AppLockManager {
public:
    AppLockManager() = delete;

    static inline const QString kUnlockPasswordSecret = QStringLiteral("app_lock_unlock_password");
    static inline const QString kDestroyPasswordSecret =
        QStringLiteral("app_lock_destroy_password");

    // Throws AppLockStorageError when the store cannot be read.
    static QCoro::Task<bool> isEnabled();
    // The same, answered at once (the preferences store reads synchronously).
    static bool isEnabledNow();
    // Writes the flag, then the unlock code, then the wipe code. Throws AppLockStorageError when
    // a code cannot be stored; the flag is then turned off again, so that a half-set lock never
    // locks the user out.
    static QCoro::Task<> enableLock(QString unlockPassword, QString destroyPassword);
    // Writes the flag off, then removes both codes. Throws AppLockStorageError on failure.
    static QCoro::Task<> disableLock();
    // Exact text comparison; a code that is not stored matches nothing. Throws
    // AppLockStorageError when the codes cannot be read.
    static QCoro::Task<PasswordCheckResult> checkPassword(QString input);
    // Signs out of the chat service (sending no draft), drops the session token and erases what
    // the client keeps on the device for every account (PrivateFiles), every preference and every
    // secret of the application. Never throws; the result names what could not be erased.
    static QCoro::Task<DestroyResult> performDestroy();
};
