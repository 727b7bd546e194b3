// The server program killed in the middle of a burst of sends (SIGKILL, no shutdown of any
// kind), then started again on the same database: every send it acknowledged is stored, and the
// client sending the whole burst again, as it does for sends whose replies it never got, ends up
// with each message stored exactly once.

#include "test_main.h"
#include "test_server.h"
#include "wire_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using json = nlohmann::ordered_json;

namespace {

// Must stay well above the 50 replies that trigger the kill, because the test needs part of the
// burst unanswered at that moment.
constexpr int kBurst = 400;
constexpr int kWaitMs = 20000;  // only ever reached when the server is broken

// Runs the real server program as a child process and keeps what it prints. The destructor ends
// the process if it is still running, so a test that returns early leaves no server behind.
class ServerProcess {
public:
    explicit ServerProcess(const QString& ini) {
        m_process.setProgram(QStringLiteral(LUMORA_SERVER_BINARY));
        m_process.setArguments({QStringLiteral("--config"), ini});
        // Both output streams are read as one, so waitReady() finds its line whichever stream the
        // server writes it to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
    }
    ~ServerProcess() {
        if (m_process.state() != QProcess::NotRunning) kill();
    }
    // Polls until the server announces its chat service or exits. The text is checked again after
    // the wait because an exit also ends it, and a server that died must not count as ready.
    bool waitReady() {
        return QTest::qWaitFor(
                   [this] {
                       // Output is collected over all polls, since the awaited line may arrive in
                       // pieces.
                       m_output += m_process.readAll();
                       return m_output.contains("Chat service:") ||
                              m_process.state() == QProcess::NotRunning;
                   },
                   kWaitMs) &&
               m_output.contains("Chat service:");
    }
    void kill() {
        m_process.kill();  // SIGKILL
        // Blocks until the process is gone, so that its ports and database file are free before a
        // second server starts.
        m_process.waitForFinished(kWaitMs);
    }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// One signed-in connection sending text messages that carry a creation ID each.
class Sender : public QObject {
public:
    // Sets up the handlers before opening the socket, then returns at once. Login goes out when
    // the connection stands, and signedIn turns true on a good reply, so callers must wait for it
    // before sending.
    Sender(const QUrl& url, const QString& userID, const QString& sig, int appID) {
        m_socket.setSslConfiguration(TestServer::clientSslConfiguration());
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            // With exceptions turned off, bad JSON gives a discarded value, which is no object and
            // is dropped on the next line. Frames without an id are not replies to a request and
            // are skipped as well.
            const json frame = json::parse(text.toStdString(), nullptr, false);
            if (!frame.is_object() || !frame.contains("id")) return;
            const qint64 id = frame["id"].get<qint64>();
            // Id 0 belongs to the login; the messages use 1 to kBurst.
            if (id == 0) {
                signedIn = frame["code"] == 0;
                return;
            }
            if (frame["code"] != 0) {
                ++refused;
                return;
            }
            // The sequence number travels as a string and is converted here. The reply is stored
            // before the callback runs, so the callback's count includes it.
            replies[id] = {
                QString::fromStdString(frame["data"]["msgID"].get<std::string>()),
                QString::fromStdString(frame["data"]["seq"].get<std::string>()).toLongLong()};
            if (onReply) onReply();
        });
        // The user ID and signature are captured by value because this runs after the constructor
        // has returned.
        connect(&m_socket, &QWebSocket::connected, this, [this, userID, sig, appID] {
            json frame{{"id", 0},
                       {"op", "client.login"},
                       {"args",
                        {{"sdkAppID", appID},
                         {"userID", userID.toStdString()},
                         {"userSig", sig.toStdString()}}}};
            m_socket.sendTextMessage(QString::fromStdString(frame.dump()));
        });
        m_socket.open(url);
    }

    // Sends the whole burst without waiting for replies. Everything in a message derives from its
    // number, so message 7 is "burst-7" in every run, and a second Sender repeats the same
    // messages under the same creation IDs.
    void sendBurst() {
        for (int i = 1; i <= kBurst; ++i) {
            json message{{"id", "burst-" + std::to_string(i)},
                         {"elemType", 1},
                         {"random", i},
                         {"textElem", {{"text", "message " + std::to_string(i)}}}};
            json frame{{"id", i},
                       {"op", "message.sendMessage"},
                       {"args", {{"message", message}, {"receiver", "bob"}}}};
            m_socket.sendTextMessage(QString::fromStdString(frame.dump()));
        }
    }

    struct Stored {
        QString msgID;
        qint64 seq = 0;
    };
    bool signedIn = false;
    int refused = 0;
    std::function<void()> onReply;  // runs after each stored reply
    QHash<qint64, Stored> replies;  // by request id, i.e. by message number

private:
    QWebSocket m_socket;
};

}  // namespace

class TestServerKill : public QObject {
    Q_OBJECT

private slots:
    void acknowledgedSendsSurviveAKill();

private:
    QString writeIni(const QTemporaryDir& dir);
    QString createUser(const QString& userID);

    // Filled in by writeIni(), which therefore has to run before createUser() or before the chat
    // address is built.
    quint16 m_restPort = 0;
    quint16 m_chatPort = 0;
    int m_appID = 1400012345;
};

