/*
 * Runs the account endpoints of the REST API against a real server object and checks both the
 * replies and the state they leave behind. Before a test or data row, the fixture starts a server,
 * creates two accounts and logs the first one in; requests then go out through the call helper
 * with that session's token, another token or none. Tests that change a phone or e-mail first
 * collect verification codes through the body builders, so the order is code request, change, then
 * check by login or account store. Data-driven tests start from a valid body, override one field
 * and confirm that the refusal changed nothing.
 */
#include "account/account_endpoints.h"
#include "auth/auth_service.h"
#include "lumora_server.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QtTest>

using json = nlohmann::ordered_json;
using lumora::server::AccountIdentity;
using lumora::server::AccountType;
using lumora::server::PrivacySettings;

namespace {

// The login path is under auth and is called with an empty token here; the ten chat paths below it
// answer 401 without a valid session, which tokenRequired checks.
const QString kLoginRestAccount = QStringLiteral("/api/v1/auth/login");
const QString kChangePhone = QStringLiteral("/api/v1/chat/change-phone");
const QString kSetEmail = QStringLiteral("/api/v1/chat/set-email");
const QString kGetSetting = QStringLiteral("/api/v1/chat/get-user-setting");
const QString kSaveSetting = QStringLiteral("/api/v1/chat/save-user-setting");
const QString kBindDevice = QStringLiteral("/api/v1/chat/bind-current-device");
const QString kGetMapping = QStringLiteral("/api/v1/chat/get-im-user-mapping");
const QString kSaveMapping = QStringLiteral("/api/v1/chat/save-im-user-mapping");
const QString kByAcc = QStringLiteral("/api/v1/chat/get-im-user-id-by-acc");
const QString kUsername = QStringLiteral("/api/v1/chat/update-username");
const QString kSystemIds = QStringLiteral("/api/v1/chat/get-system-and-service-ids");

// The first number belongs to the account under test and the second to the other account. The kNew
// values belong to nobody when a test starts, so they can be registered; a number or address of
// the other account gives 409 instead.
const QString kPhoneRestAccount = QStringLiteral("13800000001");
const QString kPasswordRestAccount = QStringLiteral("secret1");
const QString kOtherPhoneRestAccount = QStringLiteral("13800000002");
const QString kOtherEmail = QStringLiteral("bo@example.com");
const QString kNewPhoneRestAccount = QStringLiteral("13900000001");
const QString kNewEmail = QStringLiteral("ann@example.com");
const QString kExpired = QStringLiteral("登录已过期，请重新登录");

// Derives a code that is well formed but wrong, by adding one modulo 1000000 and padding to six
// digits. 000041 becomes 000042 and 999999 wraps to 000000, so the result differs from any
// six-digit input and keeps its length. A refusal is then due to the value and not to the shape.
QString otherCodeRestAccount(const QString& code) {
    return QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

// Builds a complete password login for a phone account, which callers adjust: setEmail switches
// account_type to email, and the code login replaces login_type and verification_code. The device
// code matters only once a device is bound; the default pc-1 is the one deviceBinding binds.
json passwordLoginRestAccount(const QString& account,
                              const QString& deviceCode = QStringLiteral("pc-1")) {
    return json{{"login_type", "password"},
                {"account_type", "phone"},
                {"account", account.toStdString()},
                {"password", kPasswordRestAccount.toStdString()},
                {"verification_code", ""},
                {"service_id", "18"},
                {"device_code", deviceCode.toStdString()}};
}

}  // namespace

// Lets json travel through QVariant, which QTest::addColumn and QFETCH need for the json column of
// updateUsernameRefusals. It has to stand outside any namespace and before the first use of that
// column.
Q_DECLARE_METATYPE(json)

#define EXPECT_STATUS(call, status, text)            \
    do {                                             \
        const RestResult refusal_ = (call);          \
        QCOMPARE(refusal_.httpStatus, (status));     \
        QCOMPARE(refusal_.code(), (status));         \
        QCOMPARE(refusal_.message(), QString(text)); \
    } while (false)

class TestRestAccount : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each data row, so rows share
    // no accounts, codes or sessions and may change the server's state freely.
    void init();
    void cleanup();

    // Qt Test finds a data function by the _data suffix and runs it before init for the first row.
    // No server, chat ID or verification code exists at that point, which is why rows carry
    // placeholders that the test function fills in.
    void tokenRequired_data();
    void tokenRequired();

    void changePhone();
    void changePhoneRefusals_data();
    void changePhoneRefusals();
    void changePhoneCodesAreSingleUse();
    void changePhoneCodeExpires();
    void changePhoneWithoutCurrentPhone();
    void setEmail();
    void setEmailRefusals_data();
    void setEmailRefusals();

    void settingsReadAndWrite_data();
    void settingsReadAndWrite();
    void settingRefusals_data();
    void settingRefusals();
    void codeOnlySwitchRefusesPasswordLogin();
    void testHelperWritesWhatTheEndpointReads();
    void deviceBinding();
    void deviceBindingRefusals_data();
    void deviceBindingRefusals();

