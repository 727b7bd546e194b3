// The merged-message screen over a message service whose download answers when the test says:
// loading, failed and empty states, rows and their sides, the content of each element type drawn
// by the chat's own renderers, the application's builders, rows made on demand and nested records.

#include "data_services/service_locator.h"
#include "data_services/services/message_service_impl.h"
#include "deferred.h"
#include "popup_test_window.h"
#include "records/chat_enums.h"
#include "test_main.h"
#include "ui/utils/kui_kit_navigator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_face_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_image_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_merger_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_reply_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_sound_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_video_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_painter_renderer.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/merger_message_screen.h"
#include "ui/widgets/merger_message_screen_element.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using Download = std::optional<QList<ChatMessage>>;

// The kit's message service with a download that waits for the test's answer.
class ControlledMessageService : public MessageServiceImpl {
public:
    // Suspends until the test resolves the answer stored under this msgID. The request is logged
    // before the wait, so a test can see it while the download is still open. The map keeps a copy
    // of the deferred that this coroutine awaits, so resolving the stored one resumes the
    // coroutine here.
    QCoro::Task<std::optional<QList<ChatMessage>>> downloadMergerMessage(QString msgID) override {
        requests.append(msgID);
        Deferred<Download> answer(qApp);
        m_answers.insert(msgID, answer);
        Download result = co_await answer;
        co_return result;
    }

    // Ends the pending download of msgID: std::nullopt stands for a failed download, a list, even
    // an empty one, for a finished one. The request must already have been made. For an ID that
    // nobody asked for, a fresh deferred with no waiter is resolved and the result is lost.
    void answer(const QString& msgID, Download result) {
        m_answers.value(msgID, Deferred<Download>(qApp)).resolve(std::move(result));
    }

    // Every requested msgID in call order, repeats included, so that tests can check both which
    // records were asked for and that none was asked for twice.
    QStringList requests;

private:
    // One entry per msgID. A second request for the same ID replaces the first entry, so answer()
    // then reaches the newer request. Entries stay after they are answered.
    QHash<QString, Deferred<Download>> m_answers;
};

// Borrowed pointer: the service locator owns the object. It is valid from init() until cleanup()
// resets the locator.
ControlledMessageService* g_service = nullptr;

// Builds a plain text message. The msgID comes from the text ("hi" gives "m-hi"), so two messages
// with the same text share an ID. An empty isSelf means that the side is unknown, and an empty
// nick leaves only the sender's ID to show. Tests turn the result into a reply by setting
// cloudCustomData.
ChatMessage textMessage(const QString& text, std::optional<bool> isSelf,
                        std::optional<QString> nick = QStringLiteral("Bob"),
                        const QString& sender = QStringLiteral("bob")) {
    ChatMessage m;
    m.msgID = QStringLiteral("m-") + text;
    m.elemType = int(ElemType::kText);
    m.textElem = TextContent{text};
    m.isSelf = isSelf;
    m.nickName = std::move(nick);
    m.sender = sender;
    m.userID = QStringLiteral("peer");
    return m;
}

// Builds a message of the given type from "bob" with a default content struct, so that code
// reading the content finds one. Types outside the switch, such as group tips and time dividers,
// get no content at all. Two messages of one type share a msgID, and nickName stays unset.
ChatMessage ofType(ElemType type) {
    ChatMessage m;
    m.msgID = QStringLiteral("t%1").arg(int(type));
    m.elemType = int(type);
    m.isSelf = false;
    m.sender = QStringLiteral("bob");
    switch (type) {
        case ElemType::kCustom:
            m.customElem = CustomContent{};
            break;
        case ElemType::kImage:
            m.imageElem = ImageContent{};
            break;
        case ElemType::kSound:
            m.soundElem = SoundContent{};
            break;
        case ElemType::kVideo:
            m.videoElem = VideoContent{};
            break;
        case ElemType::kFile:
            m.fileElem = FileContent{QString(), QStringLiteral("a.pdf")};
            break;
        case ElemType::kLocation:
            m.locationElem = LocationContent{};
            break;
        case ElemType::kFace:
            m.faceElem = FaceContent{};
            break;
        default:
            break;
    }
    return m;
}

// Builds a merged record as it appears inside a chat: title, abstract lines and the text for
// clients that cannot show records. The msgID is the key under which the nested record is
// downloaded; an empty one makes a record that cannot be opened.
ChatMessage mergerMessage(const QString& msgID, const QString& title, QList<QString> abstracts) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = int(ElemType::kMerger);
    m.mergerElem = MergerContent{title, std::move(abstracts), QStringLiteral("该版本不支持此消息")};
    m.isSelf = false;
    m.sender = QStringLiteral("bob");
    return m;
}

// Finds rows by object name, in the order in which they were added, so tests use the index of a
// message as the index of its row. Rows that the list has not made yet are missing from the
// result.
QList<QWidget*> rowsOf(QWidget* screen) {
    return screen->findChildren<QWidget*>(QStringLiteral("mergerRow"));
}

// An empty result tells a test that the content is a fixed label or an application's widget rather
// than an element drawn by a renderer.
QList<MergerMessageScreenElement*> elementsOf(QWidget* widget) {
    return widget->findChildren<MergerMessageScreenElement*>();
}

