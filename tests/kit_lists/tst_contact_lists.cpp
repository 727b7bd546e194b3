// The kit's friend list page, friend applications with their badge and the black list, driven
// as widgets over a kit signed in against the in-process server; the other users act on their
// own chat clients.

#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitBlackList/kim_uikit_black_list.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/views/KIMUIKitContact/kim_uikit_record_list_model.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_new_contact.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/unread_message.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// This one account signs in to the kit in these tests. The friendships, applications and blocks
// are made against it, while the other users live on the server or on peer clients.
const QString kMeContactLists = QStringLiteral("ct_me");

// The object name is what a test looks for afterwards, to know that the host's own empty view is
// on screen and not some other label.
QWidget* emptyLabel(const QString& name) {
    auto* label = new QLabel(QStringLiteral("空"));
    label->setObjectName(name);
    return label;
}

// Wraps a ready decision as a task, for hooks that must return one. There is no co_await in it, so
// it has nothing to wait for.
QCoro::Task<bool> answer(bool value) {
    co_return value;
}

// Sorted, so the result does not depend on the order in which the list holds the friends.
QStringList userIDsOf(const QList<FriendInfo>& list) {
    QStringList ids;
    for (const FriendInfo& f : list) ids.append(f.userID);
    ids.sort();
    return ids;
}

}  // namespace

// Each test runs on its own kit session. Users and friendships that the first load must carry are
// put on the server before signInAndSettle(); applications and blocks are made after it, so that
// they reach a view already on screen. The order inside a test is sign in, window(), then show().
// State that depends on a server answer is polled with the QTRY macros, while effects of a click
// inside the widget are compared directly.
class ContactListsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void contactsWithTopEntries();
    void contactsWithoutFriends();
    void hostTopRowsSpanTheList();
    void desktopTapKeepsTheSelection();
    void phoneTapNeverHighlights();

    void applicationNames_data();
    void applicationNames();
    void noApplications();
    void acceptAndRefuse();
    void acceptHookCanVeto();

    void blackListShowName_data();
    void blackListShowName();
    void nobodyBlocked();
    void desktopUnblockButton();
    void failedUnblockKeepsTheRow();
    void phoneSwipeDeletes();

private:
    // Looked up on every call, so no pointer is carried from one test's session to the next. The
    // result is dereferenced unchecked, so the model has to be registered with the locator by
    // then.
    KUIFriendShipViewModel& model() { return *serviceLocator.get<KUIFriendShipViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }
    bool signInAndSettle();
    // The size picks the form factor: the default is the desktop case, and the phone tests pass
    // 400 by 800.
    QWidget* window(QSize size = {1280, 800});
    // Needs window() first, because it uses that window's layout. Adding the view makes the window
    // its parent, and the events processed here carry out the pending layout, so rows have their
    // geometry when the caller clicks on them.
    template <class View>
    View* show(View* view) {
        m_window->layout()->addWidget(view);
        m_window->show();
        QCoreApplication::processEvents();
        return view;
    }
    // A click at the centre of `box` in a row of a painted list.
    static void clickInRow(KIMUIKitPaintedListView* view, int row, const QRect& box);
    // A failed QVERIFY in here returns from this helper alone; the test is marked as failed but
    // the caller runs on.
    void apply(const QString& from, const QString& nick, const QString& wording);

    // Declared before the window, so the window is destroyed first even if cleanup() did not run.
    std::unique_ptr<KitFixture> m_session;
    std::unique_ptr<QWidget> m_window;
};

void ContactListsTest::init() {
    // The form factor outlives a test's window, so it is reset before and after each test;
    // otherwise a phone-sized window could decide how the next test's page looks.
    KUIKitScreenUtils::resetForTests();
    m_session = std::make_unique<KitFixture>();
    m_session->createUser(kMeContactLists);
}