    void customAccount();
    void customAccountRefusals_data();
    void customAccountRefusals();
    void customAccountLookupIsLimited();
    void ownChatIDIsAnAccount();
    void mappingOfOtherUsers();
    void updateUsername();
    void updateUsernameRefusals_data();
    void updateUsernameRefusals();
    void systemAndServiceIds();

private:
    // This overload takes the token explicitly: an empty one for logins, or that of another
    // session or user. The two-argument form below uses m_token, the first account's session.
    RestResult call(const QString& path, const json& body, const QString& token);
    RestResult call(const QString& path, const json& body) { return call(path, body, m_token); }
    QString sendCode(const QString& account, const QString& scene, const QString& accountType);
    // Both body builders request fresh codes from the server on each call, so a test that wants to
    // send the same codes twice has to keep the returned body.
    json changePhoneBody();
    json setEmailBody();
    // Looks the first account up in the server's store at each call, so a comparison after a
    // request sees the stored state and not what the reply claimed. It searches by chat ID because
    // phone and e-mail are what the tests change.
    lumora::server::Account account() const;

    // Chat IDs of the two accounts, set anew by init. The API and the test helpers take these,
    // while the privacy store is asked with the account's own id field.
    QString m_chatID;
    QString m_otherChatID;
    // Session token of the first account, taken from a real login in init. It is still empty
    // during that login, which therefore passes an empty token explicitly.
    QString m_token;
};

// The server has to run before accounts can be created, and the first account has to exist before
// it can log in. The first account gets no e-mail address, which setEmail and its refusals rely
// on.
void TestRestAccount::init() {
    startServer();
    m_chatID =
        m_server->createAccount(kPhoneRestAccount, {}, kPasswordRestAccount, QStringLiteral("Ann"))
            .chatID;
    // The second account holds both a phone and an e-mail address, so it can provoke the "already
    // registered" refusal of either change.
    m_otherChatID = m_server
                        ->createAccount(kOtherPhoneRestAccount, kOtherEmail, kPasswordRestAccount,
                                        QStringLiteral("Bo"))
                        .chatID;
    const RestResult login =
        call(kLoginRestAccount, passwordLoginRestAccount(kPhoneRestAccount), {});
    m_token = jsonText(login.data()["token"]);
    // A failure inside init makes Qt Test skip the test function, so a broken login shows up here
    // and not as a series of 401 replies later on.
    QVERIFY(!m_token.isEmpty());
}

void TestRestAccount::cleanup() {
    stopServer();
}

RestResult TestRestAccount::call(const QString& path, const json& body, const QString& token) {
    return m_client->post(path, body, true, token);
}

// Requests a code for the given account and scene and returns it as text. m_token goes along, so
// it can only be used after init has logged in.
QString TestRestAccount::sendCode(const QString& account, const QString& scene,
                                  const QString& accountType) {
    return requestCode(account, scene, accountType, m_token);
}

// Collects the two codes a phone change needs: one with scene "login" for the number the account
// holds now, one with scene "register" for the number it wants. Each code counts only for the
// number it was requested for, as the refusal rows show.
json TestRestAccount::changePhoneBody() {
    const QString oldCode =
        sendCode(kPhoneRestAccount, QStringLiteral("login"), QStringLiteral("phone"));
    const QString newCode =
        sendCode(kNewPhoneRestAccount, QStringLiteral("register"), QStringLiteral("phone"));
    return json{{"old_verification_code", oldCode.toStdString()},
                {"new_phone", kNewPhoneRestAccount.toStdString()},
                {"new_verification_code", newCode.toStdString()}};
}

// Works like changePhoneBody, but the first code goes to the account's current phone and the
// second to the new address. An e-mail change thus has to be confirmed through the phone as well.
json TestRestAccount::setEmailBody() {
    const QString phoneCode =
        sendCode(kPhoneRestAccount, QStringLiteral("login"), QStringLiteral("phone"));
    const QString mailCode =
        sendCode(kNewEmail, QStringLiteral("register"), QStringLiteral("email"));
    return json{{"phone_verification_code", phoneCode.toStdString()},
                {"email", kNewEmail.toStdString()},
                {"email_verification_code", mailCode.toStdString()}};
}

lumora::server::Account TestRestAccount::account() const {
    return m_server->server().auth().accounts().findByChatID(m_chatID).value();
}

void TestRestAccount::tokenRequired_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");
    // Ten paths with two tokens each give 20 rows. The path is part of the row name, so a failing
    // row tells which endpoint let the request through. A new endpoint that needs a session
    // belongs in this list.
    for (const QString& path : {kChangePhone, kSetEmail, kGetSetting, kSaveSetting, kBindDevice,
                                kGetMapping, kSaveMapping, kByAcc, kUsername, kSystemIds}) {
        QTest::newRow(qPrintable(path + " without token")) << path << QString();
        QTest::newRow(qPrintable(path + " unknown token"))
            << path << QStringLiteral("AAAAbogusTokenValue0000");
    }
}

void TestRestAccount::tokenRequired() {
    QFETCH(QString, path);
    QFETCH(QString, token);
    // The body is an empty object, so the 401 also shows that the token is checked before the
    // arguments; otherwise most of these paths would answer 400. EXPECT_STATUS evaluates the call
    // once, compares the HTTP status and the code in the body with the same number, and leaves the
    // function on the first mismatch.
    EXPECT_STATUS(call(path, json::object(), token), 401, kExpired);
}

