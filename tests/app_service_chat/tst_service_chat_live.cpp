// The customer-service chat and the application's forward page against the in-process server:
// alice is the signed-in user, the customer-service account wrote the messages she acts on,
// carol and carol's group are where she forwards them.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "config.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "preferences.h"
#include "service_chat_test_support.h"
#include "src/forward_action_sheet.h"
#include "src/forward_message_screen.h"
#include "src/korvane_page.h"
#include "src/kui_kit_demo_app.h"
#include "src/navigator.h"
#include "src/official_customer_service.h"
#include "src/provider/local_setting.h"
#include "src/user_profile/user_profile.h"
#include "test_main.h"
#include "test_server.h"
#include "text_size_rows.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_phone_message_menu.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/recent_forward_list.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Drives the customer-service chat page and the forward page through their widgets and view
// models, and checks both what the window shows and what a second account receives. init() builds
// a new server, accounts, two encrypted messages and a window; a test then calls openPage(), acts
// by clicks or handleAction(), and polls for the outcome because messages and page changes arrive
// through the event loop. Tests that pick a forward target call offerTargets() first, and delivery
// is read from m_atCarol. cleanup() takes the window down before the fixture.
const QString kServiceID = QStringLiteral("kefu01");
const QString kServiceName = QStringLiteral("在线客服");
// This ID and the group's below are repeated inside literals further down, such as "c2c_carol" and
// "group_club", so a change here has to be made there too.
const QString kCarolLive = QStringLiteral("carol");
const QString kGroupLive = QStringLiteral("club");

// Describes the conversation the page is opened on. The ID is the "c2c_" prefix plus the account,
// here "c2c_kefu01", and showName is the text the title is later compared with.
ChatConversation serviceConversation() {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + kServiceID;
    c.type = int(ConversationType::kC2C);
    c.userID = kServiceID;
    c.showName = kServiceName;
    return c;
}

// Builds an entry for the recent-conversations list. The prefix and the filled ID field go
// together: ("club", true) gives "group_club" with groupID set, ("carol", false) gives "c2c_carol"
// with userID set, and the other ID field stays unset. tapTarget() searches for exactly these
// conversation IDs.
ChatConversation targetLive(const QString& id, bool group, const QString& name, qint64 order) {
    ChatConversation c;
    c.conversationID = (group ? QStringLiteral("group_") : QStringLiteral("c2c_")) + id;
    c.type = int(group ? ConversationType::kGroup : ConversationType::kC2C);
    if (group) {
        c.groupID = id;
    } else {
        c.userID = id;
    }
    c.showName = name;
    c.orderKey = order;
    return c;
}

// For messages as a peer received them, whose text is still encrypted. A message without a text
// element, such as a merged record, gives a null QString, so a comparison fails cleanly instead of
// reading a missing element.
QString plainLive(const ChatMessage& message) {
    return message.textElem ? MessageEncryption::decrypt(message.textElem->text) : QString();
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of the
// data-driven ones, so members set in init() belong to a single row. The tests can therefore
// compare absolute numbers, such as two messages loaded or one received, without allowing for what
// ran earlier.
class TestServiceChatLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageShowsTheServiceChat();
    void desktopMenuOffersTheEntries();
    void phoneMenuIsTheCompactRow();
    void phoneMenuKeepsClearOfTheWindowsEdges_data();
    void phoneMenuKeepsClearOfTheWindowsEdges();
    void copyReplyDeleteRevoke();
    void forwardSheetChoices_data();
    void forwardSheetChoices();
    void forwardWithoutMarksSaysSo();
    void singleSelectForwardsOneCopyEach();
    void multiSelectMergesPerTarget();
    void multiSelectStepsBackAndCloses();
    void leavingTheForwardPageEndsTheSelection();
    void avatarTaps_data();
    void avatarTaps();
    void remarkChangeRenamesTheTitle();
    void readReceiptsFollowTheSetting();
    void hiddenCallRecordsNeverShow();

private:
    // The page pushed on a navigator in a 1200 x 800 window, with both messages loaded.
    OfficialCustomerService* openPage();
    korvane::ForwardMessageScreen* currentForwardScreen() const;
    void tapTarget(RecentForwardList* list, const QString& conversationID);
    korvane::ForwardActionSheet* waitForSheet();
    void offerTargets();

    // Lives as long as the test object, so each init() writes its settings file to the same path
    // in it.
    QTemporaryDir m_dir;
    // Declared before the window, and reset after it in cleanup(): pages in the window work with
    // the clients and server held here.
    std::unique_ptr<KitFixture> m_fixture;
    std::unique_ptr<QWidget> m_window;
    // A child of m_window and deleted with it, which is why cleanup() sets this pointer to null
    // and does not delete it.
    Navigator* m_navigator = nullptr;
    ChatClient* m_service = nullptr;
    // Borrowed: ownership went to the fixture when init() passed the listener to addPeer(). A new
    // one is made for each test, so its message list starts empty.
    RecordingMessageListener* m_atCarol = nullptr;
    // The chat ID the server gave the account in init(). It is not known before then, so data rows
    // cannot name it directly.
    QString m_alice;
};

