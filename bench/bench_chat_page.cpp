// Opening a chat of 10,000 encrypted messages through the kit's per-chat view model over real
// loopback TLS: the first page of 20 (fetch, worker decryption, store), and a jump to an old
// message (a page of 20 reaching back from its sequence number, with the unread divider).
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_await.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QCoreApplication>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kHistorySize = 10000;
const QString kKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

// One server with the history, and the kit signed in as its reader, shared by the benchmarks.
struct Fixture {
    Fixture() {
        MessageEncryption::configure(kKey);
        server.createUser(QStringLiteral("reader"));
        server.createUser(QStringLiteral("writer"));
        for (int i = 0; i < kHistorySize; ++i) {
            const bool fromWriter = i % 2 == 0;
            server.chat().sendTextAs(
                fromWriter ? QStringLiteral("writer") : QStringLiteral("reader"),
                fromWriter ? QStringLiteral("reader") : QStringLiteral("writer"), {},
                *MessageEncryption::encrypt(QStringLiteral("history message %1").arg(i)));
        }
        ChatClientConfig config;
        config.serviceUrl = server.chatUrl();
        config.caFile = server.caFile();
        client.setConfig(config);
        setKitChatClient(&client);
        CoreServicesImpl* core = KIMUIKitCore::getInstance();
        ok = await(core->init(server.sdkAppID(), &sdk, std::nullopt, std::nullopt)) &&
             await(core->login(QStringLiteral("reader"), server.userSig(QStringLiteral("reader"))))
                 .ok();
        QTest::qWaitFor(
            [] { return !serviceLocator.get<KUISelfInfoViewModel>()->selfUserID().isEmpty(); },
            10000);
    }

    TestServer server;
    ChatClient client;
    ChatSdkListener sdk;
    bool ok = false;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void BM_FirstPageOf10000(benchmark::State& state) {
    if (!fixture().ok) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (auto _ : state) {
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, QStringLiteral("writer"));
        const bool more = await(model.loadChatRecord(20));
        if (!more || model.getOriginMessageList().size() != 20) {
            state.SkipWithError("short first page");
            return;
        }
        model.dispose();
    }
}
BENCHMARK(BM_FirstPageOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JumpToOldMessage(benchmark::State& state) {
    if (!fixture().ok) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (auto _ : state) {
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, QStringLiteral("writer"));
        await(model.loadListForSpecificMessage(150));
        if (model.getOriginMessageList().size() != 21) {
            state.SkipWithError("short jump page");
            return;
        }
        model.dispose();
    }
}
BENCHMARK(BM_JumpToOldMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The kit goes before the chat client it talks to.
    resetServiceLocator();
    setKitChatClient(nullptr);
    g_fixture.reset();
    benchmark::Shutdown();
    return 0;
}
