/*
 * Starts a real server and exercises login, send-code, registration and password reset through its
 * REST interface. Before a test or data row, init() brings up a server with two accounts and a
 * stopped clock. The test then posts JSON bodies through call(), compares the HTTP status,
 * envelope code and message, and looks into the server for side effects: open sessions, the last
 * code sent, whether an account exists. Time moves on when a test calls advanceClock, so limits
 * and expiries can be checked to the second. Tests needing other limits change the config and
 * start the server again. The refusal tables begin from a valid request and override fields to
 * provoke one answer.
 */
#include "auth/auth_service.h"
#include "auth/user_sig.h"
#include "chat/chat_service.h"
#include "lumora_server.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QtTest>

using json = nlohmann::ordered_json;
using lumora::server::PrivacySettings;

namespace {

const QString kLogin = QStringLiteral("/api/v1/auth/login");
const QString kSendCode = QStringLiteral("/api/v1/auth/send-code");
const QString kRegister = QStringLiteral("/api/v1/auth/register");
const QString kReset = QStringLiteral("/api/v1/auth/reset-password");

// Phone, e-mail and password of the first account that startServer() creates. Tests rely on phone
// and e-mail leading to the same account.
const QString kPhone = QStringLiteral("13800000001");
const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("secret1");
const QString kOtherPhone = QStringLiteral("13800000002");
// Belongs to nobody when a test starts, so registration tests can claim it and check afterwards
// whether it exists.
const QString kNewPhone = QStringLiteral("13900000001");

// Builds a login body that is accepted as it stands for the first account. Values are sent as
// strings, including the service id, because a JSON number in these fields is refused with 400.
// The device code "device-1" is what boundDeviceRefusesOtherDevices binds, so the two must stay
// the same.
json passwordLogin(const QString& account, const QString& password,
                   const QString& accountType = QStringLiteral("phone")) {
    return json{{"login_type", "password"},         {"account_type", accountType.toStdString()},
                {"account", account.toStdString()}, {"password", password.toStdString()},
                {"verification_code", ""},          {"service_id", "18"},
                {"device_code", "device-1"}};
}

// Turns the password body into a code login with an empty password. The account type stays
// "phone"; a caller passing an e-mail address has to set account_type itself, as
// codeBoundToAccountAndScene does.
json codeLogin(const QString& account, const QString& code) {
    json body = passwordLogin(account, QString());
    body["login_type"] = "code";
    body["verification_code"] = code.toStdString();
    return body;
}

// The scenes used by these tests are "login", "register" and "forget", the last one for a password
// reset. A code is tied to its scene.
json sendCodeBody(const QString& account, const QString& scene,
                  const QString& accountType = QStringLiteral("phone")) {
    return json{{"account", account.toStdString()},
                {"account_type", accountType.toStdString()},
                {"scene", scene.toStdString()}};
}

// Registration and reset take the same form, so both use this builder. The confirmation repeats
// the password, which means a test of another password rule has to override both fields or the
// mismatch may be what gets reported.
json accountForm(const QString& account, const QString& code, const QString& password) {
    return json{{"account", account.toStdString()},           {"account_type", "phone"},
                {"verification_code", code.toStdString()},    {"password", password.toStdString()},
                {"confirm_password", password.toStdString()}, {"service_id", "18"}};
}

// Returns a six-digit code that differs from the given one, so a "wrong code" test cannot hit the
// right one by chance. "000041" becomes "000042", with the zeros padded back; "999999" gives
// 1000000 % 1000000 = 0 and so "000000".
QString otherCode(const QString& code) {
    return QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

}  // namespace

// A refusal: the HTTP status and the envelope code agree, the text is in message and data.message.
#define EXPECT_REFUSAL(call, status, text)               \
    do {                                                 \
        const RestResult refusal_ = (call);              \
        QCOMPARE(refusal_.httpStatus, (status));         \
        QCOMPARE(refusal_.code(), (status));             \
        QCOMPARE(refusal_.message(), QString(text));     \
        QCOMPARE(refusal_.dataMessage(), QString(text)); \
    } while (false)

// QtTest calls init() and cleanup() around a test function and around the single rows of its _data
// table. Failure counters, sent codes and sessions therefore start empty for a row and the order
// of tests does not matter. The _data slots fill the tables for the slot of the same name.
class TestRestAuth : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginRefusals_data();
    void loginRefusals();
    void loginAcceptsTypedForms_data();
    void loginAcceptsTypedForms();
    void userSigNeverOutlivesSession_data();
    void userSigNeverOutlivesSession();
    void tokenExpires();
    void smsCodeOnlyRefusesPasswordLogin();
    void boundDeviceRefusesOtherDevices();
    void lockOutAfterRepeatedFailures();
    void lockOutFollowsTheAccount_data();
    void lockOutFollowsTheAccount();
    void unknownAccountsLockLikeKnownOnes();
    void successfulLoginClearsFailures();
    void lockOutPerAddress();

    void sendCodeRefusals_data();
    void sendCodeRefusals();
    void resendGuard();
    void hourlyCodeLimit();
    void codeIsSingleUse();
    void codeExpires_data();
    void codeExpires();
    void codeDiesAfterWrongAttempts();
    void wrongCodesCountTowardsLockOut();
    void codeBoundToAccountAndScene();

    void registerRefusals_data();
    void registerRefusals();
    void registerCreatesAccount_data();
    void registerCreatesAccount();

    void resetRefusals_data();
    void resetRefusals();
    void resetChangesPasswordAndEndsSessions();

private:
    // Hides the fixture's function of the same name, so that a restart with a special config also
    // gets the accounts and the stopped clock.
    void startServer(const lumora::server::ServerConfig& config);
    RestResult call(const QString& path, const json& body, const QString& token = {});
    // Returns 0 when no account has this phone.
    qint64 accountId(const QString& phone);