// Runs once before the first test, so the message elements are registered before a chat page is
// built.
void TestServiceChatLive::initTestCase() {
    registerKitMessageElements();
}

// Builds the whole world of one test. The order counts: the server's settings are loaded before
// signing in, the peers connect before they send or receive, and the messages are sent before a
// page is opened to load them.
void TestServiceChatLive::init() {
    KUIKitScreenUtils::resetForTests();
    // Each test sees its own toasts (the repeat guard spans the process).
    ToastUtils::resetForTests();
    // Comes before the sends below, which ask for encryption, and before the reads that decrypt.
    KitFixture::useMessageKey();
    m_fixture = std::make_unique<KitFixture>();
    TestServer& server = m_fixture->server();
    const QString env = m_dir.filePath(QStringLiteral("live.env"));
    // The server writes the settings a client needs to reach it, and the application's
    // configuration is then read from that file. This points the application code at this test's
    // server.
    QVERIFY(server.writeClientEnv(env));
    QVERIFY(IMDemoConfig::loadFile(env));
    const CreatedAccount account =
        server.createAccount(QStringLiteral("13800138000"), QString(), QStringLiteral("Passw0rd!"),
                             QStringLiteral("Alice"));
    m_alice = account.chatID;
    QVERIFY(!m_alice.isEmpty());
    m_fixture->createUser(kCarolLive, QStringLiteral("Carol"));
    // Carol creates the group and alice joins as a member. Carol is in it herself, so what alice
    // forwards to the group also reaches m_atCarol.
    QVERIFY(server.chat()
                .createGroupAs(kCarolLive, QStringLiteral("Work"), QStringLiteral("Club"),
                               {NewGroupMember{m_alice, 200}}, {}, kGroupLive)
                .ok());
    QVERIFY(m_fixture->signIn(m_alice));
    // Signing in does not by itself mean the profile is loaded. multiSelectMergesPerTarget()
    // dereferences selfInfo() to get alice's name, so it must be there before a test starts.
    QVERIFY(m_fixture->waitForSelfInfo());
    // avatarTaps() removes this token to have a lookup refused; setting it here gives the next
    // test a valid one again.
    TokenManager::instance().setToken(server.token(m_alice));
    m_service = m_fixture->addPeer(kServiceID, kServiceName);
    QVERIFY(m_service);
    QVERIFY(m_fixture->addPeer(kCarolLive, QStringLiteral("Carol"),
                               std::make_unique<RecordingMessageListener>()));
    // The cast holds because the listener handed over just above is a RecordingMessageListener;
    // the fixture returns it by its general type.
    m_atCarol = static_cast<RecordingMessageListener*>(m_fixture->peerListener(kCarolLive));
    KitFixture::SendOptions encrypted;
    encrypted.encrypt = true;
    // The sending order fixes which message is which later. The view model lists newest first, so
    // first() is the second text here and last() is the greeting. Tests also count on exactly two
    // messages.
    for (const QString& text :
         {QStringLiteral("您好，这里是客服"), QStringLiteral("请问有什么可以帮您")}) {
        QVERIFY(KitFixture::sendText(*m_service, m_alice, {}, text, encrypted));
    }
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 800);
    // The navigator is placed by hand and not by a layout, so code that resizes the window has to
    // set this geometry again, as the phone test does.
    m_navigator = new Navigator(m_window.get());
    m_navigator->setGeometry(m_window->rect());
    // Gives the navigator a bottom page, so that closing the chat returns to depth 1.
    m_navigator->push(new QWidget, QStringLiteral("/home"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Makes sure the window counts as desktop, since the menu a message opens depends on it. Tests
    // of the phone form change the size themselves.
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Desktop);
}

// The window goes first so that its pages and view models are gone before the clients and server
// they use. The token manager and the screen utilities are shared by the process, so they are
// cleared by hand.
void TestServiceChatLive::cleanup() {
    m_window.reset();
    m_navigator = nullptr;
    m_fixture.reset();
    TokenManager::instance().clearAll();
    KUIKitScreenUtils::resetForTests();
}

// Pushes the page, then waits up to five seconds for both messages from init(). On a timeout it
// returns null and leaves the failure to the caller, since QVERIFY cannot be used in a function
// that returns a value; callers check the pointer first.
OfficialCustomerService* TestServiceChatLive::openPage() {
    auto* page = new OfficialCustomerService(serviceConversation());
    m_navigator->push(page, QStringLiteral("/official_customer_service"));
    // The model is tested before its list is read, so the wait also covers a page that has no
    // model yet.
    if (!QTest::qWaitFor(
            [page]() { return page->model() && page->model()->getOriginMessageList().size() == 2; },
            5000)) {
        return nullptr;
    }
    // Lets events still queued after the messages arrived run before a test looks at rows or
    // bubbles.
    QCoreApplication::processEvents();
    return page;
}

