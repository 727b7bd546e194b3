// Logout: what it leaves in the preferences for the login page, what it forgets, and that
// concurrent callers share one run.
#include "preferences.h"
#include "secure_storage.h"
#include "services_test_support.h"
#include "test_main.h"
#include "utils/auth_session.h"
#include "utils/token_manager.h"

#include <QObject>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using nlohmann::ordered_json;
using Key = Preferences::Key;

namespace {

// Holds the chat sign-out until released, so a test can start a second logout meanwhile.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered: only a sign-out already waiting on opened() is resumed, so
    // release() must come after the logout has reached its co_await.
    void release() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Null removes the key, while an empty string is stored as an empty value. The tests need both,
// since logout has to cope with a key that is present but empty.
void setOptional(const QString& key, const QVariant& value) {
    if (value.isNull()) {
        Preferences::instance().remove(key);
    } else {
        Preferences::instance().setString(key, value.toString());
    }
}

// Turns a missing key into a null QVariant, the same form the data tables use for "not set", so
// both can be compared directly.
QVariant stored(const QString& key) {
    const auto value = Preferences::instance().getString(key);
    return value ? QVariant(*value) : QVariant();
}

}  // namespace

// Each test prepares preferences, secrets and a signed-in token, runs AuthSession::logout() with a
// replaced chat sign-out, and then reads back what is left. The bool passed to logout() says
// whether the remembered password is to be forgotten.
class AuthSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void logoutKeepsLastAccount_data();
    void logoutKeepsLastAccount();
    void noSavedAccountIsCurrentAfterLogout();
    void unreadableAccountListIsLeftAlone_data();
    void unreadableAccountListIsLeftAlone();
    void earlierSchemeKeysAreRemoved();
    void rememberedPasswordForgottenOnlyWhenAsked_data();
    void rememberedPasswordForgottenOnlyWhenAsked();
    void concurrentLogoutsRunOnce();
    void failingChatSignOutStillEndsSession_data();
    void failingChatSignOutStillEndsSession();

private:
    int m_signOuts = 0;
};

// Sets token, phone and e-mail so that a logout has something to drop; without them the checks for
// empty values would pass on their own.
void AuthSessionTest::init() {
    Preferences::instance().clear();
    m_signOuts = 0;
    // The default sign-out succeeds and is counted. It holds this test object, so cleanup()
    // removes it; tests that need another outcome install their own over it.
    AuthSession::setChatSignOut([this]() -> QCoro::Task<ChatResult> {
        ++m_signOuts;
        co_return ChatResult{};
    });
    TokenManager::instance().setToken(QStringLiteral("token-1"));
    TokenManager::instance().setPhone(QStringLiteral("13800000000"));
    TokenManager::instance().setEmail(QStringLiteral("me@example.com"));
}

// The saved password is the one secret these tests write, so removing it is enough. Preferences
// are cleared by the next init().
void AuthSessionTest::cleanup() {
    AuthSession::setChatSignOut({});
    SecureStorage storage;
    await(storage.remove(AuthSession::kSavedPasswordSecret));
}

