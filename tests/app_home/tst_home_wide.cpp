// The desktop home: the left bar and its panes, the messages pane's list column, chat and
// profile side panel, the contacts pane's details area, search results and the live-home
// reference, over a kit signed in against the in-process server.

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "chat/chat_service.h"
#include "conversation_manager.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service_impl.h"
#include "home_test_support.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "message_manager.h"
#include "src/chat.h"
#include "src/contact/black_list.h"
#include "src/contact/contact.h"
#include "src/contact/group_list.h"
#include "src/contact/new_contact.h"
#include "src/conversation.h"
#include "src/group_profile/group_profile_page.h"
#include "src/multi_platform_widget/search_entry/search_entry.h"
#include "src/pages/cross_platform/wide_screen/contact_and_profile.h"
#include "src/pages/cross_platform/wide_screen/conversation_and_chat.h"
#include "src/pages/cross_platform/wide_screen/empty_widget.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/pages/cross_platform/wide_screen/left_bar.h"
#include "src/pages/cross_platform/wide_screen/me_and_korvane.h"
#include "src/pages/me/my_profile.h"
#include "src/provider/login_user_info.h"
#include "src/search.h"
#include "src/user_profile/user_profile.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {
// The user the kit signs in as for the whole class. It also creates or joins the groups that the
// side panel tests make on the server.
const QString kMeWide = QStringLiteral("home_wide_me");
// init() checks that a window of this size counts as the desktop form factor, and makeHome() lays
// the home out over exactly this area.
const QSize kDesktopWindow{1200, 800};
}  // namespace

// One signed-in kit serves the whole class, while init() and cleanup() build and drop a window and
// home around each test function and each data row. Widget state therefore starts afresh every
// time, but users, groups and notices made through the kit stay for the tests that follow. Qt Test
// runs the slots in the order they are declared here, so moving a declaration changes what a test
// finds on the server.
class HomeWideTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // First: later tests open chats of groups the server does not know, whose refusals would
    // arrive while this one listens for notices.
    void dismissingFromTheSidePanelIsQuiet_data();
    void dismissingFromTheSidePanelIsQuiet();
    void quittingFromTheSidePanelIsQuiet_data();
    void quittingFromTheSidePanelIsQuiet();
    void startsOnMessagesWithPlaceholder();
    void loginUserInfoArrives();
    void navigateToChatWithoutConversationChangesNothing();
    void navigateToChatOpensTheChatOnTabZero();
    void leftBarTapsSwitchPanes();
    void tabsKeepPanesAndTheirState();
    void listWidth_data();
    void listWidth();
    void dragHandleResizesTheList();
    void profileActionOneToOneOpensPopup();
    void profileActionGroupOpensSidePanel();
    void closingSidePanelKeepsChat();
    void leavingGroupShowsPlaceholder();
    void tapItemClosesPanelAndOpensChat();
    void switchConversationGoesThroughTheHome();
    void switchingAwayAndBackOpensTheChatAgain();
    void sameConversationKeepsSearch();
    void otherConversationClosesSearchAndPanel();
    void messagesSearchResultOpensChat();
    void messagesSearchCloses();
    void contactsSearchResultOpensChatOnTabZero();
    void friendConversation_data();
    void friendConversation();
    void tappedFriendOpensItsChat();
    void tappedGroupOpensItsChat();
    void details_data();
    void details();
    void profileSendMessageOpensChat();
    void currentIsSetAndClearedByItsOwnHome();
    void screenshots();

private:
    // Builds a home inside m_window, so the window must exist before the call.
    HomePageWideScreen* makeHome();
    // Reads through m_home, so neither this nor contacts() may be called once a test has deleted
    // the home.
    ConversationAndChat* pane() const { return m_home->conversationAndChat(); }
    ContactsAndProfile* contacts() const { return m_home->contactsAndProfile(); }

    // Lives from initTestCase() to cleanupTestCase(), longer than any window, so widgets being
    // torn down still find the kit running.
    std::unique_ptr<KitFixture> m_kit;
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the window is the parent and deletes the home with itself. A test that
    // deletes the home earlier must set this to null.
    HomePageWideScreen* m_home = nullptr;
};

// A failure here makes Qt Test skip the test functions, so none of them has to check m_kit for
// null.
void HomeWideTest::initTestCase() {
    m_kit = signedInHomeKit(kMeWide);
    QVERIFY(m_kit);
}

void HomeWideTest::cleanupTestCase() {
    m_kit.reset();
}

// The form factor is checked before the home is built, so a window that is not taken for a desktop
// is reported as such and not as a string of odd layout failures.
void HomeWideTest::init() {
    m_window = newHomeWindow(kDesktopWindow);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Desktop);
    m_home = makeHome();
}

void HomeWideTest::cleanup() {
    // The popup is reached through static calls and not through this window's home, so one left
    // open could still be showing when the next test asks isShowing().
    KUIKitWidePopup::closeWidePopup();
    // Destroys the home as well, being its parent, which is why the pointer below is only cleared
    // and not deleted.
    m_window.reset();
    m_home = nullptr;
}

HomePageWideScreen* HomeWideTest::makeHome() {
    auto* home = new HomePageWideScreen(m_window.get());
    // The window gets no layout from this code, so the home's size is set by hand to fill it.
    home->setGeometry(QRect(QPoint(0, 0), kDesktopWindow));
    // Many tests ask isVisible(), which Qt answers with true only when the widget and all its
    // parents are shown.
    m_window->show();
    return home;
}