void TestRestAccount::changePhone() {
    // A second session of the same user, elsewhere: it ends with the change.
    const QString elsewhere = m_server->testApi().actAs(m_chatID)->token;
    // The second session above is opened before the change is made; opened later, it would not
    // show that the change ends existing sessions.
    const json body = changePhoneBody();
    const RestResult result = call(kChangePhone, body);
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("手机号更换成功"));
    QCOMPARE(result.dataMessage(), QStringLiteral("手机号更换成功"));
    QCOMPARE(account().phone, kNewPhoneRestAccount);

    // Logging in with the new number works at once and the old number is refused with 401. The
    // account's password is the same before and after.
    QCOMPARE(call(kLoginRestAccount, passwordLoginRestAccount(kNewPhoneRestAccount), {}).code(),
             200);
    QCOMPARE(call(kLoginRestAccount, passwordLoginRestAccount(kPhoneRestAccount), {}).code(), 401);
    // The page that made the change keeps its session; the other one is gone.
    QCOMPARE(call(kGetSetting, json{{"setting_type", "privacy.app_search"}}).code(), 200);
    // The same request that succeeded with m_token must now fail with the other token, so the
    // difference lies in the session alone.
    EXPECT_STATUS(call(kGetSetting, json{{"setting_type", "privacy.app_search"}}, elsewhere), 401,
                  kExpired);
    // The old number is free again.
    QVERIFY(!sendCode(kPhoneRestAccount, QStringLiteral("register"), QStringLiteral("phone"))
                 .isEmpty());
}

// Each row gives the fields to override in a valid body and the refusal to expect. The values
// wrong-old, wrong-new and the key swap are placeholders, since the real codes are only known when
// the test function runs.
void TestRestAccount::changePhoneRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("old code missing")
        << QByteArray(R"({"old_verification_code":null})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("new phone as number")
        << QByteArray(R"({"new_phone":13900000001})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("malformed new phone")
        << QByteArray(R"({"new_phone":"1390000"})") << 400 << QStringLiteral("手机号格式不正确");
    // The dashes are dropped before the comparison: 138-0000-0001 is read as 13800000001, the
    // current number. Without that step this row would end in another refusal.
    QTest::newRow("same phone typed with dashes")
        << QByteArray(R"({"new_phone":"138-0000-0001"})") << 400
        << QStringLiteral("新手机号不能与当前手机号相同");
    QTest::newRow("phone of another account") << QByteArray(R"({"new_phone":"13800000002"})") << 409
                                              << QStringLiteral("该手机号已被注册");
    QTest::newRow("wrong old code") << QByteArray(R"({"old_verification_code":"wrong-old"})") << 400
                                    << QStringLiteral("旧手机验证码错误");
    QTest::newRow("wrong new code") << QByteArray(R"({"new_verification_code":"wrong-new"})") << 400
                                    << QStringLiteral("新手机验证码错误");
    // Both codes are genuine but sit in each other's field. The message names the old phone, so
    // the old code is checked before the new one.
    QTest::newRow("codes swapped")
        << QByteArray(R"({"swap":true})") << 400 << QStringLiteral("旧手机验证码错误");
    // The body still holds a genuine code, but it was sent to 13900000001 while this row asks for
    // 13900000002. The refusal shows that a code is tied to its number.
    QTest::newRow("new phone without a code sent") << QByteArray(R"({"new_phone":"13900000002"})")
                                                   << 400 << QStringLiteral("请先获取新手机验证码");
}

void TestRestAccount::changePhoneRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    json body = changePhoneBody();
    // The genuine codes are put aside before the overrides go in. The swap, the wrong codes and
    // the final good request are all built from them.
    const QString oldCode = jsonText(body["old_verification_code"]);
    const QString newCode = jsonText(body["new_verification_code"]);
    body = withOverrides(body, overrides);
    // The swap key is only an instruction to this function, so it is erased before the body is
    // sent.
    if (body.contains("swap")) {
        body.erase("swap");
        body["old_verification_code"] = newCode.toStdString();
        body["new_verification_code"] = oldCode.toStdString();
    }
    // The wrong code is computed from the real one and not fixed in the row, because a fixed value
    // could happen to equal the code the server drew.
    if (jsonText(body["old_verification_code"]) == QLatin1String("wrong-old"))
        body["old_verification_code"] = otherCodeRestAccount(oldCode).toStdString();
    if (jsonText(body["new_verification_code"]) == QLatin1String("wrong-new"))
        body["new_verification_code"] = otherCodeRestAccount(newCode).toStdString();
    const RestResult result = call(kChangePhone, body);
    EXPECT_STATUS(result, status, message);
    QCOMPARE(result.dataMessage(), message);
    // This has to come before the good request below, which does change the number.
    QCOMPARE(account().phone, kPhoneRestAccount);

    // Nothing was used up by the refusal: the right codes still do the change.
    const json good{{"old_verification_code", oldCode.toStdString()},
                    {"new_phone", kNewPhoneRestAccount.toStdString()},
                    {"new_verification_code", newCode.toStdString()}};
    // If a refusal consumed a code, a user who mistyped one field would have to request both codes
    // again. This request would then fail.
    QCOMPARE(call(kChangePhone, good).code(), 200);
}

// Only the status is compared in the second request, so the test does not depend on which of the
// checks turns it down.
void TestRestAccount::changePhoneCodesAreSingleUse() {
    const json body = changePhoneBody();
    QCOMPARE(call(kChangePhone, body).code(), 200);
    // Back to the first number with the same codes: the old code belonged to the first number
    // and both are used.
    json back = body;
    back["new_phone"] = kPhoneRestAccount.toStdString();
    QCOMPARE(call(kChangePhone, back).code(), 400);
    QCOMPARE(account().phone, kNewPhoneRestAccount);
}

