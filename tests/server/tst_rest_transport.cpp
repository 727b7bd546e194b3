#include "chat/chat_service.h"
#include "chat_test_client.h"
#include "http/body_cipher.h"
#include "protocol/chat_protocol.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QtTest>

using json = nlohmann::ordered_json;

namespace {

json loginBody(const QString& account, const QString& password) {
    return json{{"login_type", "password"},         {"account_type", "phone"},
                {"account", account.toStdString()}, {"password", password.toStdString()},
                {"verification_code", ""},          {"service_id", "18"},
                {"device_code", "test-device"}};
}

QByteArray encryptedText(const QString& key, const QByteArray& plain) {
    json wrapped;
    wrapped["text"] =
        lumora::server::BodyCipher::fromBase64Key(key)->encryptToBase64(plain).toStdString();
    return QByteArray::fromStdString(wrapped.dump());
}

}  // namespace

class TestRestTransport : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encryptedRequestGetsEncryptedReply();
    void plainRequestGetsPlainReply();
    void refusesUndecodableBodies_data();
    void refusesUndecodableBodies();
    void unknownPathsAndMethods_data();
    void unknownPathsAndMethods();
    void refusesOversizedBodies();
    void refusesWideBodies_data();
    void refusesWideBodies();
    void injectedFailureAnswersOnce();
    void updateFeed();
    void updatePackages_data();
    void updatePackages();
    void testApiOverHttp();
    void testApiSendsMessagesAsAPeer_data();
    void testApiSendsMessagesAsAPeer();
    void testApiSendMessagesRefusals_data();
    void testApiSendMessagesRefusals();
    void noTestApiWhenDisabled();
    void testApiRefusesToStartOffLoopback_data();
    void testApiRefusesToStartOffLoopback();

private:
    QString m_chatID;
    QTemporaryDir m_updates;
};

void TestRestTransport::init() {
    auto config = TestServer::makeConfig();
    config.updateVersion = QStringLiteral("1.2.10");
    config.updateUrl = QStringLiteral("https://127.0.0.1/dl/lumora-1.2.10.zip");
    config.updateLog = QStringLiteral("修复了若干问题");
    config.updateDir = m_updates.filePath(QStringLiteral("packages"));
    config.maxRequestBytes = 64 * 1024;
    startServer(config);
    m_chatID = m_server->createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"))
                   .chatID;
    QVERIFY(!m_chatID.isEmpty());
}

void TestRestTransport::cleanup() {
    stopServer();
}

void TestRestTransport::encryptedRequestGetsEncryptedReply() {
    const RestResult ok =
        m_client->post(QStringLiteral("/api/v1/auth/login"),
                       loginBody(QStringLiteral("13800000001"), QStringLiteral("secret1")));
    QCOMPARE(ok.httpStatus, 200);
    QVERIFY(ok.encryptedReply);
    QVERIFY(!ok.decryptFailed);
    // The wire carries only {"text": Base64}; the envelope is inside.
    const json outer = json::parse(ok.rawBody.toStdString());
    QCOMPARE(outer.size(), size_t(1));
    QVERIFY(outer["text"].is_string());
    QVERIFY(!ok.rawBody.contains("token"));
    QCOMPARE(ok.code(), 200);
    QCOMPARE(ok.message(), QStringLiteral("登录成功"));

    // Refusals of an encrypted request are encrypted as well.
    const RestResult refused =
        m_client->post(QStringLiteral("/api/v1/auth/login"),
                       loginBody(QStringLiteral("13800000001"), QStringLiteral("wrong!")));
    QVERIFY(refused.encryptedReply);
    QCOMPARE(refused.httpStatus, 401);
    QCOMPARE(refused.code(), 401);
}

void TestRestTransport::plainRequestGetsPlainReply() {
    const RestResult ok =
        m_client->post(QStringLiteral("/api/v1/auth/login"),
                       loginBody(QStringLiteral("13800000001"), QStringLiteral("secret1")), false);
    QCOMPARE(ok.httpStatus, 200);
    QVERIFY(!ok.encryptedReply);
    QVERIFY(ok.header("X-Encrypted").isEmpty());
    QCOMPARE(ok.code(), 200);
    QVERIFY(ok.header("Content-Type").startsWith("application/json"));
}