// Which of the chat's renderers draws an element: "text", "reply", "image", "sound", "video",
// "file", "face", "merger", or "other".
QString rendererKind(const MergerMessageScreenElement* element) {
    KIMUIKitMessageElementRenderer* renderer = element->renderer();
    // Text has a renderer class of its own, while the other kinds are painters wrapped in a
    // KIMUIKitPainterRenderer, so the check takes two steps.
    if (dynamic_cast<KIMUIKitTextElemRenderer*>(renderer)) return QStringLiteral("text");
    const auto* painted = dynamic_cast<KIMUIKitPainterRenderer*>(renderer);
    // For a renderer that wraps no painter this stays null. dynamic_cast of a null pointer gives
    // null, so the checks below all fail and the result is "other".
    KIMUIKitElementPainter* painter = painted ? painted->painter() : nullptr;
    if (dynamic_cast<KIMUIKitReplyElem*>(painter)) return QStringLiteral("reply");
    if (dynamic_cast<KIMUIKitImageElem*>(painter)) return QStringLiteral("image");
    if (dynamic_cast<KIMUIKitSoundElem*>(painter)) return QStringLiteral("sound");
    if (dynamic_cast<KIMUIKitVideoElem*>(painter)) return QStringLiteral("video");
    if (dynamic_cast<KIMUIKitFileElem*>(painter)) return QStringLiteral("file");
    if (dynamic_cast<KIMUIKitFaceElem*>(painter)) return QStringLiteral("face");
    if (dynamic_cast<KIMUIKitMergerElem*>(painter)) return QStringLiteral("merger");
    return QStringLiteral("other");
}

// The text the renderer of an element shows (text messages: the decrypted text).
QString shownText(MergerMessageScreenElement* element) {
    return element->renderer()->plainText(element->context());
}

// A reply to carol's "原话" (escaped: moc reads this file).
const QString kReplyCloudData = QStringLiteral(
    "{\"messageReply\":{\"messageID\":\"q1\",\"messageAbstract\":\"{\\\"summary\\\":\\\"原话\\\","
    "\\\"elemType\\\":1,\\\"msgID\\\""
    ":\\\"q1\\\",\\\"timestamp\\\":1,\\\"seq\\\":\\\"1\\\"}\",\"messageSender\":\"carol\","
    "\"messageType\":1,\"version\":1}}");

// The texts of labels inside a widget, in creation order.
QStringList textsIn(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

// Stands for a widget supplied by the application. It is made without a parent, and the tests look
// for it by object name inside a row, so the screen has to adopt it.
QLabel* appView(const QString& kind, const ChatMessage&) {
    auto* label = new QLabel(QStringLiteral("app:") + kind);
    label->setObjectName(QStringLiteral("appView"));
    return label;
}

// Builds a set of application builders that log their calls, for example "text", or "text:jump"
// when asked to show a jump. The callbacks keep the raw calls pointer, so the list must live as
// long as rows can still be built. There is no builder for voice messages, which therefore stay
// with the kit.
MessageItemBuilder appBuilders(QStringList* calls) {
    MessageItemBuilder builder;
    auto make = [calls](const QString& kind) {
        // The kind is captured by value because the returned callback outlives this call and its
        // parameter. Capturing it by reference would leave the callback with a dangling reference.
        return [calls, kind](const ChatMessage& message, bool isShowJump,
                             std::function<void()> clearJump) -> QWidget* {
            calls->append(kind + (isShowJump ? QStringLiteral(":jump") : QString()));
            if (clearJump) clearJump();  // does nothing
            return appView(kind, message);
        };
    };
    builder.textItemBuilder = make(QStringLiteral("text"));
    builder.customItemBuilder = make(QStringLiteral("custom"));
    builder.imageItemBuilder = make(QStringLiteral("image"));
    builder.videoItemBuilder = make(QStringLiteral("video"));
    builder.fileItemBuilder = make(QStringLiteral("file"));
    return builder;
}

// An application renderer of the painted list: a plain box.
class MarkedRendererMerger : public KIMUIKitMessageElementRenderer {
public:
    // Gives the same 80 by 30 box whatever the message and the width offered. The size is not
    // empty, so the element takes up real space in its row.
    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext&, int) const override {
        KIMUIKitElementLayout layout;
        layout.size = QSize(80, 30);
        return layout;
    }
    // Draws nothing: the test that uses this class checks which renderer an element holds, not its
    // picture.
    void paint(QPainter*, const QRect&, const KIMUIKitElementLayout&,
               const KIMUIKitMessageElementContext&) const override {}
};

}  // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// every run gets a new service and window. Most tests open a screen with showScreen(), attach a
// spy to loadFinished, answer the download and then inspect the rows.
class TestMergerMessageScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void waveShowsOnlyWhileTheDownloadRuns();
    void failedOrEmptyDownloadSaysSo_data();
    void failedOrEmptyDownloadSaysSo();
    void rowsSitOnTheirSide_data();
    void rowsSitOnTheirSide();
    void nameFallsBackToTheAuthorsID();
    void contentByElementType_data();
    void contentByElementType();
    void drawnByTheChatsRenderers_data();
    void drawnByTheChatsRenderers();
    void tapReachesTheRenderer();
    void applicationBuildersWhereAllowed();
    void rowsAreMadeAsTheListScrolls();
    void desktopNestedRecordTakesThePopupsPlace();
    void phoneNestedRecordIsAPage();
    void closedScreenDropsALateAnswer();
    void chatRecordDrawsWithTheApplicationsRenderersAsAPage();

private:
    MergerMessageScreen* showScreen(const QString& msgID,
                                    std::optional<MessageItemBuilder> builder = std::nullopt,
                                    int width = 1200, int height = 800);
    // Owns the window and, through Qt's parent chain, the screens and popups inside it. It
    // outlives the test function and is destroyed in cleanup(), so pointers to its children stay
    // usable until then unless the test itself makes them go away.
    std::unique_ptr<QWidget> m_window;
};

