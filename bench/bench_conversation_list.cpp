// The conversation list under the chat client's events with 5,000 conversations loaded: a new
// message moving one conversation to the top, a change in place, a page of new conversations,
// deletions, and replacing the whole list with a first page. Then the list on screen (desktop
// size, offscreen): one update re-sorted and the visible rows repainted, and scrolling through
// the whole list frame by frame; and the unread badge drawn with a changing count.

#include "business_logic/kui_conversation_view_model.h"
#include "conversation_listener.h"
#include "data_services/service_locator.h"
#include "theme/kui_fonts.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_delegate.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"
#include "ui/widgets/unread_message.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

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

// ---- the list on screen

constexpr int kPaneWidth = 360;

// A 1280 x 800 window holding the kit list (a 360 px pane, full height) over the locator's model
// with 5,000 conversations.
struct ScreenList {
    std::unique_ptr<QWidget> window;
    KIMUIKitConversationController controller;
    KIMUIKitConversation* list = nullptr;
    KUIConversationViewModel* model = nullptr;
    QImage frame;

    ScreenList() {
        model = serviceLocator.get<KUIConversationViewModel>();
        if (!model) {
            model = serviceLocator.registerSingleton(std::make_unique<KUIConversationViewModel>());
        }
        model->setConversationList(conversations(kConversations));
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        KUIKitScreenUtils::getFormFactor(window.get());
        KIMUIKitConversationOptions options;
        options.controller = &controller;
        options.lastMessageBuilder = [](const ChatMessage& message, const QList<GroupAtInfo>&) {
            return KIMUIKitLine{KIMUIKitLineSpan::textSpan(
                message.textElem ? message.textElem->text : QString(), {}, true)};
        };
        list = new KIMUIKitConversation(std::move(options), window.get());
        // The list is the conversation pane of the desktop home, beside the open chat.
        list->setFixedWidth(kPaneWidth);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list, 0, Qt::AlignLeft);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        QCoreApplication::processEvents();
        QWidget* viewport = list->view()->viewport();
        frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        draw();
    }
    // Paints the visible rows into a frame (the view runs its pending layout first). The window
    // is not put on a screen, so the offscreen platform's copy of the whole window to its fake
    // screen, which is no work of the list, stays out of the figures.
    void draw() {
        QPainter painter(&frame);
        list->view()->viewport()->render(&painter);
    }
};

// A message arrives somewhere in the list: the conversation moves to the top, the list model
// and the view follow, and the visible rows are painted again.
void BM_ListUpdateAndRepaint(benchmark::State& state) {
    ScreenList screen;
    ConversationListener* listener = screen.model->conversationListener();
    qint64 key = 1000;
    int i = 0;
    for (auto _ : state) {
        listener->onConversationsChanged({conversation((i * 7919) % kConversations, ++key)});
        screen.draw();
        ++i;
    }
    benchmark::DoNotOptimize(screen.list->listModel()->conversationIDAt(0));
}
BENCHMARK(BM_ListUpdateAndRepaint)->Unit(benchmark::kMicrosecond);

// Scrolling from the top to the bottom of all 5,000 rows, `range(0)` px per frame; every row
// is laid out the first time it shows (the layouts are dropped before each pass).
void BM_ListScrollFrame(benchmark::State& state) {
    ScreenList screen;
    QScrollBar* bar = screen.list->view()->verticalScrollBar();
    const int step = static_cast<int>(state.range(0));
    int value = 0;
    for (auto _ : state) {
        value += step;
        if (value > bar->maximum()) {
            state.PauseTiming();
            value = 0;
            bar->setValue(0);
            screen.list->delegate()->invalidateAll();
            screen.draw();
            state.ResumeTiming();
        }
        bar->setValue(value);
        screen.draw();
    }
    state.counters["rows"] = screen.list->listModel()->rowCount();
}
BENCHMARK(BM_ListScrollFrame)->Arg(40)->Arg(800)->Unit(benchmark::kMicrosecond);

// The rail's total-unread badge painted as a stream changes its count: up from 21 to 40 with the
// messages of a second, then down again as they are read; in the application's font families.
void BM_UnreadBadgePaint(benchmark::State& state) {
    QImage frame(QSize(18, 18), QImage::Format_ARGB32_Premultiplied);
    KUIFonts::installEmojiFallback();
    QFont font = QApplication::font();
    font.setFamilies(KUIFonts::textFamilies());
    int count = 21;
    for (auto _ : state) {
        QPainter painter(&frame);
        UnreadMessage::paint(painter, QRectF(0, 0, 18, 18), count, QColor(0xFFFF584C), Qt::white,
                             font);
        count = count == 40 ? 21 : count + 1;
    }
}
BENCHMARK(BM_UnreadBadgePaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Drawn offscreen unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