// Puts the targets straight into the conversation view model, so the list does not depend on a
// sync. Both exist on the server, so forwarding to them really delivers. Called before the forward
// page is opened.
void TestServiceChatLive::offerTargets() {
    serviceLocator.get<KUIConversationViewModel>()->setConversationList(
        {targetLive(kGroupLive, true, QStringLiteral("Club"), 10),
         targetLive(kCarolLive, false, QStringLiteral("Carol"), 20)});
}

// Null while another page is on top, which lets tests poll it until the forward page has arrived.
korvane::ForwardMessageScreen* TestServiceChatLive::currentForwardScreen() const {
    return qobject_cast<korvane::ForwardMessageScreen*>(m_navigator->currentPage());
}

// Finds the row by its conversation ID and not by position, so sorting does not matter, then
// clicks the middle of that row in the view's viewport. An unknown ID fails the test, but QFAIL
// returns from this helper alone and the caller goes on.
void TestServiceChatLive::tapTarget(RecentForwardList* list, const QString& conversationID) {
    AZListViewContainer* container = list->listContainer();
    for (int row = 0; row < container->model()->rowCount(); ++row) {
        if (container->model()->data(container->model()->index(row), AZListModel::KeyRole) ==
            conversationID) {
            QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              container->itemRect(row).center());
            return;
        }
    }
    QFAIL("no such target");
}

// Polls for up to three seconds and then asks again, so the result is the open sheet or null. A
// sheet that is still open from before satisfies it at once, so wait for that one to close before
// expecting a new one.
korvane::ForwardActionSheet* TestServiceChatLive::waitForSheet() {
    QWidget* window = m_window.get();
    QTest::qWaitFor([window]() { return korvane::ForwardActionSheet::openSheet(window); }, 3000);
    return korvane::ForwardActionSheet::openSheet(window);
}

void TestServiceChatLive::pageShowsTheServiceChat() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    QVERIFY(page->findChild<KorvanePage*>(QStringLiteral("page_official_customer_service")));
    QCOMPARE(page->titleLabel()->text(), kServiceName);
    QCOMPARE(page->getTitle(), kServiceName);
    QCOMPARE(page->getConvType(), ConvType::c2c);
    // The texts show decrypted, oldest at the top.
    KIMUIKitHistoryMessageListModel* rows = page->chat()->historyList()->model();
    QStringList texts;
    // Rows without a text element are skipped. The text is compared as it stands, without
    // plainLive(), because the chat's own model must already hold it decrypted.
    for (int row = 0; row < rows->rowCount(); ++row) {
        const ChatMessage& message = rows->messageAt(row);
        if (message.textElem) texts.append(message.textElem->text);
    }
    QVERIFY(texts.contains(QStringLiteral("您好，这里是客服")));
    QVERIFY(texts.contains(QStringLiteral("请问有什么可以帮您")));
    // The chat controller is attached to the chat's view model.
    QCOMPARE(page->chatController()->model(), page->chat()->model());
    saveTestScreenshot(m_window.get(), QStringLiteral("service_chat"));

    // Popping the page may take a moment, so the depth is polled; 1 means just the "/home" page
    // from init() is left.
    clickServiceChat(page->backButton());
    QTRY_COMPARE(m_navigator->depth(), 1);
}

void TestServiceChatLive::desktopMenuOffersTheEntries() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KIMUIKitHistoryMessageList* list = page->chat()->historyList();
    // The loop does not stop at a match, so the text row with the highest index is used. -1 means
    // that no text row was found.
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->messageAt(r).textElem) row = r;
    QVERIFY(row >= 0);
    const ChatMessage message = list->model()->messageAt(row);
    const QRect bubble = list->bubbleRect(row);
    // The bubble's rectangle is in the list's coordinates, so the click goes to the list itself.
    QTest::mouseClick(list, Qt::RightButton, {}, bubble.center());
    QTRY_VERIFY(list->isMenuOpen());
    auto* tooltip = m_window->findChild<KIMUIKitMessageTooltip*>();
    QVERIFY(tooltip);
    QStringList labels;
    for (const MessageToolTipItem& item : tooltip->items()) labels.append(item.label);
    // The peer's message: no recall.
    QCOMPARE(labels, (QStringList{"复制", "转发", "引用", "回复", "删除"}));
    QTest::qWait(50);
    saveTestScreenshot(m_window.get(), QStringLiteral("service_chat_menu_desktop"));

    // Emptied first, so that text left by an earlier copy cannot satisfy the check below.
    QGuiApplication::clipboard()->clear();
    // Triggers the entry by its ID, independent of where the menu drew it. The menu is expected to
    // close itself afterwards.
    tooltip->activate(QStringLiteral("service.copy"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), message.textElem->text);
    QTRY_VERIFY(!list->isMenuOpen());
}