// Prepares a clean kit for one run. The screen state is reset first because some tests use a
// window 1200 wide and others one 400 wide, and the form factor depends on that.
void TestMergerMessageScreen::init() {
    KUIKitScreenUtils::resetForTests();
    auto service = std::make_unique<ControlledMessageService>();
    // The raw pointer has to be taken before the move below, which leaves the unique_ptr empty.
    g_service = service.get();
    // Registered first, so the kit's set-up keeps it as the message service.
    serviceLocator.registerSingleton<MessageService>(std::move(service));
    setupServiceLocator();
    // The tests encrypt their own messages and expect the renderers to show the plain text, so
    // both sides need this one key.
    MessageEncryption::configure(QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg=="));
}

// Takes things down from the outside in: the popup first, then the window with its screens, and
// the services last, so that no screen outlives the service it downloads from. g_service is
// cleared once the locator has let go of the object.
void TestMergerMessageScreen::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    m_window.reset();
    resetServiceLocator();
    g_service = nullptr;
    KUIKitScreenUtils::resetForTests();
}

// Puts a screen for msgID into a new window and returns it laid out, with its download already
// requested and waiting for g_service->answer(). The window owns the screen. Without a builder the
// screen uses the kit's own views. The default width of 1200 gives the desktop layout, and 400 the
// phone one.
MergerMessageScreen* TestMergerMessageScreen::showScreen(const QString& msgID,
                                                         std::optional<MessageItemBuilder> builder,
                                                         int width, int height) {
    m_window = makeTestWindow(width, height);
    // The result is not used here. The call comes before the screen is built, so the form factor
    // has been worked out from this window by then.
    KUIKitScreenUtils::getFormFactor(m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new MergerMessageScreen(nullptr, msgID, std::move(builder), m_window.get());
    layout->addWidget(screen);
    screen->show();
    // Lets the pending show and layout events run, so that visibility and geometry can be checked
    // right after this function returns.
    QCoreApplication::processEvents();
    return screen;
}

void TestMergerMessageScreen::waveShowsOnlyWhileTheDownloadRuns() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    // The request goes out when the screen is opened, with no action by the user.
    QCOMPARE(g_service->requests, QStringList{QStringLiteral("rec")});
    QCOMPARE(screen->loadState(), MergerMessageScreen::LoadState::loading);
    auto* wave = screen->findChild<StaggeredDotsWave*>();
    QVERIFY(wave->isVisible());
    QVERIFY(wave->isRunning());
    QCOMPARE(wave->size(), QSize(48, 48));
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("mergerLoadingText"))->text(),
             QStringLiteral("消息列表加载中"));
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_loading"));

    // The spy is attached before the answer, so the signal is counted whether the load ends inside
    // answer() or on a later turn of the event loop. QTRY_COMPARE runs the loop for the second
    // case. The other tests follow the same order.
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("hi"), false)});
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(screen->loadState(), MergerMessageScreen::LoadState::loaded);
    // The pointer from the loading state is used again, so the wave must be hidden and stopped but
    // not deleted. Checking isRunning() as well catches an animation that keeps ticking unseen.
    QVERIFY(!wave->isVisible());
    QVERIFY(!wave->isRunning());
    QCOMPARE(rowsOf(screen).size(), 1);
    // Downloaded once: no second request.
    QCOMPARE(g_service->requests.size(), 1);
}

void TestMergerMessageScreen::failedOrEmptyDownloadSaysSo_data() {
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::newRow("failed") << true << QStringLiteral("消息列表加载失败");
    QTest::newRow("empty") << false << QStringLiteral("暂无聊天记录");
}

// Both outcomes leave the list without rows, so the screen has to say which one happened: a failed
// download and an empty record have their own load state and their own text.
void TestMergerMessageScreen::failedOrEmptyDownloadSaysSo() {
    QFETCH(bool, failed);
    QFETCH(QString, text);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    // Download() is an empty optional, a failed download. Download(QList<ChatMessage>{}) holds a
    // list with nothing in it, a download that succeeded without messages.
    g_service->answer(QStringLiteral("rec"), failed ? Download() : Download(QList<ChatMessage>{}));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(screen->loadState(), failed ? MergerMessageScreen::LoadState::failed
                                         : MergerMessageScreen::LoadState::empty);
    auto* state = screen->findChild<QLabel*>(QStringLiteral("mergerStateText"));
    QVERIFY(state->isVisible());
    QCOMPARE(state->text(), text);
    auto* wave = screen->findChild<StaggeredDotsWave*>();
    QVERIFY(!wave->isVisible());
    QVERIFY(!wave->isRunning());
    QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("mergerLoadingText"))->isVisible());
}

void TestMergerMessageScreen::rowsSitOnTheirSide_data() {
    QTest::addColumn<std::optional<bool>>("isSelf");
    QTest::addColumn<bool>("onTheRight");
    // The element views take a missing flag as the own side, the row as the others'.
    QTest::addColumn<bool>("drawnAsOwn");
    QTest::newRow("own") << std::optional<bool>(true) << true << true;
    QTest::newRow("other") << std::optional<bool>(false) << false << false;
    QTest::newRow("unknown") << std::optional<bool>() << false << true;
}