// The first four columns are preferences set before the logout, accounts is the raw stored list,
// and the last three are what the login page should find afterwards. Null stands for a key that is
// not set.
void AuthSessionTest::logoutKeepsLastAccount_data() {
    QTest::addColumn<QVariant>("savedType");
    QTest::addColumn<QVariant>("savedAccount");
    QTest::addColumn<QVariant>("defaultService");
    QTest::addColumn<QVariant>("lastServiceBefore");
    QTest::addColumn<QString>("accounts");
    QTest::addColumn<QVariant>("lastAccount");
    QTest::addColumn<QVariant>("lastType");
    QTest::addColumn<QVariant>("lastService");

    const QVariant none;
    const QString emailCurrent = QStringLiteral(
        R"([{"account":"13811112222","account_type":"phone","service_id":"s1","is_current":false},)"
        R"({"account":"a@b.cn","account_type":"email","service_id":"s2","is_current":true}])");

    QTest::newRow("remembered account wins over the current record")
        << QVariant("phone") << QVariant("13900000001") << QVariant("svc") << none << emailCurrent
        << QVariant("13900000001") << QVariant("phone") << QVariant("svc");
    QTest::newRow("current record when nothing is remembered")
        << none << none << none << none << emailCurrent << QVariant("a@b.cn") << QVariant("email")
        << QVariant("s2");
    // The saved type is passed over together with the empty account: the result is email from the
    // current record, not the saved phone.
    QTest::newRow("empty remembered account counts as none")
        << QVariant("phone") << QVariant("") << none << none << emailCurrent << QVariant("a@b.cn")
        << QVariant("email") << QVariant("s2");
    // Just two types are written back, so wechat ends up as phone.
    QTest::newRow("a type other than email is written as phone")
        << QVariant("wechat") << QVariant("u1") << none << none << QString() << QVariant("u1")
        << QVariant("phone") << none;
    QTest::newRow("email stays email")
        << QVariant("email") << QVariant("x@y.cn") << none << none << QString()
        << QVariant("x@y.cn") << QVariant("email") << none;
    // With no default service the earlier value old must survive, not be removed or overwritten
    // with an empty one.
    QTest::newRow("no default service keeps the last one")
        << QVariant("phone") << QVariant("u1") << none << QVariant("old") << QString()
        << QVariant("u1") << QVariant("phone") << QVariant("old");
    QTest::newRow("current record replaces the last service")
        << none << none << none << QVariant("old") << emailCurrent << QVariant("a@b.cn")
        << QVariant("email") << QVariant("s2");
    // The record has no service_id, so old stays, unlike the row above where s2 replaces it.
    QTest::newRow("current record without a service keeps the last one")
        << none << none << none << QVariant("old")
        << QStringLiteral(R"([{"account":"u9","account_type":"phone","is_current":true}])")
        << QVariant("u9") << QVariant("phone") << QVariant("old");
    // 13700000000 does not fit in 32 bits and must still come out digit for digit. The record also
    // has no account_type, which gives phone.
    QTest::newRow("numbers in the record are read as text")
        << none << none << none << none
        << QStringLiteral(R"([{"account":13700000000,"service_id":7,"is_current":true}])")
        << QVariant("13700000000") << QVariant("phone") << QVariant("7");
    // The second record has no is_current at all, which counts as not current, so neither entry is
    // picked.
    QTest::newRow("no current record leaves no last account")
        << none << none << none << none
        << QStringLiteral(R"([{"account":"u9","is_current":false},{"account":"u8"}])") << none
        << none << none;
    QTest::newRow("nothing remembered at all")
        << none << none << none << none << QString() << none << none << none;
}

void AuthSessionTest::logoutKeepsLastAccount() {
    QFETCH(QVariant, savedType);
    QFETCH(QVariant, savedAccount);
    QFETCH(QVariant, defaultService);
    QFETCH(QVariant, lastServiceBefore);
    QFETCH(QString, accounts);
    QFETCH(QVariant, lastAccount);
    QFETCH(QVariant, lastType);
    QFETCH(QVariant, lastService);

    setOptional(Key::kSavedAccountType, savedType);
    setOptional(Key::kSavedAccount, savedAccount);
    setOptional(Key::kDefaultServiceId, defaultService);
    setOptional(Key::kLastServiceId, lastServiceBefore);
    // An empty column leaves the list unset instead of storing an empty text, which would be a
    // different case: a list that cannot be parsed.
    if (!accounts.isEmpty()) Preferences::instance().setString(Key::kLoginAccounts, accounts);

    await(AuthSession::logout(false));

    QCOMPARE(stored(Key::kLastAccount), lastAccount);
    QCOMPARE(stored(Key::kLastAccountType), lastType);
    QCOMPARE(stored(Key::kLastServiceId), lastService);
    QCOMPARE(m_signOuts, 1);
    // Logout drops the phone and e-mail along with the token, whereas the wipe of the app lock
    // drops just the token.
    QVERIFY(!TokenManager::instance().token());
    QVERIFY(!TokenManager::instance().phone());
    QVERIFY(!TokenManager::instance().email());
}