void TestRestAccount::changePhoneCodeExpires() {
    const json body = changePhoneBody();
    // Moves the server's clock on by exactly 300 seconds, which is already enough for the code to
    // count as expired. The session outlives the jump, or the reply would be 401 and not 400.
    m_server->testApi().advanceClock(5 * 60);
    const RestResult result = call(kChangePhone, body);
    // Both codes are equally old, yet the message names the old phone, the same order of checks as
    // in the swapped row above.
    EXPECT_STATUS(result, 400, QStringLiteral("旧手机验证码已过期，请重新获取"));
    QCOMPARE(account().phone, kPhoneRestAccount);
}

// Creates a third account that has only an e-mail address. No codes were requested for it, so the
// made-up 123456 also shows that the missing phone is reported before any code is looked at.
void TestRestAccount::changePhoneWithoutCurrentPhone() {
    m_server->createAccount({}, QStringLiteral("cy@example.com"), kPasswordRestAccount,
                            QStringLiteral("Cy"));
    const auto cy = m_server->server().auth().accounts().find(
        *AccountIdentity::fromTyped(AccountType::Email, QStringLiteral("cy@example.com")));
    const QString token = m_server->testApi().actAs(cy->chatID)->token;
    const json body{{"old_verification_code", "123456"},
                    {"new_phone", kNewPhoneRestAccount.toStdString()},
                    {"new_verification_code", "123456"}};
    EXPECT_STATUS(call(kChangePhone, body, token), 400, QStringLiteral("当前账号未绑定手机号"));
}

void TestRestAccount::setEmail() {
    const RestResult result = call(kSetEmail, setEmailBody());
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("邮箱设置成功"));
    QCOMPARE(result.dataMessage(), QStringLiteral("邮箱设置成功"));
    QCOMPARE(account().email, kNewEmail);
    json byMail = passwordLoginRestAccount(QStringLiteral(" Ann@Example.com"));
    // The helper writes "phone" as the account type, so it has to be switched for the address to
    // be looked up as an e-mail.
    byMail["account_type"] = "email";
    QCOMPARE(call(kLoginRestAccount, byMail, {}).code(), 200);
    // The codes are used up.
    QCOMPARE(call(kSetEmail, setEmailBody()).code(), 400);
}

// The overrides are merged into a body with two genuine codes, so the overridden field is the one
// reason for the refusal.
void TestRestAccount::setEmailRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("e-mail missing")
        << QByteArray(R"({"email":null})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("code as number")
        << QByteArray(R"({"email_verification_code":123456})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("malformed e-mail")
        << QByteArray(R"({"email":"ann@example"})") << 400 << QStringLiteral("邮箱格式不正确");
    QTest::newRow("address of another account")
        << QByteArray(R"({"email":"BO@example.com"})") << 409 << QStringLiteral("该邮箱已被注册");
    // Seven characters with a letter at the end can never equal a six-digit code, so no
    // placeholder is needed here.
    QTest::newRow("wrong phone code") << QByteArray(R"({"phone_verification_code":"000000x"})")
                                      << 400 << QStringLiteral("手机验证码错误");
    QTest::newRow("address without a code sent") << QByteArray(R"({"email":"new@example.com"})")
                                                 << 400 << QStringLiteral("请先获取邮箱验证码");
}

void TestRestAccount::setEmailRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    const RestResult result = call(kSetEmail, withOverrides(setEmailBody(), overrides));
    EXPECT_STATUS(result, status, message);
    QCOMPARE(result.dataMessage(), message);
    // Empty is the starting state, since init creates the first account without an address. A
    // refusal that still stored the address would be caught here.
    QVERIFY(account().email.isEmpty());
}

void TestRestAccount::settingsReadAndWrite_data() {
    QTest::addColumn<QString>("settingType");
    // The rows come from the server's own list of types, so a type added there is tested without a
    // change here. It must then also start at 0 and accept being saved.
    for (const QString& type : PrivacySettings::settingTypes())
        QTest::newRow(qPrintable(type)) << type;
}

// Walks one setting from its default 0 to 1 and back to 0, reading it through the endpoint after
// each step. The values are compared as JSON numbers, so a reply with true or "1" would fail.
void TestRestAccount::settingsReadAndWrite() {
    QFETCH(QString, settingType);
    const json get{{"user_id", m_chatID.toStdString()},
                   {"setting_type", settingType.toStdString()}};
    RestResult read = call(kGetSetting, get);
    QCOMPARE(read.code(), 200);
    QCOMPARE(read.data()["is_open"], json(0));
    QCOMPARE(jsonText(read.data()["setting_type"]), settingType);

    json save = get;
    save["is_open"] = 1;
    QCOMPARE(call(kSaveSetting, save).code(), 200);
    QCOMPARE(call(kGetSetting, get).data()["is_open"], json(1));
    // The page may send an empty user ID before its own profile arrived.
    json anonymous = get;
    anonymous["user_id"] = "";
    QCOMPARE(call(kGetSetting, anonymous).data()["is_open"], json(1));
    // Another user's switch is untouched.
    const QString other = m_server->testApi().actAs(m_otherChatID)->token;
    // Asks for the same type with the other user's ID and that user's token. Both have to change
    // together, since a foreign ID is refused with 403.
    json otherGet = get;
    otherGet["user_id"] = m_otherChatID.toStdString();
    QCOMPARE(call(kGetSetting, otherGet, other).data()["is_open"], json(0));

    save["is_open"] = 0;
    QCOMPARE(call(kSaveSetting, save).code(), 200);
    QCOMPARE(call(kGetSetting, get).data()["is_open"], json(0));
}