// Checks the geometry of one row: an avatar of 40, a gap of 12, then the bubble, mirrored for own
// messages. The side of the row and the isSelf flag given to the renderer are compared separately,
// because they differ when the message does not say whose it is.
void TestMergerMessageScreen::rowsSitOnTheirSide() {
    QFETCH(std::optional<bool>, isSelf);
    QFETCH(bool, onTheRight);
    QFETCH(bool, drawnAsOwn);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("hello"), isSelf)});
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    QWidget* row = rowsOf(screen).first();
    auto* avatar = row->findChild<QWidget*>(QStringLiteral("avatar"));
    auto* bubble = row->findChild<MergerMessageScreenElement*>();
    QVERIFY(avatar && bubble);
    // Both positions are mapped to the row, because the avatar and the bubble may sit in different
    // nested widgets and their own x() values could not be compared.
    const int avatarX = avatar->mapTo(row, QPoint(0, 0)).x();
    const int bubbleX = bubble->mapTo(row, QPoint(0, 0)).x();
    QCOMPARE(avatar->size(), QSize(40, 40));
    if (onTheRight) {
        QVERIFY(avatarX > bubbleX);
        // The avatar's right edge touches the row's right edge, and the next check finds the gap
        // of 12 between the bubble's right edge and the avatar.
        QCOMPARE(avatarX + 40, row->width());
        QCOMPARE(avatarX - (bubbleX + bubble->width()), 12);
    } else {
        QCOMPARE(avatarX, 0);
        // The avatar's 40 plus the gap of 12 puts the bubble at 52.
        QCOMPARE(bubbleX, 52);
    }
    // 20 above every row.
    QCOMPARE(avatar->mapTo(row, QPoint(0, 0)).y(), 20);
    // The widest content allowed is the window's width less 150, here 1050. The elements are given
    // the same limit.
    QCOMPARE(screen->getMaxWidth(), 1200 - 150);
    QCOMPARE(bubble->maxContentWidth(), screen->getMaxWidth());
    QVERIFY(bubble->width() <= screen->getMaxWidth());
    // The chat's own text bubble, at the size it lays the text out to.
    QCOMPARE(rendererKind(bubble), QStringLiteral("text"));
    QCOMPARE(bubble->size(), bubble->elementLayout().size);
    QCOMPARE(bubble->context().isSelf, drawnAsOwn);
    QVERIFY(!bubble->context().showReactions);
    QVERIFY(!bubble->context().isShowJump);
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_rows"));
}

// The first message has a nickname and shows it. The second has none, so its row shows the
// sender's ID, "carol".
void TestMergerMessageScreen::nameFallsBackToTheAuthorsID() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(
        QStringLiteral("rec"),
        QList<ChatMessage>{
            textMessage(QStringLiteral("a"), false, QStringLiteral("Bob")),
            textMessage(QStringLiteral("b"), false, std::nullopt, QStringLiteral("carol"))});
    QTRY_COMPARE(finished.count(), 1);
    const QList<QLabel*> names = screen->findChildren<QLabel*>(QStringLiteral("mergerRowName"));
    QCOMPARE(names.size(), 2);
    QCOMPARE(names[0]->text(), QStringLiteral("Bob"));
    QCOMPARE(names[1]->text(), QStringLiteral("carol"));
}

// The types that get a fixed label instead of a chat renderer. Custom messages and locations have
// labels of their own, while group tips and time dividers share the one for unknown messages.
void TestMergerMessageScreen::contentByElementType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shown");
    QTest::newRow("custom") << int(ElemType::kCustom) << QStringLiteral("[自定义]");
    QTest::newRow("location") << int(ElemType::kLocation) << QStringLiteral("[位置]");
    QTest::newRow("group tips") << int(ElemType::kGroupTips) << QStringLiteral("未知消息");
    QTest::newRow("time divider") << int(ElemType::kTimeDivider) << QStringLiteral("未知消息");
}

void TestMergerMessageScreen::contentByElementType() {
    QFETCH(int, type);
    QFETCH(QString, shown);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{ofType(static_cast<ElemType>(type))});
    QTRY_COMPARE(finished.count(), 1);
    // A row also holds other labels, such as the name, so the test looks for the text among all of
    // them. On failure the texts found are printed, joined by "|".
    QVERIFY2(textsIn(rowsOf(screen).first()).contains(shown),
             qPrintable(textsIn(rowsOf(screen).first()).join(QLatin1Char('|'))));
    // A fixed text, not a renderer of the chat.
    QVERIFY(elementsOf(screen).isEmpty());
}