void HomeWideTest::startsOnMessagesWithPlaceholder() {
    QCOMPARE(m_home->tabIndex(), 0);
    QVERIFY(!m_home->selectedConversation());
    QCOMPARE(m_home->currentPane(), pane());
    QVERIFY(!pane()->chat());
    QVERIFY(pane()->emptyWidget()->isVisible());
    // The placeholder of the messages pane carries no text, unlike the one in the contacts pane,
    // which details() checks for its title and subtitle.
    QVERIFY(pane()->emptyWidget()->title().isEmpty());
    QVERIFY(pane()->emptyWidget()->subtitle().isEmpty());
    QVERIFY(pane()->conversationPage());
    // The list must work on the pane's own controller and not on one it made for itself.
    QCOMPARE(pane()->conversationPage()->options().conversationController, pane()->controller());
    QVERIFY(pane()->conversationPage()->options().onTapItem);
    QVERIFY(pane()->conversationPage()->options().onClickSearch);
    // The starting width that the rows of listWidth_data() and the handle test count from.
    QCOMPARE(pane()->listColumn()->width(), 280);
    QCOMPARE(m_home->leftBar()->parentWidget()->width(), HomePageWideScreen::kLeftBarWidth);
    QVERIFY(m_home->leftBar()->entry(0)->isSelected());
    QVERIFY(!m_home->leftBar()->entry(1)->isSelected());
}

void HomeWideTest::loginUserInfoArrives() {
    // The profile arrives some time after sign-in, so the check is repeated while events are
    // processed instead of being made once.
    QTRY_COMPARE(LoginUserInfo::instance().userProfile().userID, kMeWide);
}

void HomeWideTest::navigateToChatWithoutConversationChangesNothing() {
    // Starting from a tab other than 0 makes an unwanted jump to the messages visible.
    m_home->setTabIndex(1);
    m_home->navigateToChat(std::optional<ChatConversation>());
    QCOMPARE(m_home->tabIndex(), 1);
    QVERIFY(!m_home->selectedConversation());

    // The second half repeats the check with a chat already open: an empty target must neither
    // change the tab nor clear the selection of the home or of the pane.
    m_home->navigateToChat(homeC2c(QStringLiteral("u1")));
    m_home->setTabIndex(2);
    m_home->navigateToChat(std::optional<ChatConversation>());
    m_home->navigateToChat(ChatConversation{});  // a record without an ID counts as none
    QCOMPARE(m_home->tabIndex(), 2);
    QCOMPARE(m_home->selectedConversation()->conversationID, QStringLiteral("c2c_u1"));
    QCOMPARE(pane()->currentConversation()->conversationID, QStringLiteral("c2c_u1"));
}

void HomeWideTest::navigateToChatOpensTheChatOnTabZero() {
    // Starts away from the messages, so that reaching tab 0 is the work of navigateToChat() and
    // not the initial state.
    m_home->setTabIndex(1);
    const ChatConversation conversation = homeC2c(QStringLiteral("u2"), QStringLiteral("Two"));
    m_home->navigateToChat(conversation);
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(m_home->currentPane(), pane());
    QCOMPARE(*m_home->selectedConversation(), conversation);
    QVERIFY(pane()->chat());
    QCOMPARE(pane()->chat()->options().conversation, conversation);
    // No message was given to navigateToChat(), so the chat must not be told to look for one.
    QVERIFY(!pane()->chat()->options().initFindingMsg);
    QVERIFY(pane()->chat()->options().onOpenProfile);
    QVERIFY(pane()->chat()->options().onSwitchConversation);
    QVERIFY(pane()->chat()->isVisible());
    QVERIFY(!pane()->emptyWidget()->isVisible());
    // The list is handed the same conversation, so its selected row and the open chat agree.
    QCOMPARE(pane()->conversationPage()->options().selectedConversation, conversation);
}

void HomeWideTest::leftBarTapsSwitchPanes() {
    LeftBar* bar = m_home->leftBar();
    // Real clicks are used here, so the path from the bar's entry to the home's tab index is
    // covered too, not just setTabIndex().
    QTest::mouseClick(bar->entry(1), Qt::LeftButton);
    QCOMPARE(m_home->tabIndex(), 1);
    QCOMPARE(m_home->currentPane(), contacts());
    QVERIFY(!contacts()->isShowMe());
    QVERIFY(bar->entry(1)->isSelected());
    QVERIFY(!bar->entry(0)->isSelected());

    QTest::mouseClick(bar->entry(2), Qt::LeftButton);
    QCOMPARE(m_home->tabIndex(), 2);
    // Tabs 1 and 2 share one pane. Only isShowMe() tells them apart, so both the pane and the flag
    // are checked after each tap.
    QCOMPARE(m_home->currentPane(), contacts());
    QVERIFY(contacts()->isShowMe());
    QVERIFY(contacts()->meAndKorvane()->isVisible());
    QVERIFY(contacts()->meAndKorvane()->myProfile());

    QTest::mouseClick(bar->entry(0), Qt::LeftButton);
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(m_home->currentPane(), pane());
    QCOMPARE(bar->entry(0)->title(), QStringLiteral("消息"));
    QCOMPARE(bar->entry(1)->title(), QStringLiteral("通讯录"));
    QCOMPARE(bar->entry(2)->title(), QStringLiteral("我的"));
    QVERIFY(bar->entry(0)->badge());
    QVERIFY(bar->entry(1)->badge());
    QCOMPARE(bar->entry(1)->badge()->size(), QSize(16, 16));
    // Only the first two entries carry a badge.
    QVERIFY(!bar->entry(2)->badge());
}