// Builds the tooltip directly from the page's configuration, not through a press on the list, so
// the phone layout can be tested while the window stays in desktop form.
void TestServiceChatLive::phoneMenuIsTheCompactRow() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    // Both loaded messages came from the peer, so a copy of one is turned into an own message:
    // sent successfully, ten seconds ago. That makes it recallable and adds the recall entry. The
    // msgID is kept, so the reply can be matched against it below.
    ChatMessage own = page->model()->getOriginMessageList().first();
    own.isSelf = true;
    own.status = int(MessageStatus::kSendSuccess);
    own.timestamp = QDateTime::currentSecsSinceEpoch() - 10;
    KIMUIKitMessageTooltip::Options options;
    options.toolTipsConfig = page->toolTipsConfig();
    options.message = own;
    options.model = page->model();
    options.isDesktop = false;
    options.showReactionPanel = true;
    // Declared before the tooltip because the callback refers to it; the tooltip is destroyed
    // first.
    bool closed = false;
    options.onCloseMenu = [&closed]() { closed = true; };
    KIMUIKitMessageTooltip tooltip(options);
    tooltip.resize(350, tooltip.sizeHint().height());
    tooltip.show();
    // The kit's own entries are all switched off: the application's row is the menu.
    for (const MessageToolTipItem& item : tooltip.items())
        QVERIFY(item.id.startsWith(QStringLiteral("service.")));
    auto* menu = qobject_cast<korvane::ChatLongPressMenu*>(tooltip.extraView());
    QVERIFY(menu);
    // The five entries a peer's message has on the desktop, plus recall at the end. Index 2,
    // clicked below, is the quote entry.
    QCOMPARE(menu->entries().size(), 6);
    QCOMPARE(menu->entries().last().label, QStringLiteral("撤回"));
    QVERIFY(!closed);
    saveTestScreenshot(&tooltip, QStringLiteral("service_chat_menu_phone"));

    // "引用" sets the reply and closes the tooltip.
    clickServiceChat(menu, menu->entryRect(2).center());
    QTRY_VERIFY(closed);
    QVERIFY(page->model()->repliedMessage());
    QCOMPARE(page->model()->repliedMessage()->msgID, own.msgID);
}

// In the phone form at every text size, the menu of an own message (the bubble at the right)
// keeps the same margin from the window's edges as the window's other menus.
void TestServiceChatLive::phoneMenuKeepsClearOfTheWindowsEdges_data() {
    addTextSizeRows();
}

void TestServiceChatLive::phoneMenuKeepsClearOfTheWindowsEdges() {
    // One row per text size, from addTextSizeRows(). A larger text makes a wider menu, which is
    // what could push it to the edge.
    QFETCH(double, fontSize);
    // The other cases here run with the process's own font: it comes back afterwards.
    const std::optional<double> before = LocalSetting::instance().fontSize();
    const QFont font = QApplication::font();
    const double scale = KUITextScale::scale();
    // Copies the old values and runs on scope exit, so they are restored even when a QVERIFY
    // returns early. If no size had been stored, 16 is written back.
    const auto restore = qScopeGuard([before, font, scale]() {
        LocalSetting::instance().setFontSize(before.value_or(16));
        QApplication::setFont(font);
        KUITextScale::setScale(scale);
    });
    // The size is stored before applyTextScale() is called, and both come before the page is
    // built, so its widgets start with the new font.
    LocalSetting::instance().setFontSize(fontSize);
    KUIKitDemoApp::applyTextScale();
    // init() has already had the window classed as desktop; the reset makes the new size count.
    // The check below confirms the phone form before the page is opened.
    KUIKitScreenUtils::resetForTests();
    m_window->resize(420, 860);
    m_navigator->setGeometry(m_window->rect());
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    // The loaded messages are all the peer's and stand at the left, so an own one is sent to get a
    // bubble at the right. With it the list holds three.
    const auto sent = await(model->sendTextMessage(
        kServiceID, ConvType::c2c, QStringLiteral("我想问一下订单的事情，麻烦帮我看看")));
    QVERIFY(sent && sent->ok() && sent->data);
    QTRY_COMPARE(model->getOriginMessageList().size(), 3);
    KIMUIKitHistoryMessageList* list = page->chat()->historyList();
    // Row 0 is the newest message. Its rectangle stays empty until the list has laid the row out,
    // so a click before that would miss.
    QTRY_VERIFY(!list->bubbleRect(0).isEmpty());
    const QRect bubble = list->bubbleRect(0);
    // Confirms the case under test: the bubble's right edge lies past the middle of the window,
    // beyond x = 210 of 420.
    QVERIFY(list->mapTo(m_window.get(), bubble.topRight()).x() > m_window->width() / 2);
    QTest::mouseClick(list, Qt::RightButton, {}, bubble.center());
    QTRY_VERIFY(list->isMenuOpen());
    auto* menu = m_window->findChild<KIMUIKitPhoneMessageMenu*>(QStringLiteral("phoneMessageMenu"));
    QVERIFY(menu && menu->isVisible());
    QApplication::processEvents();
    const QRect box = menu->popupGeometry();
    const int margin = KIMUIKitPhoneMessageMenu::kEdgeMargin;
    // QRect::right() is the last pixel column inside the box, so the strict comparison leaves the
    // full margin free. With a margin of 10 in the 420 wide window, right() may be at most 409,
    // and columns 410 to 419 stay clear.
    QVERIFY2(box.left() >= margin && box.right() < m_window->width() - margin,
             qPrintable(QStringLiteral("%1..%2").arg(box.left()).arg(box.right())));
    saveTestScreenshot(
        m_window.get(),
        QStringLiteral("service_chat_menu_phone_font_%1_420x860").arg(int(fontSize)));
}

