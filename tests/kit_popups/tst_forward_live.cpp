// The forward target picker and the merged-message screen against the in-process server: alice
// is the kit, bob wrote the messages she forwards, carol and a group are the targets.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "popup_test_window.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/message_encryption.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/forward_message_screen.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/merger_message_screen.h"
#include "ui/widgets/merger_message_screen_element.h"
#include "ui/widgets/recent_forward_list.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// These IDs also appear inside the conversation IDs the tests look up, such as "c2c_carol" and
// "group_club", so changing one here means changing those literals too.
const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kCarol = QStringLiteral("carol");
const QString kGroup = QStringLiteral("club");

// The conversation ID is built as prefix plus user ID, so carol becomes "c2c_carol", the key
// tapTarget() searches for. A larger orderKey puts the conversation nearer the top of the picker.
ChatConversation c2cTarget(const QString& userID, const QString& name, qint64 orderKey) {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + userID;
    c.type = int(ConversationType::kC2C);
    c.userID = userID;
    c.showName = name;
    c.orderKey = orderKey;
    return c;
}

ChatConversation groupTarget(const QString& groupID, const QString& name, qint64 orderKey) {
    ChatConversation c;
    c.conversationID = QStringLiteral("group_") + groupID;
    c.type = int(ConversationType::kGroup);
    c.groupID = groupID;
    c.showName = name;
    c.orderKey = orderKey;
    return c;
}

// A message without a text element gives an empty string, so a comparison with the expected text
// fails instead of dereferencing null.
QString plainOf(const ChatMessage& message) {
    return message.textElem ? MessageEncryption::decrypt(message.textElem->text) : QString();
}

// The window must not be null. Callers pass visibleConfirm(), which can be null, so they first
// wait until it returns a dialog.
QPushButton* confirmButton(QWidget* window, const char* name) {
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

// Each test starts from the state init() builds: alice signed in, her chat with bob loaded, and
// bob's two encrypted messages checked in multi-select. A test then opens the picker or the record
// screen in m_window, drives it with real clicks, and judges the result by what carol's listener
// received and by whether the chat is still in multi-select. The desktop tests use the wide popup
// and the phone tests a bare page whose popRequested signal stands for leaving. cleanup() tears
// everything down, so no state passes between tests.
class TestForwardLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void desktopAsksFirstAndOnlyConfirmForwards();
    void desktopMergedForwardOpensAsARecord();
    void failedDownloadShowsTheFailure();
    void phoneTapAsksThenForwardsAndCloses();
    void phoneMultiSelectAndBack();
    void mergedTitle_data();
    void mergedTitle();
    void abstractLinesNameTheSender();

private:
    // Shows the conversations carol (newest) and the group as the loaded list.
    void offerTargets();
    void tapTarget(RecentForwardList* list, const QString& conversationID);
    QWidget* visibleConfirm() const;
    // The phone page in a narrow window, single-select, without host window.
    ForwardMessageScreen* showPhoneScreen();

    // Owns the server side and the signed-in session, including what m_atCarol points to, so it
    // has to outlive the model and the window.
    std::unique_ptr<KitFixture> m_fixture;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    std::unique_ptr<QWidget> m_window;
    // Not owned. It is valid only while m_fixture lives, and init() sets it afresh for each test.
    RecordingMessageListener* m_atCarol = nullptr;
    ChatClient* m_bob = nullptr;
};