void HomeWideTest::tabsKeepPanesAndTheirState() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g1")));
    // From the starting width of 280 this gives the 320 that is checked after each tab change.
    pane()->dragListBy(40);
    // The pointers are kept to prove that switching tabs shows and hides the same widgets. A
    // rebuilt chat or list would have the same options but lose its scroll position and typed
    // text.
    Chat* chat = pane()->chat();
    Conversation* list = pane()->conversationPage();
    contacts()->setSelectedItemID(ContactsAndProfile::kNewContactID);
    QWidget* details = contacts()->details();
    QVERIFY(qobject_cast<NewContact*>(details));

    // The order covers leaving the messages, going back and forth between the two tabs that share
    // the contacts pane, and returning to the messages.
    for (const int tab : {1, 2, 1, 2, 0}) {
        m_home->setTabIndex(tab);
        QCOMPARE(pane()->chat(), chat);
        QCOMPARE(pane()->conversationPage(), list);
        QCOMPARE(pane()->listWidth(), 320.0);
        QCOMPARE(contacts()->details(), details);
        QCOMPARE(*contacts()->selectedItemID(), ContactsAndProfile::kNewContactID);
    }
    QCOMPARE(pane()->currentConversation()->conversationID, QStringLiteral("group_g1"));
}

void HomeWideTest::listWidth_data() {
    QTest::addColumn<QList<double>>("drags");
    QTest::addColumn<double>("width");
    // Each row starts from a new home at 280, since init() runs before every row.
    QTest::newRow("untouched") << QList<double>{} << 280.0;
    QTest::newRow("a little right") << QList<double>{30} << 310.0;
    QTest::newRow("a little left") << QList<double>{-30} << 250.0;
    // 280 - 80 lands exactly on the bound, which is still an allowed width; the next row goes past
    // it.
    QTest::newRow("to the lower bound") << QList<double>{-80} << 200.0;
    QTest::newRow("far left stops at 200") << QList<double>{-1000} << 200.0;
    QTest::newRow("to the upper bound") << QList<double>{220} << 500.0;
    QTest::newRow("far right stops at 500") << QList<double>{1000} << 500.0;
    // The width is bounded after each step and the overshoot is forgotten: 280 - 1000 stops at
    // 200, then + 50 gives 250. Adding up the raw drags would give -670 and leave the list stuck
    // at 200.
    QTest::newRow("back from the bound at once") << QList<double>{-1000, 50} << 250.0;
    // The same at the top: 280 + 1000 stops at 500, then - 50 gives 450 at once.
    QTest::newRow("back from the top at once") << QList<double>{1000, -50} << 450.0;
    QTest::newRow("several steps") << QList<double>{10, 10, -5} << 295.0;
}

void HomeWideTest::listWidth() {
    QFETCH(QList<double>, drags);
    QFETCH(double, width);
    for (const double delta : drags) pane()->dragListBy(delta);
    QCOMPARE(pane()->listWidth(), width);
    // The width is kept as a double while a widget's width is whole pixels, so the column is
    // compared with the rounded value.
    QCOMPARE(pane()->listColumn()->width(), qRound(width));
}

void HomeWideTest::dragHandleResizesTheList() {
    QWidget* handle = pane()->resizeHandle();
    QCOMPARE(handle->width(), 4);
    QCOMPARE(handle->cursor().shape(), Qt::SplitHCursor);
    // The handle is only 4 pixels wide, so x = 2 is inside it. The positions are in the handle's
    // own coordinates.
    const QPoint start(2, 100);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The button is still down from the press, so this move and the next belong to one drag. 280 +
    // 60 gives 340.
    QTest::mouseMove(handle, start + QPoint(60, 0));
    QCOMPARE(pane()->listWidth(), 340.0);
    // Far past the lower bound, so the list stops at 200 however the handle itself has moved
    // meanwhile.
    QTest::mouseMove(handle, start + QPoint(-400, 0));
    QCOMPARE(pane()->listWidth(), 200.0);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(-400, 0));
    QCOMPARE(pane()->listColumn()->width(), 200);
}

void HomeWideTest::profileActionOneToOneOpensPopup() {
    m_home->navigateToChat(homeC2c(QStringLiteral("peer1")));
    QWidget* window = pane()->window();
    // A point of the window far from the centred popup: the chat list's corner.
    const QPoint corner(6, window->height() - 6);
    // Taken before the popup opens, to be compared with the same pixel while the popup is showing.
    const QColor beforePopup = window->grab().toImage().pixelColor(corner);
    // Calls the handler that the pane gave to the chat, the way the chat page would. For a
    // one-to-one chat it must open a popup and leave the side panel alone.
    pane()->chat()->options().onOpenProfile(QStringLiteral("peer1"));
    QVERIFY(!pane()->isShowProfile());
    // The target is checked and not the current offset, so a panel that had only begun to slide in
    // would be caught.
    QCOMPARE(pane()->sidePanelTargetRight(), ConversationAndChat::kSidePanelHiddenRight);
    QTRY_VERIFY(KUIKitWidePopup::currentPopup());
    // The profile is looked up inside the popup, so one shown elsewhere in the window would not
    // count.
    auto* profile = KUIKitWidePopup::currentPopup()->findChild<UserProfile*>();
    QVERIFY(profile);
    QCOMPARE(profile->options().userID, QStringLiteral("peer1"));
    QVERIFY(profile->options().showSendMessage);
    QVERIFY(profile->options().onClose);
    QVERIFY(profile->options().onClickSendMessage);
    QCOMPARE(profile->parentWidget()->size(), QSize(350, 460));
    // No dimmed backdrop: the window around the popup looks as it did.
    QCOMPARE(window->grab().toImage().pixelColor(corner), beforePopup);

    // The message would go to the peer whose chat is already open, so the popup closes and nothing
    // else changes.
    profile->options().onClickSendMessage(homeC2c(QStringLiteral("peer1")));
    QTRY_VERIFY(!KUIKitWidePopup::isShowing());
    // The chat stays as it was.
    QCOMPARE(pane()->currentConversation()->conversationID, QStringLiteral("c2c_peer1"));
}

