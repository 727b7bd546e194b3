// The app lock's store and checks, and the wipe: every step runs on its own and what could not be
// erased is reported.
#include "fake_http_server.h"
#include "preferences.h"
#include "secure_storage.h"
#include "services_test_support.h"
#include "test_main.h"
#include "utils/app_lock_manager.h"
#include "utils/auth_session.h"
#include "utils/http_utils.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

class AppLockTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkPassword_data();
    void checkPassword();
    void enableThenDisable();
    void codesNeverReachThePreferencesFile();
    void destroyErasesEverything_data();
    void destroyErasesEverything();
    void requestAfterDestroyCarriesNoToken();

private:
    QTemporaryDir m_dir;
    // Read by the sign-out hook at call time, not when it is installed, so a test may change it
    // after init().
    ChatResult m_signOutResult;
    bool m_signOutThrows = false;
    int m_signOuts = 0;
};

// Runs once before the tests; if the configuration does not load, Qt Test runs none of them.
void AppLockTest::initTestCase() {
    QVERIFY(services_test::loadConfig(m_dir, QStringLiteral("SDK_APP_ID=1400000001\n")));
}

void AppLockTest::init() {
    Preferences::instance().clear();
    m_signOutResult = ChatResult{};
    m_signOutThrows = false;
    m_signOuts = 0;
    // The hook holds this test object, so cleanup() has to take it out again. Because the lambda
    // is a coroutine, the throw does not leave the call itself: it is kept in the task and
    // surfaces where the task is awaited.
    AuthSession::setChatSignOut([this]() -> QCoro::Task<ChatResult> {
        ++m_signOuts;
        if (m_signOutThrows) throw std::runtime_error("chat service gone");
        co_return m_signOutResult;
    });
}

// init() empties the preferences but not the secrets, so codes written by one row would still be
// there for the next without this removal.
void AppLockTest::cleanup() {
    AuthSession::setChatSignOut({});
    SecureStorage storage;
    await(storage.removeAll());
}

void AppLockTest::checkPassword_data() {
    QTest::addColumn<QVariant>("unlock");
    QTest::addColumn<QVariant>("destroy");
    QTest::addColumn<QString>("input");
    QTest::addColumn<PasswordCheckResult>("expected");

    // A null QVariant means the code is not stored at all, which differs from an empty code.
    const QVariant none;
    QTest::newRow("nothing stored, empty input")
        << none << none << "" << PasswordCheckResult::wrong;
    QTest::newRow("nothing stored, digits") << none << none << "1234" << PasswordCheckResult::wrong;
    QTest::newRow("unlock code") << QVariant("1234") << QVariant("5678") << "1234"
                                 << PasswordCheckResult::correct;
    QTest::newRow("wipe code") << QVariant("1234") << QVariant("5678") << "5678"
                               << PasswordCheckResult::destroy;
    QTest::newRow("longer than the code")
        << QVariant("1234") << QVariant("5678") << "12345" << PasswordCheckResult::wrong;
    QTest::newRow("prefix of the code")
        << QVariant("1234") << QVariant("5678") << "123" << PasswordCheckResult::wrong;
    QTest::newRow("leading space")
        << QVariant("1234") << QVariant("5678") << " 1234" << PasswordCheckResult::wrong;
    // The input 1111 matches both codes and the expected result is correct, so the unlock code
    // takes precedence and equal codes never start a wipe.
    QTest::newRow("equal codes open the lock")
        << QVariant("1111") << QVariant("1111") << "1111" << PasswordCheckResult::correct;
    QTest::newRow("only a wipe code stored")
        << none << QVariant("5678") << "5678" << PasswordCheckResult::destroy;
}

void AppLockTest::checkPassword() {
    QFETCH(QVariant, unlock);
    QFETCH(QVariant, destroy);
    QFETCH(QString, input);
    QFETCH(PasswordCheckResult, expected);

    SecureStorage storage;
    // Nothing is deleted for a null column; the row relies on cleanup() having removed the codes
    // of the row before.
    if (!unlock.isNull()) {
        QVERIFY(await(storage.write(AppLockManager::kUnlockPasswordSecret, unlock.toString())).ok);
    }
    if (!destroy.isNull()) {
        QVERIFY(
            await(storage.write(AppLockManager::kDestroyPasswordSecret, destroy.toString())).ok);
    }
    QCOMPARE(await(AppLockManager::checkPassword(input)), expected);
}

void AppLockTest::enableThenDisable() {
    QVERIFY(!await(AppLockManager::isEnabled()));

    // The unlock code comes first and the wipe code second. Both are plain strings, so swapping
    // them would still compile.
    await(AppLockManager::enableLock(QStringLiteral("1234"), QStringLiteral("5678")));
    QVERIFY(await(AppLockManager::isEnabled()));
    QCOMPARE(await(AppLockManager::checkPassword(QStringLiteral("1234"))),
             PasswordCheckResult::correct);
    QCOMPARE(await(AppLockManager::checkPassword(QStringLiteral("5678"))),
             PasswordCheckResult::destroy);

    await(AppLockManager::disableLock());
    QVERIFY(!await(AppLockManager::isEnabled()));
    SecureStorage storage;
    // Turning the lock off must also delete both codes, not just clear the flag; an empty optional
    // means that no secret is stored under the name.
    QVERIFY(!await(storage.read(AppLockManager::kUnlockPasswordSecret)).value);
    QVERIFY(!await(storage.read(AppLockManager::kDestroyPasswordSecret)).value);
    QCOMPARE(await(AppLockManager::checkPassword(QStringLiteral("1234"))),
             PasswordCheckResult::wrong);
}