    // Chat id of the first account, set again whenever startServer() creates it. Session counts
    // are asked for by this id.
    QString m_chatID;
};

// Runs from init() and a second time in tests that need their own config. The first account has
// phone and e-mail, the second a phone only.
void TestRestAuth::startServer(const lumora::server::ServerConfig& config) {
    // The qualified name is needed: a plain startServer() would call this function again without
    // end.
    RestFixture::startServer(config);
    // Resend waits, expiries and lock-outs count whole seconds: on a stopped clock a slow step
    // cannot cross one.
    m_server->server().clock().freeze();
    m_chatID = m_server->createAccount(kPhone, kEmail, kPassword, QStringLiteral("Ann")).chatID;
    m_server->createAccount(kOtherPhone, {}, QStringLiteral("secret2"), QStringLiteral("Bo"));
}

void TestRestAuth::init() {
    startServer(TestServer::makeConfig());
}

// A failed QCOMPARE or QVERIFY returns from the test at once, so the server is stopped here and
// not at the end of the tests.
void TestRestAuth::cleanup() {
    stopServer();
}

RestResult TestRestAuth::call(const QString& path, const json& body, const QString& token) {
    return m_client->post(path, body, true, token);
}

// The privacy settings are keyed by the numeric account id, while the REST answers carry the chat
// id, so the id is looked up in the account store. The phone must be well formed, because the
// parsed identity is dereferenced directly.
qint64 TestRestAuth::accountId(const QString& phone) {
    const auto identity =
        lumora::server::AccountIdentity::fromTyped(lumora::server::AccountType::Phone, phone);
    const auto account = m_server->server().auth().accounts().find(*identity);
    return account ? account->id : 0;
}

// Overrides are applied to a correct password login of the first account. Malformed input answers
// 400, wrong credentials 401. The rows named "missing" give the field as null.
void TestRestAuth::loginRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString wrong = QStringLiteral("账号或密码错误");
    const QString badArgs = QStringLiteral("参数错误");
    QTest::newRow("wrong password") << QByteArray(R"({"password":"secret2"})") << 401 << wrong;
    QTest::newRow("password in other case")
        << QByteArray(R"({"password":"SECRET1"})") << 401 << wrong;
    QTest::newRow("empty password") << QByteArray(R"({"password":""})") << 401 << wrong;
    // An unknown account gets the same status and text as a wrong password, so a password login
    // does not tell whether the number is registered.
    QTest::newRow("unknown phone") << QByteArray(R"({"account":"13900000009"})") << 401 << wrong;
    QTest::newRow("unknown e-mail")
        << QByteArray(R"({"account_type":"email","account":"nobody@example.com"})") << 401 << wrong;
    QTest::newRow("unknown login type")
        << QByteArray(R"({"login_type":"sms"})") << 400 << QStringLiteral("登录方式不正确");
    QTest::newRow("unknown account type")
        << QByteArray(R"({"account_type":"qq"})") << 400 << QStringLiteral("账号类型不正确");
    QTest::newRow("short phone") << QByteArray(R"({"account":"1380000"})") << 400
                                 << QStringLiteral("手机号格式不正确");
    // The account type stays "phone" here: the address is judged by the declared type and not
    // recognised as an e-mail by its shape.
    QTest::newRow("e-mail typed as phone") << QByteArray(R"({"account":"ann@example.com"})") << 400
                                           << QStringLiteral("手机号格式不正确");
    QTest::newRow("malformed e-mail") << QByteArray(R"({"account_type":"email","account":"ann@"})")
                                      << 400 << QStringLiteral("邮箱格式不正确");
    QTest::newRow("unknown service")
        << QByteArray(R"({"service_id":"99"})") << 400 << QStringLiteral("服务ID无效");
    QTest::newRow("empty service")
        << QByteArray(R"({"service_id":""})") << 400 << QStringLiteral("服务ID无效");
    // The same digits as the registered phone, so only the JSON type can be the cause of the
    // refusal.
    QTest::newRow("account as number")
        << QByteArray(R"({"account":13800000001})") << 400 << badArgs;
    QTest::newRow("password as number") << QByteArray(R"({"password":123456})") << 400 << badArgs;
    QTest::newRow("service as number") << QByteArray(R"({"service_id":18})") << 400 << badArgs;
    QTest::newRow("device as object") << QByteArray(R"({"device_code":{}})") << 400 << badArgs;
    QTest::newRow("login type missing") << QByteArray(R"({"login_type":null})") << 400 << badArgs;
    QTest::newRow("account missing") << QByteArray(R"({"account":null})") << 400 << badArgs;
    // The code is well formed and the account exists, but a fresh server has sent nothing to it.
    // The answer asks for a code to be requested first and does not call the code wrong.
    QTest::newRow("code login without a code sent")
        << QByteArray(R"({"login_type":"code","verification_code":"123456"})") << 401
        << QStringLiteral("请先获取验证码");
    // Unlike a password login, a code login names an unregistered account as such, with 404 in
    // place of 401.
    QTest::newRow("code login of unknown account")
        << QByteArray(
               R"({"login_type":"code","account":"13900000009","verification_code":"123456"})")
        << 404 << QStringLiteral("该账号未注册");
}

void TestRestAuth::loginRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    const RestResult result =
        call(kLogin, withOverrides(passwordLogin(kPhone, kPassword), overrides));
    EXPECT_REFUSAL(result, status, message);
    // The object check matters: contains() is false on a value that is not an object, so alone it
    // would also pass if data had the wrong shape.
    QVERIFY(result.data().is_object() && !result.data().contains("token"));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
}