void TestMergerMessageScreen::drawnByTheChatsRenderers_data() {
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<QString>("kind");
    // Bounds of the drawn content's size.
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("atMost");
    // The text the renderer shows; empty: not a text kind.
    QTest::addColumn<QString>("text");

    // The size is checked against a range, not an exact value, because the extent of text depends
    // on the fonts of the machine.
    QTest::newRow("short text") << textMessage(QStringLiteral("hi"), false) << "text"
                                << QSize(10, 20) << QSize(120, 60) << QStringLiteral("hi");
    // Seven characters repeated 60 times make 420, far too many for one line of 1050, so the
    // bubble has to wrap. The lower bound of 80 on the height proves that it did.
    const QString longText = QStringLiteral("很长的一段话，").repeated(60);
    // Wrapped within the row's width of 1200 - 150.
    QTest::newRow("long text") << textMessage(longText, true) << "text" << QSize(700, 80)
                               << QSize(1050, 2000) << longText;
    ChatMessage encrypted = textMessage(QStringLiteral("enc"), false);
    // If encryption gave nothing, the text would be "?", and the comparison with the expected
    // plain text would fail.
    encrypted.textElem = TextContent{
        MessageEncryption::encrypt(QStringLiteral("明文")).value_or(QStringLiteral("?"))};
    QTest::newRow("encrypted text")
        << encrypted << "text" << QSize(10, 20) << QSize(120, 60) << QStringLiteral("明文");
    ChatMessage reply = textMessage(QStringLiteral("回复"), false);
    // The message keeps the type kText. The quote in its cloud data is what makes it a reply,
    // drawn by the reply painter and not by the text renderer.
    reply.cloudCustomData = kReplyCloudData;
    QTest::newRow("reply") << reply << "reply" << QSize(KIMUIKitReplyElem::kQuoteMinWidth, 40)
                           << QSize(1050, 400) << QString();

    // Images are sized from their own dimensions, 225 wide.
    auto image = [](int width, int height) {
        // Fills in three variants, types 0 to 2, with equal dimensions, so the expected size is
        // the same whichever variant the painter measures.
        ChatMessage m = ofType(ElemType::kImage);
        for (int type = 0; type < 3; ++type) {
            ImageVariant variant;
            variant.type = type;
            variant.width = width;
            variant.height = height;
            m.imageElem->imageList.append(variant);
        }
        return m;
    };
    // 400 by 200 scaled to 225 wide gives 225 * 200 / 400 = 112.5, hence the lower bound of 113.
    // The upper bound leaves 10 more in each direction.
    QTest::newRow("wide image") << image(400, 200) << "image" << QSize(225, 113) << QSize(235, 123)
                                << QString();
    // 200 by 400 scaled to 225 wide gives 225 * 400 / 200 = 450, so a tall picture is not cut to a
    // smaller height.
    QTest::newRow("tall image") << image(200, 400) << "image" << QSize(225, 450) << QSize(235, 460)
                                << QString();

    ChatMessage sound = ofType(ElemType::kSound);
    sound.soundElem->duration = 59;
    QTest::newRow("sound") << sound << "sound" << QSize(60, 30)
                           << QSize(KIMUIKitSoundElem::kMaxWidth, 60) << QString();

    // Half the row's width; the list's height leaves the snapshot's own height.
    ChatMessage video = ofType(ElemType::kVideo);
    video.videoElem->snapshotWidth = 320;
    video.videoElem->snapshotHeight = 180;
    // Half of 1050 is 525. Scaling the 320 by 180 snapshot to that width would make it about 295
    // tall, above the limit of 190, so this row also shows that the height is not scaled with the
    // width.
    QTest::newRow("video") << video << "video" << QSize(525, 180) << QSize(535, 190) << QString();

    // The card: 170 wide, at most 72 tall.
    QTest::newRow("file") << ofType(ElemType::kFile) << "file"
                          << QSize(KIMUIKitFileElem::kWidth, 40)
                          << QSize(KIMUIKitFileElem::kWidth + 10, KIMUIKitFileElem::kMaxHeight + 10)
                          << QString();

    // A tenth of the window's width, with its margin.
    QTest::newRow("face") << ofType(ElemType::kFace) << "face" << QSize(140, 140) << QSize(150, 150)
                          << QString();

    // 0.3 of the window's width.
    QTest::newRow("merged record")
        << mergerMessage(QStringLiteral("inner"), QStringLiteral("记录"), {QStringLiteral("a")})
        << "merger" << QSize(360, 50) << QSize(360, 300) << QString();
}

// Runs one message of each drawn kind through the screen and checks which renderer was chosen, the
// size it produced and the context it was given. The data rows supply the bounds.
void TestMergerMessageScreen::drawnByTheChatsRenderers() {
    QFETCH(ChatMessage, message);
    QFETCH(QString, kind);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, atMost);
    QFETCH(QString, text);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"), QList<ChatMessage>{message});
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    const QList<MergerMessageScreenElement*> elements = elementsOf(rowsOf(screen).first());
    // One message makes one element. A nested record, too, is a single card and is not unfolded
    // into its messages.
    QCOMPARE(elements.size(), 1);
    MergerMessageScreenElement* element = elements.first();
    QCOMPARE(rendererKind(element), kind);
    QCOMPARE(element->message().msgID, message.msgID);
    // The element takes the size its renderer lays the content out to, within the row.
    QCOMPARE(element->size(), element->elementLayout().size);
    const QSize size = element->size();
    QVERIFY2(size.width() >= atLeast.width() && size.height() >= atLeast.height() &&
                 size.width() <= atMost.width() && size.height() <= atMost.height(),
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QVERIFY(size.width() <= screen->getMaxWidth());
    if (!text.isEmpty()) QCOMPARE(shownText(element), text);
    // Nothing jumps, blinks or shows reactions inside a record.
    const KIMUIKitMessageElementContext context = element->context();
    QVERIFY(!context.isShowJump);
    QVERIFY(!context.isHighlighted);
    QVERIFY(!context.showReactions);
    // An empty callback: with no function to call, a renderer has no way to scroll the chat from
    // inside a record.
    QVERIFY(!context.jumpToMessage);
    // The list is the renderers' viewport: its window and height size the content.
    QCOMPARE(context.viewport,
             screen->findChild<QScrollArea*>(QStringLiteral("mergerList"))->viewport());
    // Painting goes through the renderer without trouble.
    QVERIFY(!element->grab().isNull());
    // Named after the kind, so the three text rows share one picture name, and so do the two image
    // rows.
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_") + kind);
}

