/*
 * Keeps an on/off flag in Preferences and two codes in SecureStorage, compares typed text with
 * those codes, and wipes what the application has stored. enableLock() and disableLock() change
 * both stores, the flag first, and report failure by exception, while performDestroy() gathers its
 * failures in a DestroyResult. checkPassword() only classifies the input: a `destroy` answer
 * erases nothing by itself, so the caller has to run performDestroy() on it. No state is held here
 * between calls; each operation goes back to the stores.
 */
#include "app_lock_manager.h"

#include "auth_session.h"
#include "preferences.h"
#include "private_files.h"
#include "secure_storage.h"
#include "src/app_lock_state.h"
#include "token_manager.h"
#include "utils/log_utils.h"

#include <QCoreApplication>
#include <QSettings>

#include <exception>

namespace {

QString trAppLockManager(const char* text) {
    return QCoreApplication::translate("AppLockManager", text);
}

// An empty `error` leaves `what` standing alone; otherwise "unlock code not removed" and "locked"
// become "unlock code not removed: locked".
[[noreturn]] void throwStorage(const QString& what, const QString& error) {
    throw AppLockStorageError(error.isEmpty() ? what : what + QStringLiteral(": ") + error);
}

}  // namespace

AppLockStorageError::AppLockStorageError(const QString& what)
    : std::runtime_error(what.toStdString()) {}

QString DestroyResult::message() const {
    return failures.join(QLatin1Char('\n'));
}

QCoro::Task<bool> AppLockManager::isEnabled() {
    co_return isEnabledNow();
}

bool AppLockManager::isEnabledNow() {
    // A flag that was never written counts as off.
    return Preferences::instance().getBool(Preferences::Key::kAppLockIsEnabled).value_or(false);
}

QCoro::Task<> AppLockManager::enableLock(QString unlockPassword, QString destroyPassword) {
    Preferences& prefs = Preferences::instance();
    prefs.setBool(Preferences::Key::kAppLockIsEnabled, true);
    if (!prefs.lastWriteSucceeded()) {
        throwStorage(QStringLiteral("app lock setting not written"), {});
    }
    SecureStorage storage;
    SecureStorage::Result written = co_await storage.write(kUnlockPasswordSecret, unlockPassword);
    // The second write runs only after the first succeeded, so `written` holds the result of
    // whichever write failed first.
    if (written.ok) written = co_await storage.write(kDestroyPasswordSecret, destroyPassword);
    if (!written.ok) {
        // A lock that is on without both codes would lock the user out for good.
        prefs.setBool(Preferences::Key::kAppLockIsEnabled, false);
        // Both removals run whichever write failed, since the unlock code may already be stored.
        // Their results are ignored; the exception reports the write error that led here.
        co_await storage.remove(kUnlockPasswordSecret);
        co_await storage.remove(kDestroyPasswordSecret);
        throwStorage(QStringLiteral("app lock code not stored"), written.error);
    }
}

QCoro::Task<> AppLockManager::disableLock() {
    Preferences& prefs = Preferences::instance();
    prefs.setBool(Preferences::Key::kAppLockIsEnabled, false);
    if (!prefs.lastWriteSucceeded()) {
        throwStorage(QStringLiteral("app lock setting not written"), {});
    }
    SecureStorage storage;
    const SecureStorage::Result unlockRemoved = co_await storage.remove(kUnlockPasswordSecret);
    const SecureStorage::Result destroyRemoved = co_await storage.remove(kDestroyPasswordSecret);
    // Both removals have been tried by now, so a failure of the first does not keep the second
    // code stored. If both failed, only the unlock code is reported.
    if (!unlockRemoved.ok)
        throwStorage(QStringLiteral("unlock code not removed"), unlockRemoved.error);
    if (!destroyRemoved.ok) {
        throwStorage(QStringLiteral("wipe code not removed"), destroyRemoved.error);
    }
}

QCoro::Task<PasswordCheckResult> AppLockManager::checkPassword(QString input) {
    SecureStorage storage;
    const SecureStorage::ReadResult unlock = co_await storage.read(kUnlockPasswordSecret);
    if (!unlock.ok) throwStorage(QStringLiteral("unlock code not readable"), unlock.error);
    // The unlock code is compared first, so if both codes were the same text the input would
    // unlock and not wipe. A match also returns before the wipe code is read.
    if (unlock.value && *unlock.value == input) co_return PasswordCheckResult::correct;
    const SecureStorage::ReadResult destroy = co_await storage.read(kDestroyPasswordSecret);
    if (!destroy.ok) throwStorage(QStringLiteral("wipe code not readable"), destroy.error);
    if (destroy.value && *destroy.value == input) co_return PasswordCheckResult::destroy;
    co_return PasswordCheckResult::wrong;
}

QCoro::Task<DestroyResult> AppLockManager::performDestroy() {
    DestroyResult result;
    AppLockState::signInChanged();

    // Each step runs whatever the one before did: a chat service that cannot be reached must not
    // leave the accounts and passwords on the device.
    try {
        // A wipe is no moment to send what was typed anywhere.
        const ChatResult signedOut =
            co_await AuthSession::signOutOfChat(AuthSession::Drafts::discard);
        // A refused sign-out comes back as a result and a broken one as an exception. Both end in
        // the same flag, so the single check after the try block adds one failure line for either.
        if (!signedOut.ok()) {
            result.chatSignedOut = false;
            LogUtils::w(
                QStringLiteral("Destroy failed: chat sign-out answered %1").arg(signedOut.code));
        }
    } catch (const std::exception& error) {
        result.chatSignedOut = false;
        LogUtils::w(QStringLiteral("Destroy failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        result.chatSignedOut = false;
        LogUtils::w(QStringLiteral("Destroy failed: chat sign-out"));
    }
    if (!result.chatSignedOut) result.failures << trAppLockManager("未能退出聊天服务");

    TokenManager::instance().setToken(std::nullopt);

    // Signed out, the chat client has closed its store: the files can go.
    const QStringList left = PrivateFiles::eraseAll();
    if (!left.isEmpty()) {
        result.filesErased = false;
        result.failures << trAppLockManager("未能删除本机保存的聊天记录和缓存");
        LogUtils::w(QStringLiteral("Destroy failed: not removed: %1").arg(left.join(u", ")));
    }

    Preferences& prefs = Preferences::instance();
    prefs.clear();
    // The kit keeps its own keys (keyboard height, ...) in a settings file of its own.
    QSettings kitSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                          QStringLiteral("lumora"));
    // QSettings may hold changes in memory; sync() writes them out, so status() is meaningful only
    // after it.
    kitSettings.clear();
    kitSettings.sync();
    // Two stores share this one failure line: either of them failing marks the preferences as not
    // cleared.
    if (!prefs.lastWriteSucceeded() || kitSettings.status() != QSettings::NoError) {
        result.preferencesCleared = false;
        result.failures << trAppLockManager("未能清除本地设置");
        LogUtils::w(QStringLiteral("Destroy failed: preferences not cleared"));
    }

    SecureStorage storage;
    SecureStorage::Result removed;
    try {
        removed = co_await storage.removeAll();
    } catch (const std::exception& error) {
        // Turns an exception into an ordinary failed result, so that the check below handles both
        // kinds of failure.
        removed = {false, QString::fromUtf8(error.what())};
    }
    if (!removed.ok) {
        result.secretsCleared = false;
        result.failures << trAppLockManager("未能清除保存的密码");
        LogUtils::w(QStringLiteral("Destroy failed: secrets not erased (%1)").arg(removed.error));
    }

    co_return result;
}