void AppLockTest::codesNeverReachThePreferencesFile() {
    await(AppLockManager::enableLock(QStringLiteral("918273"), QStringLiteral("564738")));
    QFile file(Preferences::instance().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Shows that the lock settings have reached the file on disk. Without it, the two checks below
    // would also pass on an empty file.
    QVERIFY(content.contains("app_lock_is_enabled"));
    QVERIFY(!content.contains("918273"));
    QVERIFY(!content.contains("564738"));
}

void AppLockTest::destroyErasesEverything_data() {
    QTest::addColumn<int>("signOutCode");
    QTest::addColumn<bool>("signOutThrows");
    QTest::addColumn<bool>("chatSignedOut");

    // Sign-out counts as done only with code 0 and no exception: 6004 without a throw fails, and
    // so does 0 with a throw.
    QTest::newRow("signed out") << 0 << false << true;
    QTest::newRow("sign-out refused") << 6004 << false << false;
    QTest::newRow("sign-out throws") << 0 << true << false;
}

void AppLockTest::destroyErasesEverything() {
    QFETCH(int, signOutCode);
    QFETCH(bool, signOutThrows);
    QFETCH(bool, chatSignedOut);
    // The text is set even with code 0, and that row still expects an empty message from the wipe,
    // so the code decides about failure and not the text.
    m_signOutResult = ChatResult{signOutCode, QStringLiteral("refused")};
    m_signOutThrows = signOutThrows;

    using Key = Preferences::Key;
    Preferences& prefs = Preferences::instance();
    prefs.setString(Key::kLoginAccounts, QStringLiteral(R"([{"account":"u1"}])"));
    prefs.setString(Key::kServiceList, QStringLiteral("[]"));
    prefs.setString(Key::kFontSize, QStringLiteral("18"));
    prefs.setString(QStringLiteral("korvane_chat_uikit_keyboardHeight"), QStringLiteral("300.0"));
    await(AppLockManager::enableLock(QStringLiteral("1234"), QStringLiteral("5678")));
    // A second settings file beside the preferences; the wipe has to empty this one too.
    QSettings kitSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                          QStringLiteral("lumora"));
    kitSettings.setValue(QStringLiteral("korvane_chat_uikit_keyboardHeight"),
                         QStringLiteral("280.0"));
    // QSettings holds writes back, so the value is put on disk here, before the wipe, and cannot
    // be written out after it.
    kitSettings.sync();
    SecureStorage storage;
    QVERIFY(await(storage.write(AuthSession::kSavedPasswordSecret, QStringLiteral("pw"))).ok);
    QVERIFY(await(storage.write(QStringLiteral("account_password_u1"), QStringLiteral("pw1"))).ok);
    TokenManager::instance().setToken(QStringLiteral("tok"));
    TokenManager::instance().setPhone(QStringLiteral("13800000000"));
    TokenManager::instance().setEmail(QStringLiteral("me@example.com"));

    // A throwing sign-out must come back as an entry in the result; an exception leaving this call
    // would fail the test.
    const DestroyResult result = await(AppLockManager::performDestroy());

    QCOMPARE(m_signOuts, 1);
    QCOMPARE(result.chatSignedOut, chatSignedOut);
    QVERIFY(result.preferencesCleared);
    QVERIFY(result.secretsCleared);
    QCOMPARE(result.ok(), chatSignedOut);
    // The sign-out is the one step made to fail here, so a refused or throwing row gives exactly
    // one failure.
    QCOMPARE(result.failures.size(), chatSignedOut ? 0 : 1);
    QCOMPARE(result.message().isEmpty(), chatSignedOut);

    // A failed sign-out does not keep the rest from being erased.
    QSettings file(prefs.filePath(), QSettings::IniFormat);
    // Read through a new QSettings on the same path, so the file is checked and not the values
    // Preferences holds in memory.
    QCOMPARE(file.allKeys(), QStringList());
    // Picks up what was changed on disk behind this object, which otherwise could still show its
    // old value.
    kitSettings.sync();
    QCOMPARE(kitSettings.allKeys(), QStringList());
    QVERIFY(!await(AppLockManager::isEnabled()));
    // The optional must hold an empty list; an optional without a value would not compare equal.
    QCOMPARE(await(storage.names()), std::optional(QStringList()));
    QVERIFY(!await(storage.read(AuthSession::kSavedPasswordSecret)).value);
    QVERIFY(!await(storage.read(QStringLiteral("account_password_u1"))).value);
    QCOMPARE(await(AppLockManager::checkPassword(QStringLiteral("5678"))),
             PasswordCheckResult::wrong);
    // Only the token is dropped; the phone and e-mail beside it stay.
    QVERIFY(!TokenManager::instance().token());
    QCOMPARE(TokenManager::instance().phone(), std::optional(QStringLiteral("13800000000")));
}

void AppLockTest::requestAfterDestroyCarriesNoToken() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.respondWith({FakeHttpServer::Response::Mode::Reply,
                        200,
                        "OK",
                        {{"Content-Type", "application/json"}},
                        R"({"code":200,"msg":"ok","data":null})"});
    TokenManager::instance().setToken(QStringLiteral("tok"));

    await(AppLockManager::performDestroy());
    AppRequestOptions options;
    // Asks for the token explicitly, so its absence below comes from the wipe and not from a
    // request that never wanted one.
    options.isWithToken = true;
    await(appRequest(server.baseUrl(), QStringLiteral("GET"), QStringLiteral("/api/v1/ping"),
                     options));

    // The request is still sent without a token, and first() below needs at least one entry.
    QCOMPARE(server.requests().size(), 1);
    const QByteArray authorization = server.requests().first().header("authorization");
    QVERIFY2(!authorization.contains("tok"), authorization.constData());
}

LUMORA_TEST_GUILESS_MAIN(AppLockTest)
#include "tst_app_lock.moc"
