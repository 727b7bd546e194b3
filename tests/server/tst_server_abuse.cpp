// The server against a hostile client on raw sockets: frames judged from their header, a
// client that never reads, connections that go idle or send slowly, picture bombs, log-in
// times that could tell accounts apart, a flood of connections from many addresses, and the
// memory a burst leaves behind. Time-outs are driven through the server's clock.

#include "auth/auth_service.h"
#include "auth/password_hasher.h"
#include "chat/chat_service.h"
#include "http/rest_server.h"
#include "raw_clients.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

constexpr int kAbuseWaitMs = 10000;

QByteArray serviceListRequest() {
    return "POST /api/v1/chat/get-service-list HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n";
}

QByteArray loginBody(const QByteArray& account, const QByteArray& password) {
    const json body{{"login_type", "password"},
                    {"account_type", "phone"},
                    {"account", account.toStdString()},
                    {"password", password.toStdString()},
                    {"verification_code", ""},
                    {"service_id", "18"},
                    {"device_code", "d"}};
    return QByteArray::fromStdString(body.dump());
}

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x80, 0xed));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A server over a database file, which its reader threads can open beside the writer.
lumora::server::ServerConfig fileConfig(const QTemporaryDir& dir) {
    auto config = TestServer::makeConfig();
    config.dbPath = dir.filePath(QStringLiteral("server.db"));
    return config;
}

void seedPages(TestServer& server, int count) {
    const QString text(2000, QLatin1Char('x'));
    QVERIFY(server.chat()
                .seedMessages({}, {QStringLiteral("alice"), QStringLiteral("bob")}, count,
                              [&](int i) { return text + QString::number(i); })
                .ok());
}

void advanceAndSweep(TestServer& server, qint64 seconds) {
    server.server().clock().advance(seconds);
    server.server().sweepConnections();
}

}  // namespace

class TestServerAbuse : public QObject {
    Q_OBJECT

private slots:
    void framesAreJudgedFromTheirHeader_data();
    void framesAreJudgedFromTheirHeader();
    void slowReaderIsNotReadThenClosed();
    void oneFloodDoesNotStarveOthers();
    void heavyReadsLeaveTheServingThreadFree();
    void readsKeepTheConnectionsOrder_data();
    void readsKeepTheConnectionsOrder();
    void silentChatConnectionsArePingedThenClosed_data();
    void silentChatConnectionsArePingedThenClosed();
    void chatConnectionWithoutSignInCountsAsGettingGoing();
    void slowOrIdleRestConnectionsAreClosed_data();
    void slowOrIdleRestConnectionsAreClosed();
    void picturesAreMeasuredBeforeDecoding_data();
    void picturesAreMeasuredBeforeDecoding();
    void pictureUploadKeepsTheConnectionsOrder();
    void logInCostsOneDerivationWithOrWithoutAccount_data();
    void logInCostsOneDerivationWithOrWithoutAccount();
    void freshAddressGetsInWhileOthersFillTheCap_data();
    void freshAddressGetsInWhileOthersFillTheCap();
    void freshAddressGetsInDuringASpreadFlood_data();
    void freshAddressGetsInDuringASpreadFlood();
    void freshClientIsServedDuringAFastSpreadFlood();
    void memoryIsReleasedOnceABurstIsOver();
};

void TestServerAbuse::framesAreJudgedFromTheirHeader_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<bool>("refused");
    QTest::newRow("before sign-in, 100 MiB") << false << qint64(100) * 1024 * 1024 << true;
    QTest::newRow("before sign-in, 64 KiB") << false << qint64(64) * 1024 << true;
    QTest::newRow("signed in, 100 MiB") << true << qint64(100) * 1024 * 1024 << true;
    QTest::newRow("signed in, 64 KiB") << true << qint64(64) * 1024 << false;
}