// The order matters: users exist before the group that names them, alice signs in before bob
// writes to her, and the history is loaded only after both messages were sent. A failed check
// returns from init() at once, which can leave the later members empty.
void TestForwardLive::init() {
    KUIKitScreenUtils::resetForTests();
    KitFixture::useMessageKey();
    m_fixture = std::make_unique<KitFixture>();
    m_fixture->createUser(kAlice);
    m_fixture->createUser(kCarol, QStringLiteral("Carol"));
    QVERIFY(m_fixture->server()
                .chat()
                .createGroupAs(kCarol, QStringLiteral("Work"), QStringLiteral("Club"),
                               {NewGroupMember{kAlice, 200}}, {}, kGroup)
                .ok());
    QVERIFY(m_fixture->signIn(kAlice));
    QVERIFY(m_fixture->waitForSelfInfo());
    m_bob = m_fixture->addPeer(kBob, QStringLiteral("Bob"));
    QVERIFY(m_bob);
    QVERIFY(m_fixture->addPeer(kCarol, QStringLiteral("Carol"),
                               std::make_unique<RecordingMessageListener>()));
    // The cast holds because the call just above registered a RecordingMessageListener for carol.
    // Its ownership was moved away there, so the raw pointer is fetched back from the fixture.
    m_atCarol = static_cast<RecordingMessageListener*>(m_fixture->peerListener(kCarol));
    // The texts travel encrypted, so a test that expects "一" also proves that the text was
    // decrypted on the way to the comparison.
    KitFixture::SendOptions encrypted;
    encrypted.encrypt = true;
    // The sending order is what later checks rely on: "一" is the older message and "二" the newer
    // one.
    for (const QString& text : {QStringLiteral("一"), QStringLiteral("二")}) {
        QVERIFY(KitFixture::sendText(*m_bob, kAlice, {}, text, encrypted));
    }
    m_model = std::make_unique<KUIChatSeparateViewModel>();
    m_model->initForEachConversation(ConvType::c2c, kBob);
    // The limit of 20 is well above the two messages sent, so one load brings in both.
    QVERIFY(!await(m_model->loadChatRecord(20)));
    QCOMPARE(m_model->getOriginMessageList().size(), 2);
    // Both messages are picked as a user would do it in the chat. The forward tests later read
    // isMultiSelect() to tell a finished or abandoned forward, which ends the mode, from a
    // cancelled confirmation, which keeps it.
    m_model->updateMultiSelectStatus(true);
    for (const ChatMessage& m : m_model->getOriginMessageList()) {
        m_model->setMessageItemChecked(m, true);
    }
    QCOMPARE(m_model->getSelectedMessageList().size(), 2);
}

// The popup and the window go first, because the screens inside them were given a raw pointer to
// m_model. The model is disposed before it is released, and the fixture goes last. m_model can be
// empty here when init() stopped early.
void TestForwardLive::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    m_window.reset();
    if (m_model) m_model->dispose();
    m_model.reset();
    m_fixture.reset();
    KUIKitScreenUtils::resetForTests();
}

// The targets are handed over in the reverse of the expected display order: the group has key 10
// and carol 20, yet carol must come out in row 0. Call this before the picker is built, as it
// fills the shared conversation view model.
void TestForwardLive::offerTargets() {
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    conversations->setConversationList({groupTarget(kGroup, QStringLiteral("Club"), 10),
                                        c2cTarget(kCarol, QStringLiteral("Carol"), 20)});
}

// Finds the row by its conversation ID, not by position, so callers don't depend on the sort
// order. QFAIL returns from this helper only; the calling test carries on, already marked as
// failed.
void TestForwardLive::tapTarget(RecentForwardList* list, const QString& conversationID) {
    AZListViewContainer* container = list->listContainer();
    for (int row = 0; row < container->model()->rowCount(); ++row) {
        if (container->model()->data(container->model()->index(row), AZListModel::KeyRole) ==
            conversationID) {
            // The click goes to the viewport, not the view, so the row's rectangle has to be in
            // viewport coordinates.
            QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              container->itemRect(row).center());
            return;
        }
    }
    QFAIL("no such target");
}

// Hidden dialogs with the same name are skipped, so null means that no confirmation is open, and
// the tests wait for that after a cancel. isVisibleTo() asks whether the dialog is hidden relative
// to m_window, whatever the state of the window itself.
QWidget* TestForwardLive::visibleConfirm() const {
    for (QWidget* dialog :
         m_window->findChildren<QWidget*>(QStringLiteral("forwardConfirmDialog"))) {
        if (dialog->isVisibleTo(m_window.get())) return dialog;
    }
    return nullptr;
}

