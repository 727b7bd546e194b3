// How many text messages one signed-in WebSocket carries into the chat service: bursts of sends
// written back to back, each burst timed until its last reply is in. The service runs on the
// main thread with its database in a file (WAL, as installed); the sending client runs on a
// thread of its own so that its TLS and framing do not share the service's core. While a burst is
// out the main thread runs an event loop that the client ends with its last reply: waiting with
// QTest::qWaitFor would nap 10 ms after every pass of events and time the naps, not the
// service. Args: whether
// the receiver is online (then every message is also pushed to it), and whether every commit
// waits for the disk (db_synchronous = full).
#include "test_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>

namespace {

constexpr int kBurst = 2000;

// One raw connection: counts replies, never parses them beyond their code.
class RawClient : public QObject {
public:
    explicit RawClient(QUrl url) : m_url(std::move(url)) {}

    std::atomic<int> replies{0};
    std::atomic<int> refused{0};
    std::atomic<bool> ready{false};

    // Runs on the client's thread.
    void start(QString userID, QString sig, int sdkAppID) {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setSslConfiguration(TestServer::clientSslConfiguration());
        m_socket->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            if (!text.startsWith(QLatin1String("{\"id\":"))) return;  // a push
            if (text.startsWith(QLatin1String("{\"id\":0,"))) {
                ready = text.contains(QLatin1String("\"code\":0,"));
                return;
            }
            if (!text.contains(QLatin1String("\"code\":0,"))) ++refused;
            if (++replies == m_wakeAt) {
                QEventLoop* waiter = m_waiter.load();
                QMetaObject::invokeMethod(waiter, [waiter] { waiter->quit(); });
            }
            // A window of sends in flight: each reply lets one more go.
            if (m_windowLeft > 0) {
                --m_windowLeft;
                burst(1, m_windowReceiver);
            }
        });
        connect(m_socket, &QWebSocket::connected, this, [this, userID, sig, sdkAppID] {
            m_socket->sendTextMessage(
                QStringLiteral(R"({"id":0,"op":"client.login","args":{"sdkAppID":%1,)"
                               R"("userID":"%2","userSig":"%3"}})")
                    .arg(sdkAppID)
                    .arg(userID, sig));
        });
        m_socket->open(m_url);
    }

    // Runs on the client's thread: n sends to `receiver`, each a message of its own identity.
    void burst(int n, QString receiver) {
        for (int i = 0; i < n; ++i) {
            ++m_next;
            m_socket->sendTextMessage(
                QStringLiteral(R"({"id":%1,"op":"message.sendMessage","args":{"message":)"
                               R"({"id":"bench-%1","elemType":1,"random":%1,"textElem":)"
                               R"({"text":"message number %1 of the burst"}},"receiver":"%2"}})")
                    .arg(m_next)
                    .arg(receiver));
        }
    }

    // Runs on the waiting thread: runs its event loop until `count` replies in all have come in,
    // for at most `timeoutMs`. The client says when; nothing polls.
    bool waitForReplies(int count, int timeoutMs, const std::function<void()>& send) {
        QEventLoop loop;
        m_waiter = &loop;
        m_wakeAt = count;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QMetaObject::invokeMethod(this, send);
        loop.exec();
        m_wakeAt = INT_MAX;
        m_waiter = nullptr;
        return replies >= count;
    }

    // Runs on the client's thread: `total` sends with `inFlight` of them unanswered at a time.
    void window(int total, int inFlight, QString receiver) {
        m_windowReceiver = receiver;
        m_windowLeft = total - inFlight;
        burst(inFlight, receiver);
    }

private:
    QUrl m_url;
    QWebSocket* m_socket = nullptr;
    qint64 m_next = 0;
    int m_windowLeft = 0;
    QString m_windowReceiver;
    std::atomic<int> m_wakeAt{INT_MAX};
    std::atomic<QEventLoop*> m_waiter{nullptr};
};

struct ClientThread {
    ClientThread(TestServer& server, const QString& userID) : client(server.chatUrl()) {
        client.moveToThread(&thread);
        thread.start();
        const QString sig = server.createUser(userID, userID);
        const int appID = server.sdkAppID();
        QMetaObject::invokeMethod(&client,
                                  [this, userID, sig, appID] { client.start(userID, sig, appID); });
        QTest::qWaitFor([this] { return client.ready.load(); }, 10000);
    }
    ~ClientThread() {
        QMetaObject::invokeMethod(
            &client, [this] { delete client.findChild<QWebSocket*>(); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    RawClient client;
    QThread thread;
};

void BM_SendBurst(benchmark::State& state) {
    QTemporaryDir dir;
    lumora::server::ServerConfig config = TestServer::makeConfig();
    config.dbPath = dir.filePath(QStringLiteral("server.db"));
    config.dbSynchronousFull = state.range(1) != 0;
    TestServer server(config);
    const bool peerOnline = state.range(0) != 0;
    server.createUser(QStringLiteral("bench_bob"), QStringLiteral("bench_bob"));
    ClientThread alice(server, QStringLiteral("bench_alice"));
    std::unique_ptr<ClientThread> bob;
    if (peerOnline) bob = std::make_unique<ClientThread>(server, QStringLiteral("bench_bob"));
    if (!alice.client.ready || (bob && !bob->client.ready)) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (auto _ : state) {
        const int before = alice.client.replies;
        const auto send = [&alice] { alice.client.burst(kBurst, QStringLiteral("bench_bob")); };
        if (!alice.client.waitForReplies(before + kBurst, 120000, send)) {
            state.SkipWithError("replies missing");
            return;
        }
    }
    if (alice.client.refused > 0) state.SkipWithError("sends refused");
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_SendBurst)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Acknowledged sends per second on one socket that keeps 500 of them in flight, receiver
// offline, as installed (db_synchronous = normal).
void BM_SendWindow(benchmark::State& state) {
    constexpr int kTotal = 5000;
    const int inFlight = int(state.range(0));
    QTemporaryDir dir;
    lumora::server::ServerConfig config = TestServer::makeConfig();
    config.dbPath = dir.filePath(QStringLiteral("server.db"));
    TestServer server(config);
    server.createUser(QStringLiteral("bench_bob"), QStringLiteral("bench_bob"));
    ClientThread alice(server, QStringLiteral("bench_alice"));
    if (!alice.client.ready) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (auto _ : state) {
        const int before = alice.client.replies;
        const auto send = [&alice, inFlight] {
            alice.client.window(kTotal, inFlight, QStringLiteral("bench_bob"));
        };
        if (!alice.client.waitForReplies(before + kTotal, 120000, send)) {
            state.SkipWithError("replies missing");
            return;
        }
    }
    if (alice.client.refused > 0) state.SkipWithError("sends refused");
    state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_SendWindow)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
