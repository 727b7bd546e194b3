// The conversation list under the chat client's events with 5,000 conversations loaded: a new
// message moving one conversation to the top, a change in place, a page of new conversations,
// deletions, and replacing the whole list with a first page.

#include "business_logic/kui_conversation_view_model.h"
#include "conversation_listener.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kConversations = 5000;

ChatConversation conversation(int i, qint64 orderKey) {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_user%1").arg(i);
    c.type = 1;
    c.userID = QStringLiteral("user%1").arg(i);
    c.showName = QStringLiteral("User %1").arg(i);
    c.orderKey = orderKey;
    c.unreadCount = i % 7;
    ChatMessage last;
    last.msgID = QStringLiteral("m%1").arg(i);
    last.elemType = 1;
    last.textElem = TextContent{QStringLiteral("the last message of conversation %1").arg(i)};
    c.lastMessage = last;
    return c;
}

QList<ChatConversation> conversations(int count, int firstID = 0) {
    QList<ChatConversation> list;
    list.reserve(count);
    // Keys repeat every 1,000 so that ties are part of the picture.
    for (int i = 0; i < count; ++i) list.append(conversation(firstID + i, (firstID + i) % 1000));
    return list;
}

std::unique_ptr<KUIConversationViewModel> loadedModel() {
    auto model = std::make_unique<KUIConversationViewModel>();
    model->setConversationList(conversations(kConversations));
    return model;
}

// A message arrives in a conversation somewhere in the list: it becomes the most recent one.
void BM_NewMessageMovesToTop(benchmark::State& state) {
    auto model = loadedModel();
    ConversationListener* listener = model->conversationListener();
    qint64 key = 1000;
    int i = 0;
    for (auto _ : state) {
        ChatConversation changed = conversation((i * 7919) % kConversations, ++key);
        listener->onConversationsChanged({changed});
        ++i;
    }
    benchmark::DoNotOptimize(model->conversationList().first());
}
BENCHMARK(BM_NewMessageMovesToTop);

// A read mark or a draft: the record changes, its place does not.
void BM_ChangeInPlace(benchmark::State& state) {
    auto model = loadedModel();
    ConversationListener* listener = model->conversationListener();
    int i = 0;
    for (auto _ : state) {
        const int id = (i * 7919) % kConversations;
        ChatConversation changed = conversation(id, id % 1000);
        changed.unreadCount = 0;
        listener->onConversationsChanged({changed});
        ++i;
    }
}
BENCHMARK(BM_ChangeInPlace);

// The next page of 40 appended behind 5,000 stored conversations, half of them already stored.
void BM_AppendPageWithRepeats(benchmark::State& state) {
    const QList<ChatConversation> page = conversations(40, kConversations - 20);
    std::unique_ptr<KUIConversationViewModel> model;
    for (auto _ : state) {
        state.PauseTiming();
        model.reset();  // dropping 5,000 records is not part of the event
        model = loadedModel();
        state.ResumeTiming();
        model->conversationListener()->onNewConversations(page);
        benchmark::DoNotOptimize(model->conversationCount());
    }
}
BENCHMARK(BM_AppendPageWithRepeats)->Unit(benchmark::kMicrosecond);

// A conversation deleted on another device, and a new one arriving.
void BM_DeleteAndNew(benchmark::State& state) {
    auto model = loadedModel();
    ConversationListener* listener = model->conversationListener();
    int i = 0;
    for (auto _ : state) {
        const int id = (i * 7919) % kConversations;
        listener->onConversationsDeleted({QStringLiteral("c2c_user%1").arg(id)});
        listener->onNewConversations({conversation(id, id % 1000)});
        ++i;
    }
}
BENCHMARK(BM_DeleteAndNew);

// A first page replacing the whole list (after a login or a refresh).
void BM_ReplaceWholeList(benchmark::State& state) {
    KUIConversationViewModel model;
    const QList<ChatConversation> page = conversations(kConversations);
    for (auto _ : state) {
        model.setConversationList(page);
        benchmark::DoNotOptimize(model.conversationCount());
    }
}
BENCHMARK(BM_ReplaceWholeList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