void ContactListsTest::cleanup() {
    // The views go while the kit they listen to still exists. Ending the session first would leave
    // them with a model that is being torn down.
    m_window.reset();
    m_session.reset();
    KUIKitScreenUtils::resetForTests();
}

bool ContactListsTest::signInAndSettle() {
    // core() comes before the first model() lookup, and the three spies are connected before
    // signIn(), so a list that arrives during sign-in is counted too.
    m_session->core();
    QSignalSpy friends(&model(), &KUIFriendShipViewModel::friendListChanged);
    QSignalSpy applications(&model(), &KUIFriendShipViewModel::friendApplicationListChanged);
    QSignalSpy blocked(&model(), &KUIFriendShipViewModel::blockListChanged);
    if (!m_session->signIn(kMeContactLists)) return false;
    // The three lists load separately, so being signed in is not enough. Returns false if one of
    // them has not reported within the default wait of qWaitFor, which the callers turn into a
    // failure.
    return QTest::qWaitFor([&]() {
        return friends.count() >= 1 && applications.count() >= 1 && blocked.count() >= 1;
    });
}

QWidget* ContactListsTest::window(QSize size) {
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    // Constructed with the window as parent, the layout installs itself there, which is why no
    // pointer is kept and show() can reach it through layout().
    new QVBoxLayout(m_window.get());
    // Without margins the view fills the window, which hostTopRowsSpanTheList() relies on when it
    // compares the viewport's width with the window's.
    m_window->layout()->setContentsMargins(0, 0, 0, 0);
    // Called for its effect, not its result: the form factor is taken from the size set above,
    // before the test builds a view that asks for it.
    KUIKitScreenUtils::getFormFactor(m_window.get());
    return m_window.get();
}

void ContactListsTest::clickInRow(KIMUIKitPaintedListView* view, int row, const QRect& box) {
    // visualRect() gives viewport coordinates while the box counts from the row's own corner, so
    // the two are added. QRect(20, 10, 10, 10) has its centre at (24, 14); in a row starting at
    // (0, 60) the click lands on (24, 74).
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.topLeft() + box.center());
}

void ContactListsTest::apply(const QString& from, const QString& nick, const QString& wording) {
    // The application is sent by the peer's own client and awaited, so the server has accepted it
    // when this returns. The signed-in side may still be waiting for the news, hence the polling
    // in the callers.
    ChatClient* peer = m_session->addPeer(from, nick);
    QVERIFY(peer);
    QVERIFY(await(peer->friendshipManager().addFriend(FriendRelationScope::kBoth, kMeContactLists,
                                                      wording, QString(), QString()))
                .ok());
}

// ---- friend list page