void HomeWideTest::profileActionGroupOpensSidePanel() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g2")));
    // The profile page is made only on request; until then the panel is empty and parked outside
    // the chat area.
    QVERIFY(!pane()->sidePanelContent());
    QCOMPARE(pane()->sidePanelRight(), ConversationAndChat::kSidePanelHiddenRight);
    // A group chat passes no user ID. The profile page takes its group from the open conversation,
    // as the check of groupID shows.
    pane()->chat()->options().onOpenProfile(QString());
    QVERIFY(pane()->isShowProfile());
    QVERIFY(!KUIKitWidePopup::isShowing());
    auto* profile = qobject_cast<GroupProfilePage*>(pane()->sidePanelContent());
    QVERIFY(profile);
    QCOMPARE(profile->options().groupID, QStringLiteral("g2"));
    QVERIFY(profile->options().onClose);
    // The panel slides in, so its offset from the right edge reaches 0 only after a while.
    QTRY_COMPARE(pane()->sidePanelRight(), 0);
    QWidget* panel = pane()->sidePanel();
    QCOMPARE(panel->width(), 350);
    // QRect::right() is left + width - 1, one less than the real edge, hence the + 1 before
    // comparing it with the parent's width.
    QCOMPARE(panel->geometry().right() + 1, panel->parentWidget()->width());
    QCOMPARE(panel->height(), panel->parentWidget()->height());
}

void HomeWideTest::closingSidePanelKeepsChat() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g3")));
    pane()->openProfile(QString());
    auto* profile = qobject_cast<GroupProfilePage*>(pane()->sidePanelContent());
    QVERIFY(profile);
    // The argument tells whether the user is out of the group. With false only the panel closes;
    // leavingGroupShowsPlaceholder() covers true.
    profile->options().onClose(false);
    QVERIFY(!pane()->isShowProfile());
    // The target changes at once and the panel follows over time. With a width of 350 and its
    // right edge 360 past that of the chat area, its left edge ends 10 pixels outside.
    QCOMPARE(pane()->sidePanelTargetRight(), -360);
    QTRY_COMPARE(pane()->sidePanelRight(), -360);
    QVERIFY(pane()->chat());
    QCOMPARE(pane()->currentConversation()->conversationID, QStringLiteral("group_g3"));
    // Closed, the panel lies outside the chat area.
    QVERIFY(pane()->sidePanel()->geometry().left() >= pane()->sidePanel()->parentWidget()->width());
}

void HomeWideTest::leavingGroupShowsPlaceholder() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g4")));
    pane()->openProfile(QString());
    auto* profile = qobject_cast<GroupProfilePage*>(pane()->sidePanelContent());
    QVERIFY(profile);
    // With true the whole conversation is given up: chat, panel content and the selected row all
    // go, and the placeholder returns.
    profile->options().onClose(true);
    QVERIFY(!pane()->isShowProfile());
    QVERIFY(!pane()->currentConversation());
    QVERIFY(!pane()->chat());
    QVERIFY(!pane()->sidePanelContent());
    QVERIFY(pane()->emptyWidget()->isVisible());
    QVERIFY(!pane()->conversationPage()->options().selectedConversation);
}

void HomeWideTest::tapItemClosesPanelAndOpensChat() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g5")));
    pane()->openProfile(QString());
    QVERIFY(pane()->isShowProfile());
    const ChatConversation other = homeC2c(QStringLiteral("u5"));
    // A tap in the list is handled by the pane itself and does not pass through navigateToChat().
    pane()->conversationPage()->options().onTapItem(other);
    QVERIFY(!pane()->isShowProfile());
    QCOMPARE(pane()->currentConversation(), other);
    QCOMPARE(pane()->chat()->options().conversation, other);
    QCOMPARE(pane()->conversationPage()->options().selectedConversation, other);
    // The pane's own pick leaves the home's selection alone.
    QCOMPARE(m_home->selectedConversation()->conversationID, QStringLiteral("group_g5"));
}

// The open chat screen of the pane for `conversationID`, once it is started and has its input box.
static KIMUIKitChat* startedChatWide(ConversationAndChat* pane, const QString& rawID) {
    // Returning null while anything is still missing lets callers poll this with QTRY_VERIFY. The
    // ID is compared too, so a chat that is about to be replaced is not taken for the new one.
    // `rawID` is the user or group ID without the "c2c_" or "group_" prefix.
    Chat* chat = pane->chat();
    KIMUIKitChat* screen = chat ? chat->kitChat() : nullptr;
    if (!screen || !screen->isVisible() || screen->convID() != rawID || !screen->model() ||
        !screen->model()->isInitialized() || !screen->findChild<KIMUIKitInputTextField*>()) {
        return nullptr;
    }
    return screen;
}

// What the input box of the group's chat holds when the user leaves the group.
static void typedInTheBoxColumns() {
    // Both side panel tests share these rows, because a closing chat treats an empty box and typed
    // text differently: only typed text could be kept as a draft.
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty box") << QString();
    QTest::newRow("typed text") << QStringLiteral("还没发出去的话");
}

void HomeWideTest::dismissingFromTheSidePanelIsQuiet_data() {
    typedInTheBoxColumns();
}