void AuthSessionTest::noSavedAccountIsCurrentAfterLogout() {
    // Covers a flag that is true, one that is already false and placed first, and one that is
    // missing, with extra fields that logout has to carry through unchanged.
    const QString before =
        QStringLiteral(R"([{"account":"u1","password_saved":true,"is_current":true,"nick":"一"},)"
                       R"({"is_current":false,"account":"u2","extra":{"a":[1,2]}},)"
                       R"({"account":"u3"}])");
    Preferences::instance().setString(Key::kLoginAccounts, before);

    await(AuthSession::logout(true));

    const QString after = Preferences::instance().getString(Key::kLoginAccounts).value();
    // Only is_current differs from the input: u1 turns false, u3 gains the field at its end, and
    // password_saved stays true even though logout(true) was called.
    const ordered_json expected = ordered_json::parse(
        R"([{"account":"u1","password_saved":true,"is_current":false,"nick":"一"},)"
        R"({"is_current":false,"account":"u2","extra":{"a":[1,2]}},)"
        R"({"account":"u3","is_current":false}])");
    // Both sides are parsed and dumped again, so spacing does not matter. ordered_json keeps the
    // order of the keys, so a reordered record would still fail.
    QCOMPARE(QString::fromStdString(ordered_json::parse(after.toStdString()).dump()),
             QString::fromStdString(expected.dump()));
}

void AuthSessionTest::unreadableAccountListIsLeftAlone_data() {
    QTest::addColumn<QString>("accounts");
    QTest::newRow("not JSON") << QStringLiteral("{broken");
    // Looks like a current record but is not inside a list, so u1 must not be taken from it.
    QTest::newRow("an object, not a list")
        << QStringLiteral(R"({"account":"u1","is_current":true})");
    QTest::newRow("a text") << QStringLiteral(R"("u1")");
}

void AuthSessionTest::unreadableAccountListIsLeftAlone() {
    QFETCH(QString, accounts);
    Preferences::instance().setString(Key::kLoginAccounts, accounts);

    await(AuthSession::logout(false));

    // The text must be the same to the character: a list that cannot be read is neither repaired
    // nor deleted, and the logout still goes on to drop the token.
    QCOMPARE(Preferences::instance().getString(Key::kLoginAccounts), std::optional(accounts));
    QVERIFY(!Preferences::instance().contains(Key::kLastAccount));
    QVERIFY(!TokenManager::instance().token());
}

void AuthSessionTest::earlierSchemeKeysAreRemoved() {
    for (const QString& key : {Key::kDevLoginUserID, Key::kDevUserSig, Key::kSmsLoginPhone})
        Preferences::instance().setString(key, QStringLiteral("old"));
    Preferences::instance().setString(Key::kFontSize, QStringLiteral("16"));

    await(AuthSession::logout(false));

    QVERIFY(!Preferences::instance().contains(Key::kDevLoginUserID));
    QVERIFY(!Preferences::instance().contains(Key::kDevUserSig));
    QVERIFY(!Preferences::instance().contains(Key::kSmsLoginPhone));
    // Unrelated settings stay.
    QCOMPARE(Preferences::instance().getString(Key::kFontSize),
             std::optional(QStringLiteral("16")));
}

void AuthSessionTest::rememberedPasswordForgottenOnlyWhenAsked_data() {
    QTest::addColumn<bool>("clearRemember");
    QTest::newRow("clearRemember") << true;
    QTest::newRow("keep") << false;
}

void AuthSessionTest::rememberedPasswordForgottenOnlyWhenAsked() {
    QFETCH(bool, clearRemember);
    SecureStorage storage;
    QVERIFY(await(storage.write(AuthSession::kSavedPasswordSecret, QStringLiteral("pw"))).ok);
    Preferences::instance().setBool(Key::kRememberPassword, true);

    await(AuthSession::logout(clearRemember));

    const SecureStorage::ReadResult password =
        await(storage.read(AuthSession::kSavedPasswordSecret));
    // A failed read also has no value, so success is checked first; otherwise a store error would
    // pass for a forgotten password.
    QVERIFY(password.ok);
    QCOMPARE(password.value.has_value(), !clearRemember);
    QCOMPARE(Preferences::instance().contains(Key::kRememberPassword), !clearRemember);
}