void ContactListsTest::contactsWithTopEntries() {
    // Both friends exist before sign-in, so they belong to the first friend list that
    // signInAndSettle() waits for.
    m_session->createUser(QStringLiteral("ct_anna"), QStringLiteral("Anna"));
    m_session->createUser(QStringLiteral("ct_zhang"), QStringLiteral("张三"));
    chat().makeFriends(kMeContactLists, QStringLiteral("ct_anna"));
    chat().makeFriends(kMeContactLists, QStringLiteral("ct_zhang"));
    QVERIFY(signInAndSettle());
    window();
    int newContactTaps = 0;
    KIMUIKitContactOptions options;
    // The first entry counts its taps and the second has an empty handler.
    options.topList = {TopListItem{QStringLiteral("新的联系人"),
                                   QStringLiteral("newContact"),
                                   {},
                                   [&newContactTaps]() { ++newContactTaps; }},
                       TopListItem{QStringLiteral("黑名单"), QStringLiteral("blackList"), {}, {}}};
    // A builder that returns null leaves the entry to the list's default drawing, the case whose
    // tap is checked below.
    options.topListItemBuilder = [](const TopListItem&) -> QWidget* { return nullptr; };
    auto* page = show(new KIMUIKitContact(std::move(options), m_window.get()));
    ContactList* list = page->contactList();
    QTRY_VERIFY(!list->isProcessing());
    QTRY_COMPARE(list->sortedEntries().size(), 2);
    QCOMPARE(list->sortedEntries().at(0).tag, QStringLiteral("A"));
    // 张三 is filed under Z, the first letter of its pinyin, Zhang. The user ID starts with a c, so
    // the tag cannot come from there.
    QCOMPARE(list->sortedEntries().at(1).tag, QStringLiteral("Z"));
    // The top entries come first on screen.
    QTRY_COMPARE(list->listContainer()->model()->rowCount(), 4);
    // The four rows are two top entries and two friends, so the letter tags take no model row of
    // their own.
    QCOMPARE(suspensionShowName(list->listContainer()->model()->entryAt(0)),
             QStringLiteral("新的联系人"));
    // The tester checks the model now and again on each of its change signals. Created at this
    // point, it also watches the insertion of the third friend.
    QAbstractItemModelTester tester(list->listContainer()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    // A top entry drawn by default still takes its tap.
    AZListViewContainer* container = list->listContainer();
    // itemRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it.
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(0).center());
    QCOMPARE(newContactTaps, 1);

    // A friend arriving later is listed.
    m_session->createUser(QStringLiteral("ct_bob"), QStringLiteral("Bob"));
    chat().makeFriends(kMeContactLists, QStringLiteral("ct_bob"));
    // The friendship was made directly on the server. Awaiting an explicit load fetches it without
    // depending on when a notice would arrive; sorting into the list may still come later, so the
    // next line polls.
    await(model().loadContactListData());
    QTRY_COMPARE(list->sortedEntries().size(), 3);
}

// A top row the host builds stays as wide as the list when the list changes its width.
void ContactListsTest::hostTopRowsSpanTheList() {
    m_session->createUser(QStringLiteral("ct_anna"), QStringLiteral("Anna"));
    chat().makeFriends(kMeContactLists, QStringLiteral("ct_anna"));
    QVERIFY(signInAndSettle());
    window(QSize(280, 600));
    KIMUIKitContactOptions options;
    options.topList = {
        TopListItem{QStringLiteral("新的联系人"), QStringLiteral("newContact"), {}, {}}};
    // Returns a new widget without a parent on every call, so the list may build the row more than
    // once. The shared object name lets the loop below find it each time.
    options.topListItemBuilder = [](const TopListItem&) -> QWidget* {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("hostTopRow"));
        row->setMinimumHeight(54);
        return row;
    };
    auto* page = show(new KIMUIKitContact(std::move(options), m_window.get()));
    ContactList* list = page->contactList();
    QTRY_COMPARE(list->listContainer()->model()->rowCount(), 2);
    QListView* view = list->listContainer()->view();
    // The window starts at 280, grows to 420 and shrinks to 300, so a row that followed the list
    // only while it grew would be caught at the last step.
    for (const int width : {280, 420, 300}) {
        m_window->resize(width, 600);
        QTRY_COMPARE(view->viewport()->width(), width);
        // Searched again at each width, because a row widget kept from the step before might have
        // been replaced by the list.
        auto* row = page->findChild<QWidget*>(QStringLiteral("hostTopRow"));
        QVERIFY(row);
        QTRY_COMPARE(row->width(), view->viewport()->width());
    }
}

void ContactListsTest::contactsWithoutFriends() {
    QVERIFY(signInAndSettle());
    window();
    KIMUIKitContactOptions options;
    options.topList = {
        TopListItem{QStringLiteral("新的联系人"), QStringLiteral("newContact"), {}, {}}};
    // The empty view has to appear although a top entry is set: what counts is that there are no
    // friends.
    options.emptyBuilder = []() { return emptyLabel(QStringLiteral("noFriends")); };
    auto* page = show(new KIMUIKitContact(std::move(options), m_window.get()));
    QTRY_VERIFY(!page->contactList()->isProcessing());
    // Looked up once, after processing has ended, so the label must exist by now. The null test in
    // the next line turns a missing label into a failure instead of a crash.
    auto* empty = page->findChild<QLabel*>(QStringLiteral("noFriends"));
    QTRY_VERIFY(empty && empty->isVisible());
    QVERIFY(page->contactList()->sortedEntries().isEmpty());
}