// A group dismissed from the side panel is not asked for again: no "group not found" notice
// comes back from the kit (the application would answer it by replacing the home), and the
// closing chat's box, typed in or not, brings no row back.
void HomeWideTest::dismissingFromTheSidePanelIsQuiet() {
    QFETCH(QString, typed);
    const QString other = QStringLiteral("home_wide_dismiss_peer");
    m_kit->createUser(other, QStringLiteral("老李"));
    const QString groupID =
        m_kit->chat()
            .createGroupAs(kMeWide, QStringLiteral("Public"), QStringLiteral("要解散的群"),
                           {NewGroupMember{other, 200}})
            .data.value_or(QString());
    // A refused creation ends up here as an empty ID, since value_or() above turns missing data
    // into an empty string.
    QVERIFY(!groupID.isEmpty());
    // Gives the group some history, so there is a stored message to wait for further down.
    QVERIFY(m_kit->chat().sendTextAs(other, QString(), groupID, QStringLiteral("你好")).ok());
    m_home->navigateToChat(homeGroup(groupID, QStringLiteral("要解散的群")));
    // The chat has loaded what there is before the group goes.
    KIMUIKitChat* screen = nullptr;
    // The inner parentheses keep the assignment as one expression inside the macro. It is
    // evaluated again on each try, so `screen` ends up as the started chat.
    QTRY_VERIFY((screen = startedChatWide(pane(), groupID)));
    QTRY_VERIFY(!screen->model()->newestStoredMessages(1).isEmpty());
    // Set only after the history has loaded, as the last thing done to the chat before the panel
    // opens.
    screen->findChild<KIMUIKitInputTextField*>()->setText(typed);
    pane()->openProfile(QString());
    auto* profile = qobject_cast<GroupProfilePage*>(pane()->sidePanelContent());
    QVERIFY(profile);
    // The button shows up once the profile has loaded the group, so waiting for it makes sure that
    // dismissGroup() works on loaded data.
    QTRY_VERIFY(profile->findChild<QWidget*>(QStringLiteral("groupDismissButton")));
    // The kit gathers notices over all tests, so only those added from this index on belong to the
    // dismissal.
    const qsizetype before = m_kit->notices().size();
    await(profile->dismissGroup());
    QTRY_VERIFY(!pane()->currentConversation());
    // Let the group's events and the read marks' last tries and notices arrive.
    QTest::qWait(3000);
    // Other notices may arrive and are let through. Only one that reports the missing group, by
    // its code or by its text, fails the test.
    for (qsizetype i = before; i < m_kit->notices().size(); ++i) {
        const KIMCallback& notice = m_kit->notices().at(i);
        const QString message = notice.errorMessage.value_or(QString());
        QVERIFY2(notice.errorCode.value_or(0) != 10015 &&
                     !message.contains(QLatin1String("this group does not exist")),
                 qPrintable(message));
    }
    const QString conversationID = QStringLiteral("group_") + groupID;
    const auto found =
        await(m_kit->kitClient().conversationManager().getConversation(conversationID));
    // Gone may be answered in two ways: with an error code, or with success and no data.
    QVERIFY(found.code != 0 || !found.data);
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    // The client's store and the list's view model are checked apart, since a row could linger in
    // one after leaving the other.
    QVERIFY(conversations && !conversations->getConversation(conversationID));
}

void HomeWideTest::quittingFromTheSidePanelIsQuiet_data() {
    typedInTheBoxColumns();
}

// A member quits from the side panel after clearing the history: the group's row goes from the
// list and stays gone once the closing chat's box went, typed in or not (no draft brings it
// back), and the chat's last read mark (the service answers it "not a member") reports nothing.
void HomeWideTest::quittingFromTheSidePanelIsQuiet() {
    QFETCH(QString, typed);
    const QString owner = QStringLiteral("home_wide_quit_owner");
    m_kit->createUser(owner, QStringLiteral("老周"));
    const QString groupID =
        m_kit->chat()
            .createGroupAs(owner, QStringLiteral("Work"), QStringLiteral("要退出的群"),
                           {NewGroupMember{kMeWide, 200}})
            .data.value_or(QString());
    QVERIFY(!groupID.isEmpty());
    const QString conversationID = QStringLiteral("group_") + groupID;
    QVERIFY(m_kit->chat().sendTextAs(owner, QString(), groupID, QStringLiteral("开会了")).ok());
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    QVERIFY(conversations);
    // The row must be in the list before the user quits; without this its absence at the end would
    // prove nothing.
    conversations->refresh();
    QTRY_VERIFY(conversations->getConversation(conversationID));
    m_home->navigateToChat(homeGroup(groupID, QStringLiteral("要退出的群")));
    KIMUIKitChat* screen = nullptr;
    QTRY_VERIFY((screen = startedChatWide(pane(), groupID)));
    QTRY_VERIFY(!screen->model()->newestStoredMessages(1).isEmpty());
    pane()->openProfile(QString());
    auto* profile = qobject_cast<GroupProfilePage*>(pane()->sidePanelContent());
    QVERIFY(profile);
    QTRY_VERIFY(profile->findChild<QWidget*>(QStringLiteral("groupLeaveButton")));
    // Clearing comes before the typing and the quitting, so a row that turns up again cannot be
    // explained by messages left in the group.
    QVERIFY(await(m_kit->kitClient().messageManager().clearGroupHistory(groupID)).ok());
    // For the row with text, this is what the closing chat could try to save as a draft.
    screen->findChild<KIMUIKitInputTextField*>()->setText(typed);
    // The read marks' tries wait on this clock.
    ManualClock clock;
    const qsizetype before = m_kit->notices().size();
    // Called directly instead of through the button. What counts is the state afterwards, so the
    // result is not looked at here.
    await(profile->quitGroup());
    QTRY_VERIFY(!pane()->currentConversation());
    // The chat's closing is what sends the last draft and read mark, so the checks must wait until
    // it is gone from the pane.
    QTRY_VERIFY(!pane()->chat());
    // What the closing chat sent is answered before this (one connection, in order); the read
    // mark's further tries come after their pauses.
    ConversationManager& manager = m_kit->kitClient().conversationManager();
    // One round for each try of the read mark: the list request is answered after whatever was
    // sent before it, then the clock moves on by one pause so that the next try can start. No real
    // time is spent waiting.
    for (int i = 0; i < MessageServiceImpl::kReadTries; ++i) {
        QVERIFY(await(manager.getConversationList(10, QStringLiteral("0"))).ok());
        clock.advance(MessageServiceImpl::kReadRetryDelayMs);
    }
    const auto found = await(manager.getConversation(conversationID));
    QVERIFY(found.code != 0 || !found.data);
    QVERIFY(!conversations->getConversation(conversationID));
    for (qsizetype i = before; i < m_kit->notices().size(); ++i) {
        const KIMCallback& notice = m_kit->notices().at(i);
        // Stricter than the dismissal test: any notice with an error code other than 0 fails,
        // whatever it is about.
        QVERIFY2(notice.errorCode.value_or(0) == 0,
                 qPrintable(notice.errorMessage.value_or(QString())));
    }
}

