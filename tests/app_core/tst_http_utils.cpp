/*
 * Drives appRequest against a FakeHttpServer running in the same process and compares both sides:
 * what reached the server, and the ServerReply the caller got back. HttpUtils::joinUrl is checked
 * directly on strings. State outside the tests shapes each call: the configuration loaded from an
 * env file, the token held by TokenManager, and, for the log test, the process-wide Qt message
 * handler. init() resets the first two, so a test that needs another configuration or a token must
 * set it before it calls appRequest. Expected failures mostly come back as replies with code -9; a
 * configuration that is not loaded throws instead.
 */
#include "config.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "utils/aes_utils.h"
#include "utils/http_utils.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

using nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace {

// A body key for these tests only: the bytes 0..31.
const QByteArray kTestKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Decodes the same constant that loadDefaultConfig writes to API_BODY_KEY, so text encrypted with
// this key can be read by the client under test, and bodies the client encrypts can be read back
// here.
QByteArray testKey() {
    return QByteArray::fromBase64(kTestKeyBase64);
}

// Builds the cipher text a server would send. The key is passed in directly, so data functions can
// call this without depending on the loaded configuration. The input must be UTF-8, because it
// goes through QString, and .value() relies on the encryption having succeeded.
QByteArray encryptForTest(const QByteArray& plain) {
    return AesUtils::encryptWithKey(QString::fromUtf8(plain), testKey()).value().toLatin1();
}

// Malformed text makes nlohmann's parse throw rather than return an empty value. The ordered type
// keeps members in the order they were received.
ordered_json parse(const QByteArray& text) {
    return ordered_json::parse(text.toStdString());
}

// Turns newline-separated header lines into name and value pairs, so that a data row can carry
// several headers in one QByteArray. "X-Encrypted: 1\nContent-Type: text/plain" gives two pairs,
// and an empty input gives an empty list.
QList<std::pair<QByteArray, QByteArray>> headerList(const QByteArray& lines) {
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const QByteArray& line : lines.split('\n')) {
        // Splitting at the first colon leaves later colons in the value. A result of -1 (no colon)
        // or 0 (no name) skips the line, which is also how the single empty piece from splitting
        // an empty input is dropped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

// Records each message and then passes it on, so the normal test output still appears while
// capturing. The null check covers messages that arrive before qInstallMessageHandler has returned
// and g_previousHandler has been assigned.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_logLines << message;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

// QtTest runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data, calling it once per row. The helpers above the slots section are ordinary private
// methods and are not run as tests.
class TestHttpUtils : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the text to test.env in the temporary directory and loads it, in place of the
    // configuration loaded before. A failing QVERIFY marks the test as failed but returns from
    // this helper alone, so the calling test carries on.
    void loadConfig(const QByteArray& text) {
        QVERIFY(
            IMDemoConfig::loadFile(writeEnvFile(m_dir.filePath(QStringLiteral("test.env")), text)));
    }

    // The baseline most tests run with: a usable body key and an empty CA_CERT_FILE. It gives no
    // SMS_LOGIN_HTTP_BASE, so a test that relies on that setting has to load its own text.
    void loadDefaultConfig() { loadConfig("API_BODY_KEY=" + kTestKeyBase64 + "\nCA_CERT_FILE=\n"); }

private Q_SLOTS:
    // QtTest calls this before every test and before every data row, so a token or configuration
    // set by one row does not reach the next.
    void init() {
        QVERIFY(m_dir.isValid());
        loadDefaultConfig();
        TokenManager::instance().clearAll();
    }

    // The four slash combinations must all give the same URL. The other rows cover a base that
    // already has a path, which is kept, a path that is itself a whole URL, which replaces the
    // base, and an empty base, which leaves the path as it is.
    void joinsBaseAndPathWithOneSlash_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("both slashes") << "https://h:1/"
                                      << "/api/v1/x"
                                      << "https://h:1/api/v1/x";
        QTest::newRow("base slash only") << "https://h:1/"
                                         << "api/v1/x"
                                         << "https://h:1/api/v1/x";
        QTest::newRow("path slash only") << "https://h:1"
                                         << "/api/v1/x"
                                         << "https://h:1/api/v1/x";
        QTest::newRow("no slash") << "https://h:1"
                                  << "api/v1/x"
                                  << "https://h:1/api/v1/x";
        QTest::newRow("base with api prefix") << "https://h:1/api/v1"
                                              << "/chat/get-service-list"
                                              << "https://h:1/api/v1/chat/get-service-list";
        QTest::newRow("whole url path") << "https://h:1"
                                        << "http://line:2/api/v1/chat/ping"
                                        << "http://line:2/api/v1/chat/ping";
        QTest::newRow("empty base") << ""
                                    << "/a"
                                    << "/a";
    }
    void joinsBaseAndPathWithOneSlash() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(HttpUtils::joinUrl(base, path), url);
    }

    // Crosses the two option flags with a stored token and a body. In "encrypted without token
    // flag" a token is stored but must stay unsent, and in "empty token sends none" the flag is on
    // but there is nothing to send.
    void sendsTokenEncryptionAndBodyAsAsked_data() {
        QTest::addColumn<bool>("isEncrypt");
        QTest::addColumn<bool>("isWithToken");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("plain with token") << false << true << "tok-1" << true;
        QTest::newRow("encrypted with token") << true << true << "tok-1" << true;
        QTest::newRow("encrypted without token flag") << true << false << "tok-1" << true;
        QTest::newRow("empty token sends none") << true << true << "" << true;
        QTest::newRow("encrypted without body") << true << true << "tok-1" << false;
        QTest::newRow("plain without body or token") << false << false << "" << false;
    }
    // Sends one request per row and checks it from the server's side: method, target, headers,
    // then body. The method is passed in lower case and must arrive as POST.
    void sendsTokenEncryptionAndBodyAsAsked() {
        QFETCH(bool, isEncrypt);
        QFETCH(bool, isWithToken);
        QFETCH(QString, token);
        QFETCH(bool, withBody);

        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{.body = R"({"code":200,"message":"ok"})"});
        TokenManager::instance().setToken(token);

        // Field order matters to the server's reader: the body must keep it.
        ordered_json body = ordered_json::object();
        body["login_type"] = "password";
        body["account"] = " 138 0000 0000 ";
        body["password"] = "p@ss 密码";
        // Written out by hand instead of dumped from body, so a change of member order, spacing or
        // escaping on the way would show. The spaces around and inside the account value must
        // survive as well.
        const QByteArray expectedJson =
            R"({"login_type":"password","account":" 138 0000 0000 ","password":"p@ss 密码"})";

        AppRequestOptions options{.isEncrypt = isEncrypt, .isWithToken = isWithToken};
        // Without a body, options.data keeps its default, which is different from sending an empty
        // JSON object.
        if (withBody) options.data = body;
        const ServerReply reply = await(appRequest(server.baseUrl(), QStringLiteral("post"),
                                                   QStringLiteral("/api/v1/auth/login"), options));
        QCOMPARE(reply.code(), 200);
        QCOMPARE(server.requests().size(), 1);
        const FakeHttpServer::Request& sent = server.requests().first();

        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/api/v1/auth/login"));
        // Both conditions are needed. With the flag on and token "" the expected header is an
        // empty QByteArray, not "Bearer " followed by nothing.
        const bool expectToken = isWithToken && !token.isEmpty();
        QCOMPARE(sent.header("Authorization"),
                 expectToken ? "Bearer " + token.toUtf8() : QByteArray());
        // Checked before the early return for requests without a body, because the header follows
        // the flag alone: the row "encrypted without body" still expects "1" together with an
        // empty body.
        QCOMPARE(sent.header("X-Encrypt"), isEncrypt ? QByteArray("1") : QByteArray());
        if (!withBody) {
            QVERIFY(sent.body.isEmpty());
            return;
        }
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        if (!isEncrypt) {
            QCOMPARE(sent.body, expectedJson);
            return;
        }
        const ordered_json wrapper = parse(sent.body);
        QVERIFY(wrapper.is_object());
        // The cipher must be the sole member, so no plain field may travel beside it.
        QCOMPARE(int(wrapper.size()), 1);
        const QString cipher = QString::fromStdString(wrapper.at("text").get<std::string>());
        // Base64 encoders can wrap long output; the cipher has to be a single line.
        QVERIFY(!cipher.contains(QLatin1Char('\n')));
        // Encryption adds a random-looking layer over the JSON, so the cipher is opened again and
        // its plain text compared as an exact string, which also proves the member order inside
        // it.
        QCOMPARE(AesUtils::decryptWithKey(cipher, testKey()), QString::fromUtf8(expectedJson));
    }

    // Parameters must be sent in the order given and percent-encoded as UTF-8: the space becomes
    // %20 rather than a plus sign, and each Chinese character becomes three encoded bytes.
    void upperCasesMethodAndAddsQueryParameters() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const ServerReply reply = await(
            appRequest(server.baseUrl(), QStringLiteral("get"), QStringLiteral("/api/v1/chat/ping"),
                       {.isWithToken = false,
                        .params = {{QStringLiteral("a"), QStringLiteral("1")},
                                   {QStringLiteral("q"), QStringLiteral("你 好")}}}));
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().target,
                 QByteArray("/api/v1/chat/ping?a=1&q=%E4%BD%A0%20%E5%A5%BD"));
    }

    // The base names port 1 while the path carries the fake server's own address, so the request
    // can arrive there only if the whole URL in the path wins.
    void wholeUrlPathIgnoresTheBase() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const ServerReply reply =
            await(appRequest(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("GET"),
                             server.baseUrl() + QStringLiteral("/api/v1/chat/ping")));
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(server.requests().size(), 1);
    }

    // Passing std::nullopt, as opposed to a string, selects SMS_LOGIN_HTTP_BASE from the
    // configuration. That base is written with a trailing slash here, so the target check also
    // shows that the slash is not doubled.
    void absentBaseMeansTheSmsLoginBase() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{.body = R"({"code":200})"});
        loadConfig("API_BODY_KEY=" + kTestKeyBase64 +
                   "\nSMS_LOGIN_HTTP_BASE=" + server.baseUrl().toUtf8() + "/\n");
        const ServerReply reply = await(appRequest(
            std::nullopt, QStringLiteral("POST"), QStringLiteral("/api/v1/chat/get-service-list")));
        QCOMPARE(reply.code(), 200);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/api/v1/chat/get-service-list"));
    }

    // Each row pairs a raw HTTP reply with the exact JSON the caller must see. Objects pass
    // through unchanged, and other values are wrapped: [1,2] becomes {"data":[1,2]}, and text that
    // is not JSON, such as pong, becomes a string under data. Decryption comes before this
    // wrapping, so an encrypted list ends up in the same form as a plain one.
    void turnsEveryReplyIntoAnObjectBody_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray envelope = R"({"code":200,"message":"登录成功","data":{"token":"t"}})";
        const QByteArray encrypted = "X-Encrypted: 1";
        const QByteArray encryptedText = "X-Encrypted: 1\nContent-Type: text/plain";

        QTest::newRow("plain object") << 200 << QByteArray() << envelope << envelope;
        QTest::newRow("plain list")
            << 200 << QByteArray() << QByteArray("[1,2]") << QByteArray(R"({"data":[1,2]})");
        QTest::newRow("plain number")
            << 200 << QByteArray() << QByteArray("42") << QByteArray(R"({"data":42})");
        QTest::newRow("plain text") << 200 << QByteArray("Content-Type: text/plain")
                                    << QByteArray("pong") << QByteArray(R"({"data":"pong"})");
        QTest::newRow("empty body")
            << 200 << QByteArray() << QByteArray() << QByteArray(R"({"data":""})");
        QTest::newRow("error status with object")
            << 500 << QByteArray() << QByteArray(R"({"code":500,"message":"x"})")
            << QByteArray(R"({"code":500,"message":"x"})");
        QTest::newRow("refusal with object")
            << 403 << QByteArray() << QByteArray(R"({"code":403,"message":"无权操作","data":null})")
            << QByteArray(R"({"code":403,"message":"无权操作","data":null})");
        QTest::newRow("encrypted object member")
            << 200 << encrypted << QByteArray(R"({"text":")" + encryptForTest(envelope) + R"("})")
            << envelope;
        // With text/plain the body is the cipher itself, with no JSON object around it, and has to
        // give the same result as the form with a text member.
        QTest::newRow("encrypted bare text")
            << 200 << encryptedText << encryptForTest(envelope) << envelope;
        QTest::newRow("encrypted list")
            << 200 << encrypted << QByteArray(R"({"text":")" + encryptForTest("[1,2]") + R"("})")
            << QByteArray(R"({"data":[1,2]})");
        QTest::newRow("encrypted refusal keeps status")
            << 403 << encrypted
            << QByteArray(R"({"text":")" + encryptForTest(R"({"code":403,"message":"无权操作"})") +
                          R"("})")
            << QByteArray(R"({"code":403,"message":"无权操作"})");
        // This row and the next two carry the marker but no usable cipher: text is empty, absent
        // or a number. The object is then handed over as it came, not turned into an error.
        QTest::newRow("encrypted with empty text")
            << 200 << encrypted << QByteArray(R"({"text":""})") << QByteArray(R"({"text":""})");
        QTest::newRow("encrypted without text")
            << 200 << encrypted << QByteArray(R"({"code":200})") << QByteArray(R"({"code":200})");
        QTest::newRow("encrypted text not a string")
            << 200 << encrypted << QByteArray(R"({"text":5})") << QByteArray(R"({"text":5})");
        // From here on, failed decryption replaces the body with code -9 and a fixed message,
        // while the HTTP status stays 200, since the test compares statusCode as well.
        QTest::newRow("encrypted not base64")
            << 200 << encrypted << QByteArray(R"({"text":"!!not base64!!"})")
            << QByteArray(R"({"code":-9,"message":"响应解密失败"})");
        QTest::newRow("encrypted bad padding")
            << 200 << encrypted << QByteArray(R"({"text":"2MlXWOM1PlMPpSvRDnO5hg=="})")
            << QByteArray(R"({"code":-9,"message":"响应解密失败"})");
        // The key is 32 bytes of 'k', a valid length but not the configured one, so the cipher is
        // well formed and fails only when the client opens it.
        QTest::newRow("encrypted under another key")
            << 200 << encrypted
            << QByteArray(
                   R"({"text":")" +
                   AesUtils::encryptWithKey(QStringLiteral("{}"), QByteArray(32, 'k'))->toLatin1() +
                   R"("})")
            << QByteArray(R"({"code":-9,"message":"响应解密失败"})");
        QTest::newRow("encrypted empty plain text")
            << 200 << encrypted << QByteArray(R"({"text":"nzt1BJJvi9NuMRjpA6TNSg=="})")
            << QByteArray(R"({"code":-9,"message":"响应解密失败"})");
        // Here decryption succeeds and parsing the result fails, so the message is the one about
        // the format after decryption, not the one about decryption itself.
        QTest::newRow("encrypted plain text not json")
            << 200 << encrypted << QByteArray(R"({"text":")" + encryptForTest("not json") + R"("})")
            << QByteArray(R"({"code":-9,"message":"响应解密后格式错误"})");
        // The body is cut off and does not parse as JSON, so no text member can be read from it.
        // The expected message is the decryption one, not the format one used in the row above.
        QTest::newRow("encrypted broken json text")
            << 200 << encryptedText << QByteArray(R"({"text": broken)")
            << QByteArray(R"({"code":-9,"message":"响应解密失败"})");
        // The cipher is built twice, once for the body and once for the expected text, so this row
        // and the next need encryptWithKey to return the same output for the same input and key.
        QTest::newRow("not marked is never decrypted")
            << 200 << QByteArray()
            << QByteArray(R"({"text":")" + encryptForTest(envelope) + R"("})")
            << QByteArray(R"({"text":")" + encryptForTest(envelope) + R"("})");
        // The header must hold exactly 1 to trigger decryption; "true" leaves the body untouched.
        QTest::newRow("marked with another value")
            << 200 << QByteArray("X-Encrypted: true")
            << QByteArray(R"({"text":")" + encryptForTest(envelope) + R"("})")
            << QByteArray(R"({"text":")" + encryptForTest(envelope) + R"("})");
    }
    // Sends the row's reply through the fake server and compares the resulting body byte for byte.
    // dump() writes compact JSON in member order and leaves non-ASCII characters unescaped, so the
    // expected texts must be written that way too.
    void turnsEveryReplyIntoAnObjectBody() {
        QFETCH(int, status);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);

        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{.status = status,
                                    .reason = status == 200 ? "OK" : "Refused",
                                    .headers = headerList(headers),
                                    .body = body});
        // The request is encrypted for every row, including those with plain replies, which shows
        // that reply decryption depends on the response header and not on the request's own flag.
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x"),
                             {.data = ordered_json::object(), .isEncrypt = true}));
        QCOMPARE(QByteArray::fromStdString(reply.body.dump()), expected);
        QCOMPARE(reply.statusCode, status);
    }

    // An error status changes the wrapping rule: [1] with status 200 would become {"data":[1]},
    // but with 404 the caller gets an object whose code is 404 and whose message is not empty.
    void errorStatusWithoutObjectCarriesTheStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page")
            << 500 << QByteArray("<html><body>Internal Server Error</body></html>");
        QTest::newRow("json list") << 404 << QByteArray("[1]");
        QTest::newRow("empty") << 502 << QByteArray();
    }
    void errorStatusWithoutObjectCarriesTheStatus() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{.status = status,
                                    .reason = "Bad",
                                    .headers = {{"Content-Type", "text/html"}},
                                    .body = body});
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x")));
        QCOMPARE(reply.statusCode, status);
        QCOMPARE(reply.code(), status);
        QVERIFY(!reply.message().isEmpty());
        // Two members means code and message alone, so the page or list the server sent is not
        // passed on inside the body.
        QCOMPARE(int(reply.body.size()), 2);
    }

    // The header is sent as X-Trace and read as x-trace, so the lookup must ignore case. Status
    // 201 and its reason text must also come through unchanged.
    void readsStatusMessageAndHeaders() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{
            .status = 201, .reason = "Created", .headers = {{"X-Trace", "abc"}}, .body = "{}"});
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x")));
        QCOMPARE(reply.statusCode, 201);
        QCOMPARE(reply.statusMessage, QStringLiteral("Created"));
        QCOMPARE(reply.header("x-trace"), QByteArray("abc"));
    }

    // The enum value is carried as an int column and cast back to Response::Mode in the test.
    void transportFailuresBecomeClientReplies_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("closed without reply") << int(Response::Mode::CloseWithoutReply);
        QTest::newRow("garbage instead of http") << int(Response::Mode::Raw);
    }
    // Without a valid HTTP response there is no status, so statusCode must be empty and the
    // failure is told through code -9 and a prefixed message.
    void transportFailuresBecomeClientReplies() {
        QFETCH(int, mode);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(
            Response{.mode = Response::Mode(mode), .body = "NOT HTTP AT ALL\r\n\r\n"});
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x")));
        QVERIFY(!reply.statusCode);
        QCOMPARE(reply.code(), -9);
        QVERIFY(reply.message().startsWith(QStringLiteral("请求错误：")));
        // The prefix alone is not enough; some detail about the error has to follow it.
        QVERIFY(reply.message().size() > QStringLiteral("请求错误：").size());
    }

    void refusedConnectionBecomesClientReply() {
        quint16 port = 0;
        {
            // The server lives just long enough to obtain a port number. Leaving the block
            // destroys it, so the request below goes to a port where it no longer listens.
            FakeHttpServer server;
            QVERIFY(server.listen());
            port = server.port();
        }
        const ServerReply reply = await(appRequest(QStringLiteral("http://127.0.0.1:%1").arg(port),
                                                   QStringLiteral("POST"), QStringLiteral("/x")));
        QVERIFY(!reply.statusCode);
        QCOMPARE(reply.code(), -9);
        QVERIFY(reply.message().startsWith(QStringLiteral("请求错误：")));
    }

    // An empty base leaves the URL as "/a", with no scheme or host to connect to. The caller must
    // still get a normal reply with code -9 instead of an exception.
    void relativeUrlFailsAsClientReply() {
        const ServerReply reply =
            await(appRequest(QString(), QStringLiteral("POST"), QStringLiteral("/a")));
        QVERIFY(!reply.statusCode);
        QCOMPARE(reply.code(), -9);
    }

    // Uses a manual clock so that the 15000 ms limit can be checked to the millisecond without
    // waiting for it: nothing may have happened at 14999, and one more millisecond must end the
    // request.
    void silentServerTimesOutAfterFifteenSeconds() {
        ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.respondWith(Response{.mode = Response::Mode::Hang});

        std::optional<ServerReply> result;
        // Connected to a callback instead of awaited, because the test has to go on and move the
        // clock while the request is still pending.
        QCoro::connect(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x")),
                       this, [&result](ServerReply reply) { result = std::move(reply); });
        // The request must have reached the server before time moves; otherwise the test would not
        // show a server that accepted the request and then stayed silent.
        QTRY_COMPARE(server.requests().size(), 1);
        clock.advance(14999);
        QVERIFY(!result);
        clock.advance(1);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->statusCode);
        QCOMPARE(result->code(), -9);
        QVERIFY(result->message().startsWith(QStringLiteral("请求错误：")));
    }

    // Three ways for API_BODY_KEY to be unusable: empty, too short, and not decodable. All must
    // lead to the same refusal.
    void bodyThatCannotBeEncryptedIsNotSent_data() {
        QTest::addColumn<QByteArray>("keyLine");
        QTest::newRow("no key") << QByteArray("API_BODY_KEY=");
        QTest::newRow("key too short") << QByteArray("API_BODY_KEY=AAECAwQFBgcICQoLDA0ODw==");
        QTest::newRow("key not base64")
            << QByteArray("API_BODY_KEY=***not base64 at all, not at all***");
    }
    // Encryption that was asked for must not fall back to sending the plain body. The call has to
    // fail with code -9 and no HTTP status.
    void bodyThatCannotBeEncryptedIsNotSent() {
        QFETCH(QByteArray, keyLine);
        loadConfig(keyLine + "\n");
        FakeHttpServer server;
        QVERIFY(server.listen());
        ordered_json body = ordered_json::object();
        body["password"] = "secret";
        const ServerReply refused =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x"),
                             {.data = body, .isEncrypt = true}));
        QCOMPARE(refused.code(), -9);
        QVERIFY(refused.message().startsWith(QStringLiteral("请求错误：")));
        QVERIFY(!refused.statusCode);

        // The same body without encryption still goes out, so the refusal above was local.
        const ServerReply plain = await(appRequest(server.baseUrl(), QStringLiteral("POST"),
                                                   QStringLiteral("/x"), {.data = body}));
        QCOMPARE(plain.statusCode, 200);
        // Two calls were made and one request arrived. Had the refused body gone out as well, the
        // count would be 2.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("X-Encrypt"), QByteArray());
    }

    // Encryption applies to JSON bodies. Asking for it with a multipart form has to be refused
    // before anything is sent, not sent with the form in plain view.
    void formCannotBeSentEncrypted() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        MultipartForm form{{{.name = QStringLiteral("folder"), .value = "avatars"}}};
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x"),
                             {.data = form, .isEncrypt = true}));
        QCOMPARE(reply.code(), -9);
        QVERIFY(server.requests().isEmpty());
    }

    void sendsMultipartForm() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        TokenManager::instance().setToken(QStringLiteral("tok-up"));
        // The explicit length is needed because the data contains a zero byte, where a plain C
        // string would end. It counts 4 leading bytes, 19 characters of text and 2 trailing bytes,
        // 25 in all, and must be updated if the text changes.
        const QByteArray picture("\xFF\xD8\xFF\xE0 not really a jpeg \x00\x01", 25);
        MultipartForm form{{
            {.name = QStringLiteral("image"),
             .value = picture,
             .fileName = QStringLiteral("avatar_1700000000000.jpg"),
             .contentType = QStringLiteral("image/jpeg")},
            {.name = QStringLiteral("folder"), .value = "avatars"},
        }};
        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"),
                             QStringLiteral("/api/v1/oss/upload-image"), {.data = form}));
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(server.requests().size(), 1);
        const FakeHttpServer::Request& sent = server.requests().first();
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
        // The options for this call do not set isWithToken, so the header also shows that sending
        // the token is the default.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-up"));
        QVERIFY(sent.body.contains(R"(name="image"; filename="avatar_1700000000000.jpg")"));
        QVERIFY(sent.body.contains("Content-Type: image/jpeg"));
        // Finding the whole byte sequence, including the zero byte and the bytes above 0x7F, shows
        // that the file content is sent raw and not converted as text.
        QVERIFY(sent.body.contains(picture));
        QVERIFY(sent.body.contains(R"(name="folder")"));
        QVERIFY(sent.body.contains("avatars"));
    }

    // Starts six requests before any reply is processed. The server echoes each target into data,
    // so a reply delivered to the wrong caller would show up as a mismatched path.
    void concurrentRequestsGetTheirOwnReplies() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const FakeHttpServer::Request& request) {
            return Response{.body = R"({"code":200,"data":")" + request.target + R"("})"};
        });
        // Sized up front so that each callback can write to its own index; i is captured by value
        // because the loop variable changes before the callbacks run.
        QList<std::optional<ServerReply>> results(6);
        for (int i = 0; i < results.size(); ++i) {
            QCoro::connect(appRequest(server.baseUrl(), QStringLiteral("POST"),
                                      QStringLiteral("/n/%1").arg(i)),
                           this,
                           [&results, i](ServerReply reply) { results[i] = std::move(reply); });
        }
        QTRY_VERIFY(std::all_of(results.cbegin(), results.cend(),
                                [](const auto& r) { return r.has_value(); }));
        for (int i = 0; i < results.size(); ++i) {
            QCOMPARE(results[i]->data().get<std::string>(),
                     QStringLiteral("/n/%1").arg(i).toStdString());
        }
    }

    // A configuration that is not loaded is treated differently from a failed request: appRequest
    // throws ConfigNotLoadedError instead of returning code -9. Since init() has already loaded a
    // good configuration, this also shows that a failed load does not leave the earlier one in
    // force.
    void unloadedConfigurationStopsTheRequest() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const QString path =
            writeEnvFile(m_dir.filePath(QStringLiteral("empty.env")), QByteArray());
        QVERIFY(!path.isEmpty());
        QVERIFY(!IMDemoConfig::loadFile(path));  // an empty file does not count as loaded
        QVERIFY_THROWS_EXCEPTION(
            ConfigNotLoadedError,
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x"))));
        QVERIFY(server.requests().isEmpty());
    }

    void trustsOnlyTheConfiguredAuthority_data() {
        QTest::addColumn<bool>("withCa");
        QTest::newRow("configured CA") << true;
        QTest::newRow("system CAs only") << false;
    }
    // Runs the same request against a TLS server with and without the issuing authority
    // configured. The "system CAs only" row depends on the test certificate not being issued by an
    // authority the machine already knows.
    void trustsOnlyTheConfiguredAuthority() {
        QFETCH(bool, withCa);
        const QString certDir = QStringLiteral(LUMORA_TEST_CERT_DIR);
        QFile certFile(certDir + QStringLiteral("/server.pem"));
        QFile keyFile(certDir + QStringLiteral("/server.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // This is the server's side of the connection: it does not ask the client for a
        // certificate. The client's check of the server is what the test is about and is not
        // affected.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);

        FakeHttpServer server;
        QVERIFY(server.listenTls(tls));
        const QByteArray caLine =
            withCa ? "CA_CERT_FILE=" + (certDir + QStringLiteral("/ca.pem")).toUtf8()
                   : "CA_CERT_FILE=";
        loadConfig("API_BODY_KEY=" + kTestKeyBase64 + "\n" + caLine + "\n");

        const ServerReply reply =
            await(appRequest(server.baseUrl(), QStringLiteral("POST"), QStringLiteral("/x")));
        if (withCa) {
            QCOMPARE(reply.statusCode, 200);
            QCOMPARE(server.requests().size(), 1);
        } else {
            QVERIFY(!reply.statusCode);
            QCOMPARE(reply.code(), -9);
            // The connection has to fail during the handshake, so no HTTP request, and with it no
            // token or body, may reach the server.
            QVERIFY(server.requests().isEmpty());
        }
    }

    // Puts recognizable values in the token, the request body and the encrypted reply, captures
    // the log of one full exchange, and searches it for each of them in plain and encrypted form.
    void logNeverShowsSecretsOrBodies() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const QByteArray secretReply =
            R"({"code":200,"message":"ok","data":{"token":"reply-token-777"}})";
        const QByteArray replyCipher = encryptForTest(secretReply);
        server.respondWith(Response{.headers = {{"X-Encrypted", "1"}},
                                    .body = R"({"text":")" + replyCipher + R"("})"});
        TokenManager::instance().setToken(QStringLiteral("session-token-4242"));
        ordered_json body = ordered_json::object();
        body["password"] = "pa55-word!";
        body["verification_code"] = "918273";

        // Switches the application's log categories on in full. With them off, the search for
        // secrets would pass simply because nothing was logged.
        QLoggingCategory::setFilterRules(QStringLiteral("lumora.app.*=true"));
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(captureLog);
        const ServerReply reply = await(appRequest(server.baseUrl(), QStringLiteral("POST"),
                                                   QStringLiteral("/api/v1/auth/login"),
                                                   {.data = body, .isEncrypt = true}));
        // Handler and filter rules are restored before the first check, because a failing QCOMPARE
        // returns at once and would otherwise leave the capture installed for later tests.
        qInstallMessageHandler(g_previousHandler);
        QLoggingCategory::setFilterRules(QString());

        // Confirms that the reply was decrypted, so the secret token really passed through the
        // client while logging was on.
        QCOMPARE(reply.data().at("token").get<std::string>(), std::string("reply-token-777"));
        // The request cipher is made inside appRequest, so it has to be taken from the body the
        // server received.
        const QString sentCipher = QString::fromStdString(
            parse(server.requests().first().body).at("text").get<std::string>());
        const QString log = g_logLines.join(QLatin1Char('\n'));
        // The two positive checks prove that the capture worked and that the request and response
        // lines were written; an empty log would satisfy the search below without proving
        // anything.
        QVERIFY2(log.contains(QStringLiteral("Request: POST ") + server.baseUrl() +
                              QStringLiteral("/api/v1/auth/login")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Response: 200 ")), qPrintable(log));
        for (const QString& secret :
             {QStringLiteral("session-token-4242"), QStringLiteral("Bearer"),
              QStringLiteral("pa55-word!"), QStringLiteral("918273"),
              QStringLiteral("reply-token-777"), sentCipher, QString::fromLatin1(replyCipher)}) {
            QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("log shows %1").arg(secret)));
        }
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output must be included here, after the
// class definition; without it the meta-object code would be undefined at link time.
LUMORA_TEST_GUILESS_MAIN(TestHttpUtils)
#include "tst_http_utils.moc"
