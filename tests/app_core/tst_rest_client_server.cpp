/*
 * Drives a locally started server through the client's own request function, so one call covers
 * building the body, encrypting it, the transport and the server's answer. The server must be up
 * and the client configuration loaded before the first post, because the address, the CA file and
 * the body key all come from the running server. Small builders produce the JSON, and the tests
 * then judge the reply's codes and data. The server and its accounts are shared by all the tests,
 * while the process-wide token store is emptied before each one. Verification codes are read
 * straight from the server object after a send-code request.
 */
#include "config.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/http_utils.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// Serves both kinds of sign-in: a password login passes an empty code and a code login an empty
// password, so both fields are present in either case.
ordered_json loginBody(const QString& type, const QString& account, const QString& password,
                       const QString& code, const QString& serviceID = QStringLiteral("18")) {
    ordered_json body = ordered_json::object();
    body["login_type"] = type.toStdString();
    body["account_type"] = account.contains(QLatin1Char('@')) ? "email" : "phone";
    body["account"] = account.toStdString();
    body["password"] = password.toStdString();
    body["verification_code"] = code.toStdString();
    body["service_id"] = serviceID.toStdString();
    body["device_code"] = "test-device";
    return body;
}

// The scene given here must be the one later passed to lastCode(), as with "login", "register" and
// "forget" below.
ordered_json sendCodeBody(const QString& account, const QString& scene) {
    ordered_json body = ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = account.contains(QLatin1Char('@')) ? "email" : "phone";
    body["scene"] = scene.toStdString();
    return body;
}

// Registering and resetting a password take the same fields. The password fills its confirmation
// too, so a mismatch cannot be expressed with this builder.
ordered_json accountBody(const QString& account, const QString& code, const QString& password) {
    ordered_json body = ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = account.contains(QLatin1Char('@')) ? "email" : "phone";
    body["verification_code"] = code.toStdString();
    body["password"] = password.toStdString();
    body["confirm_password"] = password.toStdString();
    body["service_id"] = "18";
    return body;
}

// A reply that is no object, lacks the key or holds another type gives an empty string, so a
// malformed answer fails an emptiness check instead of throwing a JSON exception.
std::string text(const ordered_json& value, const char* key) {
    if (!value.is_object() || !value.contains(key) || !value.at(key).is_string()) return {};
    return value.at(key).get<std::string>();
}

}  // namespace

// The REST client against the real local server: encrypted bodies both ways, TLS through the
// configured CA, the session token, and the server's refusals as the sign-in screens see them.
class TestRestClientServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    QTemporaryDir m_dir;

    // Waits for the request to finish, so tests read top to bottom. The body is always sent
    // encrypted; withToken only asks for the held token to go along. The base address is looked up
    // on every call, hence the need for a loaded configuration.
    ServerReply post(const QString& path, ordered_json body, bool withToken = false) {
        return await(
            appRequest(IMDemoConfig::appApiBase(), QStringLiteral("POST"), path,
                       {.data = std::move(body), .isEncrypt = true, .isWithToken = withToken}));
    }