void HomeWideTest::switchingAwayAndBackOpensTheChatAgain() {
    const QString peer = QStringLiteral("home_wide_peer");
    m_kit->createUser(peer, QStringLiteral("Peer"));
    const auto created =
        m_kit->chat().createGroupAs(kMeWide, QStringLiteral("Public"), QStringLiteral("Work"), {});
    // The group must really exist, as the chat opened on it has to load from the server and reach
    // its started state.
    QVERIFY(created.ok() && created.data);
    const QString group = *created.data;
    const ChatConversation a = homeC2c(peer, QStringLiteral("Peer"));
    const ChatConversation b = homeGroup(group, QStringLiteral("Work"));
    // A, B, A again: each switch replaces the chat, and the last one is A's, started afresh.
    for (const auto& [conversation, rawID] :
         {std::pair{a, peer}, std::pair{b, group}, std::pair{a, peer}}) {
        // Goes through the list's tap handler, so the pane alone replaces the chat.
        pane()->conversationPage()->options().onTapItem(conversation);
        QTRY_VERIFY(startedChatWide(pane(), rawID));
        // The count includes chats that are hidden or waiting to be deleted as children of the
        // pane, so 1 shows that the old one is really gone once the new one has started.
        QCOMPARE(pane()->findChildren<Chat*>().size(), 1);
        // Each chat loads and reads its history before it is left: a group chat's history load
        // once released the conversation's ID once too often, which broke the heap at exit.
        QTest::qWait(1500);
    }
    // The replaced chats go with the event loop, and nothing of theirs runs on afterwards.
    QTest::qWait(1500);
    QVERIFY(startedChatWide(pane(), peer));
}

void HomeWideTest::switchConversationGoesThroughTheHome() {
    m_home->navigateToChat(homeC2c(QStringLiteral("u6")));
    const ChatConversation other = homeC2c(QStringLiteral("u7"));
    // Unlike a tap in the list, this request goes by way of the live home, so the home's own
    // selection changes as well.
    pane()->chat()->options().onSwitchConversation(other);
    QCOMPARE(*m_home->selectedConversation(), other);
    QCOMPARE(pane()->chat()->options().conversation, other);

    // Without a live home the pane switches on its own.
    ConversationAndChat alone;
    // Deleting the home takes its panes with it, so the rest of the test uses only `alone`, which
    // has no parent and ends with this function.
    delete m_home;
    m_home = nullptr;
    QVERIFY(!HomePageWideScreen::current());
    alone.switchConversation(other);
    QCOMPARE(alone.currentConversation(), other);
    QVERIFY(alone.chat());
}

void HomeWideTest::sameConversationKeepsSearch() {
    m_home->navigateToChat(homeC2c(QStringLiteral("u8")));
    Chat* chat = pane()->chat();
    pane()->clickSearch();
    QVERIFY(pane()->isShowSearch());
    // Equal to the open conversation in ID and name, though built anew, so it must count as the
    // same one. The search stays open over the list.
    m_home->navigateToChat(homeC2c(QStringLiteral("u8")));
    QVERIFY(pane()->isShowSearch());
    QVERIFY(pane()->searchPage());
    // Same conversation under the same name: the chat page stays.
    QCOMPARE(pane()->chat(), chat);
}

void HomeWideTest::otherConversationClosesSearchAndPanel() {
    m_home->navigateToChat(homeGroup(QStringLiteral("g9")));
    // Both the panel and the search are opened first, to show that one switch of conversation
    // closes them together.
    pane()->openProfile(QString());
    pane()->clickSearch();
    QVERIFY(pane()->isShowSearch());
    QVERIFY(pane()->isShowProfile());
    m_home->navigateToChat(homeGroup(QStringLiteral("g10")));
    QVERIFY(!pane()->isShowSearch());
    QVERIFY(!pane()->isShowProfile());
    QVERIFY(!pane()->searchPage());
    QVERIFY(pane()->conversationPage());
    QCOMPARE(pane()->chat()->options().conversation.conversationID, QStringLiteral("group_g10"));
}

void HomeWideTest::messagesSearchResultOpensChat() {
    pane()->conversationPage()->options().onClickSearch();
    QVERIFY(pane()->isShowSearch());
    Search* search = pane()->searchPage();
    QVERIFY(search);
    // Search takes the place of the list, and the list page is gone meanwhile, so the getter
    // returns null until the search closes.
    QVERIFY(!pane()->conversationPage());
    QVERIFY(search->options().autoFocus);
    QVERIFY(search->options().onClose);
    QVERIFY(!search->options().conversation);

    // Choosing the tab that is already shown must not close the search; `search` is still used
    // after it.
    m_home->setTabIndex(0);
    const ChatConversation result = homeC2c(QStringLiteral("found"));
    // Choosing a result goes through the home: the home's selection changes too, the search closes
    // and the list page is back.
    search->choose(result, std::nullopt);
    QVERIFY(!pane()->isShowSearch());
    QVERIFY(!pane()->isShowProfile());
    QVERIFY(pane()->conversationPage());
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(*m_home->selectedConversation(), result);
    QCOMPARE(pane()->chat()->options().conversation, result);
}

