// Every message kind mixed in one chat of 1,000 messages, through the kit's renderers and the
// painted history list: laying out every row once (what a cold list does as rows scroll in),
// painting one screen of rows, and a scroll frame of the list (move by 200 px and paint the
// 1200 x 800 view). Pictures are local files; nothing goes over the network. Texts and replies
// with a stored link preview show its card.
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Also the modulus that wraps the painting benchmark's window and the item count of the layout
// one, so all follow when it changes.
constexpr int kMessages = 1000;
// Ties the fixture together: every message's groupID, the key the message list is stored under and
// the group of the opened conversation. The literal "group_g1" in Fixture repeats it by hand and
// must change with it.
const QString kKey = QStringLiteral("g1");
const QString kPreviewCard = QStringLiteral(
    R"({"url":"https://example.com/a","image":null,"title":"Example page title",)"
    R"("description":"What the page is about, long enough to wrap once or twice in the card.",)"
    R"("translatedText":null})");

// Writes a PNG and returns its path. The content depends on i alone, so a repeated call rewrites
// the same picture. The callers pass i % 16 for an even i, which leaves eight files: p0, p2, up to
// p14.
QString picture(const QString& folder, int i) {
    const QString path = folder + QStringLiteral("/p%1.png").arg(i);
    QImage image(400, 260, QImage::Format_RGB32);
    // Spreads the hues and keeps them in 0 to 359: p4 gets 148, p10 gets 370 % 360 = 10.
    image.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
    image.save(path);
    return path;
}

// Everything but the picture folder and the clock follows from i, so each run gets the same mix.
// The last digit of i picks the kind: 100 messages for each digit, with 0, 1 and 7 all of elemType
// 1.
ChatMessage makeMessage(int i, const QString& folder) {
    ChatMessage m;
    m.msgID = QStringLiteral("m%1").arg(i);
    m.random = i + 1;
    m.seq = QString::number(i + 1);
    m.isSelf = i % 3 == 0;
    m.sender = m.isSelf.value() ? QStringLiteral("me") : QStringLiteral("u%1").arg(i % 7);
    m.nickName = m.sender;
    m.groupID = kKey;
    m.status = 2;
    // Messages lie 20 s apart and end just before now: i = 999 is 20 s old, i = 0 is 20,000 s old.
    // A higher i is newer, which the prepending in Fixture relies on.
    m.timestamp = QDateTime::currentSecsSinceEpoch() - (kMessages - i) * 20;
    // Reactions fall on multiples of 4, which are even, while replies end in 7. The two never
    // meet, so the reply's later assignment to the same field overwrites no reactions.
    if (i % 4 == 0)
        m.cloudCustomData =
            QStringLiteral(R"({"messageReaction":{"128077":["me","u1","u2"],"10084":["u3"]}})");
    switch (i % 10) {
        case 0:
        case 1:
            m.elemType = 1;
            m.textElem = TextContent{
                QStringLiteral("消息 %1: the quick brown fox jumps over the lazy dog").arg(i)};
            // Of the 200 plain texts, 50 get a translation (1, 21, 41...) and 50 a preview card
            // (10, 30, 50...). The conditions cannot both hold, so neither overwrites
            // localCustomData of the other.
            if (i % 20 == 1)
                m.localCustomData = QStringLiteral(R"({"translatedText":"translated"})");
            if (i % 20 == 10) {
                // A text with its stored link preview card (no picture: nothing is fetched).
                m.textElem->text += QStringLiteral(" https://example.com/a/%1").arg(i);
                m.localCustomData = kPreviewCard;
            }
            break;
        case 2: {
            m.elemType = 3;
            m.imageElem = ImageContent{};
            ImageVariant v;
            // The size stated here matches the 400 x 260 image that picture() writes.
            v.type = 2;
            v.width = 400;
            v.height = 260;
            v.localUrl = picture(folder, i % 16);
            m.imageElem->imageList.append(v);
            break;
        }
        case 3:
            m.elemType = 4;
            m.soundElem = SoundContent{};
            // Only i ending in 3 comes here, so the duration is 3, 13 or 23 and never zero.
            m.soundElem->duration = i % 30;
            // Names under .invalid are reserved and never resolve, so even an attempted download
            // would reach no server.
            m.soundElem->url = QStringLiteral("https://cdn.invalid/a.m4a");
            m.soundElem->localUrl = QStringLiteral("x");
            break;
        case 4:
            m.elemType = 5;
            m.videoElem = VideoContent{};
            m.videoElem->snapshotWidth = 1280;
            m.videoElem->snapshotHeight = 720;
            m.videoElem->snapshotUrl = QStringLiteral("https://cdn.invalid/s.jpg");
            m.videoElem->localSnapshotUrl = picture(folder, i % 16);
            m.videoElem->localVideoUrl = QStringLiteral("x");
            m.videoElem->videoUrl = QStringLiteral("https://cdn.invalid/v.mp4");
            m.videoElem->duration = i;
            break;
        case 5:
            m.elemType = 6;
            m.fileElem = FileContent{};
            m.fileElem->fileName = QStringLiteral("报告-%1.pdf").arg(i);
            m.fileElem->fileSize = i * 1000;
            break;
        case 6:
            m.elemType = 10;
            m.mergerElem = MergerContent{};
            m.mergerElem->title = QStringLiteral("群聊的聊天记录");
            m.mergerElem->abstractList = {QStringLiteral("a: 你好"), QStringLiteral("b: 收到"),
                                          QStringLiteral("c: [图片]")};
            break;
        case 7: {
            m.elemType = 1;
            m.textElem = TextContent{QStringLiteral("回复 %1").arg(i)};
            RepliedMessageAbstract abstract;
            abstract.summary = QStringLiteral("被引用的消息");
            abstract.elemType = 1;
            // The quoted message is the one just before, so it exists in the same chat: message 17
            // quotes m16.
            abstract.msgID = QStringLiteral("m%1").arg(i - 1);
            abstract.timestamp = 1;
            abstract.seq = QStringLiteral("1");
            ChatMessage quoted;
            quoted.msgID = *abstract.msgID;
            quoted.nickName = QStringLiteral("u1");
            quoted.elemType = 1;
            m.cloudCustomData = CloudCustomData::replyText(quoted, abstract.toJsonText());
            // Every second reply, 17, 37, 57 and so on, carries a link and its card.
            if (i % 20 == 17) {
                m.textElem->text += QStringLiteral(" www.example.com/r/%1").arg(i);
                m.localCustomData = kPreviewCard;
            }
            break;
        }
        case 8:
            // This kind has its type alone, with no content element.
            m.elemType = 2;
            break;
        default:
            m.elemType = 8;
            m.faceElem = FaceContent{};
            m.faceElem->data = QStringLiteral("sticker");
            break;
    }
    return m;
}