// Returns null when the window does not count as a phone. QVERIFY can't be used here, since it
// expands to a plain return and this method returns a pointer, so callers verify the result.
ForwardMessageScreen* TestForwardLive::showPhoneScreen() {
    m_window = makeTestWindow(400, 800);
    if (KUIKitScreenUtils::getFormFactor(m_window.get()) != DeviceType::Mobile) return nullptr;
    offerTargets();
    // The first argument chooses the kind of forward: false sends the picked messages one by one,
    // true sends them as one merged record. The window is the parent, so the screen is deleted
    // with m_window.
    auto* screen =
        new ForwardMessageScreen(false, ConvType::c2c, m_model.get(), {}, nullptr, m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    screen->show();
    // Lets the posted layout events run, so that the rows have their geometry before a test clicks
    // on them.
    QCoreApplication::processEvents();
    return screen;
}

// Goes through the submit button twice in one popup: the first confirmation is cancelled and must
// change nothing, the second is accepted and must send.
void TestForwardLive::desktopAsksFirstAndOnlyConfirmForwards() {
    m_window = makeTestWindow(1200, 800);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Desktop);
    offerTargets();
    ForwardMessageScreen::showWidePopup(m_window.get(), false, ConvType::c2c, m_model.get());
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"))->text(),
             QStringLiteral("转发"));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"))->size(),
             QSize(600, 640));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("forwardSubmitFace"))->text(),
             QStringLiteral("发送"));
    // The popup creates the screen itself, so the test reaches it through the global key. The key
    // turns null once the screen is gone, which the end of this test waits for.
    auto* screen = forwardMessageScreenKey.currentState();
    QVERIFY(screen);
    QVERIFY(screen->isMultiSelect());
    RecentForwardList* list = screen->recentForwardList();
    // Watches the model from here on and reports any broken model rule as a failure of this test.
    QAbstractItemModelTester tester(list->listContainer()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(list->isMultiSelect());
    // Newest first, and no "最近联系人" heading on the desktop.
    QCOMPARE(list->listContainer()->model()->data(list->listContainer()->model()->index(0)),
             QVariant(QStringLiteral("Carol")));
    QCOMPARE(list->listContainer()->headerOf(0).height, 0);

    tapTarget(list, QStringLiteral("c2c_carol"));
    QCOMPARE(screen->selectedConversations().size(), 1);
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_popup"));
    auto* submit = m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl"));
    clickAt(submit);
    QTRY_VERIFY(visibleConfirm());
    QCOMPARE(visibleConfirm()->findChild<QLabel*>(QStringLiteral("forwardConfirmTitle"))->text(),
             QStringLiteral("您确定进行转发吗？"));
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_confirm"));
    // The popup waits for the answer.
    QVERIFY(KUIKitWidePopup::isShowing());

    clickAt(confirmButton(visibleConfirm(), "forwardConfirmCancel"));
    QTRY_VERIFY(!visibleConfirm());
    // Delivery is asynchronous, so an immediate check would find carol's list empty even if
    // cancelling had sent something. The pause gives a stray message time to arrive.
    QTest::qWait(300);
    QVERIFY(m_atCarol->messages.isEmpty());
    QVERIFY(KUIKitWidePopup::isShowing());
    QVERIFY(m_model->isMultiSelect());
    // The same screen is still there with carol selected, which is why submit can be clicked again
    // below without another tap on her row.
    QCOMPARE(forwardMessageScreenKey.currentState(), screen);

    clickAt(submit);
    QTRY_VERIFY(visibleConfirm());
    clickAt(confirmButton(visibleConfirm(), "forwardConfirmOk"));
    // Separate forwarding gives one message per picked message, so two arrive, and the next checks
    // prove that they keep the original order.
    QTRY_COMPARE(m_atCarol->messages.size(), 2);
    QCOMPARE(plainOf(m_atCarol->messages.at(0)), QStringLiteral("一"));
    QCOMPARE(plainOf(m_atCarol->messages.at(1)), QStringLiteral("二"));
    QTRY_VERIFY(!KUIKitWidePopup::isShowing());
    QTRY_VERIFY(!forwardMessageScreenKey.currentState());
    QVERIFY(!m_model->isMultiSelect());
}

// The same two messages now reach carol as a single merged message, which is then opened as a
// record.
void TestForwardLive::desktopMergedForwardOpensAsARecord() {
    m_window = makeTestWindow(1200, 800);
    KUIKitScreenUtils::getFormFactor(m_window.get());
    offerTargets();
    ForwardMessageScreen::showWidePopup(m_window.get(), true, ConvType::c2c, m_model.get());
    RecentForwardList* list = forwardMessageScreenKey.currentState()->recentForwardList();
    tapTarget(list, QStringLiteral("c2c_carol"));
    clickAt(m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl")));
    QTRY_VERIFY(visibleConfirm());
    clickAt(confirmButton(visibleConfirm(), "forwardConfirmOk"));
    QTRY_COMPARE(m_atCarol->messages.size(), 1);
    const ChatMessage merged = m_atCarol->messages.first();
    QCOMPARE(merged.elemType, int(ElemType::kMerger));
    QVERIFY(merged.mergerElem);
    // The title carries the nick of alice, who forwards, while the lines below carry the nick of
    // bob, who wrote the messages. Each line is "name: text", decrypted and oldest first.
    QCOMPARE(merged.mergerElem->title, QStringLiteral("alice nick的聊天记录"));
    QCOMPARE(merged.mergerElem->abstractList,
             (QList<QString>{QStringLiteral("Bob: 一"), QStringLiteral("Bob: 二")}));
    QCOMPARE(merged.mergerElem->compatibleText, QStringLiteral("该版本不支持此消息"));
    QTRY_VERIFY(!KUIKitWidePopup::isShowing());

    // The record opens with the inner messages, decrypted, in order.
    MergerMessageScreen::open(m_window.get(), m_model.get(), merged.msgID, std::nullopt);
    auto* screen = m_window->findChild<MergerMessageScreen*>();
    QVERIFY(screen);
    QTRY_COMPARE(screen->loadState(), MergerMessageScreen::LoadState::loaded);
    QCOMPARE(screen->messageList().size(), 2);
    // Drawn by the chat's text renderer, which shows them decrypted.
    const QList<MergerMessageScreenElement*> texts =
        screen->findChildren<MergerMessageScreenElement*>();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0]->renderer()->plainText(texts[0]->context()), QStringLiteral("一"));
    QCOMPARE(texts[1]->renderer()->plainText(texts[1]->context()), QStringLiteral("二"));
    const QList<QLabel*> names = screen->findChildren<QLabel*>(QStringLiteral("mergerRowName"));
    QCOMPARE(names[0]->text(), QStringLiteral("Bob"));
    QTest::qWait(10);
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_live"));
}