// Typing variants that must reach the same account. " 138-0000 0001 " loses blanks and dash and
// becomes 13800000001; the e-mail is trimmed and compared without regard to capitals.
void TestRestAuth::loginAcceptsTypedForms_data() {
    QTest::addColumn<QString>("accountType");
    QTest::addColumn<QString>("account");
    QTest::newRow("phone") << "phone"
                           << "13800000001";
    QTest::newRow("phone with dashes and blanks") << "phone"
                                                  << " 138-0000 0001 ";
    QTest::newRow("e-mail") << "email"
                            << "ann@example.com";
    QTest::newRow("e-mail in capitals with blanks") << "email"
                                                    << "  Ann@Example.COM ";
}

void TestRestAuth::loginAcceptsTypedForms() {
    QFETCH(QString, accountType);
    QFETCH(QString, account);
    const qint64 before = m_server->server().clock().now();
    const RestResult result = call(kLogin, passwordLogin(account, kPassword, accountType));
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("登录成功"));
    const json& data = result.data();
    QVERIFY(!jsonText(data["token"]).isEmpty());

    // Checks the signature with the server's own key from the config, so a userSig made with
    // another key or altered on the way yields no claims.
    const auto claims =
        lumora::server::verifyUserSig(m_server->config().userSigSecret, jsonText(data["userSig"]));
    QVERIFY(claims);
    // The signature names the user by chat id, whichever identifier was typed at login.
    QCOMPARE(claims->userID, m_chatID);
    QCOMPARE(claims->sdkAppID, m_server->sdkAppID());
    QVERIFY(claims->expiresAt > before);

    const json& user = data["user"];
    QCOMPARE(jsonText(user["chat_id"]), m_chatID);
    // The key has to be present with the value null. The contains() test must come first, because
    // operator[] on a const json is undefined for a key that is not there.
    QVERIFY(user.contains("im_acc") && user["im_acc"].is_null());
    QCOMPARE(jsonText(user["username"]), QStringLiteral("Ann"));
    // The answer carries the stored form of the phone, so the rows with dashes, blanks or an
    // e-mail login expect the plain digits too.
    QCOMPARE(jsonText(user["phone"]), kPhone);
    QCOMPARE(jsonText(user["email"]), kEmail);
    QVERIFY(user["face_url"].is_string());
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 1);

    // The token is the user's key to the token-bound calls.
    const RestResult withToken =
        call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login")), jsonText(data["token"]));
    QCOMPARE(withToken.code(), 200);
}

// One row for either side being the smaller: min(3600, 86400) gives a signature of 3600 seconds,
// min(604800, 600) one of 600, cut down to the life of the session.
void TestRestAuth::userSigNeverOutlivesSession_data() {
    QTest::addColumn<qint64>("sigLifetime");
    QTest::addColumn<qint64>("tokenLifetime");
    QTest::newRow("signature shorter") << qint64(3600) << qint64(86400);
    QTest::newRow("session shorter") << qint64(7 * 86400) << qint64(600);
}

void TestRestAuth::userSigNeverOutlivesSession() {
    QFETCH(qint64, sigLifetime);
    QFETCH(qint64, tokenLifetime);
    auto config = TestServer::makeConfig();
    config.userSigLifetimeSecs = sigLifetime;
    config.tokenLifetimeSecs = tokenLifetime;
    // Replaces the server from init(), because the lifetimes are handed over with the config at
    // start.
    startServer(config);
    const qint64 before = m_server->server().clock().now();
    const RestResult result = call(kLogin, passwordLogin(kPhone, kPassword));
    QCOMPARE(result.code(), 200);
    const qint64 after = m_server->server().clock().now();
    const auto claims = lumora::server::verifyUserSig(m_server->config().userSigSecret,
                                                      jsonText(result.data()["userSig"]));
    QVERIFY(claims);
    const qint64 lifetime = std::min(sigLifetime, tokenLifetime);
    // The two bounds enclose the moment of login. With the clock stopped, before and after are
    // equal, and the expiry has to be exactly login time plus the shorter lifetime.
    QVERIFY(claims->expiresAt >= before + lifetime);
    QVERIFY(claims->expiresAt <= after + lifetime);
}

void TestRestAuth::tokenExpires() {
    const RestResult login = call(kLogin, passwordLogin(kPhone, kPassword));
    const QString token = jsonText(login.data()["token"]);
    QVERIFY(!token.isEmpty());
    // One added character makes the token unknown. This runs while the real token is still valid,
    // so the refusal comes from the text of the token and not from its age.
    EXPECT_REFUSAL(call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login")), token + "x"), 401,
                   QStringLiteral("登录已过期，请重新登录"));
    // Moves exactly one lifetime ahead: the token is already refused in the second it runs out,
    // not one second later.
    m_server->testApi().advanceClock(m_server->config().tokenLifetimeSecs);
    EXPECT_REFUSAL(call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login")), token), 401,
                   QStringLiteral("登录已过期，请重新登录"));
    // Neither of the refused requests may have sent a code, although phone and scene were correct.
    QVERIFY(m_server->lastCode(kPhone, QStringLiteral("login")).isEmpty());
}

// The setting blocks a password login only after the password has proved right: right password
// 403, wrong password 401. Swapping the two checks would tell anyone who knows the number that the
// setting is on.
void TestRestAuth::smsCodeOnlyRefusesPasswordLogin() {
    QVERIFY(m_server->server().auth().privacy().setOpen(accountId(kPhone),
                                                        PrivacySettings::kSmsCodeOnly, true));
    EXPECT_REFUSAL(call(kLogin, passwordLogin(kPhone, kPassword)), 403,
                   QStringLiteral("您已开启仅允许验证码登录，请使用验证码登录"));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
    // A wrong password still reads as a wrong password: the setting is not revealed for free.
    EXPECT_REFUSAL(call(kLogin, passwordLogin(kPhone, QStringLiteral("nope123"))), 401,
                   QStringLiteral("账号或密码错误"));

    // The setting is still switched on here, so this shows that the code login remains open to the
    // user.
    const QString code = requestCode(kPhone, QStringLiteral("login"));
    QVERIFY(!code.isEmpty());
    QCOMPARE(call(kLogin, codeLogin(kPhone, code)).code(), 200);
}