void TestRestTransport::refusesUndecodableBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("encryptHeader");
    const QString otherKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    // Filled in the test: the fixture's key is only known then.
    QTest::newRow("plain: not json") << QByteArray("login_type=password") << false;
    QTest::newRow("plain: array") << QByteArray("[1,2]") << false;
    QTest::newRow("plain: number") << QByteArray("42") << false;
    QTest::newRow("encrypted: not json") << QByteArray("hello") << true;
    QTest::newRow("encrypted: no text") << QByteArray("{}") << true;
    QTest::newRow("encrypted: text not a string") << QByteArray("{\"text\":12}") << true;
    QTest::newRow("encrypted: empty text") << QByteArray("{\"text\":\"\"}") << true;
    QTest::newRow("encrypted: text not base64")
        << QByteArray("{\"text\":\"%%%not base64%%%\"}") << true;
    QTest::newRow("encrypted: other key")
        << encryptedText(otherKey, loginBody("13800000001", "secret1").dump().c_str()) << true;
    QTest::newRow("encrypted: inner not json") << QByteArray("@inner:not json") << true;
    QTest::newRow("encrypted: inner array") << QByteArray("@inner:[\"a\"]") << true;
}

void TestRestTransport::refusesUndecodableBodies() {
    QFETCH(QByteArray, body);
    QFETCH(bool, encryptHeader);
    if (body.startsWith("@inner:")) body = encryptedText(m_server->bodyKeyBase64(), body.mid(7));
    QList<QPair<QByteArray, QByteArray>> headers;
    if (encryptHeader) headers.append(qMakePair(QByteArray("X-Encrypt"), QByteArray("1")));
    const RestResult result =
        m_client->postRaw(QStringLiteral("/api/v1/auth/login"), body, headers);
    QCOMPARE(result.httpStatus, 400);
    QCOMPARE(result.code(), 400);
    QCOMPARE(result.encryptedReply, encryptHeader);
    QVERIFY(!result.message().isEmpty());
    QCOMPARE(result.dataMessage(), result.message());
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
}

void TestRestTransport::unknownPathsAndMethods_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown api path") << "POST"
                                      << "/api/v1/auth/nothing-here" << 404;
    QTest::newRow("root") << "GET"
                          << "/" << 404;
    QTest::newRow("GET on a POST route") << "GET"
                                         << "/api/v1/auth/login" << 405;
    QTest::newRow("POST on the feed") << "POST"
                                      << "/ipa/1/version.json" << 405;
}

void TestRestTransport::unknownPathsAndMethods() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    const RestResult result = method == QLatin1String("GET")
                                  ? m_client->get(path)
                                  : m_client->postRaw(path, QByteArray("{}"));
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
}

void TestRestTransport::refusesOversizedBodies() {
    json body = loginBody(QStringLiteral("13800000001"), QStringLiteral("secret1"));
    body["padding"] = std::string(70 * 1024, 'x');
    const RestResult result = m_client->post(QStringLiteral("/api/v1/auth/login"), body);
    QCOMPARE(result.httpStatus, 413);
    QCOMPARE(result.code(), 413);
    QCOMPARE(m_server->testApi().sessionCount(m_chatID), 0);
}

void TestRestTransport::refusesWideBodies_data() {
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("status");
    QTest::newRow("40,000 members") << false << 40000 << 400;
    QTest::newRow("40,000 members, encrypted") << true << 40000 << 400;
    QTest::newRow("members at the limit") << false << 1000 << 200;
}

void TestRestTransport::refusesWideBodies() {
    QFETCH(bool, encrypted);
    QFETCH(int, members);
    QFETCH(int, status);
    // The usual request size: the shape, not the size, is what is refused here.
    stopServer();
    startServer(TestServer::makeConfig());
    m_chatID = m_server->createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"))
                   .chatID;
    // A valid login padded with members, written by hand (building it as JSON here would take
    // as long as the parse being tested).
    QByteArray body = QByteArray::fromStdString(
        loginBody(QStringLiteral("13800000001"), QStringLiteral("secret1")).dump());
    body.chop(1);
    const int padding = members - int(loginBody({}, {}).size());
    for (int i = 0; i < padding; ++i) body += ",\"pad" + QByteArray::number(i) + "\":0";
    body += '}';
    QList<QPair<QByteArray, QByteArray>> headers;
    if (encrypted) {
        body = encryptedText(m_server->bodyKeyBase64(), body);
        headers.append(qMakePair(QByteArray("X-Encrypt"), QByteArray("1")));
    }
    const RestResult result =
        m_client->postRaw(QStringLiteral("/api/v1/auth/login"), body, headers);
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
    if (status != 200) QCOMPARE(result.message(), QStringLiteral("请求格式错误"));
}

void TestRestTransport::injectedFailureAnswersOnce() {
    m_server->testApi().failNextRest(QStringLiteral("/api/v1/auth/login"), 503,
                                     QStringLiteral("服务维护中"));
    const json body = loginBody(QStringLiteral("13800000001"), QStringLiteral("secret1"));
    const RestResult injected = m_client->post(QStringLiteral("/api/v1/auth/login"), body);
    QCOMPARE(injected.httpStatus, 503);
    QCOMPARE(injected.code(), 503);
    QCOMPARE(injected.message(), QStringLiteral("服务维护中"));
    QCOMPARE(injected.dataMessage(), QStringLiteral("服务维护中"));
    const RestResult next = m_client->post(QStringLiteral("/api/v1/auth/login"), body);
    QCOMPARE(next.code(), 200);
}