void HomeWideTest::messagesSearchCloses() {
    pane()->clickSearch();
    // Closing without a choice brings the list back and opens no chat.
    pane()->searchPage()->options().onClose();
    QVERIFY(!pane()->isShowSearch());
    QVERIFY(!pane()->searchPage());
    QVERIFY(pane()->conversationPage());
    QVERIFY(!pane()->currentConversation());
}

void HomeWideTest::contactsSearchResultOpensChatOnTabZero() {
    m_home->setTabIndex(1);
    SearchEntry* entry = contacts()->searchEntry();
    QVERIFY(entry);
    QCOMPARE(entry->options().plusType, PlusType::add);
    // As in the messages pane, the search entry must share the controller of the pane around it.
    QCOMPARE(entry->options().controller, contacts()->controller());
    QVERIFY(!entry->options().isShowSearchField);
    entry->options().onClickSearch();
    QVERIFY(contacts()->isShowSearch());
    Search* search = contacts()->searchPage();
    QVERIFY(search);
    QVERIFY(search->options().autoFocus);

    const ChatConversation result = homeGroup(QStringLiteral("found_group"));
    search->choose(result, std::nullopt);
    // The contacts pane closes its own search before the home moves to the messages, so it is not
    // found open on the next visit.
    QVERIFY(!contacts()->isShowSearch());
    QVERIFY(!contacts()->searchPage());
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(m_home->currentPane(), pane());
    QCOMPARE(pane()->chat()->options().conversation, result);

    // The other way out of the search: closing it without a result stays on the contacts tab.
    m_home->setTabIndex(1);
    contacts()->openSearch();
    contacts()->searchPage()->options().onClose();
    QVERIFY(!contacts()->isShowSearch());
    QCOMPARE(m_home->tabIndex(), 1);
}

void HomeWideTest::friendConversation_data() {
    QTest::addColumn<QString>("remark");
    QTest::addColumn<std::optional<QString>>("nickName");
    QTest::addColumn<std::optional<QString>>("faceUrl");
    QTest::addColumn<QString>("showName");
    QTest::addColumn<QString>("face");
    using Text = std::optional<QString>;
    // An optional without a value, which is not the same as Text(QString()), an optional that
    // holds an empty string. The last row depends on this difference.
    const Text none;
    // Plain literals are fine for the two expected columns, because Qt Test turns a `const char*`
    // into a QString when it is added to a row.
    QTest::newRow("remark wins") << QStringLiteral("Boss") << Text(QStringLiteral("Nick"))
                                 << Text(QStringLiteral("https://x/f.png")) << "Boss"
                                 << "https://x/f.png";
    QTest::newRow("no remark: nickname")
        << QString() << Text(QStringLiteral("Nick")) << none << "Nick"
        << "";
    QTest::newRow("neither: user ID") << QString() << none << none << "amy"
                                      << "";
    // Only a missing nickname falls back to the user ID. One that is set but empty is kept, so the
    // name shown is empty and not "amy".
    QTest::newRow("empty nickname stays") << QString() << Text(QString()) << none << ""
                                          << "";
}

void HomeWideTest::friendConversation() {
    QFETCH(QString, remark);
    QFETCH(std::optional<QString>, nickName);
    QFETCH(std::optional<QString>, faceUrl);
    QFETCH(QString, showName);
    QFETCH(QString, face);
    FriendInfo friendInfo;
    friendInfo.userID = QStringLiteral("amy");
    friendInfo.friendRemark = remark;
    friendInfo.userProfile.userID = QStringLiteral("amy");
    friendInfo.userProfile.nickName = nickName;
    friendInfo.userProfile.faceUrl = faceUrl;
    const ChatConversation c = ContactsAndProfile::friendConversation(friendInfo);
    // The conversation ID is the user ID with "c2c_" before it, while userID keeps the bare form.
    QCOMPARE(c.conversationID, QStringLiteral("c2c_amy"));
    QCOMPARE(c.type, 1);
    QCOMPARE(c.userID, std::optional<QString>(QStringLiteral("amy")));
    QCOMPARE(c.showName, showName);
    QCOMPARE(c.faceUrl, face);
}

void HomeWideTest::tappedFriendOpensItsChat() {
    m_home->setTabIndex(1);
    FriendInfo friendInfo;
    friendInfo.userID = QStringLiteral("bob");
    // No remark is set, so the chat's name has to come from the nickname.
    friendInfo.userProfile.nickName = QStringLiteral("Bobby");
    Contact* list = contacts()->contactList();
    QVERIFY(list->options().onTapFriend);
    list->options().onTapFriend(friendInfo);
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(pane()->chat()->options().conversation.conversationID, QStringLiteral("c2c_bob"));
    QCOMPARE(pane()->chat()->options().conversation.showName, QStringLiteral("Bobby"));
}

void HomeWideTest::tappedGroupOpensItsChat() {
    m_home->setTabIndex(1);
    // The group list is shown only on the second tab of the contacts pane, so it has to be chosen
    // before the visibility check.
    contacts()->tabBar()->setCurrentIndex(1);
    GroupList* groups = contacts()->groupList();
    QVERIFY(groups->isVisible());
    const ChatConversation conversation = homeGroup(QStringLiteral("team"));
    GroupInfo group;
    group.groupID = QStringLiteral("team");
    // The list passes a finished conversation along with the group, and it must reach the chat
    // unchanged. For a friend the pane builds the conversation itself.
    groups->options().onTapGroup(group, conversation);
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(pane()->chat()->options().conversation, conversation);
}