// The refusal needs both the switch and a stored device. The test goes through the switch alone,
// switch with device, and switch off again.
void TestRestAuth::boundDeviceRefusesOtherDevices() {
    auto& privacy = m_server->server().auth().privacy();
    const qint64 id = accountId(kPhone);
    QVERIFY(privacy.setOpen(id, PrivacySettings::kBindCurrentDevice, true));
    // Switched on without a bound device: nothing to compare with.
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 200);

    QVERIFY(privacy.bindDevice(id, QStringLiteral("device-1"), 0));
    // Right password but another device, so the 403 can only come from the binding.
    json other = passwordLogin(kPhone, kPassword);
    other["device_code"] = "device-2";
    EXPECT_REFUSAL(call(kLogin, other), 403,
                   QStringLiteral("该账号已绑定其他设备，请在绑定的设备上登录"));
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 200);

    // Only the switch is turned off and the stored device is left as it is; "device-2" then gets
    // in.
    QVERIFY(privacy.setOpen(id, PrivacySettings::kBindCurrentDevice, false));
    QCOMPARE(call(kLogin, other).code(), 200);
}

// The failure that reaches the limit still reads 401; the lock shows on the request after it. That
// is why the loop runs the full limit and expects no 429 inside.
void TestRestAuth::lockOutAfterRepeatedFailures() {
    const int limit = m_server->config().loginFailuresPerAccount;
    for (int i = 0; i < limit; ++i)
        QCOMPARE(call(kLogin, passwordLogin(kPhone, QStringLiteral("wrong-%1").arg(i))).code(),
                 401);
    // Locked: even the right password is refused, also through the e-mail address.
    const RestResult locked = call(kLogin, passwordLogin(kPhone, kPassword));
    QCOMPARE(locked.httpStatus, 429);
    QCOMPARE(locked.code(), 429);
    // Only the beginning of the text is compared, so what follows it is left open.
    QVERIFY(locked.message().startsWith(QStringLiteral("登录失败次数过多")));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
    // The other account is not affected.
    QCOMPARE(call(kLogin, passwordLogin(kOtherPhone, QStringLiteral("secret2"))).code(), 200);

    // The two steps add up to exactly loginLockoutSecs. Ten seconds before the end the right
    // password is still refused, and that attempt must not start the lock anew, or the login at
    // the end would fail.
    m_server->testApi().advanceClock(m_server->config().loginLockoutSecs - 10);
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 429);
    m_server->testApi().advanceClock(10);
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 200);
}

void TestRestAuth::lockOutFollowsTheAccount_data() {
    QTest::addColumn<QString>("failWith");  // the identifier the wrong passwords were sent with
    QTest::addColumn<QString>("failType");
    QTest::addColumn<QString>("loginWith");  // the other identifier of the same account
    QTest::addColumn<QString>("loginType");
    QTest::newRow("phone, then e-mail") << kPhone << "phone" << kEmail << "email";
    QTest::newRow("e-mail, then phone") << kEmail << "email" << kPhone << "phone";
    // Both identifiers are typed in unusual forms: the counter must work on the normalised
    // account, or a few blanks would give a new set of attempts.
    QTest::newRow("typed forms of the phone") << QStringLiteral("138 0000 0001") << "phone"
                                              << QStringLiteral(" ANN@example.com ") << "email";
}

// Uses up the failures under one identifier and tries the right password under the other. A
// counter kept per typed identifier would let that login through.
void TestRestAuth::lockOutFollowsTheAccount() {
    QFETCH(QString, failWith);
    QFETCH(QString, failType);
    QFETCH(QString, loginWith);
    QFETCH(QString, loginType);
    const int limit = m_server->config().loginFailuresPerAccount;
    for (int i = 0; i < limit; ++i)
        QCOMPARE(call(kLogin, passwordLogin(failWith, QStringLiteral("wrong"), failType)).code(),
                 401);
    const RestResult locked = call(kLogin, passwordLogin(loginWith, kPassword, loginType));
    QCOMPARE(locked.httpStatus, 429);
    QVERIFY(locked.message().startsWith(QStringLiteral("登录失败次数过多")));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
}

void TestRestAuth::unknownAccountsLockLikeKnownOnes() {
    // Both accounts together produce twice this number of failures from one address. The address
    // limit of the default config has to be above that, or the loop would see 429 from the address
    // lock too early.
    const int limit = m_server->config().loginFailuresPerAccount;
    const QString unknown = QStringLiteral("13900000005");
    for (const QString& account : {kPhone, unknown}) {
        for (int i = 0; i < limit; ++i)
            QCOMPARE(call(kLogin, passwordLogin(account, QStringLiteral("wrong"))).code(), 401);
    }
    // The same answer whether the account exists or not.
    const RestResult known = call(kLogin, passwordLogin(kPhone, QStringLiteral("wrong")));
    const RestResult other = call(kLogin, passwordLogin(unknown, QStringLiteral("wrong")));
    QCOMPARE(known.httpStatus, 429);
    QCOMPARE(other.httpStatus, 429);
    // A different text would give away which of the two numbers is registered, even with equal
    // status codes.
    QCOMPARE(other.message(), known.message());
    // Locking an unknown number locks nobody else.
    QCOMPARE(call(kLogin, passwordLogin(kOtherPhone, QStringLiteral("secret2"))).code(), 200);
}