void TestRestTransport::updateFeed() {
    const RestResult feed = m_client->get(QStringLiteral("/ipa/1/version.json"));
    QCOMPARE(feed.httpStatus, 200);
    QCOMPARE(feed.envelope["version"], "1.2.10");
    QCOMPARE(feed.envelope["windows"]["url"], "https://127.0.0.1/dl/lumora-1.2.10.zip");
    QCOMPARE(feed.envelope["windows"]["log"], "修复了若干问题");
}

// The packages of the update folder are served by their plain names, and nothing else is.
void TestRestTransport::updatePackages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("package") << "/dl/lumora-1.2.10.zip" << 200;
    QTest::newRow("missing") << "/dl/lumora-9.zip" << 404;
    QTest::newRow("dot file") << "/dl/.hidden" << 404;
    QTest::newRow("in a folder") << "/dl/sub/inner.zip" << 404;
    QTest::newRow("encoded slash") << "/dl/sub%2Finner.zip" << 404;
    QTest::newRow("encoded climb") << "/dl/%2E%2E%2Fserver.ini" << 404;
    QTest::newRow("the folder itself") << "/dl/sub" << 404;
}

void TestRestTransport::updatePackages() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QVERIFY(m_updates.isValid());
    const QDir folder(m_updates.filePath(QStringLiteral("packages")));
    QVERIFY(folder.mkpath(QStringLiteral("sub")));
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    QVERIFY(write(folder.filePath(QStringLiteral("lumora-1.2.10.zip")), "PK-package"));
    QVERIFY(write(folder.filePath(QStringLiteral(".hidden")), "hidden"));
    QVERIFY(write(folder.filePath(QStringLiteral("sub/inner.zip")), "inner"));
    // Beside the folder, where a climb out of it would land.
    QVERIFY(write(m_updates.filePath(QStringLiteral("server.ini")), "key"));
    const RestResult got = m_client->get(path);
    QCOMPARE(got.httpStatus, status);
    if (status == 200) QCOMPARE(got.rawBody, QByteArray("PK-package"));
}

void TestRestTransport::testApiOverHttp() {
    const RestResult created = m_client->post(
        QStringLiteral("/test/create-user"),
        json{{"phone", "139 0000 0002"}, {"password", "secret2"}, {"nick", "小明"}}, false);
    QCOMPARE(created.code(), 200);
    const QString chatID = QString::fromStdString(created.data()["chat_id"].get<std::string>());
    QVERIFY(m_server->chat().userExists(chatID));

    const RestResult sent = m_client->post(
        QStringLiteral("/api/v1/auth/send-code"),
        json{{"account", "13900000002"}, {"account_type", "phone"}, {"scene", "login"}});
    QCOMPARE(sent.code(), 200);
    const RestResult code =
        m_client->post(QStringLiteral("/test/last-code"),
                       json{{"account", "13900000002"}, {"scene", "login"}}, false);
    QCOMPARE(code.code(), 200);
    QCOMPARE(QString::fromStdString(code.data()["code"].get<std::string>()),
             m_server->lastCode(QStringLiteral("13900000002"), QStringLiteral("login")));

    const RestResult acting = m_client->post(QStringLiteral("/test/act-as"),
                                             json{{"chat_id", chatID.toStdString()}}, false);
    QCOMPARE(acting.code(), 200);
    QVERIFY(!acting.data()["token"].get<std::string>().empty());
    QCOMPARE(m_server->testApi().sessionCount(chatID), 1);
}

void TestRestTransport::testApiSendsMessagesAsAPeer_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("count");
    QTest::newRow("at once") << 0 << 30;
    QTest::newRow("one every 20 ms") << 20 << 12;
    QTest::newRow("a single one, timed") << 20 << 1;
}