void TestRestAccount::settingRefusals_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString foreign = QStringLiteral("无权操作其他用户的数据");
    const QString badArgs = QStringLiteral("参数错误");
    const QString badType = QStringLiteral("设置类型不正确");
    // Reading and writing share five refusals, which gives ten rows; the six rows below concern
    // is_open, which only saving checks.
    for (const QString& path : {kGetSetting, kSaveSetting}) {
        QTest::newRow(qPrintable(path + ": other user"))
            << path << QByteArray(R"({"user_id":"OTHER"})") << 403 << foreign;
        QTest::newRow(qPrintable(path + ": unknown type"))
            << path << QByteArray(R"({"setting_type":"privacy.everything"})") << 400 << badType;
        QTest::newRow(qPrintable(path + ": type without prefix"))
            << path << QByteArray(R"({"setting_type":"sms_code_only"})") << 400 << badType;
        QTest::newRow(qPrintable(path + ": type missing"))
            << path << QByteArray(R"({"setting_type":null})") << 400 << badArgs;
        QTest::newRow(qPrintable(path + ": user as number"))
            << path << QByteArray(R"({"user_id":1})") << 400 << badArgs;
    }
    const QString badValue = QStringLiteral("设置值只能为0或1");
    // Integers other than 0 and 1 get the message about the value, while a wrong JSON type gets
    // the general argument error. That is why 2 and -1 are expected to differ from "1", true and
    // 1.0.
    QTest::newRow("save: value 2")
        << kSaveSetting << QByteArray(R"({"is_open":2})") << 400 << badValue;
    QTest::newRow("save: value -1")
        << kSaveSetting << QByteArray(R"({"is_open":-1})") << 400 << badValue;
    QTest::newRow("save: value as text")
        << kSaveSetting << QByteArray(R"({"is_open":"1"})") << 400 << badArgs;
    QTest::newRow("save: value as boolean")
        << kSaveSetting << QByteArray(R"({"is_open":true})") << 400 << badArgs;
    // The JSON parser keeps 1.0 as a floating-point number, so it is refused although it equals 1.
    QTest::newRow("save: value as fraction")
        << kSaveSetting << QByteArray(R"({"is_open":1.0})") << 400 << badArgs;
    QTest::newRow("save: value missing")
        << kSaveSetting << QByteArray(R"({"is_open":null})") << 400 << badArgs;
}

void TestRestAccount::settingRefusals() {
    QFETCH(QString, path);
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Puts the real chat ID in place of the marker; rows without it are left as they are. QFETCH
    // made a local copy, so the stored row is not altered.
    overrides.replace("OTHER", m_otherChatID.toUtf8());
    const json body{{"user_id", m_chatID.toStdString()},
                    {"setting_type", "privacy.sms_code_only"},
                    {"is_open", 1}};
    EXPECT_STATUS(call(path, withOverrides(body, overrides)), status, message);
    // Checks both users, because a request with a foreign ID could have changed either one. The
    // store is read directly, so the check does not rely on the endpoint that is being tested.
    for (const auto& id : {m_chatID, m_otherChatID}) {
        const auto who = m_server->server().auth().accounts().findByChatID(id);
        QVERIFY(
            !m_server->server().auth().privacy().isOpen(who->id, PrivacySettings::kSmsCodeOnly));
    }
}

void TestRestAccount::codeOnlySwitchRefusesPasswordLogin() {
    const json save{{"user_id", m_chatID.toStdString()},
                    {"setting_type", "privacy.sms_code_only"},
                    {"is_open", 1}};
    QCOMPARE(call(kSaveSetting, save).code(), 200);
    // The password is correct, so 403 here comes from the setting and not from a failed password
    // check, which gives 401.
    EXPECT_STATUS(call(kLoginRestAccount, passwordLoginRestAccount(kPhoneRestAccount), {}), 403,
                  QStringLiteral("您已开启仅允许验证码登录，请使用验证码登录"));
    const QString code =
        sendCode(kPhoneRestAccount, QStringLiteral("login"), QStringLiteral("phone"));
    json byCode = passwordLoginRestAccount(kPhoneRestAccount);
    byCode["login_type"] = "code";
    // The blanks around the code check that the login trims it, as happens when a code is pasted.
    byCode["verification_code"] = (QLatin1Char(' ') + code + QLatin1Char(' ')).toStdString();
    QCOMPARE(call(kLoginRestAccount, byCode, {}).code(), 200);
}

// Other tests can set a switch through setUserSetting without a request, which is only sound if it
// writes to the place the endpoint reads. The helper reports an unknown type or user by returning
// false.
void TestRestAccount::testHelperWritesWhatTheEndpointReads() {
    QVERIFY(m_server->setUserSetting(m_chatID, PrivacySettings::kSmsCodeOnly, true));
    const json get{{"user_id", ""}, {"setting_type", "privacy.sms_code_only"}};
    QCOMPARE(call(kGetSetting, get, m_server->token(m_chatID)).data()["is_open"], json(1));
    QVERIFY(!m_server->setUserSetting(m_chatID, QStringLiteral("privacy.nothing"), true));
    QVERIFY(
        !m_server->setUserSetting(QStringLiteral("nobody"), PrivacySettings::kSmsCodeOnly, true));
}