// The list holds a raw pointer to listModel, which holds one to model. Members are destroyed in
// reverse order, so the view goes first, then listModel, then model. The directory is declared
// first and so goes last, keeping the pictures on disk until nothing can read them.
struct Fixture {
    Fixture() {
        setupServiceLocator();
        registerKitMessageElements();
        // Owned by the service locator, not by the fixture, so the fixture must be gone before the
        // locator is reset.
        global = serviceLocator.get<KUIChatGlobalModel>();
        model = std::make_unique<KUIChatSeparateViewModel>();
        model->initForEachConversation(ConvType::group, kKey, {}, kKey);
        KIMUIKitChatConfig config = model->chatConfig();
        config.urlPreviewType = UrlPreviewType::previewCardAndHyperlink;
        model->setChatConfig(config);
        // Prepending in rising i puts m999 at index 0 and m0 at index 999.
        for (int i = 0; i < kMessages; ++i) messages.prepend(makeMessage(i, dir.path()));
        global->setMessageList(kKey, messages);
        listModel = std::make_unique<KIMUIKitHistoryMessageListModel>(global, model.get());
        KIMUIKitHistoryMessageListParams params;
        params.conversation.conversationID = QStringLiteral("group_g1");
        params.conversation.type = 2;
        params.conversation.groupID = kKey;
        view = std::make_unique<KIMUIKitHistoryMessageList>(listModel.get(), params);
        view->resize(1200, 800);
        view->show();
        // Handles the events queued by resizing and showing, so the first timed frame does not pay
        // for them.
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    KUIChatGlobalModel* global = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> model;
    QList<ChatMessage> messages;  // newest first
    std::unique_ptr<KIMUIKitHistoryMessageListModel> listModel;
    std::unique_ptr<KIMUIKitHistoryMessageList> view;
};

std::unique_ptr<Fixture> g_fixture;

// Built on first use, which falls after main has made the QApplication and before a timed loop.
// All benchmarks, and the library's repeated calls of each, share it, so the scroll position and
// the list's cached rows carry over.
Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The context only points at the message, the theme and the fixture's objects, so it must not
// outlive them. The theme is static for that reason: its address stays valid after the return.
KIMUIKitMessageElementContext contextFor(const ChatMessage& m, Fixture& f) {
    KIMUIKitMessageElementContext c;
    c.message = &m;
    c.isSelf = m.isSelf.value_or(true);
    c.isGroupChat = true;
    static const KUITheme theme = KUITheme::defaultTheme();
    c.theme = &theme;
    c.model = f.model.get();
    c.chatConfig = &f.model->chatConfig();
    c.globalModel = f.global;
    c.viewport = f.view.get();
    return c;
}

void BM_LayoutEveryKind(benchmark::State& state) {
    Fixture& f = fixture();
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    for (auto _ : state) {
        for (const ChatMessage& m : f.messages) {
            const auto context = contextFor(m, f);
            // Replies share elemType 1 with plain texts, so the type alone cannot pick the
            // renderer. A text with reactions also has cloudCustomData, hence the search for the
            // key and not a test for emptiness.
            const bool reply =
                m.elemType == 1 && m.cloudCustomData.contains(QLatin1String("messageReply"));
            auto* renderer = registry.rendererFor(m, reply);
            benchmark::DoNotOptimize(renderer->layout(context, 700));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_LayoutEveryKind)->Unit(benchmark::kMillisecond);

// Layout is timed along with painting, since each row is laid out afresh before it is drawn.
void BM_PaintOneScreenOfRows(benchmark::State& state) {
    Fixture& f = fixture();
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    int start = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        int y = 0;
        // Stops at 20 rows or at the bottom edge, whichever comes first. The index wraps: from
        // start 993 it runs through 999 and on from 0.
        for (int i = start; i < start + 20 && y < 800; ++i) {
            const ChatMessage& m = f.messages[i % kMessages];
            const auto context = contextFor(m, f);
            const bool reply =
                m.elemType == 1 && m.cloudCustomData.contains(QLatin1String("messageReply"));
            auto* renderer = registry.rendererFor(m, reply);
            const auto layout = renderer->layout(context, 700);
            renderer->paint(&painter, QRect(QPoint(58, y), layout.size), layout, context);
            y += layout.size.height() + 12;
        }
        // 7 and 1000 share no factor, so the start visits every message before it repeats and the
        // screens differ in their mix.
        start = (start + 7) % kMessages;
    }
}
BENCHMARK(BM_PaintOneScreenOfRows)->Unit(benchmark::kMillisecond);

void BM_ScrollFrame(benchmark::State& state) {
    Fixture& f = fixture();
    QImage image(f.view->size(), QImage::Format_ARGB32_Premultiplied);
    double direction = 1;
    for (auto _ : state) {
        f.view->scrollBy(200 * direction);
        // Sweeps back and forth near the newest messages: from the bottom, 101 steps of 200 px
        // reach 20,200 and turn it round, and it turns again at 0. Later sweeps pass over rows
        // already seen.
        if (f.view->offsetFromBottom() > 20000) direction = -1;
        if (f.view->offsetFromBottom() <= 0) direction = 1;
        // Paints at once into the image, so a frame is measured without waiting for the event
        // loop.
        f.view->render(&image);
    }
    // Read after the loop, outside the timing. They show how many row geometries the list keeps
    // and how many child widgets, at any depth, it has.
    state.counters["cachedRows"] = f.view->cachedGeometryCount();
    state.counters["widgets"] = static_cast<double>(f.view->findChildren<QWidget*>().size());
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which chooses its platform plugin while it is
    // constructed. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The list and its models go before the application object.
    g_fixture.reset();
    // Only after the fixture, whose view models still point at the global model taken from the
    // locator.
    resetServiceLocator();
    return 0;
}