// Stays one failure below the limit and then logs in, three times over. With a limit of 5, say, a
// round has 4 failures; if the login did not reset the counter, the first failure of round two
// would be the fifth and the next request would get 429 where 401 is expected.
void TestRestAuth::successfulLoginClearsFailures() {
    const int limit = m_server->config().loginFailuresPerAccount;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < limit - 1; ++i)
            QCOMPARE(call(kLogin, passwordLogin(kPhone, QStringLiteral("wrong!"))).code(), 401);
        QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 200);
    }
}

void TestRestAuth::lockOutPerAddress() {
    auto config = TestServer::makeConfig();
    // Three failures spread over three accounts leave the accounts' own counters at one. The 429
    // for the right password below therefore comes from the address counter.
    config.loginFailuresPerAddress = 3;
    startServer(config);
    for (const char* account : {"13900000007", "13900000008", "13900000009"})
        QCOMPARE(call(kLogin, passwordLogin(QString::fromLatin1(account), kPassword)).code(), 401);
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 429);
}

// Overrides are applied to a login code request for the first account's phone. The status tells
// the cases apart: 404 for an unregistered account, 409 for a taken one on registration, 403 for a
// signed-in user asking for another target.
void TestRestAuth::sendCodeRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<QString>("token");  // "" none, "garbage", "own": the signed-in user's
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown scene")
        << QByteArray(R"({"scene":"change"})") << "" << 400 << QStringLiteral("验证码场景不正确");
    QTest::newRow("login code for unknown phone") << QByteArray(R"({"account":"13900000009"})")
                                                  << "" << 404 << QStringLiteral("该账号未注册");
    QTest::newRow("reset code for unknown e-mail")
        << QByteArray(R"({"scene":"forget","account_type":"email","account":"who@example.com"})")
        << "" << 404 << QStringLiteral("该账号未注册");
    QTest::newRow("register code for taken phone")
        << QByteArray(R"({"scene":"register"})") << "" << 409 << QStringLiteral("该账号已被注册");
    QTest::newRow("register code for taken e-mail in capitals")
        << QByteArray(R"({"scene":"register","account_type":"email","account":" ANN@example.COM"})")
        << "" << 409 << QStringLiteral("该账号已被注册");
    QTest::newRow("malformed phone")
        << QByteArray(R"({"account":"138"})") << "" << 400 << QStringLiteral("手机号格式不正确");
    QTest::newRow("malformed e-mail")
        << QByteArray(R"({"account_type":"email","account":"ann@@example.com"})") << "" << 400
        << QStringLiteral("邮箱格式不正确");
    QTest::newRow("unknown account type") << QByteArray(R"({"account_type":"wechat"})") << "" << 400
                                          << QStringLiteral("账号类型不正确");
    QTest::newRow("scene missing")
        << QByteArray(R"({"scene":null})") << "" << 400 << QStringLiteral("参数错误");
    QTest::newRow("account as number")
        << QByteArray(R"({"account":13800000001})") << "" << 400 << QStringLiteral("参数错误");
    // The body is left valid and would succeed without a token. A token that is not recognised is
    // refused and not treated as if none had been sent.
    QTest::newRow("unknown token")
        << QByteArray() << "garbage" << 401 << QStringLiteral("登录已过期，请重新登录");
    // This phone belongs to the second account, so the refusal is about the signed-in user's own
    // phone and not about an unknown number.
    QTest::newRow("signed in: login code to another phone")
        << QByteArray(R"({"account":"13800000002"})") << "own" << 403
        << QStringLiteral("验证码只能发送到当前绑定的手机号");
    // Even the user's own e-mail is refused: with a token, a login code goes to the bound phone
    // and nowhere else.
    QTest::newRow("signed in: login code to own e-mail")
        << QByteArray(R"({"account_type":"email","account":"ann@example.com"})") << "own" << 403
        << QStringLiteral("验证码只能发送到当前绑定的手机号");
}

void TestRestAuth::sendCodeRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QString, message);
    QString bearer;
    if (token == QLatin1String("garbage")) bearer = QStringLiteral("AAAAbogusTokenValue0000");
    // Gets a token for the first account through the test interface, without a login request.
    if (token == QLatin1String("own")) {
        bearer = m_server->testApi().actAs(m_chatID)->token;
    }
    const json body = withOverrides(sendCodeBody(kPhone, QStringLiteral("login")), overrides);
    EXPECT_REFUSAL(call(kSendCode, body, bearer), status, message);
    // Some rows replace account or scene with null or a number. A sent code can only be looked up
    // by text, so those rows are left to the check below.
    if (body.contains("account") && body["account"].is_string() && body.contains("scene") &&
        body["scene"].is_string()) {
        QVERIFY(m_server->lastCode(jsonText(body["account"]), jsonText(body["scene"])).isEmpty());
    }
    QVERIFY(m_server->lastCode(kPhone, QStringLiteral("login")).isEmpty());
}