// Opening an ordinary text message as a record must end in the failed state with a visible text
// and also raise a notice.
void TestForwardLive::failedDownloadShowsTheFailure() {
    m_window = makeTestWindow(1200, 800);
    KUIKitScreenUtils::getFormFactor(m_window.get());
    // Not a merged message: the service refuses the download.
    const QString plainID = m_model->getOriginMessageList().first().msgID;
    MergerMessageScreen::open(m_window.get(), m_model.get(), plainID, std::nullopt);
    auto* screen = m_window->findChild<MergerMessageScreen*>();
    QTRY_COMPARE(screen->loadState(), MergerMessageScreen::LoadState::failed);
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("mergerStateText"))->text(),
             QStringLiteral("消息列表加载失败"));
    // The refusal reached the application as an API error notice.
    QTRY_VERIFY(!m_fixture->notices().isEmpty());
    QCOMPARE(m_fixture->notices().last().type, KIMCallbackType::API_ERROR);
    saveTestScreenshot(m_window.get(), QStringLiteral("merger_failed"));
}

// In single-select a tap on a row opens the confirmation directly, without a submit button in
// between.
void TestForwardLive::phoneTapAsksThenForwardsAndCloses() {
    ForwardMessageScreen* screen = showPhoneScreen();
    QVERIFY(screen);
    // The page has no host window to close, so it can only ask to be left. The signal count shows
    // this: 0 after a cancel, exactly 1 after the forward.
    QSignalSpy pops(screen, &ForwardMessageScreen::popRequested);
    QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("forwardTitle"))->text(),
             QStringLiteral("选择一个会话"));
    QCOMPARE(screen->findChild<QPushButton*>(QStringLiteral("forwardLeftButton"))->text(),
             QStringLiteral("取消"));
    QCOMPARE(screen->findChild<QPushButton*>(QStringLiteral("forwardRightButton"))->text(),
             QStringLiteral("多选"));
    RecentForwardList* list = screen->recentForwardList();
    QVERIFY(!list->isMultiSelect());
    // On the phone the list has a heading 40 high, where the desktop test expects 0.
    QCOMPARE(list->listContainer()->headerOf(0).height, 40);
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_phone"));

    tapTarget(list, QStringLiteral("c2c_carol"));
    QTRY_VERIFY(visibleConfirm());
    clickAt(confirmButton(visibleConfirm(), "forwardConfirmCancel"));
    QTRY_VERIFY(!visibleConfirm());
    QTest::qWait(300);
    QVERIFY(m_atCarol->messages.isEmpty());
    QCOMPARE(pops.count(), 0);

    // Unlike on the desktop, trying again after a cancel means tapping the row again, since the
    // tap itself is what asks.
    tapTarget(list, QStringLiteral("c2c_carol"));
    QTRY_VERIFY(visibleConfirm());
    clickAt(confirmButton(visibleConfirm(), "forwardConfirmOk"));
    QTRY_COMPARE(m_atCarol->messages.size(), 2);
    QTRY_COMPARE(pops.count(), 1);
    QVERIFY(!m_model->isMultiSelect());
}