void ContactListsTest::desktopTapKeepsTheSelection() {
    for (const QString& id : {QStringLiteral("ct_anna"), QStringLiteral("ct_bob")}) {
        // Dropping the three characters of "ct_" leaves the nick, so "ct_anna" becomes "anna".
        // Without top entries, anna is then row 0 and bob row 1.
        m_session->createUser(id, id.mid(3));
        chat().makeFriends(kMeContactLists, id);
    }
    QVERIFY(signInAndSettle());
    window();
    QStringList tapped;
    KIMUIKitContactOptions options;
    options.onTapItem = [&tapped](const FriendInfo& info) { tapped.append(info.userID); };
    auto* page = show(new KIMUIKitContact(std::move(options), m_window.get()));
    ContactList* list = page->contactList();
    QTRY_COMPARE(list->sortedEntries().size(), 2);
    AZListViewContainer* container = list->listContainer();
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(1).center());
    QCOMPARE(tapped, QStringList{QStringLiteral("ct_bob")});
    QCOMPARE(page->selectedUserID(), QStringLiteral("ct_bob"));
    // The second tap moves the selection: anna replaces bob as the selected ID, while both taps
    // have been reported.
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(0).center());
    QCOMPARE(page->selectedUserID(), QStringLiteral("ct_anna"));
    QCOMPARE(tapped.size(), 2);
}

void ContactListsTest::phoneTapNeverHighlights() {
    m_session->createUser(QStringLiteral("ct_anna"), QStringLiteral("anna"));
    chat().makeFriends(kMeContactLists, QStringLiteral("ct_anna"));
    QVERIFY(signInAndSettle());
    window({400, 800});
    QStringList tapped;
    KIMUIKitContactOptions options;
    options.onTapItem = [&tapped](const FriendInfo& info) { tapped.append(info.userID); };
    auto* page = show(new KIMUIKitContact(std::move(options), m_window.get()));
    ContactList* list = page->contactList();
    QTRY_COMPARE(list->sortedEntries().size(), 1);
    AZListViewContainer* container = list->listContainer();
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(0).center());
    QCOMPARE(tapped, QStringList{QStringLiteral("ct_anna")});
    // The tap was reported to the host as on a desktop, but no selection is kept at this width.
    QVERIFY(page->selectedUserID().isEmpty());
}

// ---- friend applications

void ContactListsTest::applicationNames_data() {
    // The last column holds the desktop's answer; the phone's answer is no for both rows and is
    // checked in the test itself.
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("wording");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("desktopWording");
    QTest::newRow("nick and message") << "安娜"
                                      << "你好"
                                      << "安娜" << true;
    // Without a nick the name falls back to the user ID, the "u1" set by applicationNames(). An
    // empty message shows no message line, even on a desktop.
    QTest::newRow("no nick, no message") << ""
                                         << ""
                                         << "u1" << false;
}

void ContactListsTest::applicationNames() {
    QFETCH(QString, nick);
    QFETCH(QString, wording);
    QFETCH(QString, name);
    QFETCH(bool, desktopWording);
    FriendApplication a;
    a.userID = QStringLiteral("u1");
    a.nickName = nick;
    a.addWording = wording;
    QCOMPARE(KIMUIKitNewContact::showName(a), name);
    QCOMPARE(KIMUIKitNewContact::showsWording(a, true), desktopWording);
    // A phone never shows the message.
    QVERIFY(!KIMUIKitNewContact::showsWording(a, false));
}