// Runs the actions in sequence on one page, so each count builds on the last: two messages, one
// after the delete, two again after the send.
void TestServiceChatLive::copyReplyDeleteRevoke() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    const ChatMessage first = model->getOriginMessageList().last();  // oldest

    // Connected before the action, since a spy records just what is emitted after it exists.
    QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);
    await(page->handleAction(QStringLiteral("copy"), first));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("您好，这里是客服"));
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("已复制"));

    await(page->handleAction(QStringLiteral("reply"), first));
    QVERIFY(model->repliedMessage());
    QCOMPARE(model->repliedMessage()->msgID, first.msgID);

    await(page->handleAction(QStringLiteral("delete"), first));
    QTRY_COMPARE(model->getOriginMessageList().size(), 1);
    QVERIFY(model->getOriginMessageList().first().msgID != first.msgID);

    // An own message just sent can be recalled.
    const auto sent =
        await(model->sendTextMessage(kServiceID, ConvType::c2c, QStringLiteral("撤回我")));
    QVERIFY(sent && sent->ok() && sent->data);
    QTRY_COMPARE(model->getOriginMessageList().size(), 2);
    const ChatMessage own = model->getOriginMessageList().first();
    // The rule takes the present time in milliseconds, while a message's timestamp is in seconds.
    QVERIFY(korvane::ServiceChatRules::canRevoke(own, QDateTime::currentMSecsSinceEpoch()));
    await(page->handleAction(QStringLiteral("revoke"), own));
    // A recalled message stays in the list and changes its status, unlike a deleted one, which
    // leaves the list.
    QTRY_COMPARE(model->getOriginMessageList().first().uiStatus,
                 std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
}

// "press" is the object name of the button to look up, except for "escape". "merged" is read just
// when "opens" is true, so its value in the last two rows has no effect.
void TestServiceChatLive::forwardSheetChoices_data() {
    QTest::addColumn<QString>("press");  // the sheet's button, or "escape"
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("merged");
    QTest::newRow("逐条转发") << QStringLiteral("forwardOneByOne") << true << false;
    QTest::newRow("合并转发") << QStringLiteral("forwardMerged") << true << true;
    QTest::newRow("取消") << QStringLiteral("forwardActionSheetCancel") << false << false;
    QTest::newRow("dismissed") << QStringLiteral("escape") << false << false;
}

void TestServiceChatLive::forwardSheetChoices() {
    QFETCH(QString, press);
    QFETCH(bool, opens);
    QFETCH(bool, merged);
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    const ChatMessage message = model->getOriginMessageList().first();
    // Not awaited, unlike copy or delete: the sheet waits for an answer, and the test has to go on
    // to give it.
    page->handleAction(QStringLiteral("forward"), message);
    korvane::ForwardActionSheet* sheet = waitForSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->actionButton(QStringLiteral("forwardOneByOne"))->text(),
             QStringLiteral("逐条转发"));
    QCOMPARE(sheet->actionButton(QStringLiteral("forwardMerged"))->text(),
             QStringLiteral("合并转发"));
    QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("取消"));
    // The choice sheet has no text line above its buttons; the later confirmation sheet does.
    QVERIFY(!sheet->messageLabel());
    QCOMPARE(model->getSelectedMessageList().size(), 1);
    if (press == QStringLiteral("forwardOneByOne")) {
        saveTestScreenshot(m_window.get(), QStringLiteral("service_chat_forward_sheet"));
    }

    if (press == QStringLiteral("escape")) {
        // The key goes to the widget that holds the sheet, not to the sheet itself.
        QTest::keyClick(sheet->parentWidget(), Qt::Key_Escape);
    } else {
        clickServiceChat(sheet->findChild<QPushButton*>(press));
    }
    QTRY_VERIFY(!korvane::ForwardActionSheet::openSheet(m_window.get()));
    if (!opens) {
        QCOMPARE(m_navigator->currentPage(), page);
        // Nothing stays marked: a later forward sends only what is picked then.
        QTRY_VERIFY(model->getSelectedMessageList().isEmpty());
        return;
    }
    QTRY_VERIFY(currentForwardScreen());
    korvane::ForwardMessageScreen* screen = currentForwardScreen();
    QCOMPARE(screen->isMergerForward(), merged);
    QCOMPARE(screen->conversationType(), ConvType::c2c);
    QVERIFY(screen->findChild<KorvanePage*>(QStringLiteral("page_forward_message")));
    // The message stays marked while the forward page is open, as the page still has to send it.
    // The mark goes when that page is left.
    QCOMPARE(model->getSelectedMessageList().size(), 1);
}

