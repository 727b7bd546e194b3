// The merged-message screen over a message service whose download answers when the test says:
// loading, failed and empty states, rows and their sides, the content of each element type, the
// application's builders, rows made on demand and nested records.

#include "data_services/service_locator.h"
#include "data_services/services/message_service_impl.h"
#include "deferred.h"
#include "popup_test_window.h"
#include "records/chat_enums.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/message_encryption.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/merger_message_screen.h"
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
    QCoro::Task<std::optional<QList<ChatMessage>>> downloadMergerMessage(QString msgID) override {
        requests.append(msgID);
        Deferred<Download> answer(qApp);
        m_answers.insert(msgID, answer);
        Download result = co_await answer;
        co_return result;
    }

    void answer(const QString& msgID, Download result) {
        m_answers.value(msgID, Deferred<Download>(qApp)).resolve(std::move(result));
    }

    QStringList requests;

private:
    QHash<QString, Deferred<Download>> m_answers;
};

ControlledMessageService* g_service = nullptr;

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

ChatMessage mergerMessage(const QString& msgID, const QString& title, QList<QString> abstracts) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = int(ElemType::kMerger);
    m.mergerElem = MergerContent{title, std::move(abstracts), QStringLiteral("该版本不支持此消息")};
    m.isSelf = false;
    m.sender = QStringLiteral("bob");
    return m;
}

QList<QWidget*> rowsOf(QWidget* screen) {
    return screen->findChildren<QWidget*>(QStringLiteral("mergerRow"));
}

// The texts of labels inside a widget, in creation order.
QStringList textsIn(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

QLabel* appView(const QString& kind, const ChatMessage&) {
    auto* label = new QLabel(QStringLiteral("app:") + kind);
    label->setObjectName(QStringLiteral("appView"));
    return label;
}

MessageItemBuilder appBuilders(QStringList* calls) {
    MessageItemBuilder builder;
    auto make = [calls](const QString& kind) {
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

}  // namespace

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
    void applicationBuildersWhereAllowed();
    void rowsAreMadeAsTheListScrolls();
    void desktopNestedRecordTakesThePopupsPlace();
    void phoneNestedRecordIsAPage();
    void closedScreenDropsALateAnswer();

private:
    MergerMessageScreen* showScreen(const QString& msgID,
                                    std::optional<MessageItemBuilder> builder = std::nullopt,
                                    int width = 1200, int height = 800);
    std::unique_ptr<QWidget> m_window;
};

void TestMergerMessageScreen::init() {
    KUIKitScreenUtils::resetForTests();
    auto service = std::make_unique<ControlledMessageService>();
    g_service = service.get();
    // Registered first, so the kit's set-up keeps it as the message service.
    serviceLocator.registerSingleton<MessageService>(std::move(service));
    setupServiceLocator();
    MessageEncryption::configure(QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg=="));
}

void TestMergerMessageScreen::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    m_window.reset();
    resetServiceLocator();
    g_service = nullptr;
    KUIKitScreenUtils::resetForTests();
}

MergerMessageScreen* TestMergerMessageScreen::showScreen(const QString& msgID,
                                                         std::optional<MessageItemBuilder> builder,
                                                         int width, int height) {
    m_window = makeTestWindow(width, height);
    KUIKitScreenUtils::getFormFactor(m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new MergerMessageScreen(nullptr, msgID, std::move(builder), m_window.get());
    layout->addWidget(screen);
    screen->show();
    QCoreApplication::processEvents();
    return screen;
}

void TestMergerMessageScreen::waveShowsOnlyWhileTheDownloadRuns() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QCOMPARE(g_service->requests, QStringList{QStringLiteral("rec")});
    QCOMPARE(screen->loadState(), MergerMessageScreen::LoadState::loading);
    auto* wave = screen->findChild<StaggeredDotsWave*>();
    QVERIFY(wave->isVisible());
    QVERIFY(wave->isRunning());
    QCOMPARE(wave->size(), QSize(48, 48));
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("mergerLoadingText"))->text(),
             QStringLiteral("消息列表加载中"));
    saveShot(m_window.get(), QStringLiteral("merger_loading"));

    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("hi"), false)});
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(screen->loadState(), MergerMessageScreen::LoadState::loaded);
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

void TestMergerMessageScreen::failedOrEmptyDownloadSaysSo() {
    QFETCH(bool, failed);
    QFETCH(QString, text);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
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
    QTest::newRow("own") << std::optional<bool>(true) << true;
    QTest::newRow("other") << std::optional<bool>(false) << false;
    QTest::newRow("unknown") << std::optional<bool>() << false;
}

