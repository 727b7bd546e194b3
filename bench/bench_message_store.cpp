// The message store's hot paths: the receive path of an open chat under bursts (10,000 messages),
// building the display list of 10,000 stored messages, and the user actions that read the stored
// list after a write.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_message_selection.h"
#include "manual_clock.h"
#include "message_listener.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString kPeer = QStringLiteral("bob");
constexpr int kMessages = 10000;

ChatMessage received(int i) {
    ChatMessage m;
    m.msgID = QStringLiteral("msg-%1").arg(i);
    m.seq = QString::number(i + 1);
    m.userID = kPeer;
    m.sender = kPeer;
    m.nickName = QStringLiteral("Bob");
    m.isSelf = false;
    m.status = 2;
    m.random = i + 1;
    m.elemType = 1;
    // Plain texts: the decryption itself has its own benchmark.
    m.textElem = TextContent{QStringLiteral("message number %1").arg(i)};
    // A new divider every tenth message (more than 300 s after the one before).
    m.timestamp = 1700000000 + qint64(i) * 40;
    m.cloudCustomData = QStringLiteral(R"({"messageFeature":{"needTyping":1,"version":1}})");
    return m;
}

QList<ChatMessage> messages(int count) {
    QList<ChatMessage> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) list.append(received(i));
    return list;
}

// 10,000 messages arrive in bursts of the given size; between bursts the flush timer runs out.
void BM_ReceiveBursts(benchmark::State& state) {
    const int burst = int(state.range(0));
    const QList<ChatMessage> incoming = messages(kMessages);
    for (auto _ : state) {
        state.PauseTiming();
        ManualClock clock;
        auto store = std::make_unique<KUIChatGlobalModel>();
        store->setCurrentConversation(CurrentConversation{kPeer});
        MessageListener* listener = store->messageListener();
        state.ResumeTiming();

        for (int i = 0; i < kMessages; i += burst) {
            for (int j = i; j < std::min(kMessages, i + burst); ++j) {
                listener->onNewMessage(incoming.at(j));
            }
            clock.advance(KUIChatGlobalModel::kFlushDelayMs);
        }

        state.PauseTiming();
        if (store->storedMessageList(kPeer)->size() != kMessages) {
            state.SkipWithError("messages lost");
        }
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ReceiveBursts)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Each read rebuilds: the clock moves past the 100 ms display cache between reads.
void BM_GetMessageList(benchmark::State& state) {
    ManualClock clock;
    KUIChatGlobalModel store;
    QList<ChatMessage> stored = messages(kMessages);
    std::reverse(stored.begin(), stored.end());  // newest first
    store.setMessageList(kPeer, stored);
    if (state.range(0) != 0) {
        ChatLifeCycle hooks;
        hooks.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
            return m.elemType != 2;
        };
        store.setLifeCycle(hooks);
    }
    qsizetype shown = 0;
    for (auto _ : state) {
        clock.setNowMs(clock.nowMs() + KUIChatGlobalModel::kDisplayCacheMs);
        const QList<ChatMessage> display = store.getMessageList(kPeer);
        shown = display.size();
        benchmark::DoNotOptimize(display.constData());
    }
    state.counters["rows"] = double(shown);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_GetMessageList)->ArgName("filter")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reads within the 100 ms window: what every repaint after the first costs.
void BM_GetMessageListCached(benchmark::State& state) {
    ManualClock clock;
    KUIChatGlobalModel store;
    QList<ChatMessage> stored = messages(kMessages);
    std::reverse(stored.begin(), stored.end());
    store.setMessageList(kPeer, stored);
    benchmark::DoNotOptimize(store.getMessageList(kPeer).constData());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.getMessageList(kPeer).constData());
    }
}
BENCHMARK(BM_GetMessageListCached);

// A user action on 10,000 held messages, read for the first time after a write (a receipt or a
// device-data change replaced one message in place): route 0 reads the plain list, as these
// actions did before; route 1 reads the parts, as they do now. The write is not timed.
enum class ActionBenchStore { reactedCopy, historyButton, selection, deleteOne };

void BM_ActionAfterWrite(benchmark::State& state) {
    const auto action = ActionBenchStore(state.range(0));
    const bool parts = state.range(1) != 0;
    ManualClock clock;
    KUIChatGlobalModel store;
    QList<ChatMessage> all = messages(kMessages);
    std::reverse(all.begin(), all.end());  // newest first
    // The chat opened on its first page, older pages came, then 20 arrivals joined on top.
    const QList<ChatMessage> arrivals = all.mid(0, 20);
    const QList<ChatMessage> held = all.mid(20);
    const QString reacted = all.at(8).msgID;
    const QString deleted = all.at(kMessages / 2).msgID;
    KUIChatMessageSelection selection;
    selection.setOn(true);
    for (int i = 3; i < 8; ++i) selection.setChecked(all.at(i).msgID, true);

    qsizetype answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.setMessageList(kPeer, held);
        store.addNewerMessages(kPeer, arrivals);
        store.updateLocalMessageData(kPeer, all.at(100).msgID, [](ChatMessage& m) {
            m.localCustomData = QStringLiteral("{\"seen\":1}");
            return true;
        });
        state.ResumeTiming();

        switch (action) {
            case ActionBenchStore::reactedCopy: {
                std::optional<ChatMessage> found;
                if (parts) {
                    found = store.findStoredMessage(kPeer, reacted);
                } else {
                    for (const ChatMessage& m : *store.storedMessageList(kPeer)) {
                        if (m.msgID == reacted) {
                            found = m;
                            break;
                        }
                    }
                }
                answered = found.has_value() ? 1 : 0;
                break;
            }
            case ActionBenchStore::historyButton: {
                QList<ChatMessage> newest;
                if (parts) {
                    newest = store.newestStoredMessages(kPeer, 100);
                } else {
                    const QList<ChatMessage> stored = *store.storedMessageList(kPeer);
                    newest = stored.mid(0, std::min<qsizetype>(100, stored.size()));
                }
                answered = newest.size();
                break;
            }
            case ActionBenchStore::selection: {
                const QList<ChatMessage> picked =
                    parts ? selection.selectedOf(store.storedMessagesWhere(
                                kPeer,
                                [&](const ChatMessage& m) { return selection.isChecked(m.msgID); }))
                          : selection.selectedOf(*store.storedMessageList(kPeer));
                answered = picked.size();
                break;
            }
            case ActionBenchStore::deleteOne: {
                const auto gone = [&](const ChatMessage& m) { return m.msgID == deleted; };
                if (parts) {
                    store.setMessageParts(kPeer, store.storedParts(kPeer).without(gone));
                } else {
                    QList<ChatMessage> list = *store.storedMessageList(kPeer);
                    list.removeIf(gone);
                    store.setMessageList(kPeer, std::move(list));
                }
                answered = kMessages - store.storedParts(kPeer).size();
                break;
            }
        }
        benchmark::DoNotOptimize(answered);
    }
    state.counters["answered"] = double(answered);
}
BENCHMARK(BM_ActionAfterWrite)
    ->ArgNames({"action", "parts"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