// Written once and used for both server runs, so the restarted server gets the same ports,
// database and secrets. Returns an empty path if the file cannot be opened.
QString TestServerKill::writeIni(const QTemporaryDir& dir) {
    m_restPort = freeLoopbackPort();
    m_chatPort = freeLoopbackPort();
    const QString path = dir.filePath(QStringLiteral("server.ini"));
    // The destructor closes and flushes the file on return, before a server reads it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    const QByteArray certs = LUMORA_TEST_CERT_DIR;
    file.write(
        "host = 127.0.0.1\n"
        "rest_port = " +
        QByteArray::number(m_restPort) + "\n" + "chat_port = " + QByteArray::number(m_chatPort) +
        "\n" + "db_path = " + dir.filePath(QStringLiteral("server.db")).toUtf8() + "\n" +
        "cert_file = " + certs + "/server.pem\n" + "key_file = " + certs + "/server.key\n" +
        "sdk_app_id = " + QByteArray::number(m_appID) + "\n" +
        "user_sig_secret = " + randomBase64(32) + "\n" + "body_key = " + randomBase64(32) + "\n" +
        "test_api = true\ndeliver_codes_to_log = false\n");
    return path;
}

// Asks the server for a chat user and returns its signature, or an empty string on a timeout or an
// answer without a data object. It is called again for alice after the restart, when she already
// exists.
QString TestServerKill::createUser(const QString& userID) {
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1/test/create-chat-user").arg(m_restPort)));
    request.setSslConfiguration(TestServer::clientSslConfiguration());
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = network.post(
        request, QByteArray::fromStdString(json{{"user_id", userID.toStdString()}}.dump()));
    // Runs the event loop while waiting, which the network reply needs in order to finish.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs)) return {};
    const json envelope = json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    if (!envelope.is_object() || !envelope["data"].is_object()) return {};
    return QString::fromStdString(envelope["data"]["userSig"].get<std::string>());
}

void TestServerKill::acknowledgedSendsSurviveAKill() {
    QTemporaryDir dir;
    const QString ini = writeIni(dir);
    QVERIFY(!ini.isEmpty());
    const QUrl chatUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_chatPort));

    // Lives outside the block, so it outlasts the first server and its client.
    QHash<qint64, Sender::Stored> acknowledged;
    {
        ServerProcess server(ini);
        QVERIFY2(server.waitReady(), server.output().constData());
        // The burst is addressed to bob, so he is created before it starts.
        QVERIFY(!createUser(QStringLiteral("bob")).isEmpty());
        const QString sig = createUser(QStringLiteral("alice"));
        Sender alice(chatUrl, QStringLiteral("alice"), sig, m_appID);
        QTRY_VERIFY_WITH_TIMEOUT(alice.signedIn, kWaitMs);
        // Killed with part of the burst acknowledged and part still on its way: from the reply
        // handler itself, since a fast server answers the whole burst between two polls.
        bool killed = false;
        alice.onReply = [&] {
            // The flag stops later replies, already received by the socket, from starting a second
            // kill or replacing the snapshot.
            if (killed || alice.replies.size() < 50) return;
            killed = true;
            server.kill();
            // The kill blocks without handling further replies, so this copy holds the first 50
            // and no more.
            acknowledged = alice.replies;
        };
        alice.sendBurst();
        QTRY_VERIFY_WITH_TIMEOUT(killed, kWaitMs);
        // The callback refers to the local flag, which is declared after alice and so destroyed
        // before her.
        alice.onReply = nullptr;
        QCOMPARE(alice.refused, 0);
    }
    // Proves that the kill came in the middle: had the whole burst been acknowledged, the resend
    // would test nothing about lost replies.
    QVERIFY(acknowledged.size() < kBurst);

    ServerProcess server(ini);
    QVERIFY2(server.waitReady(), server.output().constData());
    const QString sig = createUser(QStringLiteral("alice"));
    Sender alice(chatUrl, QStringLiteral("alice"), sig, m_appID);
    QTRY_VERIFY_WITH_TIMEOUT(alice.signedIn, kWaitMs);
    // Repeats all 400 messages, including the 50 already acknowledged, on a client whose reply
    // table starts empty.
    alice.sendBurst();
    QTRY_COMPARE_WITH_TIMEOUT(int(alice.replies.size()), kBurst, kWaitMs);
    QCOMPARE(alice.refused, 0);
    // What was acknowledged before the kill was stored, and is what the second send gets back.
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it)
        QCOMPARE(alice.replies.value(it.key()).msgID, it->msgID);
    // Each message once: as many messages as sends, numbered 1 to kBurst without a gap.
    QSet<QString> ids;
    qint64 highest = 0;
    for (const Sender::Stored& s : std::as_const(alice.replies)) {
        ids.insert(s.msgID);
        highest = std::max(highest, s.seq);
    }
    // As many different message IDs as sends, so no two messages were merged into one.
    QCOMPARE(int(ids.size()), kBurst);
    // A message stored twice would use up a further number: had the 50 acknowledged ones been
    // stored again, the highest would be 450.
    QCOMPARE(highest, qint64(kBurst));
}

LUMORA_TEST_GUILESS_MAIN(TestServerKill)
#include "tst_server_kill.moc"