void ContactListsTest::noApplications() {
    QVERIFY(signInAndSettle());
    window();
    auto* view =
        show(new KIMUIKitNewContact([]() { return emptyLabel(QStringLiteral("noApplications")); },
                                    std::nullopt, m_window.get()));
    // Checked without waiting, because signInAndSettle() has already seen the application list
    // arrive before the view was built.
    QVERIFY(view->emptyView());
    QCOMPARE(view->emptyView()->objectName(), QStringLiteral("noApplications"));
    // With nothing to count there is no inner badge, yet the widget keeps the 18 by 18 it was
    // given.
    KIMUIKitUnreadCount badge(18, 18);
    QVERIFY(!badge.badge());
    QCOMPARE(badge.size(), QSize(18, 18));
}

void ContactListsTest::acceptAndRefuse() {
    QVERIFY(signInAndSettle());
    window();
    auto* view = show(new KIMUIKitNewContact({}, std::nullopt, m_window.get()));
    // The badge has no link to the list view. Both follow the shared model, which is what the
    // matching counts below show.
    KIMUIKitUnreadCount badge(22, 22);
    // The three cover a nick with a message, neither of them, and a nick alone.
    apply(QStringLiteral("ct_a1"), QStringLiteral("甲"), QStringLiteral("我是甲"));
    apply(QStringLiteral("ct_a2"), QString(), QString());
    apply(QStringLiteral("ct_a3"), QStringLiteral("丙"), QString());
    QTRY_COMPARE(view->listModel()->rowCount(), 3);
    QAbstractItemModelTester tester(view->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!view->emptyView());
    // The inner badge exists only while there is something to count, so it is awaited before
    // count() is read through it.
    QTRY_VERIFY(badge.badge());
    QCOMPARE(badge.badge()->count(), 3);

    // "同意": the applicant becomes a friend; the list and the badge follow the reload.
    const auto rowOf = [view](const QString& id) {
        // Rows are found by user ID, since their order is not assumed and the indexes shift when
        // an application leaves. An unknown ID gives -1.
        const auto& records = view->listModel()->records();
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).userID == id) return i;
        }
        return -1;
    };
    const int a2 = rowOf(QStringLiteral("ct_a2"));
    QCOMPARE(view->listModel()->data(view->listModel()->index(a2)).toString(),
             KIMUIKitNewContact::showName(view->listModel()->recordAt(a2)));
    // Gives the two buttons in the row's own coordinates, accept first and refuse second, as
    // clickInRow() expects. The pair is used again for ct_a3 below, which relies on both rows
    // having the same size.
    const auto rects = KIMUIKitNewContact::buttonRects(
        view->view()->visualRect(view->listModel()->index(a2)).size(), true);
    clickInRow(view->view(), a2, rects.first);
    QTRY_COMPARE(view->listModel()->rowCount(), 2);
    QTRY_COMPARE(badge.badge()->count(), 2);
    // The friend list is optional until loaded, so it is tested before it is dereferenced.
    QTRY_VERIFY(model().friendList() &&
                userIDsOf(*model().friendList()).contains(QStringLiteral("ct_a2")));

    // A tap elsewhere on a row does nothing.
    clickInRow(view->view(), 0, QRect(20, 10, 10, 10));
    // Nothing is expected to happen, so there is nothing to poll for: the pause gives a wrongly
    // triggered answer time to change the row count.
    QTest::qWait(50);
    QCOMPARE(view->listModel()->rowCount(), 2);

    // "拒绝": gone, and no friend.
    const int a3 = rowOf(QStringLiteral("ct_a3"));
    clickInRow(view->view(), a3, rects.second);
    QTRY_COMPARE(view->listModel()->rowCount(), 1);
    QCOMPARE(view->listModel()->recordAt(0).userID, QStringLiteral("ct_a1"));
    QVERIFY(!userIDsOf(*model().friendList()).contains(QStringLiteral("ct_a3")));
}