void TestMergerMessageScreen::rowsSitOnTheirSide() {
    QFETCH(std::optional<bool>, isSelf);
    QFETCH(bool, onTheRight);
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("hello"), isSelf)});
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    QWidget* row = rowsOf(screen).first();
    auto* avatar = row->findChild<QWidget*>(QStringLiteral("avatar"));
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("mergerMessageBubble"));
    QVERIFY(avatar && bubble);
    const int avatarX = avatar->mapTo(row, QPoint(0, 0)).x();
    const int bubbleX = bubble->mapTo(row, QPoint(0, 0)).x();
    QCOMPARE(avatar->size(), QSize(40, 40));
    if (onTheRight) {
        QVERIFY(avatarX > bubbleX);
        QCOMPARE(avatarX + 40, row->width());
        QCOMPARE(avatarX - (bubbleX + bubble->width()), 12);
    } else {
        QCOMPARE(avatarX, 0);
        QCOMPARE(bubbleX, 52);
    }
    // 20 above every row.
    QCOMPARE(avatar->mapTo(row, QPoint(0, 0)).y(), 20);
    QVERIFY(bubble->maximumWidth() <= screen->getMaxWidth());
    QCOMPARE(screen->getMaxWidth(), 1200 - 150);
    saveShot(m_window.get(), QStringLiteral("merger_rows"));
}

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

void TestMergerMessageScreen::contentByElementType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shown");
    QTest::newRow("custom") << int(ElemType::kCustom) << QStringLiteral("[自定义]");
    QTest::newRow("image") << int(ElemType::kImage) << QStringLiteral("[图片]");
    QTest::newRow("sound") << int(ElemType::kSound) << QStringLiteral("[语音]");
    QTest::newRow("video") << int(ElemType::kVideo) << QStringLiteral("[视频]");
    QTest::newRow("file") << int(ElemType::kFile) << QStringLiteral("[文件] a.pdf");
    QTest::newRow("location") << int(ElemType::kLocation) << QStringLiteral("[位置]");
    QTest::newRow("face") << int(ElemType::kFace) << QStringLiteral("[表情]");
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
    QVERIFY2(textsIn(rowsOf(screen).first()).contains(shown),
             qPrintable(textsIn(rowsOf(screen).first()).join(QLatin1Char('|'))));
}

void TestMergerMessageScreen::applicationBuildersWhereAllowed() {
    QStringList calls;
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"), appBuilders(&calls));
    ChatMessage encrypted = textMessage(QStringLiteral("x"), false);
    const std::optional<QString> cipher = MessageEncryption::encrypt(QStringLiteral("明文"));
    QVERIFY(cipher);
    ChatMessage reply = textMessage(QStringLiteral("y"), false);
    reply.textElem = TextContent{*cipher};
    reply.cloudCustomData = QStringLiteral(
        R"({"messageReply":{"messageID":"q1","messageAbstract":"{\"summary\":\"原话\",\"elemType\":1,\"msgID\":\"q1\",\"timestamp\":1,\"seq\":\"1\"}","messageSender":"carol","messageType":1,"version":1}})");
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
    QVERIFY(textsIn(rows[3]).contains(QStringLiteral("[语音]")));
    const QStringList replyTexts = textsIn(rows[6]);
    QVERIFY2(replyTexts.contains(QStringLiteral("明文")), qPrintable(replyTexts.join('|')));
    QVERIFY(replyTexts.contains(QStringLiteral("carol: 原话")));
    QVERIFY(!rows[6]->findChild<QLabel*>(QStringLiteral("appView")));
}

void TestMergerMessageScreen::rowsAreMadeAsTheListScrolls() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    QList<ChatMessage> many;
    for (int i = 0; i < 100; ++i) many.append(textMessage(QString::number(i), i % 2 == 0));
    QSignalSpy finished(screen, &MergerMessageScreen::loadFinished);
    g_service->answer(QStringLiteral("rec"), many);
    QTRY_COMPARE(finished.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(screen->builtRowCount(), MergerMessageScreen::kRowBatch);
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("mergerList"));
    for (int round = 0; round < 10 && screen->builtRowCount() < 100; ++round) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    QCOMPARE(screen->builtRowCount(), 100);
    // In the order the chat client gave them.
    const QList<QWidget*> rows = rowsOf(screen);
    QVERIFY(textsIn(rows.last()).contains(QStringLiteral("99")));
}