// Checks that a click on an element ends up in the painter of its content, using the notice an
// image shows while its picture is missing as the visible effect.
void TestMergerMessageScreen::tapReachesTheRenderer() {
    QStringList notices;
    // The sink is shared by all painters and holds a reference to this test's local list, so it
    // has to be removed again before the function ends.
    KIMUIKitElementPainter::setNoticeSinkForTests(
        [&notices](const QString& text) { notices.append(text); });
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    // An image with nothing downloaded yet: its tap says the picture is still coming.
    ChatMessage image = ofType(ElemType::kImage);
    image.imageElem->imageList.append(ImageVariant{1, QStringLiteral("u"), QString(), 40, 40});
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"), QList<ChatMessage>{image});
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    auto* element = screen->findChild<MergerMessageScreenElement*>();
    // A press that leaves the element before release is no tap.
    QTest::mousePress(element, Qt::LeftButton, Qt::NoModifier, element->rect().center());
    // The release is sent to the same element, as Qt does for a widget that took the press, but
    // its position is 5 pixels beyond the right edge.
    QTest::mouseRelease(element, Qt::LeftButton, Qt::NoModifier,
                        QPoint(element->width() + 5, element->height() / 2));
    QCOMPARE(notices, QStringList());
    // Over the picture the pointer shows a hand; a tap is the image's own.
    QTest::mouseMove(element, element->rect().center());
    QCOMPARE(element->cursor().shape(), Qt::PointingHandCursor);
    clickAt(element);
    KIMUIKitElementPainter::setNoticeSinkForTests({});
    QCOMPARE(notices, QStringList{KIMUIKitImageElem::kDownloading});
}

// Seven messages meet five builders. The log shows which messages were handed to the application,
// and the rows show which ones the kit drew itself.
void TestMergerMessageScreen::applicationBuildersWhereAllowed() {
    QStringList calls;
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"), appBuilders(&calls));
    ChatMessage encrypted = textMessage(QStringLiteral("x"), false);
    const std::optional<QString> cipher = MessageEncryption::encrypt(QStringLiteral("明文"));
    // Checked first because the optional is dereferenced below.
    QVERIFY(cipher);
    ChatMessage reply = textMessage(QStringLiteral("y"), false);
    reply.textElem = TextContent{*cipher};
    // Although the type is kText and a text builder is set, the quote keeps this message with the
    // kit: "text" must appear in the log once, for the first message.
    reply.cloudCustomData = kReplyCloudData;
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{encrypted, ofType(ElemType::kCustom),
                                         ofType(ElemType::kImage), ofType(ElemType::kSound),
                                         ofType(ElemType::kVideo), ofType(ElemType::kFile), reply});
    QTRY_COMPARE(finished.count(), 1);
    // Never jumping; the voice message and the reply keep the kit's views.
    QCOMPARE(calls,
             (QStringList{QStringLiteral("text"), QStringLiteral("custom"), QStringLiteral("image"),
                          QStringLiteral("video"), QStringLiteral("file")}));
    const QList<QWidget*> rows = rowsOf(screen);
    // The rows for text, custom, image, video and file. Row 3 is the voice message and row 6 the
    // reply, both checked after the loop.
    for (int i : {0, 1, 2, 4, 5}) {
        QVERIFY(rows[i]->findChild<QLabel*>(QStringLiteral("appView")));
        QVERIFY(elementsOf(rows[i]).isEmpty());
    }
    QCOMPARE(elementsOf(rows[3]).size(), 1);
    QCOMPARE(rendererKind(elementsOf(rows[3]).first()), QStringLiteral("sound"));
    QCOMPARE(elementsOf(rows[6]).size(), 1);
    QCOMPARE(rendererKind(elementsOf(rows[6]).first()), QStringLiteral("reply"));
    QVERIFY(!rows[6]->findChild<QLabel*>(QStringLiteral("appView")));
}

// A long record is not turned into widgets at once: the first batch is made on loading, and
// scrolling to the end makes more.
void TestMergerMessageScreen::rowsAreMadeAsTheListScrolls() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QList<ChatMessage> many;
    // Even numbers are own messages and odd ones the other side's. The text is the index, so that
    // the order can be checked at the end.
    for (int i = 0; i < 100; ++i) many.append(textMessage(QString::number(i), i % 2 == 0));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"), many);
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(screen->builtRowCount(), MergerMessageScreen::kRowBatch);
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("mergerList"));
    // The limit of ten rounds turns a list that stops growing into a failed count below instead of
    // an endless loop. With one batch per round it is enough for batches of ten rows or more.
    for (int round = 0; round < 10 && screen->builtRowCount() < 100; ++round) {
        // The maximum is read again in each round, because the rows added by the round before have
        // made the list longer.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    QCOMPARE(screen->builtRowCount(), 100);
    // In the order the chat client gave them.
    const QList<QWidget*> rows = rowsOf(screen);
    QCOMPARE(elementsOf(rows.first()).first()->message().textElem->text, QStringLiteral("0"));
    QCOMPARE(elementsOf(rows.last()).first()->message().textElem->text, QStringLiteral("99"));
}