void ContactListsTest::acceptHookCanVeto() {
    QVERIFY(signInAndSettle());
    window();
    QStringList asked;
    NewContactLifeCycle hooks;
    // Notes who was asked and then says no, so the test can tell a veto from a hook that was not
    // called.
    hooks.acceptApplicationHook = [&asked](QString userID) {
        asked.append(userID);
        return answer(false);
    };
    auto* view = show(new KIMUIKitNewContact({}, hooks, m_window.get()));
    apply(QStringLiteral("ct_a1"), QStringLiteral("甲"), QString());
    QTRY_COMPARE(view->listModel()->rowCount(), 1);
    // The hooks handed to the view have reached the model.
    QVERIFY(model().lifeCycle());

    // Created after the application has arrived, so it counts reloads that follow the click and
    // not the one that brought the row.
    QSignalSpy reloaded(&model(), &KUIFriendShipViewModel::friendApplicationListChanged);
    const auto rects = KIMUIKitNewContact::buttonRects(
        view->view()->visualRect(view->listModel()->index(0)).size(), true);
    clickInRow(view->view(), 0, rects.first);
    QTRY_COMPARE(asked, QStringList{QStringLiteral("ct_a1")});
    // The reload follows anyway and still finds the application pending.
    QTRY_VERIFY(reloaded.count() >= 1);
    QCOMPARE(view->listModel()->rowCount(), 1);
    QVERIFY(!userIDsOf(model().friendList().value_or(QList<FriendInfo>{}))
                 .contains(QStringLiteral("ct_a1")));
}

// ---- black list

void ContactListsTest::blackListShowName_data() {
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("name");
    // The rows fix the order of preference: remark, then nick, then the user ID "u9" that the test
    // sets.
    QTest::newRow("remark wins") << "老王"
                                 << "Wang"
                                 << "老王";
    QTest::newRow("nick") << ""
                          << "Wang"
                          << "Wang";
    QTest::newRow("neither") << ""
                             << ""
                             << "u9";
}

void ContactListsTest::blackListShowName() {
    QFETCH(QString, remark);
    QFETCH(QString, nick);
    QFETCH(QString, name);
    FriendInfo info;
    info.userID = QStringLiteral("u9");
    info.friendRemark = remark;
    // An empty nick is not assigned at all, so those rows run on a profile whose nick was left as
    // constructed.
    if (!nick.isEmpty()) info.userProfile.nickName = nick;
    QCOMPARE(KIMUIKitBlackList::_getShowName(info), name);
}

void ContactListsTest::nobodyBlocked() {
    QVERIFY(signInAndSettle());
    window();
    auto* view = show(new KIMUIKitBlackList(
        {}, []() { return emptyLabel(QStringLiteral("nobodyBlocked")); }, m_window.get()));
    QVERIFY(view->emptyView());
    QCOMPARE(view->emptyView()->objectName(), QStringLiteral("nobodyBlocked"));
}

void ContactListsTest::desktopUnblockButton() {
    m_session->createUser(QStringLiteral("ct_pest"), QStringLiteral("Pest"));
    m_session->createUser(QStringLiteral("ct_spam"));
    QVERIFY(signInAndSettle());
    window();
    QStringList tapped;
    auto* view = show(new KIMUIKitBlackList(
        [&tapped](const FriendInfo& info) { tapped.append(info.userID); }, {}, m_window.get()));
    // Blocked while the view is already open, so the rows must come from the change and not from
    // the first load.
    QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList(
                      {QStringLiteral("ct_pest"), QStringLiteral("ct_spam")}))
                .ok());
    QTRY_COMPARE(view->listModel()->rowCount(), 2);
    QAbstractItemModelTester tester(view->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!view->emptyView());

    // A tap on the row reports it; a desktop row has no swipe actions.
    clickInRow(view->view(), 0, QRect(60, 20, 10, 10));
    QCOMPARE(tapped.size(), 1);
    // Asking for the swipe directly goes around the mouse handling; even then a desktop row must
    // not open a pane.
    view->view()->openSwipe(0);
    QVERIFY(!view->view()->swipePane());

    // The order of the two rows is not assumed, so the row to unblock is picked by its ID.
    const int spam = view->listModel()->recordAt(0).userID == QStringLiteral("ct_spam") ? 0 : 1;
    const QRect button = KIMUIKitBlackList::removeButtonRect(
        view->view()->visualRect(view->listModel()->index(spam)).size());
    clickInRow(view->view(), spam, button);
    QTRY_COMPARE(view->listModel()->rowCount(), 1);
    QCOMPARE(view->listModel()->recordAt(0).userID, QStringLiteral("ct_pest"));
    // Still the one tap from before: a click on the button must not count as a tap on the row as
    // well.
    QCOMPARE(tapped.size(), 1);
}