void TestServerAbuse::framesAreJudgedFromTheirHeader() {
    QFETCH(bool, signedIn);
    QFETCH(qint64, announced);
    QFETCH(bool, refused);
    TestServer server;
    RawWebSocket client(server.server().chatPort());
    QVERIFY(client.upgrade());
    if (signedIn) QVERIFY(client.login(server, QStringLiteral("alice")));
    const QByteArray request = R"({"id":7,"op":"client.getUsersInfo","args":{"userIDs":["alice"]},)"
                               R"("pad":")";
    client.sendHeader(quint64(announced));
    if (refused) {
        // Only the start of the payload: the answer cannot wait for the rest.
        client.sendPayload(request + QByteArray(1024, 'a'));
        QVERIFY(client.waitClosed());
        QCOMPARE(client.closeCode(), 1009);
        return;
    }
    client.sendPayload(request + QByteArray(announced - request.size() - 2, 'a') + "\"}");
    QVERIFY(client.waitReply(7));
    QCOMPARE(client.replyCode(7), 0);
}

void TestServerAbuse::slowReaderIsNotReadThenClosed() {
    auto config = TestServer::makeConfig();
    config.chatMaxQueuedOutputBytes = 256 * 1024;
    TestServer server(config);
    server.createUser(QStringLiteral("bob"));
    RawWebSocket alice(server.server().chatPort());
    QVERIFY(alice.upgrade());
    QVERIFY(alice.login(server, QStringLiteral("alice")));
    const QString page(2000, QLatin1Char('x'));
    QVERIFY(server.chat()
                .seedMessages({}, {QStringLiteral("alice"), QStringLiteral("bob")}, 60,
                              [&](int i) { return page + QString::number(i); })
                .ok());
    // Each reply is about 130 KB; all of them would be about 50 MB.
    alice.stopReading();
    for (int i = 0; i < 400; ++i)
        alice.sendRequest(100 + i, "message.getPeerHistoryMessages",
                          {{"userID", "bob"}, {"count", 60}});
    QTRY_COMPARE_WITH_TIMEOUT(server.chat().pausedConnectionCount(), 1, kAbuseWaitMs);
    // Output is held near the bound, not at what the requests would make.
    QVERIFY2(server.chat().largestQueuedOutput() < 2 * config.chatMaxQueuedOutputBytes,
             QByteArray::number(server.chat().largestQueuedOutput()).constData());
    // Others are served meanwhile.
    RawWebSocket bob(server.server().chatPort());
    QVERIFY(bob.upgrade());
    QVERIFY(bob.login(server, QStringLiteral("bob")));
    bob.sendRequest(2, "client.getUsersInfo", {{"userIDs", {"alice"}}});
    QVERIFY(bob.waitReply(2));
    QCOMPARE(server.chat().onlineSessionCount(QStringLiteral("alice")), 1);
    // Over the bound for the whole grace time: closed. (While the kernel still takes bytes the
    // output may dip below the bound now and then, which starts the grace time again.)
    QTRY_VERIFY_WITH_TIMEOUT((server.server().clock().advance(config.chatSlowReaderSecs),
                              server.chat().onlineSessionCount(QStringLiteral("alice")) == 0),
                             kAbuseWaitMs);
    QCOMPARE(server.chat().onlineSessionCount(QStringLiteral("bob")), 1);
}

void TestServerAbuse::oneFloodDoesNotStarveOthers() {
    TestServer server;
    RawWebSocket flood(server.server().chatPort());
    RawWebSocket other(server.server().chatPort());
    QVERIFY(flood.upgrade() && other.upgrade());
    QVERIFY(flood.login(server, QStringLiteral("alice")));
    QVERIFY(other.login(server, QStringLiteral("bob")));
    constexpr int kFlood = 5000;
    for (int i = 0; i < kFlood; ++i)
        flood.sendRequest(100 + i, "client.getUsersInfo", {{"userIDs", {"bob"}}});
    other.sendRequest(2, "client.getUsersInfo", {{"userIDs", {"alice"}}});
    QVERIFY(other.waitReply(2));
    // Served within a round or two of the flood, not behind all of it.
    QVERIFY2(flood.replyCount() < kFlood / 2, QByteArray::number(flood.replyCount()).constData());
    QTRY_COMPARE_WITH_TIMEOUT(flood.replyCount(), qsizetype(kFlood + 1), 60000);
}