// The wait applies to one account and one scene together. It is 60 seconds, and the clock being
// stopped is what lets the text name the full 60.
void TestRestAuth::resendGuard() {
    const QString first = requestCode(kPhone, QStringLiteral("login"));
    QVERIFY(!first.isEmpty());
    const RestResult again = call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login")));
    QCOMPARE(again.httpStatus, 429);
    QCOMPARE(again.code(), 429);
    QCOMPARE(again.message(), QStringLiteral("验证码发送过于频繁，请60秒后再试"));
    // The refused request must leave the first code in place; otherwise the user would hold a
    // message with a dead code.
    QCOMPARE(m_server->lastCode(kPhone, QStringLiteral("login")), first);
    // Another scene of the same account is not held back.
    QVERIFY(!requestCode(kPhone, QStringLiteral("forget")).isEmpty());

    // 59 seconds are still refused, the 60th is accepted. The refusals in between must not extend
    // the wait.
    m_server->testApi().advanceClock(59);
    QCOMPARE(call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login"))).code(), 429);
    m_server->testApi().advanceClock(1);
    const QString second = requestCode(kPhone, QStringLiteral("login"));
    // Two codes can come out the same by chance. The old one is therefore tried only if it
    // differs, since the same digits would rightly log in.
    QVERIFY(!second.isEmpty());
    // The new code replaces the old one.
    if (second != first) QCOMPARE(call(kLogin, codeLogin(kPhone, first)).code(), 401);
    QCOMPARE(call(kLogin, codeLogin(kPhone, second)).code(), 200);
}

// Codes go out at 0, 60 and 120 seconds; the request at 180 is the fourth within the hour. It uses
// a scene with no code yet, so the resend wait cannot be the reason, and it shows that the limit
// counts an account's scenes together.
void TestRestAuth::hourlyCodeLimit() {
    auto config = TestServer::makeConfig();
    config.codesPerAccountPerHour = 3;
    startServer(config);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!requestCode(kPhone, QStringLiteral("login")).isEmpty());
        // Steps over the resend wait, which would otherwise refuse the second code.
        m_server->testApi().advanceClock(60);
    }
    EXPECT_REFUSAL(call(kSendCode, sendCodeBody(kPhone, QStringLiteral("forget"))), 429,
                   QStringLiteral("验证码发送次数过多，请稍后再试"));
    QVERIFY(m_server->lastCode(kPhone, QStringLiteral("forget")).isEmpty());
    // The clock is now at 3780 seconds and the youngest of the three codes is 3660 old, so none of
    // them counts for the last hour.
    m_server->testApi().advanceClock(3600);
    QVERIFY(!requestCode(kPhone, QStringLiteral("forget")).isEmpty());
}

void TestRestAuth::codeIsSingleUse() {
    const QString code = requestCode(kPhone, QStringLiteral("login"));
    // Blanks around a pasted code are ignored.
    QCOMPARE(
        call(kLogin, codeLogin(kPhone, QStringLiteral("  ") + code + QStringLiteral(" "))).code(),
        200);
    // A used code is gone, so the answer is that none was requested, not that it is wrong. The
    // session count below stays at the one login that worked.
    EXPECT_REFUSAL(call(kLogin, codeLogin(kPhone, code)), 401, QStringLiteral("请先获取验证码"));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 1);
}

// A code works for less than 300 seconds: 299 is accepted and 300 is already too late.
void TestRestAuth::codeExpires_data() {
    QTest::addColumn<qint64>("wait");
    QTest::addColumn<int>("status");
    QTest::newRow("just in time") << qint64(299) << 200;
    QTest::newRow("five minutes") << qint64(300) << 401;
    QTest::newRow("an hour") << qint64(3600) << 401;
}

void TestRestAuth::codeExpires() {
    QFETCH(qint64, wait);
    QFETCH(int, status);
    const QString code = requestCode(kPhone, QStringLiteral("login"));
    QVERIFY(!code.isEmpty());
    m_server->testApi().advanceClock(wait);
    const RestResult result = call(kLogin, codeLogin(kPhone, code));
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
    if (status != 200) {
        QCOMPARE(result.message(), QStringLiteral("验证码已过期，请重新获取"));
        QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
    }
}

// Four wrong attempts answer 400 and the fifth 429. From then on the code is dead, and even the
// right digits get 429. Without this cap a six-digit code could be found by trying.
void TestRestAuth::codeDiesAfterWrongAttempts() {
    const QString code = requestCode(kNewPhone, QStringLiteral("register"));
    QVERIFY(!code.isEmpty());
    const json wrong = accountForm(kNewPhone, otherCode(code), QStringLiteral("secret9"));
    for (int i = 0; i < 4; ++i)
        EXPECT_REFUSAL(call(kRegister, wrong), 400, QStringLiteral("验证码错误"));
    EXPECT_REFUSAL(call(kRegister, wrong), 429, QStringLiteral("验证码错误次数过多，请重新获取"));
    const json right = accountForm(kNewPhone, code, QStringLiteral("secret9"));
    EXPECT_REFUSAL(call(kRegister, right), 429, QStringLiteral("验证码错误次数过多，请重新获取"));
    QVERIFY(!m_server->testApi().accountExists(kNewPhone));

    // Waits out the resend guard. The fresh code starts with its own count of attempts, so the
    // number is not blocked for good.
    m_server->testApi().advanceClock(60);
    const QString fresh = requestCode(kNewPhone, QStringLiteral("register"));
    QVERIFY(!fresh.isEmpty());
    QCOMPARE(call(kRegister, accountForm(kNewPhone, fresh, QStringLiteral("secret9"))).code(), 200);
}

// Wrong codes and wrong passwords feed the same account counter: after enough wrong codes the
// right password is locked out too. Otherwise someone could switch between the two ways to get
// more attempts.
void TestRestAuth::wrongCodesCountTowardsLockOut() {
    const QString code = requestCode(kPhone, QStringLiteral("login"));
    // Must not be larger than the number of wrong attempts a code survives.
    // codeDiesAfterWrongAttempts shows the fifth one answered with 429, and the loop expects 401
    // up to limit - 1.
    const int limit = m_server->config().loginFailuresPerAccount;
    for (int i = 0; i < limit - 1; ++i)
        EXPECT_REFUSAL(call(kLogin, codeLogin(kPhone, otherCode(code))), 401,
                       QStringLiteral("验证码错误"));
    QCOMPARE(call(kLogin, codeLogin(kPhone, otherCode(code))).code(), 429);
    const RestResult locked = call(kLogin, passwordLogin(kPhone, kPassword));
    QCOMPARE(locked.code(), 429);
    QVERIFY(locked.message().startsWith(QStringLiteral("登录失败次数过多")));
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
}