void AuthSessionTest::concurrentLogoutsRunOnce() {
    Gate gate;
    // The lambda refers to the local gate, so it must not be called once this test has returned;
    // it is replaced further down and removed in cleanup().
    AuthSession::setChatSignOut([this, &gate]() -> QCoro::Task<ChatResult> {
        ++m_signOuts;
        co_await qCoro(&gate, &Gate::opened);
        co_return ChatResult{};
    });
    SecureStorage storage;
    QVERIFY(await(storage.write(AuthSession::kSavedPasswordSecret, QStringLiteral("pw"))).ok);
    Preferences::instance().setBool(Key::kRememberPassword, true);
    Preferences::instance().setString(Key::kSavedAccount, QStringLiteral("u1"));

    using State = lumora::test::detail::AwaitState<lumora::test::detail::Nothing>;
    auto first = std::make_shared<State>();
    auto second = std::make_shared<State>();
    // Started without waiting for the end: awaiting it here would block, since the gate is opened
    // only later in this same function.
    lumora::test::detail::runToEnd(AuthSession::logout(false), first);
    QVERIFY(AuthSession::isLoggingOut());
    // The second caller asks to forget the password; it joins the running logout instead.
    lumora::test::detail::runToEnd(AuthSession::logout(true), second);
    // Gives pending work a chance to run, so that a second sign-out, if one had been started,
    // would show in the count below.
    QCoreApplication::processEvents();
    QVERIFY(!first->done);
    QVERIFY(!second->done);
    QCOMPARE(m_signOuts, 1);

    gate.release();
    // Keeps the event loop turning for up to 20 seconds, which the remaining steps of the logout
    // need in order to finish.
    QTRY_VERIFY_WITH_TIMEOUT(first->done, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(second->done, 20000);
    QVERIFY(!first->error && !second->error);
    QCOMPARE(m_signOuts, 1);
    QVERIFY(!AuthSession::isLoggingOut());
    // The first caller passed false and its choice holds for the shared run, so the password is
    // still there although the second caller passed true.
    QVERIFY(Preferences::instance().contains(Key::kRememberPassword));
    QVERIFY(await(storage.read(AuthSession::kSavedPasswordSecret)).value.has_value());
    QVERIFY(!TokenManager::instance().token());

    // Once it ended, the next logout runs anew.
    AuthSession::setChatSignOut([this]() -> QCoro::Task<ChatResult> {
        ++m_signOuts;
        co_return ChatResult{};
    });
    await(AuthSession::logout(true));
    QCOMPARE(m_signOuts, 2);
    QVERIFY(!await(storage.read(AuthSession::kSavedPasswordSecret)).value.has_value());
}

void AuthSessionTest::failingChatSignOutStillEndsSession_data() {
    QTest::addColumn<bool>("throws");
    QTest::newRow("refused") << false;
    QTest::newRow("throws") << true;
}

void AuthSessionTest::failingChatSignOutStillEndsSession() {
    QFETCH(bool, throws);
    // The flag is captured by value. Both branches belong to one coroutine, so the exception
    // reaches logout when it awaits the task, not when it calls the hook.
    AuthSession::setChatSignOut([throws]() -> QCoro::Task<ChatResult> {
        if (throws) throw std::runtime_error("chat service gone");
        co_return ChatResult{6014, QStringLiteral("not logged in")};
    });
    Preferences::instance().setString(Key::kSavedAccount, QStringLiteral("u1"));

    await(AuthSession::logout(false));

    QCOMPARE(Preferences::instance().getString(Key::kLastAccount),
             std::optional(QStringLiteral("u1")));
    QVERIFY(!TokenManager::instance().token());
    // The running state has to end after a failure too, since a logout called while one is running
    // joins it instead of starting anew.
    QVERIFY(!AuthSession::isLoggingOut());
}

LUMORA_TEST_GUILESS_MAIN(AuthSessionTest)
#include "tst_auth_session.moc"