void TestServerAbuse::heavyReadsLeaveTheServingThreadFree() {
    QTemporaryDir dir;
    TestServer server(fileConfig(dir));
    QVERIFY(server.chat().readsElsewhere());
    server.createUser(QStringLiteral("bob"));
    RawWebSocket flood(server.server().chatPort());
    QVERIFY(flood.upgrade());
    QVERIFY(flood.login(server, QStringLiteral("alice")));
    seedPages(server, 100);
    // The readers hold every page the flood asks for (100 messages of 2 KB each), so all of
    // the flood is still to be read while a fresh client gets going.
    server.chat().holdReads(true);
    constexpr int kFlood = 40;
    for (int i = 0; i < kFlood; ++i)
        flood.sendRequest(100 + i, "message.getPeerHistoryMessages",
                          {{"userID", "bob"}, {"count", 100}});
    RawWebSocket fresh(server.server().chatPort());
    QVERIFY(fresh.upgrade());
    QVERIFY(fresh.login(server, QStringLiteral("bob")));
    fresh.sendRequest(2, "client.getUsersInfo", {{"userIDs", {"alice"}}});
    QVERIFY(fresh.waitReply(2));
    RestTestClient rest(server.restBase(), server.bodyKeyBase64());
    QCOMPARE(rest.post(QStringLiteral("/api/v1/chat/get-service-list"), json::object()).httpStatus,
             200);
    // Served with none of the flood read: no page was made on the thread that serves everyone.
    QCOMPARE(flood.replyOrder(), QList<qint64>{1});  // the sign-in's only
    server.chat().holdReads(false);
    QTRY_COMPARE_WITH_TIMEOUT(flood.replyCount(), qsizetype(kFlood + 1), 60000);
    QList<qint64> expected;
    for (int i = 0; i < kFlood; ++i) expected.append(100 + i);
    QCOMPARE(flood.replyOrder().mid(1), expected);
    QCOMPARE(flood.replyData(100 + kFlood - 1).size(), size_t(100));
}

void TestServerAbuse::readsKeepTheConnectionsOrder_data() {
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<QByteArray>("args");
    QTest::newRow("history page") << QByteArray("message.getHistoryMessageList")
                                  << QByteArray(R"({"userID":"bob","count":20,"type":1})");
    QTest::newRow("latest of a peer")
        << QByteArray("message.getPeerHistoryMessages") << QByteArray(R"({"userID":"bob"})");
    QTest::newRow("conversation page")
        << QByteArray("conversation.getConversationList") << QByteArray(R"({"count":10})");
}

void TestServerAbuse::readsKeepTheConnectionsOrder() {
    QFETCH(QByteArray, op);
    QFETCH(QByteArray, args);
    QTemporaryDir dir;
    TestServer server(fileConfig(dir));
    server.createUser(QStringLiteral("bob"));
    RawWebSocket client(server.server().chatPort());
    QVERIFY(client.upgrade());
    QVERIFY(client.login(server, QStringLiteral("alice")));
    seedPages(server, 3);
    // In one go: a send, the read, and a request behind it. The read sees the send, and the
    // replies come in the order asked.
    const json message{{"elemType", 1}, {"textElem", {{"text", "just sent"}}}};
    client.sendRequest(2, "message.sendMessage", {{"message", message}, {"receiver", "bob"}});
    client.sendRequest(3, op, json::parse(args.toStdString()));
    client.sendRequest(4, "client.getUsersInfo", {{"userIDs", {"bob"}}});
    QVERIFY(client.waitReply(4));
    QCOMPARE(client.replyOrder(), (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(client.replyCode(2), 0);
    QCOMPARE(client.replyCode(3), 0);
    QVERIFY2(client.replyData(3).dump().find("just sent") != std::string::npos,
             client.replyData(3).dump().substr(0, 300).c_str());
}

void TestServerAbuse::silentChatConnectionsArePingedThenClosed_data() {
    QTest::addColumn<bool>("answersPings");
    QTest::newRow("answers pings") << true;
    QTest::newRow("never answers") << false;
}

void TestServerAbuse::silentChatConnectionsArePingedThenClosed() {
    QFETCH(bool, answersPings);
    TestServer server;
    const auto& config = server.config();
    RawWebSocket client(server.server().chatPort(), answersPings);
    QVERIFY(client.upgrade());
    QVERIFY(client.login(server, QStringLiteral("alice")));
    advanceAndSweep(server, config.chatIdlePingSecs);
    QTRY_COMPARE_WITH_TIMEOUT(client.pingsSeen(), 1, kAbuseWaitMs);
    if (answersPings) {
        // The pong reaches the server before it looks again.
        client.sendRequest(2, "client.getUsersInfo", {{"userIDs", {"alice"}}});
        QVERIFY(client.waitReply(2));
    }
    advanceAndSweep(server, config.chatPongTimeoutSecs);
    if (answersPings) {
        client.sendRequest(3, "client.getUsersInfo", {{"userIDs", {"alice"}}});
        QVERIFY(client.waitReply(3));
        QCOMPARE(server.chat().onlineSessionCount(QStringLiteral("alice")), 1);
    } else {
        QVERIFY(client.waitClosed());
        QCOMPARE(server.chat().onlineSessionCount(QStringLiteral("alice")), 0);
    }
}

void TestServerAbuse::chatConnectionWithoutSignInCountsAsGettingGoing() {
    auto config = TestServer::makeConfig();
    config.handshakeTimeoutMs = 1000;
    TestServer server(config);
    const QString sig = server.createUser(QStringLiteral("alice"));
    std::vector<std::unique_ptr<RawWebSocket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawWebSocket>(server.server().chatPort()));
        QVERIFY(idle.back()->upgrade());
    }
    RawWebSocket signedIn(server.server().chatPort());
    QVERIFY(signedIn.upgrade());
    QVERIFY(signedIn.login(server.sdkAppID(), QStringLiteral("alice"), sig));
    // Upgraded but never signed in: closed with the connections that never got going.
    for (auto& socket : idle) QVERIFY(socket->waitClosed());
    signedIn.sendRequest(2, "client.getUsersInfo", {{"userIDs", {"alice"}}});
    QVERIFY(signedIn.waitReply(2));
}