void TestMergerMessageScreen::desktopNestedRecordTakesThePopupsPlace() {
    m_window = makeTestWindow(1200, 800);
    KUIKitScreenUtils::getFormFactor(m_window.get());
    QStringList calls;
    QCOMPARE(MergerMessageScreen::open(m_window.get(), nullptr, QStringLiteral("outer"),
                                       appBuilders(&calls)),
             nullptr);
    auto* outer = m_window->findChild<MergerMessageScreen*>();
    QVERIFY(outer);
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"))->text(),
             QStringLiteral("聊天记录"));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"))->size(),
             QSize(840, 560));
    QVERIFY(!outer->findChild<QWidget*>(QStringLiteral("mergerTitleBar")));

    g_service->answer(
        QStringLiteral("outer"),
        QList<ChatMessage>{mergerMessage(QStringLiteral("inner"), QStringLiteral("Bob的聊天记录"),
                                         {QStringLiteral("bob: 1"), QStringLiteral("bob: 2"),
                                          QStringLiteral("bob: 3"), QStringLiteral("bob: 4"),
                                          QStringLiteral("bob: 5"), QStringLiteral("bob: 6")}),
                           mergerMessage(QString(), QStringLiteral("unsent"), {})});
    QTRY_VERIFY(outer->findChild<QWidget*>(QStringLiteral("mergerCard")));
    const QList<QWidget*> cards = outer->findChildren<QWidget*>(QStringLiteral("mergerCard"));
    QCOMPARE(cards.size(), 2);
    // At most four abstract lines.
    QCOMPARE(cards[0]->findChildren<QLabel*>(QStringLiteral("mergerCardAbstract")).size(), 4);
    QVERIFY(textsIn(cards[0]).contains(QStringLiteral("聊天记录")));
    QTest::qWait(10);
    saveShot(m_window.get(), QStringLiteral("merger_popup"));

    // A record without msgID does not open.
    clickAt(cards[1]);
    QCOMPARE(g_service->requests, QStringList{QStringLiteral("outer")});

    QPointer<MergerMessageScreen> outerGuard(outer);
    clickAt(cards[0]);
    QCOMPARE(g_service->requests, (QStringList{QStringLiteral("outer"), QStringLiteral("inner")}));
    QTRY_VERIFY(outerGuard.isNull());
    QVERIFY(KUIKitWidePopup::isShowing());
    auto* inner = m_window->findChild<MergerMessageScreen*>();
    QCOMPARE(inner->msgID(), QStringLiteral("inner"));
    g_service->answer(QStringLiteral("inner"),
                      QList<ChatMessage>{textMessage(QStringLiteral("里面"), false)});
    QTRY_COMPARE(inner->loadState(), MergerMessageScreen::LoadState::loaded);
    // Only the kit's views inside: the application's builders were not handed on.
    QVERIFY(!inner->findChild<QLabel*>(QStringLiteral("appView")));
    QVERIFY(calls.isEmpty());
}

void TestMergerMessageScreen::phoneNestedRecordIsAPage() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("outer"), std::nullopt, 400, 800);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    QVERIFY(screen->findChild<QWidget*>(QStringLiteral("mergerTitleBar")));
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("mergerTitle"))->text(),
             QStringLiteral("聊天记录"));
    QSignalSpy pops(screen, &MergerMessageScreen::popRequested);
    clickAt(screen->findChild<QWidget*>(QStringLiteral("mergerBack")));
    QCOMPARE(pops.count(), 1);

    QSignalSpy pushes(screen, &MergerMessageScreen::pushRequested);
    g_service->answer(QStringLiteral("outer"),
                      QList<ChatMessage>{mergerMessage(QStringLiteral("inner"), QStringLiteral("t"),
                                                       {QStringLiteral("a")})});
    QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("mergerCard")));
    saveShot(m_window.get(), QStringLiteral("merger_phone"));
    clickAt(screen->findChild<QWidget*>(QStringLiteral("mergerCard")));
    QCOMPARE(pushes.count(), 1);
    std::unique_ptr<QWidget> page(pushes.first().first().value<QWidget*>());
    auto* nested = qobject_cast<MergerMessageScreen*>(page.get());
    QVERIFY(nested);
    QCOMPARE(nested->msgID(), QStringLiteral("inner"));
    QVERIFY(!KUIKitWidePopup::isShowing());
}

void TestMergerMessageScreen::closedScreenDropsALateAnswer() {
    MergerMessageScreen* screen = showScreen(QStringLiteral("rec"));
    delete screen;
    g_service->answer(QStringLiteral("rec"),
                      QList<ChatMessage>{textMessage(QStringLiteral("late"), false)});
    QTest::qWait(20);
    QVERIFY(!m_window->findChild<MergerMessageScreen*>());
}

LUMORA_TEST_MAIN(TestMergerMessageScreen)
#include "tst_merger_message_screen.moc"