// On a desktop a record opens in a popup over the window. Opening a record inside it replaces the
// popup's content instead of stacking a second popup, and the nested record goes back to the kit's
// views.
void TestMergerMessageScreen::desktopNestedRecordTakesThePopupsPlace() {
    m_window = makeTestWindow(1200, 800);
    KUIKitScreenUtils::getFormFactor(m_window.get());
    QStringList calls;
    // The return value is null here because the record is shown in a popup, so there is no page
    // for the caller to place.
    QCOMPARE(MergerMessageScreen::open(m_window.get(), nullptr, QStringLiteral("outer"),
                                       appBuilders(&calls)),
             nullptr);
    auto* outer = m_window->findChild<MergerMessageScreen*>();
    QVERIFY(outer);
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"))->text(),
             QStringLiteral("聊天记录"));
    // 0.7 of the window in both directions: 1200 * 0.7 = 840 and 800 * 0.7 = 560.
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"))->size(),
             QSize(840, 560));
    // The popup has a title of its own, so the screen leaves out the bar that it shows on phones.
    QVERIFY(!outer->findChild<QWidget*>(QStringLiteral("mergerTitleBar")));

    ChatMessage file = ofType(ElemType::kFile);
    file.fileElem->fileSize = 20480;
    ChatMessage own =
        textMessage(QStringLiteral("我这边的消息，落在右侧"), true, QStringLiteral("Alice"));
    // The first three messages go to the application's builders, so the three records are the only
    // renderer elements in the outer screen. They have six, no and four abstract lines, which is
    // what the height checks below compare.
    g_service->answer(QStringLiteral("outer"),
                      QList<ChatMessage>{
                          textMessage(QStringLiteral("你好，这是转发的聊天记录"), false), own, file,
                          mergerMessage(QStringLiteral("inner"), QStringLiteral("Bob的聊天记录"),
                                        {QStringLiteral("bob: 1"), QStringLiteral("bob: 2"),
                                         QStringLiteral("bob: 3"), QStringLiteral("bob: 4"),
                                         QStringLiteral("bob: 5"), QStringLiteral("bob: 6")}),
                          mergerMessage(QString(), QStringLiteral("unsent"), {}),
                          mergerMessage(QStringLiteral("four"), QStringLiteral("t"),
                                        {QStringLiteral("1"), QStringLiteral("2"),
                                         QStringLiteral("3"), QStringLiteral("4")})});
    QTRY_VERIFY(outer->findChild<MergerMessageScreenElement*>());
    QList<MergerMessageScreenElement*> cards;
    for (MergerMessageScreenElement* element : elementsOf(outer))
        if (rendererKind(element) == QLatin1String("merger")) cards.append(element);
    // Six lines and four lines must give the same height, which shows the cap at four. The card
    // without lines must be lower.
    QCOMPARE(cards.size(), 3);
    // The chat's card, at most four abstract lines tall.
    QCOMPARE(cards[0]->height(), cards[2]->height());
    QVERIFY(cards[0]->height() > cards[1]->height());
    QTest::qWait(10);
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_popup"));

    // A record without msgID does not open.
    clickAt(cards[1]);
    // The list of requests is unchanged, so no download was started under an empty ID.
    QCOMPARE(g_service->requests, QStringList{QStringLiteral("outer")});

    // The outer record's texts and file went to the application's builders.
    calls.clear();
    // The next click makes the outer screen go away together with its cards, so the raw pointers
    // outer and cards must not be used after it. The QPointer becomes null on destruction, which
    // may happen on a later turn of the event loop.
    QPointer<MergerMessageScreen> outerGuard(outer);
    clickAt(cards[0]);
    QCOMPARE(g_service->requests, (QStringList{QStringLiteral("outer"), QStringLiteral("inner")}));
    QTRY_VERIFY(outerGuard.isNull());
    QVERIFY(KUIKitWidePopup::isShowing());
    auto* inner = m_window->findChild<MergerMessageScreen*>();
    QCOMPARE(inner->msgID(), QStringLiteral("inner"));
    ChatMessage face = ofType(ElemType::kFace);
    ChatMessage sound = ofType(ElemType::kSound);
    sound.soundElem->duration = 12;
    g_service->answer(
        QStringLiteral("inner"),
        QList<ChatMessage>{textMessage(QStringLiteral("里面"), false), own, file, sound, face});
    QTRY_COMPARE(inner->loadState(), MergerMessageScreen::LoadState::loaded);
    // Text, own text, file, voice message and face: all five are renderer elements, including the
    // three kinds that the application drew in the outer record.
    QCOMPARE(elementsOf(inner).size(), 5);
    QTest::qWait(10);
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_popup_nested"));
    // Only the kit's views inside: the application's builders were not handed on.
    QVERIFY(!inner->findChild<QLabel*>(QStringLiteral("appView")));
    QVERIFY(calls.isEmpty());
}

// In a phone-sized window the screen carries its own title bar and does not navigate by itself: it
// emits popRequested and pushRequested, and whoever shows it acts on them.
void TestMergerMessageScreen::phoneNestedRecordIsAPage() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("outer"), std::nullopt, 400, 800);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    QVERIFY(screen->findChild<QWidget*>(QStringLiteral("mergerTitleBar")));
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("mergerTitle"))->text(),
             QStringLiteral("聊天记录"));
    QSignalSpy pops(screen, &MergerMessageScreen::popRequested);
    clickAt(screen->findChild<QWidget*>(QStringLiteral("mergerBack")));
    // The back control only asks for the page to be closed. The screen stays alive and is used for
    // the rest of the test.
    QCOMPARE(pops.count(), 1);

    QSignalSpy pushes(screen, &MergerMessageScreen::pushRequested);
    g_service->answer(QStringLiteral("outer"),
                      QList<ChatMessage>{mergerMessage(QStringLiteral("inner"), QStringLiteral("t"),
                                                       {QStringLiteral("a")})});
    QTRY_VERIFY(screen->findChild<MergerMessageScreenElement*>());
    auto* card = screen->findChild<MergerMessageScreenElement*>();
    QCOMPARE(rendererKind(card), QStringLiteral("merger"));
    // 0.6 of the window's width on phones.
    QCOMPARE(card->width(), 240);
    // Let the list settle (the card sizes itself to the window once shown).
    QCoreApplication::processEvents();
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_phone"));
    clickAt(card);
    QCOMPARE(pushes.count(), 1);
    // The signal hands over a new page that nobody here places in a window, so the test takes
    // ownership and deletes it at the end.
    std::unique_ptr<QWidget> page(pushes.first().first().value<QWidget*>());
    auto* nested = qobject_cast<MergerMessageScreen*>(page.get());
    QVERIFY(nested);
    QCOMPARE(nested->msgID(), QStringLiteral("inner"));
    QVERIFY(!KUIKitWidePopup::isShowing());
}