void TestServerAbuse::slowOrIdleRestConnectionsAreClosed_data() {
    QTest::addColumn<QByteArray>("second");  // sent after one answered request
    QTest::addColumn<QString>("kind");       // idle, head or body
    QTest::newRow("kept alive, idle") << QByteArray() << "idle";
    QTest::newRow("slow second head")
        << QByteArray("POST /api/v1/chat/get-service-list HTTP/1.1\r\nHost: 127") << "head";
    QTest::newRow("slow body")
        << QByteArray(
               "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"a\":")
        << "body";
}

void TestServerAbuse::slowOrIdleRestConnectionsAreClosed() {
    QFETCH(QByteArray, second);
    QFETCH(QString, kind);
    TestServer server;
    const auto& config = server.config();
    RawHttp http(server.server().restPort());
    QVERIFY(http.waitEncrypted());
    http.send(serviceListRequest());
    QVERIFY(http.waitAnswer());
    QVERIFY(http.received.startsWith("HTTP/1.1 200 "));
    http.received.clear();
    if (!second.isEmpty()) {
        http.send(second);
        // Time for the bytes to reach the server.
        QTest::qWait(100);
    }
    const qint64 bound = kind == QLatin1String("idle") ? config.restIdleSecs
                         : kind == QLatin1String("head")
                             ? config.restHeadSecs
                             : config.restBodySecs + 100000 / config.restBodyMinBytesPerSec + 1;
    // Half-way: still open.
    advanceAndSweep(server, bound / 2);
    QTest::qWait(100);
    QVERIFY(!http.closed());
    advanceAndSweep(server, bound - bound / 2);
    QVERIFY(http.waitClosed());
    if (kind != QLatin1String("idle")) QVERIFY(http.received.startsWith("HTTP/1.1 408 "));
}

void TestServerAbuse::picturesAreMeasuredBeforeDecoding_data() {
    QTest::addColumn<bool>("chat");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("accepted");
    for (const bool chat : {false, true}) {
        const char* channel = chat ? "chat upload" : "upload-image";
        QTest::addRow("%s, 90 x 90", channel) << chat << 90 << true;
        QTest::addRow("%s, 120 x 120", channel) << chat << 120 << false;
    }
}

