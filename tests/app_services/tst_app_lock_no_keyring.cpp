// The app lock when the credential store does not answer: errors reach the callers, a half-set
// lock is not left on, and the wipe erases what it can and says what it could not.
#include "preferences.h"
#include "services_test_support.h"
#include "test_main.h"
#include "utils/app_lock_manager.h"
#include "utils/auth_session.h"
#include "utils/token_manager.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

class AppLockNoKeyringTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void enableFailsAndLeavesTheLockOff();
    void checkPasswordReportsTheStore();
    void destroyErasesWhatItCanAndSaysWhatNot();
};

void AppLockNoKeyringTest::init() {
    Preferences::instance().clear();
    AuthSession::setChatSignOut([]() -> QCoro::Task<ChatResult> { co_return ChatResult{}; });
}

void AppLockNoKeyringTest::enableFailsAndLeavesTheLockOff() {
    QVERIFY_THROWS_EXCEPTION(
        AppLockStorageError,
        await(AppLockManager::enableLock(QStringLiteral("1234"), QStringLiteral("5678"))));
    QVERIFY(!await(AppLockManager::isEnabled()));
}

void AppLockNoKeyringTest::checkPasswordReportsTheStore() {
    QVERIFY_THROWS_EXCEPTION(AppLockStorageError,
                             await(AppLockManager::checkPassword(QStringLiteral("1234"))));
}

void AppLockNoKeyringTest::destroyErasesWhatItCanAndSaysWhatNot() {
    Preferences::instance().setString(Preferences::Key::kLoginAccounts, QStringLiteral("[]"));
    TokenManager::instance().setToken(QStringLiteral("tok"));

    const DestroyResult result = await(AppLockManager::performDestroy());

    QVERIFY(!result.ok());
    QVERIFY(result.chatSignedOut);
    QVERIFY(result.preferencesCleared);
    QVERIFY(!result.secretsCleared);
    QCOMPARE(result.failures.size(), 1);
    QVERIFY(!result.message().isEmpty());
    QSettings file(Preferences::instance().filePath(), QSettings::IniFormat);
    QCOMPARE(file.allKeys(), QStringList());
    QVERIFY(!TokenManager::instance().token());
}

static int runTests(int argc, char** argv) {
    // No session bus: the keyring cannot be reached at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
    QCoreApplication app(argc, argv);
    AppLockNoKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTests)
#include "tst_app_lock_no_keyring.moc"