void HomeWideTest::details_data() {
    QTest::addColumn<std::optional<QString>>("id");
    // A label for the widget expected in the details area; details() turns it into the matching
    // type check.
    QTest::addColumn<QString>("kind");
    using Text = std::optional<QString>;
    QTest::newRow("none") << Text() << "empty";
    // An empty ID counts as no selection and shows the placeholder.
    QTest::newRow("empty text") << Text(QString()) << "empty";
    // An ID that starts with "group_" leaves the details area without any widget, not even the
    // placeholder.
    QTest::newRow("group ID") << Text(QStringLiteral("group_team")) << "nothing";
    QTest::newRow("friend applications") << Text(QStringLiteral("newContact")) << "newContact";
    QTest::newRow("black list") << Text(QStringLiteral("blackList")) << "blackList";
    // An ID that is none of the special ones is taken as a user ID and opens that user's profile.
    QTest::newRow("a user") << Text(QStringLiteral("carol")) << "profile";
}

void HomeWideTest::details() {
    QFETCH(std::optional<QString>, id);
    QFETCH(QString, kind);
    m_home->setTabIndex(1);
    // Through a top entry tap first, then the table's value.
    contacts()->contactList()->options().onTapTopItem(QStringLiteral("blackList"));
    // Starting from a selected entry means that each row replaces existing details. For the black
    // list row the same value is set a second time, and its page must still be there.
    QCOMPARE(*contacts()->selectedItemID(), QStringLiteral("blackList"));
    contacts()->setSelectedItemID(id);
    QWidget* details = contacts()->details();
    if (kind == QStringLiteral("empty")) {
        auto* empty = qobject_cast<EmptyWidget*>(details);
        QVERIFY(empty);
        QCOMPARE(empty->title(), QStringLiteral("联系人 & 群组"));
        QCOMPARE(empty->subtitle(), QStringLiteral("请选择联系人或群组，以查看详情"));
        // Reads the label itself, so the title is known to be on screen and not merely stored in
        // the widget.
        QCOMPARE(empty->findChild<QLabel*>(QStringLiteral("emptyWidgetTitle"))->text(),
                 empty->title());
    } else if (kind == QStringLiteral("nothing")) {
        QVERIFY(!details);
    } else if (kind == QStringLiteral("newContact")) {
        QVERIFY(qobject_cast<NewContact*>(details));
    } else if (kind == QStringLiteral("blackList")) {
        QVERIFY(qobject_cast<BlackList*>(details));
    } else {
        auto* profile = qobject_cast<UserProfile*>(details);
        QVERIFY(profile);
        QCOMPARE(profile->options().userID, *id);
        QVERIFY(profile->options().showSendMessage);
        QVERIFY(profile->options().onClickSendMessage);
    }
    // For a group ID there is no widget to ask; in all other cases it must be showing, not just
    // created.
    if (details) QVERIFY(details->isVisible());
}

void HomeWideTest::profileSendMessageOpensChat() {
    m_home->setTabIndex(1);
    contacts()->setSelectedItemID(QStringLiteral("dave"));
    auto* profile = qobject_cast<UserProfile*>(contacts()->details());
    QVERIFY(profile);
    // A record without an ID is ignored here as in navigateToChat(), so the contacts tab stays.
    profile->options().onClickSendMessage(ChatConversation{});
    QCOMPARE(m_home->tabIndex(), 1);
    profile->options().onClickSendMessage(homeC2c(QStringLiteral("dave")));
    QCOMPARE(m_home->tabIndex(), 0);
    QCOMPARE(pane()->chat()->options().conversation.conversationID, QStringLiteral("c2c_dave"));
    // Back on contacts, the details area is as it was.
    m_home->setTabIndex(1);
    // The same pointer as before: opening the chat did not rebuild the profile.
    QCOMPARE(contacts()->details(), profile);
}

void HomeWideTest::currentIsSetAndClearedByItsOwnHome() {
    QCOMPARE(HomePageWideScreen::current(), m_home);
    // Has no parent, so nothing else deletes it. The newest home becomes the current one while the
    // first is still alive.
    auto* second = new HomePageWideScreen();
    QCOMPARE(HomePageWideScreen::current(), second);
    // The older home must not clear the reference on its way out, because by now it points to the
    // second one.
    delete m_home;
    m_home = nullptr;
    QCOMPARE(HomePageWideScreen::current(), second);
    delete second;
    // When the home that is current goes, the reference becomes null and does not dangle.
    QVERIFY(!HomePageWideScreen::current());
}

void HomeWideTest::screenshots() {
    // Skipped unless the variable is set, since the pictures are meant to be looked at and nothing
    // compares them.
    if (qEnvironmentVariableIsEmpty("LUMORA_HOME_SHOTS")) QSKIP("LUMORA_HOME_SHOTS not set");
    m_window->resize(kDesktopWindow);
    m_home->resize(kDesktopWindow);
    // Gives the event loop time to lay out and paint before the grab; the later pauses do the same
    // after each change.
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-messages-empty")));
    m_home->navigateToChat(homeC2c(kMeWide, QStringLiteral("我自己")));
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-messages-chat")));
    // The open chat is one-to-one, so the same call that opens the side panel for the group
    // further down brings up the popup here.
    pane()->openProfile(QString());
    QTRY_VERIFY(KUIKitWidePopup::currentPopup());
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-profile-popup")));
    // The popup has to be gone before the next pictures, or it would cover them.
    KUIKitWidePopup::closeWidePopup();
    QTRY_VERIFY(!KUIKitWidePopup::isShowing());
    m_home->navigateToChat(homeGroup(QStringLiteral("shots"), QStringLiteral("示例群")));
    pane()->openProfile(QString());
    // Waits for the slide to finish, so the picture shows the panel fully open.
    QTRY_COMPARE(pane()->sidePanelRight(), 0);
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-side-panel")));
    m_home->setTabIndex(1);
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-contacts")));
    m_home->setTabIndex(2);
    QTest::qWait(250);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("desktop-me")));
}

// The class is declared in a .cpp file, so the code that moc generates for Q_OBJECT has to be
// included at the end, after the class definition it refers to.
LUMORA_TEST_MAIN(HomeWideTest)
#include "tst_home_wide.moc"