// Follows a device binding through its whole life: switch on, bind pc-1, refuse pc-2, admit pc-1,
// unbind, admit pc-2.
void TestRestAccount::deviceBinding() {
    const json on{{"user_id", m_chatID.toStdString()},
                  {"setting_type", "privacy.bind_current_device"},
                  {"is_open", 1}};
    QCOMPARE(call(kSaveSetting, on).code(), 200);
    const json bind{
        {"user_id", m_chatID.toStdString()}, {"device_code", "pc-1"}, {"operation", "bind"}};
    const RestResult bound = call(kBindDevice, bind);
    QCOMPARE(bound.code(), 200);
    QCOMPARE(bound.message(), QStringLiteral("设备绑定成功"));

    EXPECT_STATUS(call(kLoginRestAccount,
                       passwordLoginRestAccount(kPhoneRestAccount, QStringLiteral("pc-2")), {}),
                  403, QStringLiteral("该账号已绑定其他设备，请在绑定的设备上登录"));
    QCOMPARE(call(kLoginRestAccount,
                  passwordLoginRestAccount(kPhoneRestAccount, QStringLiteral("pc-1")), {})
                 .code(),
             200);

    // Unbinding goes through with an empty device code, although binding refuses one. The switch
    // stays on afterwards, so the last login shows that it blocks nobody while no device is bound.
    const json unbind{
        {"user_id", m_chatID.toStdString()}, {"device_code", ""}, {"operation", "unbind"}};
    const RestResult unbound = call(kBindDevice, unbind);
    QCOMPARE(unbound.code(), 200);
    QCOMPARE(unbound.message(), QStringLiteral("设备解绑成功"));
    QCOMPARE(call(kLoginRestAccount,
                  passwordLoginRestAccount(kPhoneRestAccount, QStringLiteral("pc-2")), {})
                 .code(),
             200);
}

void TestRestAccount::deviceBindingRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("other user") << QByteArray(R"({"user_id":"OTHER"})") << 403
                                << QStringLiteral("无权操作其他用户的数据");
    QTest::newRow("empty device code")
        << QByteArray(R"({"device_code":""})") << 400 << QStringLiteral("设备标识无效");
    QTest::newRow("blank device code")
        << QByteArray(R"({"device_code":"   "})") << 400 << QStringLiteral("设备标识无效");
    // The raw strings supply the JSON around the value, so the field holds 129 times the letter x.
    QTest::newRow("overlong device code")
        << QByteArray(R"({"device_code":")" + QByteArray(129, 'x') + R"("})") << 400
        << QStringLiteral("设备标识无效");
    QTest::newRow("unknown operation")
        << QByteArray(R"({"operation":"rebind"})") << 400 << QStringLiteral("操作类型不正确");
    QTest::newRow("operation missing")
        << QByteArray(R"({"operation":null})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("device code as number")
        << QByteArray(R"({"device_code":7})") << 400 << QStringLiteral("参数错误");
}

// Sends the bind request with one field overridden, then makes sure that neither user has a bound
// device. A binding stored despite the error would lock its owner out on other devices once the
// switch is on.
void TestRestAccount::deviceBindingRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    overrides.replace("OTHER", m_otherChatID.toUtf8());
    const json bind{
        {"user_id", m_chatID.toStdString()}, {"device_code", "pc-1"}, {"operation", "bind"}};
    EXPECT_STATUS(call(kBindDevice, withOverrides(bind, overrides)), status, message);
    auto& privacy = m_server->server().auth().privacy();
    QVERIFY(!privacy.boundDevice(account().id));
    const auto other = m_server->server().auth().accounts().findByChatID(m_otherChatID);
    QVERIFY(!privacy.boundDevice(other->id));
}