void TestRestTransport::testApiSendsMessagesAsAPeer() {
    QFETCH(int, intervalMs);
    QFETCH(int, count);
    const QString bob = QStringLiteral("bob");
    QVERIFY(!m_server->createUser(bob).isEmpty());
    ChatTestClient reader;
    QVERIFY(reader.open(m_server->chatUrl()));
    QVERIFY(reader.login(m_chatID, m_server->userSig(m_chatID), m_server->sdkAppID()));

    const RestResult sent = m_client->post(QStringLiteral("/test/send-messages"),
                                           json{{"sender", "bob"},
                                                {"receiver", m_chatID.toStdString()},
                                                {"count", count},
                                                {"interval_ms", intervalMs},
                                                {"text", "stream"}},
                                           false);
    QCOMPARE(sent.code(), 200);
    // Every text reaches the reader as a pushed message from bob, in order, each once.
    const QString kind = QString::fromLatin1(ChatProtocol::Event::kNewMessage);
    for (int i = 1; i <= count; ++i) {
        const std::optional<ordered_json> pushed = reader.waitEvent(kind);
        QVERIFY2(pushed, qPrintable(QStringLiteral("message %1 did not come").arg(i)));
        const auto message = chat_test::record<ChatMessage>((*pushed)["message"]);
        QVERIFY(message && message->textElem);
        QCOMPARE(message->textElem->text, QStringLiteral("stream %1").arg(i));
        QCOMPARE(message->sender, bob);
    }
    // Nothing more follows the last.
    reader.sync();
    QVERIFY(!reader.hasEvent(kind));
}

void TestRestTransport::testApiSendMessagesRefusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no count") << QByteArray(R"({"sender": "bob", "receiver": "%1"})");
    QTest::newRow("count 0") << QByteArray(R"({"sender": "bob", "receiver": "%1", "count": 0})");
    QTest::newRow("count too large")
        << QByteArray(R"({"sender": "bob", "receiver": "%1", "count": 100001})");
    QTest::newRow("negative interval")
        << QByteArray(R"({"sender": "bob", "receiver": "%1", "count": 2, "interval_ms": -1})");
    QTest::newRow("interval too long")
        << QByteArray(R"({"sender": "bob", "receiver": "%1", "count": 2, "interval_ms": 60001})");
    QTest::newRow("interval not a number")
        << QByteArray(R"({"sender": "bob", "receiver": "%1", "count": 2, "interval_ms": "5"})");
    QTest::newRow("unknown sender, at once")
        << QByteArray(R"({"sender": "ghost", "receiver": "%1", "count": 2})");
    QTest::newRow("unknown sender, timed")
        << QByteArray(R"({"sender": "ghost", "receiver": "%1", "count": 2, "interval_ms": 5})");
    QTest::newRow("neither receiver nor group")
        << QByteArray(R"({"sender": "bob", "count": 2, "interval_ms": 5})");
    QTest::newRow("both receiver and group")
        << QByteArray(R"({"sender": "bob", "receiver": "%1", "group_id": "g1", "count": 2})");
}

void TestRestTransport::testApiSendMessagesRefusals() {
    QFETCH(QByteArray, body);
    QVERIFY(!m_server->createUser(QStringLiteral("bob")).isEmpty());
    ChatTestClient reader;
    QVERIFY(reader.open(m_server->chatUrl()));
    QVERIFY(reader.login(m_chatID, m_server->userSig(m_chatID), m_server->sdkAppID()));
    const RestResult refused =
        m_client->post(QStringLiteral("/test/send-messages"),
                       json::parse(QString::fromLatin1(body).arg(m_chatID).toStdString()), false);
    QCOMPARE(refused.code(), 400);
    // Nothing was sent (a refused timed run starts no timer).
    reader.sync();
    QVERIFY(!reader.hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
}

void TestRestTransport::noTestApiWhenDisabled() {
    auto config = TestServer::makeConfig();
    config.testApi = false;
    config.pbkdf2Iterations = lumora::server::ServerConfig::kMinPbkdf2Iterations;
    TestServer plain(config);
    QVERIFY(!plain.server().testApi());
    RestTestClient client(plain.restBase(), plain.bodyKeyBase64());
    const RestResult result =
        client.post(QStringLiteral("/test/create-user"),
                    json{{"phone", "13900000003"}, {"password", "secret3"}}, false);
    QCOMPARE(result.httpStatus, 404);
    // And no update document without a configured version.
    QCOMPARE(client.get(QStringLiteral("/ipa/1/version.json")).httpStatus, 404);
}

void TestRestTransport::testApiRefusesToStartOffLoopback_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("every IPv4 address") << "0.0.0.0";
    QTest::newRow("every IPv6 address") << "::";
}

void TestRestTransport::testApiRefusesToStartOffLoopback() {
    QFETCH(QString, host);
    auto config = TestServer::makeConfig();
    config.host = host;
    lumora::server::LumoraServer server(config);
    QString error;
    QVERIFY(!server.start(&error));
    QVERIFY2(error.contains(QStringLiteral("test_api")) && error.contains(host), qPrintable(error));
    QCOMPARE(server.restPort(), quint16(0));
    QCOMPARE(server.chatPort(), quint16(0));
    QVERIFY(!server.testApi());
}

LUMORA_TEST_GUILESS_MAIN(TestRestTransport)
#include "tst_rest_transport.moc"