void TestServiceChatLive::forwardWithoutMarksSaysSo() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);
    // Can be awaited because no sheet opens when nothing is marked: a toast is shown instead.
    await(page->showForwardActionSheet());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("请选择消息"));
    QVERIFY(!korvane::ForwardActionSheet::openSheet(m_window.get()));
}

// Goes through the confirmation twice, first declined and then accepted, to show that declining
// sends nothing and that the same target can be picked again.
void TestServiceChatLive::singleSelectForwardsOneCopyEach() {
    offerTargets();
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    const ChatMessage message = model->getOriginMessageList().first();  // newest
    page->handleAction(QStringLiteral("forward"), message);
    korvane::ForwardActionSheet* sheet = waitForSheet();
    QVERIFY(sheet);
    clickServiceChat(sheet->actionButton(QStringLiteral("forwardOneByOne")));
    QTRY_VERIFY(currentForwardScreen());
    korvane::ForwardMessageScreen* screen = currentForwardScreen();
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("选择一个会话"));
    QCOMPARE(screen->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(screen->actionButton()->text(), QStringLiteral("多选"));
    QVERIFY(!screen->recentForwardList()->isMultiSelect());
    QTest::qWait(50);
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_single"));

    // The first tap asks at once; declining keeps the page and the choice.
    tapTarget(screen->recentForwardList(), QStringLiteral("c2c_carol"));
    korvane::ForwardActionSheet* confirm = waitForSheet();
    QVERIFY(confirm);
    QCOMPARE(confirm->messageLabel()->text(), QStringLiteral("您确定进行转发吗？"));
    QCOMPARE(confirm->messageLabel()->palette().color(QPalette::WindowText),
             QColor::fromRgba(0xFF999999));
    QCOMPARE(confirm->messageLabel()->font().pixelSize(), 14);
    QCOMPARE(confirm->actionButton(QStringLiteral("forwardConfirmOk"))->text(),
             QStringLiteral("确定"));
    QCOMPARE(confirm->cancelButton()->text(), QStringLiteral("取消"));
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_confirm"));
    clickServiceChat(confirm->cancelButton());
    QTRY_VERIFY(!korvane::ForwardActionSheet::openSheet(m_window.get()));
    // That nothing arrives cannot be polled for, so a message sent by mistake is given time to
    // reach carol before the list is checked.
    QTest::qWait(300);
    QVERIFY(m_atCarol->messages.isEmpty());
    QCOMPARE(currentForwardScreen(), screen);
    QCOMPARE(screen->selectedConversations().size(), 1);

    // In single select, a tap on the target that is already chosen asks again; it does not undo
    // the choice.
    tapTarget(screen->recentForwardList(), QStringLiteral("c2c_carol"));
    confirm = waitForSheet();
    QVERIFY(confirm);
    clickServiceChat(confirm->actionButton(QStringLiteral("forwardConfirmOk")));
    QTRY_COMPARE(m_atCarol->messages.size(), 1);
    // What arrives is the newest message, the one picked above. It is still encrypted at carol's
    // end, hence plainLive().
    QCOMPARE(plainLive(m_atCarol->messages.first()), QStringLiteral("请问有什么可以帮您"));
    // It closes itself, and nothing stays marked.
    QTRY_COMPARE(m_navigator->currentPage(), page);
    QVERIFY(model->getSelectedMessageList().isEmpty());
    QVERIFY(!model->isMultiSelect());
}

void TestServiceChatLive::multiSelectMergesPerTarget() {
    offerTargets();
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    // Marks the messages newest first, yet the summary lines checked below come oldest first: the
    // order follows the conversation and not the marking.
    for (const ChatMessage& m : model->getOriginMessageList())
        model->setMessageItemChecked(m, true);
    // Goes straight to the forward page without the choice sheet; true asks for one merged record.
    page->forwardMessages(true);
    QTRY_VERIFY(currentForwardScreen());
    korvane::ForwardMessageScreen* screen = currentForwardScreen();
    // The merged record is headed with the user's own name, the lines name the senders.
    const QString ownName =
        serviceLocator.get<KUISelfInfoViewModel>()->selfInfo()->nickName.value_or(m_alice);
    QCOMPARE(screen->getMergerMessageTitle(), ownName + QStringLiteral("的聊天记录"));
    QCOMPARE(screen->getAbstractList(),
             (QStringList{kServiceName + QStringLiteral(": 您好，这里是客服"),
                          kServiceName + QStringLiteral(": 请问有什么可以帮您")}));

    // The same button has two roles: in single select it switches to multi select, and from then
    // on it finishes the choice and shows the number chosen.
    clickServiceChat(screen->actionButton());
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("选择多个会话"));
    QCOMPARE(screen->actionButton()->text(), QStringLiteral("完成"));
    QVERIFY(screen->recentForwardList()->isMultiSelect());
    tapTarget(screen->recentForwardList(), QStringLiteral("c2c_carol"));
    QCOMPARE(screen->actionButton()->text(), QStringLiteral("完成(1)"));
    tapTarget(screen->recentForwardList(), QStringLiteral("group_club"));
    QCOMPARE(screen->actionButton()->text(), QStringLiteral("完成(2)"));
    // Choosing does not ask yet.
    QTest::qWait(100);
    QVERIFY(!korvane::ForwardActionSheet::openSheet(m_window.get()));
    saveTestScreenshot(m_window.get(), QStringLiteral("forward_multi"));

    clickServiceChat(screen->actionButton());
    korvane::ForwardActionSheet* confirm = waitForSheet();
    QVERIFY(confirm);
    clickServiceChat(confirm->actionButton(QStringLiteral("forwardConfirmOk")));
    // One merged message per target: carol hears both, hers and the group's.
    QTRY_COMPARE(m_atCarol->messages.size(), 2);
    // Of the two messages exactly one must carry the group's ID, so the other is the direct one.
    // This rules out two copies sent to the same target.
    int inGroup = 0;
    for (const ChatMessage& merged : m_atCarol->messages) {
        QCOMPARE(merged.elemType, int(ElemType::kMerger));
        QVERIFY(merged.mergerElem);
        QCOMPARE(merged.mergerElem->title, ownName + QStringLiteral("的聊天记录"));
        QCOMPARE(merged.mergerElem->abstractList.size(), 2);
        // A direct message may have no group ID, so its presence is tested before the value is
        // read.
        if (merged.groupID && *merged.groupID == kGroupLive) ++inGroup;
    }
    QCOMPARE(inGroup, 1);
    QTRY_COMPARE(m_navigator->currentPage(), page);
    QVERIFY(model->getSelectedMessageList().isEmpty());
}

