// The chat path over real loopback TLS: one text from A to B (send until B's listener has it),
// and loading a history page of 20 out of 10,000 stored messages.
#include "chat/chat_service.h"
#include "chat_client.h"
#include "test_await.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Counts arrivals without ever resetting, so a waiter compares against a value it read earlier.
class CountingListener : public MessageListener {
public:
    int received = 0;
    void onNewMessage(const ChatMessage&) override { ++received; }
};

class QuietSdkListener : public ChatSdkListener {
public:
    bool connected = false;
    void onConnectSuccess() override { connected = true; }
};

// One signed-in client with its own data directory and listeners. The message listener is
// registered before login, so messages delivered during sign-in are counted too. The client is
// created by its member initializer, before the constructor body uses it.
struct Peer {
    Peer(TestServer& server, const QString& userID) {
        ChatClientConfig config;
        config.serviceUrl = server.chatUrl();
        config.caFile = server.caFile();
        client->setConfig(config);
        client->messageManager().addListener(&messages);
        const QString sig = server.createUser(userID, userID);
        await(client->initialize(server.sdkAppID(), &sdk, dataDir.path()));
        // The connected flag is read only after the awaited login has succeeded, since &&
        // evaluates its left side first.
        ok = await(client->login(userID, sig)).ok() && sdk.connected;
    }
    // The client was given pointers to both listeners and the directory's path, so it is destroyed
    // while they still exist.
    ~Peer() { client.reset(); }

    QTemporaryDir dataDir;
    QuietSdkListener sdk;
    CountingListener messages;
    std::unique_ptr<ChatClient> client = std::make_unique<ChatClient>();
    bool ok = false;
};

void BM_TextRoundTrip(benchmark::State& state) {
    // Declared before the peers and therefore destroyed after them, so both clients are gone
    // before their server.
    TestServer server;
    Peer alice(server, QStringLiteral("bench_alice"));
    Peer bob(server, QStringLiteral("bench_bob"));
    if (!alice.ok || !bob.ok) {
        state.SkipWithError("sign-in failed");
        return;
    }
    auto& messages = alice.client->messageManager();
    for (auto _ : state) {
        // Read before sending, because the message may reach bob while the send is still being
        // awaited. If the count is 4 here, the wait below ends at 5; reading it after the send
        // could already give 5 and wait for a sixth message.
        const int before = bob.messages.received;
        auto created = await(messages.createTextMessage(QStringLiteral("ping")));
        auto sent = await(messages.sendMessage(created.data->id, QStringLiteral("bench_bob"), {},
                                               MessagePriority::kNormal, false, false, false,
                                               std::nullopt, {}));
        if (!sent.ok()) {
            state.SkipWithError("send refused");
            return;
        }
        QTest::qWaitFor([&] { return bob.messages.received > before; }, 10000);
    }
}
// Wall-clock time is what counts here, as much of an iteration is spent waiting, which CPU time
// would miss.
BENCHMARK(BM_TextRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryPageOf10000(benchmark::State& state) {
    TestServer server;
    Peer alice(server, QStringLiteral("hist_alice"));
    // This user only needs an account as the other side of the conversation, so no client is
    // signed in for it.
    server.createUser(QStringLiteral("hist_bob"), QStringLiteral("hist_bob"));
    if (!alice.ok) {
        state.SkipWithError("sign-in failed");
        return;
    }
    server.testApi().seedMessages({}, {QStringLiteral("hist_bob"), QStringLiteral("hist_alice")},
                                  10000, [](int i) { return QStringLiteral("message %1").arg(i); });
    // The seeding pushes every message to the signed-in client, and the first request waits
    // behind that backlog; one untimed call lets it drain so that the loop measures the page.
    auto& messages = alice.client->messageManager();
    await(messages.getHistoryMessageList(20, HistoryFetchType::kCloudOlder, std::nullopt, -1,
                                         QStringLiteral("hist_bob"), std::nullopt));
    for (auto _ : state) {
        auto page =
            await(messages.getHistoryMessageList(20, HistoryFetchType::kCloudOlder, std::nullopt,
                                                 -1, QStringLiteral("hist_bob"), std::nullopt));
        // A page with fewer than 20 messages would make the timing look better than it is, so the
        // run is reported as an error instead.
        if (!page.data || page.data->messageList.size() != 20) {
            state.SkipWithError("short page");
            return;
        }
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_HistoryPageOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before the benchmarks run, because their awaits and waits
    // depend on Qt's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
