// Clicks that read the open chat's stored list: a reaction toggles on the newest stored copy of
// its message (not the copy the row handed in), and the input box's history opens with the
// newest stored messages, whether the list is one page or several slices changed in place.

#include "../kit_store/answering_message_service.h"
#include "../kit_store/stored_shapes.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/wide.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QTest>

#include <memory>

using namespace StoredShapes;
using StoreTest::msgIDs;

namespace {

constexpr int kThumbsUpClicks = 128077;

}  // namespace

class TestStoredListClicks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reactionTogglesTheStoredCopy_data();
    void reactionTogglesTheStoredCopy();
    void historyOpensWithTheNewestStored_data();
    void historyOpensWithTheNewestStored();

private:
    KUIChatGlobalModel& store() { return *serviceLocator.get<KUIChatGlobalModel>(); }

    // Time in these tests moves only when a test advances this clock. It outlives the chat and the
    // services in cleanup(), so a timer they still hold has a clock behind it until they are gone.
    std::unique_ptr<ManualClock> m_clock;
    // Borrowed pointer to the service that init() installs. cleanup() sets it to null right after
    // the service locator is reset, so nothing can reach the service through it between tests.
    AnsweringMessageService* m_service = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> m_chat;
};

// The clock counts milliseconds, hence the factor 1000 on kStartShapes. It starts a further
// 60,000,000 ms, or 60,000 seconds, after that moment. The fake service has to be in place before
// the chat view model is built and opened on the peer.
void TestStoredListClicks::init() {
    m_clock = std::make_unique<ManualClock>(kStartShapes * 1000 + 60'000'000);
    KUIKitScreenUtils::resetForTests();
    m_service = installAnsweringMessageService();
    m_chat = std::make_unique<KUIChatSeparateViewModel>();
    m_chat->initForEachConversation(ConvType::c2c, kPeerShapes);
}

// The popup is closed first, while the chat and the services its widgets may use still exist. The
// chat goes next, then the locator, and the clock after both.
void TestStoredListClicks::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    m_chat.reset();
    resetServiceLocator();
    m_service = nullptr;
    m_clock.reset();
    KUIKitScreenUtils::resetForTests();
}

void TestStoredListClicks::reactionTogglesTheStoredCopy_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QString>("msgID");
    QTest::addColumn<int>("modifyCode");

    for (const Shape shape : commonShapes()) {
        for (const char* id : {"m15", "m20", "m0", "n2", "m999"}) {
            QTest::addRow("%s, %s", shapeName(shape), id) << shape << QString::fromLatin1(id) << 0;
        }
        // One more row per shape has the service refuse the change. It drives the path where the
        // click must report failure.
        QTest::addRow("%s, m12 refused", shapeName(shape))
            << shape << QStringLiteral("m12") << kRefusedAnswering;
    }
}

void TestStoredListClicks::reactionTogglesTheStoredCopy() {
    QFETCH(Shape, shape);
    QFETCH(QString, msgID);
    QFETCH(int, modifyCode);

    buildShape(store(), shape);
    m_service->modifyCode = modifyCode;
    KIMUIKitHistoryMessageListModel rows(&store(), m_chat.get());
    KIMUIKitHistoryMessageListParams params;
    params.conversation.type = 1;
    params.conversation.userID = kPeerShapes;
    KIMUIKitHistoryMessageList view(&rows, params);
    view.resize(900, 700);

    // The row's copy is older than the stored one: no reaction, no local data, the first text.
    const ChatMessage rowCopy = shapeMessage(msgID, 1);
    // The newest stored copy with this ID is the expected base of the toggle. An empty list means
    // the message is not stored, and then the copy from the row is the base.
    const QList<ChatMessage> stored = plainFirst(plainStored(store()), msgID);
    ChatMessage toggled = stored.isEmpty() ? rowCopy : stored.first();
    toggled.cloudCustomData = CloudCustomData::withToggledReaction(
        toggled.cloudCustomData, kThumbsUpClicks, m_chat->selfUserID());

    // The task is started but not awaited yet: its pauses run on the manual clock, so awaiting it
    // here would leave nobody to move the time forward.
    QCoro::Task<bool> clicking = view.clickOnCurrentSticker(rowCopy, kThumbsUpClicks);
    // Each round moves the clock 50 ms and lets the event loop run, so the click can go on. An
    // accepted change is done after one request, a refused one after five. Ten rounds, 500 ms of
    // manual time, bound the loop if the requests never come.
    for (int i = 0; i < 10 && m_service->modified.size() < (modifyCode == 0 ? 1 : 5); ++i) {
        m_clock->advance(50);
        QTest::qWait(1);
    }
    QCOMPARE(await(std::move(clicking)), modifyCode == 0);

    QVERIFY(!m_service->modified.isEmpty());
    // The whole message is compared for each request, so a repeated request must send the same
    // toggled copy. Toggling again on a retry would take the reaction off and fail here.
    for (const ChatMessage& asked : std::as_const(m_service->modified))
        QVERIFY2(asked == toggled, qPrintable(asked.cloudCustomData));
    if (modifyCode == 0 && !stored.isEmpty()) {
        // Every stored copy now carries the reaction.
        for (const ChatMessage& m : plainStored(store())) {
            if (m.msgID == msgID) QCOMPARE(m.cloudCustomData, toggled.cloudCustomData);
        }
    }
}

void TestStoredListClicks::historyOpensWithTheNewestStored_data() {
    QTest::addColumn<Shape>("shape");
    for (const Shape shape : {Shape::nothingStored, Shape::onePage, Shape::slices, Shape::longList})
        QTest::newRow(shapeName(shape)) << shape;
}

void TestStoredListClicks::historyOpensWithTheNewestStored() {
    QFETCH(Shape, shape);

    buildShape(store(), shape);
    // The controller outlives the box, which reads its text when it goes.
    KIMUIKitInputTextFieldController controller;
    QWidget host;
    host.resize(1200, 800);
    host.show();
    // The host owns the box as its parent. The host is declared after the controller and so is
    // destroyed before it, taking the box along.
    auto* box = new KIMUIKitInputTextField(m_chat.get(), KIMUIKitChatConfig::defaultConfig(),
                                           &controller, &host);
    box->setConversation(
        {kPeerShapes, ConvType::c2c, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    box->setGeometry(0, 500, 1200, 300);
    box->show();
    // The history is opened through the wide layout, so the test stops here if the box did not
    // build one at this width.
    QVERIFY(box->wideLayout() != nullptr);

    box->wideLayout()->showHistory();
    QVERIFY(KUIKitWidePopup::currentPopup() != nullptr);
    auto* search = KUIKitWidePopup::currentPopup()->findChild<KIMUIKitSearchMsgDetail*>(
        QStringLiteral("historySearch"));
    QVERIFY(search != nullptr);

    const QList<ChatMessage> plain = plainStored(store());
    // The plain list runs from newest to oldest, so the expected messages are its head. The
    // minimum covers lists shorter than the limit: with nothing stored, the history must open
    // empty.
    const QList<ChatMessage> want = plain.mid(
        0, std::min<qsizetype>(KIMUIKitTextFieldLayoutWide::kHistoryInitialMessages, plain.size()));
    // The IDs are compared first because a mismatch there prints readable lists. The second check
    // then compares the full messages, which catches an outdated copy under the right ID.
    QCOMPARE(msgIDs(search->shownMessages()), msgIDs(want));
    QVERIFY(search->shownMessages() == want);
}

LUMORA_TEST_MAIN(TestStoredListClicks)
#include "tst_stored_list_clicks.moc"