void TestServerAbuse::picturesAreMeasuredBeforeDecoding() {
    QFETCH(bool, chat);
    QFETCH(int, side);
    QFETCH(bool, accepted);
    auto config = TestServer::makeConfig();
    config.maxPicturePixels = 100 * 100;
    TestServer server(config);
    const QByteArray picture = png(side, side);
    if (chat) {
        RawWebSocket client(server.server().chatPort());
        QVERIFY(client.upgrade());
        QVERIFY(client.login(server, QStringLiteral("alice")));
        client.sendRequest(
            5, "media.upload",
            {{"kind", "image"}, {"fileName", "a.png"}, {"data", picture.toBase64().toStdString()}});
        QVERIFY(client.waitReply(5));
        QCOMPARE(client.replyCode(5) == 0, accepted);
        return;
    }
    const QString chatID =
        server.createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1")).chatID;
    RestTestClient rest(server.restBase(), server.bodyKeyBase64());
    const QByteArray boundary = "----abuseBoundary";
    const QByteArray body = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"image\"; "
                            "filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
                            picture + "\r\n--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"folder\"\r\n\r\navatars"
                            "\r\n--" +
                            boundary + "--\r\n";
    const RestResult result = rest.postRaw(
        QStringLiteral("/api/v1/oss/upload-image"), body,
        {{"Content-Type", "multipart/form-data; boundary=" + boundary},
         {"Authorization", "Bearer " + server.testApi().actAs(chatID)->token.toLatin1()}});
    QCOMPARE(result.code() == 200, accepted);
}

void TestServerAbuse::pictureUploadKeepsTheConnectionsOrder() {
    TestServer server;
    RawWebSocket client(server.server().chatPort());
    QVERIFY(client.upgrade());
    QVERIFY(client.login(server, QStringLiteral("alice")));
    // The picture is prepared elsewhere; what the connection sent after it waits for it.
    client.sendRequest(5, "media.upload",
                       {{"kind", "image"},
                        {"fileName", "a.png"},
                        {"data", png(600, 600).toBase64().toStdString()}});
    client.sendRequest(6, "client.getUsersInfo", {{"userIDs", {"alice"}}});
    QVERIFY(client.waitReply(6));
    QVERIFY(client.waitReply(5));
    QCOMPARE(client.replyCode(5), 0);
}

void TestServerAbuse::logInCostsOneDerivationWithOrWithoutAccount_data() {
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("account, wrong password") << QByteArray("13800000001") << QByteArray("wrong1");
    QTest::newRow("no such account") << QByteArray("13800000999") << QByteArray("wrong1");
    QTest::newRow("account, right password") << QByteArray("13800000001") << QByteArray("secret1");
}

void TestServerAbuse::logInCostsOneDerivationWithOrWithoutAccount() {
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, password);
    TestServer server;
    server.createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"));
    RestTestClient rest(server.restBase(), server.bodyKeyBase64());
    const lumora::server::PasswordHasher& hasher = server.server().auth().hasher();
    const qint64 before = hasher.derivations();
    const RestResult result =
        rest.postRaw(QStringLiteral("/api/v1/auth/login"), loginBody(account, password),
                     {{"Content-Type", "application/json"}});
    QVERIFY(result.httpStatus > 0);
    QCOMPARE(hasher.derivations() - before, 1);
}

void TestServerAbuse::freshAddressGetsInWhileOthersFillTheCap_data() {
    QTest::addColumn<bool>("chat");
    QTest::addColumn<bool>("allConnections");  // the cap on all open connections, not pending
    QTest::newRow("chat, connections getting going") << true << false;
    QTest::newRow("rest, connections getting going") << false << false;
    QTest::newRow("chat, all connections") << true << true;
    QTest::newRow("rest, all connections") << false << true;
}

void TestServerAbuse::freshAddressGetsInWhileOthersFillTheCap() {
    QFETCH(bool, chat);
    QFETCH(bool, allConnections);
    auto config = TestServer::makeConfig();
    config.maxPendingConnections = allConnections ? 100 : 8;
    config.maxConnections = allConnections ? 8 : 0;
    config.pendingConnectionsPerAddress = 4;
    config.handshakeTimeoutMs = 60000;  // the flood stays for the whole test
    TestServer server(config);
    server.createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"));
    const quint16 port = chat ? server.server().chatPort() : server.server().restPort();
    // Eight idle connections from two other loopback addresses fill the cap.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(QString::fromLatin1(from))));
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(kAbuseWaitMs));
            flood.push_back(std::move(socket));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        chat ? server.chat().connectionCount() : server.server().rest().connectionCount(), 8,
        kAbuseWaitMs);
    // They have been there a while: long enough to give way.
    server.server().clock().advance(1);
    if (chat) {
        RawWebSocket fresh(port);
        QVERIFY(fresh.upgrade());
        QVERIFY(fresh.login(server, QStringLiteral("fresh")));
    } else {
        RawHttp fresh(port);
        QVERIFY(fresh.waitEncrypted());
        fresh.send(serviceListRequest());
        QVERIFY(fresh.waitAnswer());
        QVERIFY(fresh.received.startsWith("HTTP/1.1 200 "));
    }
    // One of the flood made room; the rest of it stays.
    const auto closed = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    QTRY_COMPARE_WITH_TIMEOUT(closed(), 1, kAbuseWaitMs);
}