// The left button has two meanings: in multi-select it goes back to single-select, and in
// single-select it leaves the page. The test clicks it once in each mode.
void TestForwardLive::phoneMultiSelectAndBack() {
    ForwardMessageScreen* screen = showPhoneScreen();
    QVERIFY(screen);
    QSignalSpy pops(screen, &ForwardMessageScreen::popRequested);
    auto* left = screen->findChild<QPushButton*>(QStringLiteral("forwardLeftButton"));
    auto* right = screen->findChild<QPushButton*>(QStringLiteral("forwardRightButton"));
    auto* title = screen->findChild<QLabel*>(QStringLiteral("forwardTitle"));

    clickAt(right);
    QCOMPARE(title->text(), QStringLiteral("选择多个会话"));
    QCOMPARE(right->text(), QStringLiteral("完成"));
    RecentForwardList* list = screen->recentForwardList();
    QVERIFY(list->isMultiSelect());
    tapTarget(list, QStringLiteral("c2c_carol"));
    tapTarget(list, QStringLiteral("group_club"));
    QCOMPARE(screen->selectedConversations().size(), 2);
    // Toggling a picked one drops it again.
    tapTarget(list, QStringLiteral("group_club"));
    QCOMPARE(screen->selectedConversations().size(), 1);
    // Picks the group again, so the selection has gone 2, 1, 2 and both targets are there to be
    // cleared by the back step. None of these taps may open the confirmation.
    tapTarget(list, QStringLiteral("group_club"));
    QVERIFY(!visibleConfirm());
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_phone_multi"));

    // Going back clears the selection in both the screen and the list, but the page stays and the
    // chat keeps its own multi-select.
    clickAt(left);
    QCOMPARE(title->text(), QStringLiteral("选择一个会话"));
    QVERIFY(screen->selectedConversations().isEmpty());
    QVERIFY(list->selection().isEmpty());
    QVERIFY(!list->isMultiSelect());
    QCOMPARE(pops.count(), 0);
    QVERIFY(m_model->isMultiSelect());

    // "取消" in single-select leaves: the chat's multi-select ends too.
    clickAt(left);
    QCOMPARE(pops.count(), 1);
    QVERIFY(!m_model->isMultiSelect());
    QVERIFY(m_atCarol->messages.isEmpty());
}

// A nick can be set, empty or absent. The last two both fall back to the user ID, so the title
// starts with "alice". The group row has a nick set to prove that it is ignored there.
void TestForwardLive::mergedTitle_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<std::optional<QString>>("nick");
    QTest::addColumn<QString>("title");
    QTest::newRow("one-to-one") << int(ConvType::c2c)
                                << std::optional<QString>(QStringLiteral("爱丽丝"))
                                << QStringLiteral("爱丽丝的聊天记录");
    QTest::newRow("empty nick") << int(ConvType::c2c) << std::optional<QString>(QString())
                                << QStringLiteral("alice的聊天记录");
    QTest::newRow("no nick") << int(ConvType::c2c) << std::optional<QString>()
                             << QStringLiteral("alice的聊天记录");
    QTest::newRow("group") << int(ConvType::group)
                           << std::optional<QString>(QStringLiteral("爱丽丝"))
                           << QStringLiteral("群聊的聊天记录");
}

void TestForwardLive::mergedTitle() {
    QFETCH(int, type);
    QFETCH(std::optional<QString>, nick);
    QFETCH(QString, title);
    auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    // The dereference relies on init() having waited for the self info. A copy is changed and set
    // back, so only the nick differs from the loaded user.
    UserInfo self = *selfInfo->selfInfo();
    self.nickName = nick;
    selfInfo->setSelfInfo(self);
    // The screen is never shown; the title is computed from the conversation type and the self
    // info alone.
    ForwardMessageScreen screen(true, static_cast<ConvType>(type), m_model.get());
    QCOMPARE(screen.getMergerMessageTitle(), title);
}

// The origin list is newest first, so last() is "一", while the abstract lines run oldest first.
// The edited message therefore gives the first line, "bob: 一", and the untouched one the second,
// "Bob: 二".
void TestForwardLive::abstractLinesNameTheSender() {
    QList<ChatMessage> stored = m_model->getOriginMessageList();
    // The older message's author has no nick name: the line names the author's ID.
    stored.last().nickName = QString();
    // Writes the edited list back to the shared store under bob's ID. The messages checked in
    // init() must still count as selected afterwards, since both are expected in the result.
    m_fixture->store().setMessageList(kBob, stored);
    ForwardMessageScreen screen(true, ConvType::c2c, m_model.get());
    QCOMPARE(screen.getAbstractList(),
             (QStringList{QStringLiteral("bob: 一"), QStringLiteral("Bob: 二")}));
}

// The test class is defined in this source file, so its moc output has to be included after it, at
// the end.
LUMORA_TEST_MAIN(TestForwardLive)
#include "tst_forward_live.moc"