void ContactListsTest::failedUnblockKeepsTheRow() {
    m_session->createUser(QStringLiteral("ct_pest"));
    QVERIFY(signInAndSettle());
    window();
    auto* view = show(new KIMUIKitBlackList({}, {}, m_window.get()));
    QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList(
                      {QStringLiteral("ct_pest")}))
                .ok());
    QTRY_COMPARE(view->listModel()->rowCount(), 1);
    // Set after the blocking has succeeded, so the refusal meets the next request of that name,
    // the one the button sends.
    chat().failNext(QStringLiteral("friendship.removeFromBlackList"), 90008,
                    QStringLiteral("网络错误"));
    const QRect button = KIMUIKitBlackList::removeButtonRect(
        view->view()->visualRect(view->listModel()->index(0)).size());
    clickInRow(view->view(), 0, button);
    // The notice doubles as the sign that the refusal has come back. Checking the row any earlier
    // would pass simply because no answer had arrived yet.
    QTRY_VERIFY(!m_session->notices().isEmpty());
    QCOMPARE(view->listModel()->rowCount(), 1);
}

void ContactListsTest::phoneSwipeDeletes() {
    m_session->createUser(QStringLiteral("ct_pest"));
    QVERIFY(signInAndSettle());
    window({400, 800});
    auto* view = show(new KIMUIKitBlackList({}, {}, m_window.get()));
    QVERIFY(!view->isDesktop());
    QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList(
                      {QStringLiteral("ct_pest")}))
                .ok());
    QTRY_COMPARE(view->listModel()->rowCount(), 1);
    // Swiping the row to the left reveals "删除" over half of the row.
    QWidget* viewport = view->view()->viewport();
    const QRect rect = view->view()->visualRect(view->listModel()->index(0));
    QTest::mousePress(viewport, Qt::LeftButton, {}, rect.center());
    // Thirteen moves of 20 pixels each, up to 260, with the left button held in every event, so
    // the view sees a continuous drag and not one jump.
    for (int dx = 20; dx <= 260; dx += 20) {
        QMouseEvent move(QEvent::MouseMove, rect.center() - QPoint(dx, 0),
                         viewport->mapToGlobal(rect.center() - QPoint(dx, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rect.center() - QPoint(260, 0));
    QWidget* pane = view->view()->swipePane();
    QVERIFY(pane && pane->isVisible());
    // A single action takes half the row: 200 pixels in a viewport 400 wide.
    QCOMPARE(pane->width(), qRound(viewport->width() * 0.5));
    auto* action = pane->findChild<QPushButton*>();
    QCOMPARE(action->text(), QStringLiteral("删除"));
    QTest::mouseClick(action, Qt::LeftButton);
    // The pane closes at once with the press, and -1 means no row is open. The row itself goes
    // later, when the unblocking has been answered, so that is polled.
    QCOMPARE(view->view()->swipedRow(), -1);
    QTRY_COMPARE(view->listModel()->rowCount(), 0);
    QVERIFY(view->emptyView());
}

LUMORA_TEST_MAIN(ContactListsTest)
#include "tst_contact_lists.moc"