void TestServerAbuse::freshAddressGetsInDuringASpreadFlood_data() {
    QTest::addColumn<bool>("chat");
    QTest::newRow("chat") << true;
    QTest::newRow("rest") << false;
}

void TestServerAbuse::freshAddressGetsInDuringASpreadFlood() {
    QFETCH(bool, chat);
    constexpr int kCap = 16;
    // Each fresh client has the same chance against a rule that picks by hash order; several
    // in a row leave such a rule no luck to pass on.
    for (int round = 0; round < 8; ++round) {
        auto config = TestServer::makeConfig();
        config.maxPendingConnections = kCap;
        config.pendingConnectionsPerAddress = 4;
        config.handshakeTimeoutMs = 60000;  // the flood stays for the whole test
        TestServer server(config);
        const quint16 port = chat ? server.server().chatPort() : server.server().restPort();
        // One idle connection from each of many loopback addresses.
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        int next = 0;
        const auto floodOne = [&] {
            auto socket = std::make_unique<QTcpSocket>();
            const int n = next++;
            QVERIFY(socket->bind(
                QHostAddress(QStringLiteral("127.0.%1.%2").arg(2 + n / 250).arg(1 + n % 250))));
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(kAbuseWaitMs));
            flood.push_back(std::move(socket));
        };
        const auto closed = [&] {
            return std::count_if(flood.begin(), flood.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        };
        for (int i = 0; i < kCap; ++i) floodOne();
        QTRY_COMPARE_WITH_TIMEOUT(
            chat ? server.chat().connectionCount() : server.server().rest().connectionCount(), kCap,
            kAbuseWaitMs);
        // They have been there a while: long enough to give way.
        server.server().clock().advance(1);

        const QHostAddress from(QStringLiteral("127.0.1.%1").arg(round + 1));
        std::unique_ptr<RawWebSocket> freshChat;
        std::unique_ptr<RawHttp> freshRest;
        if (chat)
            freshChat = std::make_unique<RawWebSocket>(port, true, from);
        else
            freshRest = std::make_unique<RawHttp>(port, from);
        const auto freshClosed = [&] { return chat ? freshChat->closed() : freshRest->closed(); };
        // It takes the place of one of the flood.
        QTRY_COMPARE_WITH_TIMEOUT(closed(), 1, kAbuseWaitMs);
        // The flood goes on while it gets going, one newcomer short of the cap, each taken in
        // before the next.
        for (int i = 0; i < kCap - 1 && !freshClosed(); ++i) {
            floodOne();
            QTRY_COMPARE_WITH_TIMEOUT(closed() + (freshClosed() ? 1 : 0), 2 + i, kAbuseWaitMs);
        }
        QVERIFY2(!freshClosed(), qPrintable(QStringLiteral("round %1").arg(round)));
        if (chat) {
            QVERIFY(freshChat->upgrade());
            QVERIFY(freshChat->login(server, QStringLiteral("fresh")));
        } else {
            QVERIFY(freshRest->waitEncrypted());
            freshRest->send(serviceListRequest());
            QVERIFY(freshRest->waitAnswer());
            QVERIFY(freshRest->received.startsWith("HTTP/1.1 200 "));
        }
    }
}

namespace {

// One connection of a spread flood: TLS and the WebSocket upgrade from an address of its own,
// then nothing. `done` is called once, upgraded or closed.
class FloodConnection : public QObject {
public:
    FloodConnection(quint16 port, const QHostAddress& from, std::function<void()> done)
        : m_done(std::move(done)) {
        m_socket.setSslConfiguration(TestServer::clientSslConfiguration());
        connect(&m_socket, &QSslSocket::encrypted, this, [this] {
            m_socket.write(
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        });
        connect(&m_socket, &QSslSocket::readyRead, this, [this] {
            if (m_socket.readAll().startsWith("HTTP/1.1 101")) finish();
        });
        connect(&m_socket, &QAbstractSocket::disconnected, this, [this] { finish(); });
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this] { finish(); });
        m_socket.bind(from);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    ~FloodConnection() override { m_socket.disconnect(this); }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    void finish() {
        if (auto done = std::exchange(m_done, {})) done();
    }
    QSslSocket m_socket;
    std::function<void()> m_done;
};

}  // namespace