private Q_SLOTS:
    void initTestCase() {
        m_server = std::make_unique<TestServer>();
        // The three-argument form of arg() substitutes in a single pass, so a percent sign inside
        // a path or address is not taken for a placeholder. If loading fails, QtTest skips the
        // test functions.
        QVERIFY(IMDemoConfig::loadFile(writeEnvFile(
            m_dir.filePath(QStringLiteral("client.env")),
            QStringLiteral("APP_API_BASE=%1\nCA_CERT_FILE=%2\nAPI_BODY_KEY=%3\n")
                .arg(m_server->restBase(), m_server->caFile(), m_server->bodyKeyBase64()))));
        // The tests below sign in with this account and compare against these exact spellings, so
        // changing one means changing their rows too.
        m_server->createAccount(QStringLiteral("13800000001"), QStringLiteral("one@example.com"),
                                QStringLiteral("secret123"), QStringLiteral("一号"));
    }

    void cleanupTestCase() { m_server.reset(); }

    // Runs before every test function and every data row, so a token stored by one login cannot
    // leak into the next.
    void init() { TokenManager::instance().clearAll(); }

    void passwordLogin_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("serviceID");
        QTest::addColumn<int>("code");
        // Dashes have to be dropped for this to match 13800000001.
        QTest::newRow("phone as typed with dashes") << "138-0000-0001"
                                                    << "secret123"
                                                    << "18" << 200;
        QTest::newRow("e-mail with blanks") << " One@Example.com "
                                            << "secret123"
                                            << "18" << 200;
        QTest::newRow("wrong password") << "13800000001"
                                        << "secret124"
                                        << "18" << 401;
        // No test creates this number. It gets the same 401 as a wrong password, so the status
        // does not reveal whether an account exists.
        QTest::newRow("unknown account") << "13900000009"
                                         << "secret123"
                                         << "18" << 401;
        // The credentials are right, so the 400 can only concern the service.
        QTest::newRow("unknown service") << "13800000001"
                                         << "secret123"
                                         << "no-such-service" << 400;
    }
    void passwordLogin() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, serviceID);
        QFETCH(int, code);
        const ServerReply reply =
            post(QStringLiteral("/api/v1/auth/login"),
                 loginBody(QStringLiteral("password"), account, password, QString(), serviceID));
        // The server encrypts its reply to an encrypted request; the body here is the plain
        // envelope.
        QCOMPARE(reply.header("X-Encrypted"), QByteArray("1"));
        QCOMPARE(reply.code(), code);
        QCOMPARE(reply.statusCode, code);
        const ordered_json data = reply.data();
        if (code != 200) {
            // A refusal must carry some explanation, but either place is accepted for it.
            QVERIFY(!text(data, "message").empty() || !reply.message().isEmpty());
            return;
        }
        QVERIFY(!text(data, "token").empty());
        QVERIFY(!text(data, "userSig").empty());
        // A missing user becomes an empty object, so the check fails normally instead of throwing.
        QVERIFY(!text(data.value("user", ordered_json::object()), "chat_id").empty());
        TokenManager::instance().updateFromLoginData(data);
        QCOMPARE(TokenManager::instance().token(), QString::fromStdString(text(data, "token")));
        // Whichever spelling was typed, phone or e-mail, the stored profile holds both identifiers
        // in the account's own form.
        QCOMPARE(TokenManager::instance().phone(), QStringLiteral("13800000001"));
        QCOMPARE(TokenManager::instance().email(), QStringLiteral("one@example.com"));
    }

    void codeLoginRoundTrip() {
        const QString phone = QStringLiteral("13800000001");
        const ServerReply sent = post(QStringLiteral("/api/v1/auth/send-code"),
                                      sendCodeBody(phone, QStringLiteral("login")));
        QCOMPARE(sent.code(), 200);
        const QString code = m_server->lastCode(phone, QStringLiteral("login"));
        QCOMPARE(code.size(), 6);
        // The guess must never equal the real code: it is 000000, unless that is the code, and
        // then 111111. The real code has to survive this failed try, since it is used next.
        const ServerReply wrong =
            post(QStringLiteral("/api/v1/auth/login"),
                 loginBody(QStringLiteral("code"), phone, QString(),
                           code == QLatin1String("000000") ? "111111" : "000000"));
        QVERIFY(wrong.code() != 200);
        // Codes are typed by hand: surrounding blanks are the server's to remove.
        const ServerReply reply = post(QStringLiteral("/api/v1/auth/login"),
                                       loginBody(QStringLiteral("code"), phone, QString(),
                                                 QLatin1Char(' ') + code + QLatin1Char(' ')));
        QCOMPARE(reply.code(), 200);
        QVERIFY(!text(reply.data(), "token").empty());
    }

    // Uses a number no other test touches, because registration needs one without an account. Each
    // step depends on the one before it.
    void registerThenResetPassword() {
        const QString phone = QStringLiteral("13700000002");
        QCOMPARE(post(QStringLiteral("/api/v1/auth/send-code"),
                      sendCodeBody(phone, QStringLiteral("register")))
                     .code(),
                 200);
        const ServerReply registered =
            post(QStringLiteral("/api/v1/auth/register"),
                 accountBody(phone, m_server->lastCode(phone, QStringLiteral("register")),
                             QStringLiteral("first-pw1")));
        QCOMPARE(registered.code(), 200);
        // Signing in proves the password was really stored, not merely that the registration was
        // answered with 200.
        QCOMPARE(post(QStringLiteral("/api/v1/auth/login"),
                      loginBody(QStringLiteral("password"), phone, QStringLiteral("first-pw1"),
                                QString()))
                     .code(),
                 200);

        QCOMPARE(post(QStringLiteral("/api/v1/auth/send-code"),
                      sendCodeBody(phone, QStringLiteral("forget")))
                     .code(),
                 200);
        const ServerReply reset =
            post(QStringLiteral("/api/v1/auth/reset-password"),
                 accountBody(phone, m_server->lastCode(phone, QStringLiteral("forget")),
                             QStringLiteral("second-pw2")));
        QCOMPARE(reset.code(), 200);
        QCOMPARE(post(QStringLiteral("/api/v1/auth/login"),
                      loginBody(QStringLiteral("password"), phone, QStringLiteral("second-pw2"),
                                QString()))
                     .code(),
                 200);
        // Without this check, a reset that left the first password valid would go unnoticed.
        QCOMPARE(post(QStringLiteral("/api/v1/auth/login"),
                      loginBody(QStringLiteral("password"), phone, QStringLiteral("first-pw1"),
                                QString()))
                     .code(),
                 401);
    }

    void heldTokenReachesTheServerOnlyWhenAsked() {
        const ServerReply login =
            post(QStringLiteral("/api/v1/auth/login"),
                 loginBody(QStringLiteral("password"), QStringLiteral("13800000001"),
                           QStringLiteral("secret123"), QString()));
        QCOMPARE(login.code(), 200);
        TokenManager::instance().updateFromLoginData(login.data());
        // Signed in, a sign-in code may only go to the user's own phone, so the server's answer
        // tells whether it saw the token.
        m_server->createAccount(QStringLiteral("13600000003"), QString(),
                                QStringLiteral("other-pw3"));
        const ServerReply withToken =
            post(QStringLiteral("/api/v1/auth/send-code"),
                 sendCodeBody(QStringLiteral("13600000003"), QStringLiteral("login")), true);
        QCOMPARE(withToken.code(), 403);
        // The token is still held at this point, so the 200 shows that the flag of the request
        // decides, not the content of the store.
        const ServerReply withoutToken =
            post(QStringLiteral("/api/v1/auth/send-code"),
                 sendCodeBody(QStringLiteral("13600000003"), QStringLiteral("login")), false);
        QCOMPARE(withoutToken.code(), 200);
    }

    void injectedFailureReachesTheCaller() {
        // The credentials used below are valid, so the 503 can only come from this injected
        // failure. Its non-ASCII message must also arrive unchanged.
        m_server->testApi().failNextRest(QStringLiteral("/api/v1/auth/login"), 503,
                                         QStringLiteral("服务维护中"));
        const ServerReply reply =
            post(QStringLiteral("/api/v1/auth/login"),
                 loginBody(QStringLiteral("password"), QStringLiteral("13800000001"),
                           QStringLiteral("secret123"), QString()));
        QCOMPARE(reply.statusCode, 503);
        QCOMPARE(reply.code(), 503);
        QCOMPARE(reply.message(), QStringLiteral("服务维护中"));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestRestClientServer)
#include "tst_rest_client_server.moc"