void TestRestAccount::customAccount() {
    RestResult mapping = call(kGetMapping, json{{"im_user_id", m_chatID.toStdString()}});
    QCOMPARE(mapping.code(), 200);
    QCOMPARE(jsonText(mapping.data()["im_user_id"]), m_chatID);
    // The key must be present and null. Testing for null alone would not be enough, since
    // subscripting a mutable JSON object creates an absent key with a null value.
    QVERIFY(mapping.data().contains("im_acc") && mapping.data()["im_acc"].is_null());

    const json save{{"im_user_id", m_chatID.toStdString()}, {"im_acc", "Alice_2024"}};
    const RestResult saved = call(kSaveMapping, save);
    QCOMPARE(saved.code(), 200);
    QCOMPARE(call(kGetMapping, json{{"im_user_id", m_chatID.toStdString()}}).data()["im_acc"],
             json("Alice_2024"));
    // The login reply carries it too.
    QCOMPARE(call(kLoginRestAccount, passwordLoginRestAccount(kPhoneRestAccount), {})
                 .data()["user"]["im_acc"],
             json("Alice_2024"));

    // Another user finds the account, with or without surrounding blanks and in any case.
    const QString other = m_server->testApi().actAs(m_otherChatID)->token;
    // Look-up trims the input and ignores case, but the reply carries the account as it was saved:
    // alice_2024 finds Alice_2024.
    for (const char* typed : {"Alice_2024", "  Alice_2024 ", "alice_2024"}) {
        const RestResult found = call(kByAcc, json{{"im_acc", typed}}, other);
        QCOMPARE(found.code(), 200);
        QCOMPARE(jsonText(found.data()["im_user_id"]), m_chatID);
        QCOMPARE(jsonText(found.data()["im_acc"]), QStringLiteral("Alice_2024"));
    }
    // Only whole accounts are found.
    EXPECT_STATUS(call(kByAcc, json{{"im_acc", "Alice_202"}}, other), 404,
                  QStringLiteral("未找到该账号"));
    // An empty input is an input error with its own message, not an account that was not found.
    EXPECT_STATUS(call(kByAcc, json{{"im_acc", ""}}, other), 400, QStringLiteral("请输入账号"));

    // Taken, whatever the case; the owner may save it again, and change it.
    EXPECT_STATUS(call(kSaveMapping, json{{"im_user_id", ""}, {"im_acc", "ALICE_2024"}}, other),
                  409, QStringLiteral("该账号已被使用"));
    // The check for a taken account must leave out the caller's own entry, or saving an unchanged
    // form would fail with 409.
    QCOMPARE(call(kSaveMapping, save).code(), 200);
    // An empty im_user_id stands for the user of the token. The new account also covers the dot
    // and the hyphen among the permitted characters.
    QCOMPARE(call(kSaveMapping, json{{"im_user_id", ""}, {"im_acc", "ann.lee-7"}}).code(), 200);
    // The old account is released as soon as the owner changes it: it is no longer found, and the
    // other user can take it right away.
    QCOMPARE(call(kByAcc, json{{"im_acc", "Alice_2024"}}, other).code(), 404);
    QCOMPARE(call(kSaveMapping, json{{"im_user_id", ""}, {"im_acc", "Alice_2024"}}, other).code(),
             200);
}

void TestRestAccount::customAccountRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The rows below break one part of this rule at a time: abc123 is one character short,
    // 12345678 has no letter and 33 letters are one too many. The blank and the non-ASCII row have
    // a permitted length and fail on their characters.
    const QString rule =
        QStringLiteral("账号需为7-32位字母、数字、下划线、横线或点，且至少包含一个字母");
    QTest::newRow("other user") << QByteArray(R"({"im_user_id":"OTHER"})") << 403
                                << QStringLiteral("无权操作其他用户的数据");
    // Another user's chat ID would make its holder that user in look-ups and on profile pages.
    const QString passesFor = QStringLiteral("该账号与其他用户的ID相同，不能使用");
    QTest::newRow("other user's chat ID")
        << QByteArray(R"({"im_acc":"OTHER"})") << 409 << passesFor;
    QTest::newRow("other user's chat ID, upper case")
        << QByteArray(R"({"im_acc":"UPPER_OTHER"})") << 409 << passesFor;
    // This name meets the rule and belongs to no account, so the refusal can only come from the
    // check against chat users. The test function creates that chat user.
    QTest::newRow("a chat user without an application account")
        << QByteArray(R"({"im_acc":"kefu_bot_1"})") << 409 << passesFor;
    QTest::newRow("six characters") << QByteArray(R"({"im_acc":"abc123"})") << 400 << rule;
    QTest::newRow("digits only") << QByteArray(R"({"im_acc":"12345678"})") << 400 << rule;
    QTest::newRow("blank inside") << QByteArray(R"({"im_acc":"abc 12345"})") << 400 << rule;
    QTest::newRow("non-ASCII letters") << QByteArray(R"({"im_acc":"账号abcdefg"})") << 400 << rule;
    QTest::newRow("SQL text") << QByteArray(R"({"im_acc":"a' OR '1'='1"})") << 400 << rule;
    QTest::newRow("33 characters")
        << QByteArray(R"({"im_acc":")" + QByteArray(33, 'a') + R"("})") << 400 << rule;
    QTest::newRow("account missing")
        << QByteArray(R"({"im_acc":null})") << 400 << QStringLiteral("参数错误");
    QTest::newRow("account as number")
        << QByteArray(R"({"im_acc":12345678})") << 400 << QStringLiteral("参数错误");
}

void TestRestAccount::customAccountRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The longer marker has to go first. OTHER is also the end of UPPER_OTHER, so the reverse
    // order would leave UPPER_ in front of the plain chat ID and the upper-case row would test
    // nothing.
    overrides.replace("UPPER_OTHER", m_otherChatID.toUpper().toUtf8());
    overrides.replace("OTHER", m_otherChatID.toUtf8());
    // Creates a chat user with no application account behind it. Without it, kefu_bot_1 would
    // clash with nobody and its row would have no reason to be refused.
    m_server->createUser(QStringLiteral("kefu_bot_1"));
    const json save{{"im_user_id", m_chatID.toStdString()}, {"im_acc", "alice_2024"}};
    EXPECT_STATUS(call(kSaveMapping, withOverrides(save, overrides)), status, message);
    // Neither account has a custom name at the start, so any value here would come from the
    // request that was refused.
    for (const auto& id : {m_chatID, m_otherChatID})
        QVERIFY(!m_server->server().auth().accounts().findByChatID(id)->imAcc);
}