// Closing the screen while its download is still waiting must not let the late result touch the
// destroyed object. The test passes by getting through the answer without a crash and finding no
// screen afterwards.
void TestMergerMessageScreen::closedScreenDropsALateAnswer() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    // Deleting the screen also takes it out of the window's children and layout, so the window
    // will not delete it a second time.
    delete screen;
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("late"), false)});
    // Gives the resumed download time to run to its end while the window and the service still
    // exist.
    QTest::qWait(20);
    QVERIFY(!m_window->findChild<MergerMessageScreen*>());
}

// The chat's card hands its builders on: the record's custom and text messages are drawn by the
// application's renderers (not "[自定义]"), and on phones the record is a page of the window's
// page stack, whose back control closes it.
void TestMergerMessageScreen::chatRecordDrawsWithTheApplicationsRenderersAsAPage() {
    m_window = makeTestWindow(400, 800);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    auto* layout = new QVBoxLayout(m_window.get());
    QList<QWidget*> pushed;
    QList<QWidget*> popped;
    KUIKitNavigator::Host host;
    // Stands for the application's page stack: it builds the page, adds it to the window's layout,
    // which makes the window its owner, and returns it to the navigator.
    host.push = [&pushed, layout](QWidget*, const KUIKitNavigator::PageBuilder& build) {
        QWidget* page = build();
        pushed.append(page);
        layout->addWidget(page);
        page->show();
        return page;
    };
    // Notes the request and reports it as handled, but leaves the page in place. The first page is
    // therefore still alive when the second one is opened below.
    host.pop = [&popped](QWidget* context) {
        popped.append(context);
        return true;
    };
    // The host is shared by the whole process and refers to this test's local lists, so it is
    // reset at the end of the test.
    KUIKitNavigator::setHost(std::move(host));
    MessageItemBuilder builder;
    builder.customRenderer = std::make_shared<MarkedRendererMerger>();
    builder.textRenderer = std::make_shared<MarkedRendererMerger>();
    KIMUIKitElementContext context;
    context.isDesktop = false;
    // The context stores a pointer, so the builder has to outlive the calls that use this context.
    context.messageItemBuilder = &builder;
    const ChatMessage card = mergerMessage(QStringLiteral("rec"), QStringLiteral("t"), {});
    QVERIFY(KIMUIKitMergerElem::handleTap(card, m_window.get(), context));
    QCOMPARE(pushed.size(), 1);
    auto* page = qobject_cast<MergerMessageScreen*>(pushed.first());
    QVERIFY(page);
    // The page must sit inside the given window and not open as a top-level window of its own.
    QVERIFY(!page->isWindow());
    QSignalSpy finished(page, &MergerMessageScreen::loadFinished);
    g_service->answer(
        QStringLiteral("rec"),
        QList<ChatMessage>{ofType(ElemType::kCustom), textMessage(QStringLiteral("x"), false)});
    QTRY_COMPARE(finished.count(), 1);
    const QList<QWidget*> rows = rowsOf(page);
    QCOMPARE(rows.size(), 2);
    for (QWidget* row : rows) {
        QCOMPARE(elementsOf(row).size(), 1);
        // Both the custom and the text message must hold the application's renderer, not just an
        // element of any kind.
        QVERIFY(dynamic_cast<MarkedRendererMerger*>(elementsOf(row).first()->renderer()));
    }
    QVERIFY(!page->findChild<QLabel*>(QStringLiteral("mergerPlainText")));
    clickAt(page->findChild<QWidget*>(QStringLiteral("mergerBack")));
    // The pop request carries the page itself as its context, so a host can tell which page is to
    // be closed.
    QCOMPARE(popped, QList<QWidget*>{page});
    // Inside a quote the card opens the record with the kit's views only.
    pushed.clear();
    // The builder is still set in the context. Only the origin changes, and that alone must keep
    // the application's renderers out.
    context.isFrom = QStringLiteral("reply");
    QVERIFY(KIMUIKitMergerElem::handleTap(card, m_window.get(), context));
    QCOMPARE(pushed.size(), 1);
    auto* quoted = qobject_cast<MergerMessageScreen*>(pushed.first());
    QSignalSpy quotedFinished(quoted, &MergerMessageScreen::loadFinished);
    // The second page asked for "rec" again, which replaced the stored deferred of the first, so
    // this answer goes to the quoted record.
    g_service->answer(QStringLiteral("rec"), QList<ChatMessage>{ofType(ElemType::kCustom)});
    QTRY_COMPARE(quotedFinished.count(), 1);
    QCOMPARE(quoted->findChild<QLabel*>(QStringLiteral("mergerPlainText"))->text(),
             QStringLiteral("[自定义]"));
    KUIKitNavigator::resetForTests();
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
LUMORA_TEST_MAIN(TestMergerMessageScreen)
#include "tst_merger_message_screen.moc"