void TestServiceChatLive::multiSelectStepsBackAndCloses() {
    offerTargets();
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    // One message is marked so that the two cancel steps can be told apart: the first must leave
    // this mark alone, the second must clear it.
    model->setMessageItemChecked(model->getOriginMessageList().first(), true);
    page->forwardMessages(false);
    QTRY_VERIFY(currentForwardScreen());
    korvane::ForwardMessageScreen* screen = currentForwardScreen();
    clickServiceChat(screen->actionButton());
    QVERIFY(screen->isMultiSelect());
    // "完成" with nothing chosen does nothing.
    clickServiceChat(screen->actionButton());
    QTest::qWait(100);
    QVERIFY(!korvane::ForwardActionSheet::openSheet(m_window.get()));
    tapTarget(screen->recentForwardList(), QStringLiteral("c2c_carol"));
    QCOMPARE(screen->selectedConversations().size(), 1);

    // The first "取消" goes back to single select and forgets the choice.
    clickServiceChat(screen->cancelButton());
    QVERIFY(!screen->isMultiSelect());
    QVERIFY(screen->selectedConversations().isEmpty());
    QVERIFY(screen->recentForwardList()->selection().isEmpty());
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("选择一个会话"));
    QCOMPARE(currentForwardScreen(), screen);
    // Leaving multi select drops the chosen targets but not the message to forward.
    QCOMPARE(model->getSelectedMessageList().size(), 1);

    // The second closes the page and ends the selection.
    QSignalSpy closed(screen, &korvane::ForwardMessageScreen::closeRequested);
    clickServiceChat(screen->cancelButton());
    // Compared without polling: the signal is emitted while the click is handled. The page change
    // that follows may come later and is polled.
    QCOMPARE(closed.size(), 1);
    QTRY_COMPARE(m_navigator->currentPage(), page);
    QVERIFY(model->getSelectedMessageList().isEmpty());
    QVERIFY(m_atCarol->messages.isEmpty());
}

void TestServiceChatLive::leavingTheForwardPageEndsTheSelection() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    KUIChatSeparateViewModel* model = page->model();
    model->setMessageItemChecked(model->getOriginMessageList().first(), true);
    page->forwardMessages(true);
    QTRY_VERIFY(currentForwardScreen());
    // Left some other way than its own buttons (the navigator's back).
    m_navigator->pop();
    // The selection must end however the page is left, or the next forward would include this
    // message too. The clearing may follow the pop a little later, so it is polled.
    QTRY_VERIFY(model->getSelectedMessageList().isEmpty());
}

// Qt Test calls this before init(), when alice's ID is not yet known, so "self" is used as a
// marker and replaced in the test.
void TestServiceChatLive::avatarTaps_data() {
    QTest::addColumn<QString>("who");  // "self", a user ID, or "no token:" + a user ID
    QTest::addColumn<bool>("remarkCallback");
    QTest::newRow("own avatar") << QStringLiteral("self") << false;
    QTest::newRow("the customer-service account") << kServiceID << false;
    QTest::newRow("the system-notice account") << QStringLiteral("10000") << false;
    QTest::newRow("another user") << kCarolLive << true;
    // The lookup refused: simply the user's page with the callback.
    QTest::newRow("lookup refused") << QStringLiteral("no token:") + kServiceID << true;
}