void TestServerAbuse::freshClientIsServedDuringAFastSpreadFlood() {
    // The highest rate server/README.md promises a fresh client is served at: new connections
    // a second, each from an address of its own, each doing TLS and the upgrade and then
    // never signing in. The rate is kept on the server's clock, moved on with every new
    // connection, so that this machine's speed does not matter.
    constexpr int kRate = 2000;
    constexpr int kInFlight = 8;
    const lumora::server::ServerConfig defaults;
    auto config = TestServer::makeConfig();
    config.maxPendingConnections = defaults.maxPendingConnections;
    config.pendingConnectionsPerAddress = defaults.pendingConnectionsPerAddress;
    config.evictionGraceMs = defaults.evictionGraceMs;
    config.handshakeTimeoutMs = 600000;  // only the flood closes connections here
    TestServer server(config);
    server.server().clock().freeze();
    const quint16 port = server.server().chatPort();

    bool stopped = false;
    QObject pace;
    int started = 0;
    std::vector<std::unique_ptr<FloodConnection>> flood;
    std::function<void()> startOne = [&] {
        const int n = started++;
        server.server().clock().advanceMs((n + 1) * 1000 / kRate - n * 1000 / kRate);
        const QHostAddress from(QStringLiteral("127.%1.%2.%3")
                                    .arg(2 + n / 62500)
                                    .arg((n / 250) % 250)
                                    .arg(1 + n % 250));
        // The next one once this one is in or out, a few at a time.
        flood.push_back(std::make_unique<FloodConnection>(port, from, [&] {
            if (!stopped) QTimer::singleShot(0, &pace, [&] { startOne(); });
        }));
        if (flood.size() > 4096) std::erase_if(flood, [](const auto& c) { return c->closed(); });
    };
    const auto floodFor = [&](int count) {
        const int until = started + count;
        return rawWaitFor([&] { return started >= until; }, 120000);
    };
    for (int i = 0; i < kInFlight; ++i) startOne();
    // The pending connections are all the flood's, as many as the cap holds and then some.
    QVERIFY(floodFor(config.maxPendingConnections * 5 / 4));

    // A fresh client slow to begin its handshake: the flood goes on meanwhile, more than the
    // cap's worth of newcomers. Then it upgrades and signs in as a client does.
    RawWebSocket fresh(port, true, QHostAddress(QStringLiteral("127.0.1.1")), true);
    QVERIFY(fresh.waitConnected());
    QVERIFY(floodFor(config.maxPendingConnections * 5 / 4));
    QVERIFY(!fresh.closed());
    fresh.startEncryption();
    QVERIFY(fresh.upgrade());
    QVERIFY(fresh.login(server, QStringLiteral("fresh")));
    // The flood was kept to what the caps allow.
    QVERIFY(server.chat().connectionCount() <= config.maxPendingConnections + 1);
    stopped = true;
}

void TestServerAbuse::memoryIsReleasedOnceABurstIsOver() {
    auto config = TestServer::makeConfig();
    config.connectionSweepMs = 3600 * 1000;  // only the sweeps of the test
    TestServer server(config);
    RawWebSocket client(server.server().chatPort());
    QVERIFY(client.upgrade());
    QVERIFY(client.login(server, QStringLiteral("alice")));
    const int before = server.server().memoryReleases();
    server.server().sweepConnections();  // takes in the sign-in as traffic
    QCOMPARE(server.server().memoryReleases(), before);
    server.server().sweepConnections();
    server.server().sweepConnections();
    QCOMPARE(server.server().memoryReleases(), before + 1);
    // Nothing new: nothing more to release.
    server.server().sweepConnections();
    QCOMPARE(server.server().memoryReleases(), before + 1);
}

LUMORA_TEST_GUILESS_MAIN(TestServerAbuse)
#include "tst_server_abuse.moc"