void TestRestAccount::customAccountLookupIsLimited() {
    using lumora::server::AccountEndpoints;
    // Uses up the whole allowance with look-ups that find nothing, so misses must count too. The
    // next one gets 429, and the bound comes from the endpoint class, so a new limit needs no
    // change here.
    for (int i = 0; i < AccountEndpoints::kLookupsPerWindow; ++i)
        QCOMPARE(call(kByAcc, json{{"im_acc", "nobody_here"}}).code(), 404);
    EXPECT_STATUS(call(kByAcc, json{{"im_acc", "nobody_here"}}), 429,
                  QStringLiteral("查询过于频繁，请稍后再试"));
    // Another user is not held back by this one.
    const QString other = m_server->testApi().actAs(m_otherChatID)->token;
    QCOMPARE(call(kByAcc, json{{"im_acc", "nobody_here"}}, other).code(), 404);
    // Moving the clock by exactly one window is enough to be admitted again. The session has to
    // last at least that long, or the reply would be 401.
    m_server->testApi().advanceClock(AccountEndpoints::kLookupWindowSecs);
    QCOMPARE(call(kByAcc, json{{"im_acc", "nobody_here"}}).code(), 404);
}

void TestRestAccount::ownChatIDIsAnAccount() {
    // Saving one's own chat ID as the account passes for nobody else.
    const json save{{"im_user_id", ""}, {"im_acc", m_chatID.toStdString()}};
    // The same ID saved by the other user gives 409, as customAccountRefusals shows. Success here
    // also means that a generated chat ID meets the rule for accounts.
    QCOMPARE(call(kSaveMapping, save).code(), 200);
}

// Reading a mapping is open to other users, unlike saving one, which is refused with 403 for a
// foreign ID.
void TestRestAccount::mappingOfOtherUsers() {
    QCOMPARE(call(kSaveMapping, json{{"im_user_id", ""}, {"im_acc", "alice_2024"}}).code(), 200);
    const QString other = m_server->testApi().actAs(m_otherChatID)->token;
    QCOMPARE(
        call(kGetMapping, json{{"im_user_id", m_chatID.toStdString()}}, other).data()["im_acc"],
        json("alice_2024"));
    // A chat user without an application account has no custom account.
    m_server->createUser(QStringLiteral("bot_1"));
    // A known chat user without an account gives 200 with null, while an unknown ID gives 404, so
    // a client can tell the two apart.
    const RestResult bot = call(kGetMapping, json{{"im_user_id", "bot_1"}});
    QCOMPARE(bot.code(), 200);
    QVERIFY(bot.data()["im_acc"].is_null());
    EXPECT_STATUS(call(kGetMapping, json{{"im_user_id", "nobody"}}), 404,
                  QStringLiteral("用户不存在"));
    // When saving, an empty ID means the caller; when reading, it is an argument error.
    EXPECT_STATUS(call(kGetMapping, json{{"im_user_id", ""}}), 400, QStringLiteral("参数错误"));
}

void TestRestAccount::updateUsername() {
    // The outer blanks are removed and the one inside the name stays, which the next login reply
    // confirms.
    const RestResult result = call(kUsername, json{{"username", "  安妮 Lee "}});
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("修改成功"));
    QCOMPARE(call(kLoginRestAccount, passwordLoginRestAccount(kPhoneRestAccount), {})
                 .data()["user"]["username"],
             json("安妮 Lee"));
}

void TestRestAccount::updateUsernameRefusals_data() {
    // The column holds json and not QString, because the last two rows send a number and null.
    QTest::addColumn<json>("username");
    const QString tooLong = QString(31, QChar(0x5B89));
    QTest::newRow("one character") << json("a");
    // Five characters as typed but one after trimming, so the length must be measured on the
    // trimmed name. The row with six blanks likewise ends up empty.
    QTest::newRow("one character in blanks") << json("  b  ");
    QTest::newRow("blanks only") << json("      ");
    QTest::newRow("31 characters") << json(tooLong.toStdString());
    QTest::newRow("number") << json(12);
    QTest::newRow("null") << json(nullptr);
}

// The texts of the messages are not fixed here, only that the reply repeats the same one in its
// data. The stored name must still be the one init gave the account.
void TestRestAccount::updateUsernameRefusals() {
    QFETCH(json, username);
    const RestResult result = call(kUsername, json{{"username", username}});
    QCOMPARE(result.httpStatus, 400);
    QCOMPARE(result.code(), 400);
    QCOMPARE(result.dataMessage(), result.message());
    QCOMPARE(account().username, QStringLiteral("Ann"));
}

// The reply must carry the two IDs from the server's configuration, and they must differ, or
// notices and customer service would share one chat.
void TestRestAccount::systemAndServiceIds() {
    const RestResult result = call(kSystemIds, json::object());
    QCOMPARE(result.code(), 200);
    const json& ids = result.data()["data"];
    const QString notice = jsonText(ids["system_notice_id"]);
    const QString service = jsonText(ids["customer_service_id"]);
    QCOMPARE(notice, m_server->config().systemNoticeID);
    QCOMPARE(service, m_server->config().customerServiceID);
    QVERIFY(notice != service);
    // Both are chat users a client can open a chat with.
    QVERIFY(m_server->server().auth().chatUserExists(notice));
    QVERIFY(m_server->server().auth().chatUserExists(service));
}

// The test class is declared in a .cpp file with Q_OBJECT, so its moc output has to be included at
// the end, after the complete class.
LUMORA_TEST_GUILESS_MAIN(TestRestAccount)
#include "tst_rest_account.moc"