// Codes are looked up by account and scene. A code presented elsewhere therefore reads as "none
// requested", whatever its digits are.
void TestRestAuth::codeBoundToAccountAndScene() {
    const QString resetCode = requestCode(kPhone, QStringLiteral("forget"));
    QVERIFY(!resetCode.isEmpty());
    EXPECT_REFUSAL(call(kLogin, codeLogin(kPhone, resetCode)), 401,
                   QStringLiteral("请先获取验证码"));
    const QString loginCode = requestCode(kPhone, QStringLiteral("login"));
    EXPECT_REFUSAL(call(kLogin, codeLogin(kOtherPhone, loginCode)), 401,
                   QStringLiteral("请先获取验证码"));
    // A code sent to the phone does not open the account through its e-mail address.
    json byEmail = codeLogin(kEmail, loginCode);
    // codeLogin() declares a phone; without this the address would fail the format check with 400
    // and the test would miss its point.
    byEmail["account_type"] = "email";
    EXPECT_REFUSAL(call(kLogin, byEmail), 401, QStringLiteral("请先获取验证码"));
    // The code survives the refused attempts above, since they were made against other targets.
    // The phone typed with blanks still finds the code requested for the plain number.
    QCOMPARE(call(kLogin, codeLogin(QStringLiteral("138 0000 0001"), loginCode)).code(), 200);
}

// Overrides are applied to a correct form for the new phone with a real code. That code is not
// known when the table is built, so rows write @wrong and registerRefusals() fills in a differing
// code.
void TestRestAuth::registerRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Just below and just above the permitted 6 to 20 characters. Password and confirmation change
    // together, so the length is the only thing to object to.
    QTest::newRow("password of 5")
        << QByteArray(R"({"password":"12345","confirm_password":"12345"})") << 400
        << QStringLiteral("密码长度需为6-20位");
    QTest::newRow("password of 21")
        << QByteArray(
               R"({"password":"123456789012345678901","confirm_password":"123456789012345678901"})")
        << 400 << QStringLiteral("密码长度需为6-20位");
    QTest::newRow("passwords differ") << QByteArray(R"({"confirm_password":"secret8"})") << 400
                                      << QStringLiteral("两次输入的密码不一致");
    QTest::newRow("unknown service")
        << QByteArray(R"({"service_id":"77"})") << 400 << QStringLiteral("服务ID无效");
    QTest::newRow("wrong code") << QByteArray(R"({"verification_code":"@wrong"})") << 400
                                << QStringLiteral("验证码错误");
    // The code in the form was sent to the new phone, one digit away from this number, and must
    // not register another one.
    QTest::newRow("no code for this account")
        << QByteArray(R"({"account":"13900000002"})") << 400 << QStringLiteral("请先获取验证码");
    QTest::newRow("malformed phone")
        << QByteArray(R"({"account":"1390000000"})") << 400 << QStringLiteral("手机号格式不正确");
    // No registration code was sent to this account, yet the answer is 409 and not a request to
    // get one: the taken check comes before the code check.
    QTest::newRow("taken phone") << QByteArray(R"({"account":"138-0000-0001"})") << 409
                                 << QStringLiteral("该账号已被注册");
    QTest::newRow("taken e-mail in capitals")
        << QByteArray(R"({"account_type":"email","account":" ANN@EXAMPLE.COM "})") << 409
        << QStringLiteral("该账号已被注册");
    QTest::newRow("password as number")
        << QByteArray(R"({"password":123456})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("code missing") << QByteArray(R"({"verification_code":null})") << 400
                                  << QStringLiteral("参数错误");
    QTest::newRow("confirmation missing")
        << QByteArray(R"({"confirm_password":null})") << 400 << QStringLiteral("参数错误");
}

void TestRestAuth::registerRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString code = requestCode(kNewPhone, QStringLiteral("register"));
    QVERIFY(!code.isEmpty());
    // Does nothing in rows without the placeholder.
    overrides.replace("@wrong", otherCode(code).toLatin1());
    const json form = accountForm(kNewPhone, code, QStringLiteral("secret9"));
    EXPECT_REFUSAL(call(kRegister, withOverrides(form, overrides)), status, message);
    QVERIFY(!m_server->testApi().accountExists(kNewPhone));
    // The number used by the row that presents a code sent to somebody else.
    QVERIFY(!m_server->testApi().accountExists(QStringLiteral("13900000002")));

    // Refused for another reason, the code is still good for a correct request.
    const RestResult retry = call(kRegister, form);
    // Holds for the wrong-code row as well: one wrong attempt does not use up the code.
    QCOMPARE(retry.code(), 200);
    QVERIFY(m_server->testApi().accountExists(kNewPhone));
}

// Passwords at both ends of the range, 6 and 20 characters. The Chinese one has 7 characters but
// takes 21 bytes in UTF-8, so a length counted in bytes would refuse it as too long.
void TestRestAuth::registerCreatesAccount_data() {
    QTest::addColumn<QString>("accountType");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::newRow("phone, shortest password") << "phone"
                                              << "139 0000 0001"
                                              << "abc123";
    QTest::newRow("e-mail, longest password") << "email"
                                              << " New.User@Example.com"
                                              << "12345678901234567890";
    QTest::newRow("Chinese password") << "phone"
                                      << "13900000001"
                                      << "我的密码很安全";
}