void TestServiceChatLive::avatarTaps() {
    QFETCH(QString, who);
    QFETCH(bool, remarkCallback);
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    QString userID = who == QStringLiteral("self") ? m_alice : who;
    if (userID.startsWith(QStringLiteral("no token:"))) {
        // The prefix "no token:" has nine characters, so "no token:kefu01" becomes "kefu01". This
        // is the account that gets no callback while a token is set; without one it is treated
        // like another user.
        userID = userID.mid(9);
        TokenManager::instance().setToken(std::nullopt);
    }
    const QString heroTag = QStringLiteral("m1_avatar");
    page->onTapAvatar(userID, heroTag);
    QTRY_VERIFY(qobject_cast<UserProfile*>(m_navigator->currentPage()));
    auto* profile = qobject_cast<UserProfile*>(m_navigator->currentPage());
    QCOMPARE(profile->options().userID, userID);
    QVERIFY(profile->options().showSendMessage);
    // An empty std::function converts to false, so this tells whether a callback was passed at
    // all.
    QCOMPARE(bool(profile->options().onRemarkUpdate), remarkCallback);
    // The avatar's tag is expected in the same cases as the callback; otherwise it stays empty.
    QCOMPARE(profile->options().heroTag, remarkCallback ? heroTag : QString());
}

void TestServiceChatLive::remarkChangeRenamesTheTitle() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    page->onTapAvatar(kCarolLive, QStringLiteral("m2_avatar"));
    QTRY_VERIFY(qobject_cast<UserProfile*>(m_navigator->currentPage()));
    auto* profile = qobject_cast<UserProfile*>(m_navigator->currentPage());
    QSignalSpy renamed(page, &OfficialCustomerService::titleChanged);
    // Calls the callback the profile was given, as if the remark had been edited there. The chat
    // page underneath must take the new name at once, since the checks below do not wait.
    profile->options().onRemarkUpdate(QStringLiteral("我的客服"));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(page->getTitle(), QStringLiteral("我的客服"));
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("我的客服"));
    QCOMPARE(page->titleOverride(), std::optional<QString>(QStringLiteral("我的客服")));
}

void TestServiceChatLive::readReceiptsFollowTheSetting() {
    // The preference is written first and then loaded into LocalSetting; the page follows the
    // loaded value, so both steps are needed for each change.
    Preferences::instance().setBool(Preferences::Key::kIsShowReadingStatus, false);
    await(LocalSetting::instance().loadSettingsFromLocal());
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    QVERIFY(!page->model()->chatConfig().enableReadReceipt);
    Preferences::instance().setBool(Preferences::Key::kIsShowReadingStatus, true);
    await(LocalSetting::instance().loadSettingsFromLocal());
    // The page is already open, so this shows that it follows a change and does not just read the
    // setting when it is built.
    QVERIFY(page->model()->chatConfig().enableReadReceipt);
    // Pushed without openPage(), as no messages are needed: the configuration must be right from
    // the start.
    auto* second = new OfficialCustomerService(serviceConversation());
    m_navigator->push(second);
    QVERIFY(second->model()->chatConfig().enableReadReceipt);
    Preferences::instance().setBool(Preferences::Key::kIsShowReadingStatus, false);
    await(LocalSetting::instance().loadSettingsFromLocal());
    QVERIFY(!page->model()->chatConfig().enableReadReceipt);
}

void TestServiceChatLive::hiddenCallRecordsNeverShow() {
    OfficialCustomerService* page = openPage();
    QVERIFY(page);
    // The quotes carry backslashes because this text goes into the "data" string of the outer
    // JSON. There it reads "{\"businessID\":\"av_call\",...}", one JSON document held as a string
    // inside another.
    const QString inner = QStringLiteral(R"({\"businessID\":\"av_call\",\"call_type\":2})");
    ChatMessage call;
    call.msgID = QStringLiteral("call1");
    call.sender = kServiceID;
    call.userID = kServiceID;
    call.timestamp = QDateTime::currentSecsSinceEpoch();
    call.elemType = int(ElemType::kCustom);
    call.customElem = CustomContent{
        QStringLiteral(R"({"inviteID":"i1","actionType":2,"businessID":1,"data":"%1",)"
                       R"("marker":{"businessID":"av_call"}})")
            .arg(inner),
        {},
        {}};
    call.isExcludedFromLastMessage = true;
    call.isExcludedFromUnreadCount = true;
    QList<ChatMessage> stored = page->model()->getOriginMessageList();
    stored.prepend(call);
    // Writes to the store directly, under the peer's ID, so the record reaches the page without
    // the server. It is placed first, as the newest message.
    m_fixture->store().setMessageList(kServiceID, stored);
    QCoreApplication::processEvents();
    KIMUIKitHistoryMessageListModel* rows = page->chat()->historyList()->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        QVERIFY(rows->messageAt(row).msgID != QStringLiteral("call1"));
    // 2 + 1 = 3: the record stays in the model's list, and it is the rows built from that list
    // that leave it out.
    QCOMPARE(page->model()->getOriginMessageList().size(), 3);
}

LUMORA_TEST_MAIN(TestServiceChatLive)
#include "tst_service_chat_live.moc"