void TestRestAuth::registerCreatesAccount() {
    QFETCH(QString, accountType);
    QFETCH(QString, typed);
    QFETCH(QString, password);
    // The code is requested with the identifier as typed, blanks and capitals included. Request,
    // registration and login have to normalise it alike, or the code or the account would not be
    // found.
    const QString code = requestCode(typed, QStringLiteral("register"), accountType);
    QVERIFY(!code.isEmpty());
    json form = accountForm(typed, code, password);
    form["account_type"] = accountType.toStdString();
    const RestResult result = call(kRegister, form);
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("注册成功"));
    QVERIFY(m_server->testApi().accountExists(typed.trimmed()));

    // A double tap sends the form twice: the second one finds the account taken.
    EXPECT_REFUSAL(call(kRegister, form), 409, QStringLiteral("该账号已被注册"));

    const RestResult login = call(kLogin, passwordLogin(typed, password, accountType));
    QCOMPARE(login.code(), 200);
    const QString chatID = jsonText(login.data()["user"]["chat_id"]);
    // The server assigns the chat id: a "u" followed by exactly eight digits.
    QVERIFY(QRegularExpression(QStringLiteral("^u[0-9]{8}$")).match(chatID).hasMatch());
    QVERIFY(chatID != m_chatID);
    // Registration must also make the user known to the chat service; an account in the login
    // store alone would not be enough.
    QVERIFY(m_server->chat().userExists(chatID));
    // The form has no field for a name, so the server has to supply one.
    QVERIFY(!jsonText(login.data()["user"]["username"]).isEmpty());
}

// Overrides are applied to a correct reset form for the first account. As in the registration
// table, @wrong and @login stand for codes that exist only once the test runs.
void TestRestAuth::resetRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("password of 5")
        << QByteArray(R"({"password":"short","confirm_password":"short"})") << 400
        << QStringLiteral("密码长度需为6-20位");
    QTest::newRow("passwords differ") << QByteArray(R"({"confirm_password":"newpass2"})") << 400
                                      << QStringLiteral("两次输入的密码不一致");
    QTest::newRow("unknown service")
        << QByteArray(R"({"service_id":"0"})") << 400 << QStringLiteral("服务ID无效");
    QTest::newRow("wrong code") << QByteArray(R"({"verification_code":"@wrong"})") << 400
                                << QStringLiteral("验证码错误");
    // The unknown account is reported with 404 before the code is looked at.
    QTest::newRow("unknown account")
        << QByteArray(R"({"account":"13900000009"})") << 404 << QStringLiteral("该账号未注册");
    // A registered account, but the reset code was sent to the first one and does not carry over.
    QTest::newRow("account without a reset code")
        << QByteArray(R"({"account":"13800000002"})") << 400 << QStringLiteral("请先获取验证码");
    // Answers "wrong code" and not "none requested", because a reset code does exist for this
    // account.
    QTest::newRow("login code instead of reset code")
        << QByteArray(R"({"verification_code":"@login"})") << 400 << QStringLiteral("验证码错误");
    QTest::newRow("service missing")
        << QByteArray(R"({"service_id":null})") << 400 << QStringLiteral("参数错误");
}

void TestRestAuth::resetRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString code = requestCode(kPhone, QStringLiteral("forget"));
    QVERIFY(!code.isEmpty());
    // The second request goes through without waiting, as the resend guard keeps the scenes apart.
    QString loginCode = requestCode(kPhone, QStringLiteral("login"));
    // Were both codes the same digits, the reset in the @login row would succeed.
    if (loginCode == code) loginCode = otherCode(code);  // keep the row meaningful
    overrides.replace("@wrong", otherCode(code).toLatin1());
    overrides.replace("@login", loginCode.toLatin1());
    const json form = accountForm(kPhone, code, QStringLiteral("newpass1"));
    EXPECT_REFUSAL(call(kReset, withOverrides(form, overrides)), status, message);

    // Nothing changed: the old password still opens the account, the new one does not.
    QCOMPARE(call(kLogin, passwordLogin(kPhone, QStringLiteral("newpass1"))).code(), 401);
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 200);
    // The second account is checked too, because one row aims the reset at it.
    QCOMPARE(call(kLogin, passwordLogin(kOtherPhone, QStringLiteral("secret2"))).code(), 200);
}

// A reset has to shut out whoever was signed in with the old password, so it ends the open
// sessions as well as changing the password.
void TestRestAuth::resetChangesPasswordAndEndsSessions() {
    const RestResult login = call(kLogin, passwordLogin(kPhone, kPassword));
    const QString oldToken = jsonText(login.data()["token"]);
    QVERIFY(!oldToken.isEmpty());

    const QString code = requestCode(kPhone, QStringLiteral("forget"));
    const RestResult reset = call(kReset, accountForm(kPhone, code, QStringLiteral("newpass1")));
    QCOMPARE(reset.httpStatus, 200);
    QCOMPARE(reset.code(), 200);
    QCOMPARE(reset.message(), QStringLiteral("密码重置成功"));
    // Zero also shows that the reset itself does not sign the user in.
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);

    EXPECT_REFUSAL(call(kSendCode, sendCodeBody(kPhone, QStringLiteral("login")), oldToken), 401,
                   QStringLiteral("登录已过期，请重新登录"));
    QCOMPARE(call(kLogin, passwordLogin(kPhone, kPassword)).code(), 401);
    // Logs in by e-mail although the reset was made by phone: the password belongs to the account,
    // not to the identifier.
    QCOMPARE(
        call(kLogin, passwordLogin(kEmail, QStringLiteral("newpass1"), QStringLiteral("email")))
            .code(),
        200);
    // The code was used up.
    EXPECT_REFUSAL(call(kReset, accountForm(kPhone, code, QStringLiteral("another1"))), 400,
                   QStringLiteral("请先获取验证码"));
}

// The test class is defined in a .cpp, so the moc output for its Q_OBJECT has to be included after
// it, as the last line does.
LUMORA_TEST_GUILESS_MAIN(TestRestAuth)
#include "tst_rest_auth.moc"
