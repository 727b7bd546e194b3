// The kit's group list and a group's join-request list, driven as widgets over a kit signed in
// against the in-process server; groups are made and joined by other users there.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group_application_list.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The kit signs in with this account and createGroup() also acts as it, so a group made there
// belongs in the signed-in user's own list.
const QString kMeGroupLists = QStringLiteral("gp_me");

// Keeps the order and the repeats of the entries, so comparing the result checks the order of the
// sections too; two groups filed under one letter give that letter twice.
QStringList tagsOf(const QList<ISuspensionBeanImpl>& entries) {
    QStringList tags;
    for (const ISuspensionBeanImpl& e : entries) tags.append(e.tag);
    return tags;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a data-driven
// one, so no test sees the groups, requests or windows of another. Signing in is left to the
// tests, since some need groups on the server first.
class GroupListsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sectionsByPinyin();
    void filteredOutShowsTheEmptyView();
    void groupEventsReloadTheGroups_data();
    void groupEventsReloadTheGroups();

    void applicationTexts_data();
    void applicationTexts();
    void noRequestsNoEmptyView();
    void acceptShowsTheResultAndRefreshes();
    void failedAcceptKeepsTheButtons();
    void refuse();

private:
    // Looked up at each call and not kept, so no reference is carried from one test's session into
    // the next.
    KUIFriendShipViewModel& friendship() { return *serviceLocator.get<KUIFriendShipViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }
    bool signIn();
    QString createGroup(const QString& name, const QString& id = {});
    QWidget* window(QSize size = {1280, 800});
    // A group needing approval with one pending request from `applicant`.
    QString groupWithRequest(const QString& applicant);

    std::unique_ptr<KitFixture> m_session;
    // Declared after m_session, so that it is destroyed first even without cleanup(): the views
    // inside work on the session's services.
    std::unique_ptr<QWidget> m_window;
};

// The account is made on the server but not signed in. A test can therefore create groups first
// and let the kit find them when it signs in.
void GroupListsTest::init() {
    KUIKitScreenUtils::resetForTests();
    m_session = std::make_unique<KitFixture>();
    m_session->createUser(kMeGroupLists);
}

// The window goes first because it owns the views, which use the kit's models; the session under
// those models may only end after that.
void GroupListsTest::cleanup() {
    m_window.reset();
    m_session.reset();
    KUIKitScreenUtils::resetForTests();
}

// The wait for the user's own profile runs only after a successful sign-in, so a failed one
// returns false at once.
bool GroupListsTest::signIn() {
    return m_session->signIn(kMeGroupLists) && m_session->waitForSelfInfo();
}

// Talks to the server's service directly, past the kit, and so works before signIn(). A failure
// comes back as an empty string, which callers must check.
QString GroupListsTest::createGroup(const QString& name, const QString& id) {
    const auto created =
        chat().createGroupAs(kMeGroupLists, QStringLiteral("Public"), name, {}, QString(), id);
    return created.ok() && created.data ? *created.data : QString();
}

// Makes the window that the views of a test are put in. It stays owned by m_window, and a second
// call destroys the first window with the views in it. The size has to be chosen here, before a
// view is built: the default is a wide window, while 400 by 800 stands for a phone.
QWidget* GroupListsTest::window(QSize size) {
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    new QVBoxLayout(m_window.get());
    m_window->layout()->setContentsMargins(0, 0, 0, 0);
    // The return value is not needed; the call hands the window, already at its final size, to the
    // screen utilities that init() and cleanup() reset.
    KUIKitScreenUtils::getFormFactor(m_window.get());
    m_window->show();
    return m_window.get();
}

// Needs a signed-in kit, because it waits for the request to reach the kit's own store. Each
// failed step gives an empty string. Call it once per test: with an earlier request still listed,
// the wait for exactly one would end at once, before the new request had arrived.
QString GroupListsTest::groupWithRequest(const QString& applicant) {
    const QString groupID = createGroup(QStringLiteral("审核群"));
    if (groupID.isEmpty()) return {};
    ChatClient* peer = m_session->addPeer(applicant, QStringLiteral("申请人"));
    // Success here means that the request was sent, not that the applicant is a member; the
    // group's owner still has to decide.
    if (!peer || !await(peer->joinGroup(groupID, QStringLiteral("请让我加入"))).ok()) return {};
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    if (!QTest::qWaitFor([store]() { return store->groupApplicationList().size() == 1; })) {
        return {};
    }
    return groupID;
}

// ---- group list

void GroupListsTest::sectionsByPinyin() {
    // The groups are made before signing in, so the view's single load can find all four, and in
    // an order that differs from the sorted one, so that the check on the tags proves the sorting.
    // 北京群 is read "bei jing qun" and belongs under B; 123 starts with no letter and goes under
    // "#".
    QVERIFY(!createGroup(QStringLiteral("123")).isEmpty());
    QVERIFY(!createGroup(QStringLiteral("北京群")).isEmpty());
    QVERIFY(!createGroup(QStringLiteral("Alpha")).isEmpty());
    QVERIFY(!createGroup(QStringLiteral("Zeta")).isEmpty());
    QVERIFY(signIn());
    window();
    QStringList painted;
    KIMUIKitGroupOptions options;
    // Four rows of 50 pixels take 200 of the window's 800, so no group should be scrolled out of
    // sight when the painted rows are counted.
    options.itemBuilder.height = 50;
    options.itemBuilder.paint = [&painted](QPainter& painter, const QRect& rect,
                                           const GroupInfo& group, const QStyleOptionViewItem&) {
        painted.append(group.groupID);
        painter.drawText(rect, group.groupName.value_or(group.groupID));
    };
    auto* view = new KIMUIKitGroup(std::move(options), m_window.get());
    m_window->layout()->addWidget(view);
    // The constructor itself starts the load, so it is counted at once; the entries come later,
    // which is why the next checks wait.
    QCOMPARE(view->groupLoads(), 1);
    QTRY_COMPARE(view->entries().size(), 4);
    QTRY_VERIFY(!view->isProcessing());
    // Letters in order, "#" last.
    QCOMPARE(tagsOf(view->entries()), (QStringList{"A", "B", "Z", "#"}));
    QCOMPARE(suspensionShowName(view->entries().at(0)), QStringLiteral("Alpha"));
    QCOMPARE(suspensionShowName(view->entries().at(3)), QStringLiteral("123"));
    // A group without a name is sorted by its ID.
    GroupInfo unnamed;
    unnamed.groupID = QStringLiteral("zeta");
    QCOMPARE(KIMUIKitGroup::sortName(unnamed), QStringLiteral("zeta"));
    // A name that is set but empty counts as no name, just like one that was never set.
    unnamed.groupName = QString();
    QCOMPARE(KIMUIKitGroup::sortName(unnamed), QStringLiteral("zeta"));
    unnamed.groupName = QStringLiteral("Omega");
    QCOMPARE(KIMUIKitGroup::sortName(unnamed), QStringLiteral("Omega"));
    AZListViewContainer* container = view->listContainer();
    // Checks the model's consistency now and on its later signals, and reports a violation as a
    // failure of this test.
    QAbstractItemModelTester tester(container->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(container->model()->data(container->model()->index(0), AZListModel::KindRole),
             QVariant(QStringLiteral("group")));
    QVERIFY(!container->isIndexBarShown());
    // grab() renders the window on the spot, so the paint callback has run before the next check.
    // The IDs are put in a set because a row may be drawn more than once, by the shown window and
    // again here.
    m_window->grab();
    // Every row was drawn by the host.
    QCOMPARE(QSet<QString>(painted.cbegin(), painted.cend()).size(), 4);
    QVERIFY(!view->emptyView());
}

void GroupListsTest::filteredOutShowsTheEmptyView() {
    QVERIFY(!createGroup(QStringLiteral("Alpha")).isEmpty());
    QVERIFY(signIn());
    window();
    KIMUIKitGroupOptions options;
    options.emptyBuilder = []() {
        auto* label = new QLabel(QStringLiteral("暂无群聊"));
        label->setObjectName(QStringLiteral("noGroups"));
        return label;
    };
    // Turns down each group, so the list ends up empty although the user does have a group.
    options.groupCollector = [](const GroupInfo&) { return false; };
    auto* view = new KIMUIKitGroup(std::move(options), m_window.get());
    m_window->layout()->addWidget(view);
    // Without this wait the empty view would prove nothing, as it could also mean that no group
    // had been loaded yet.
    QTRY_VERIFY(!friendship().groupList().isEmpty());
    QTRY_VERIFY(!view->isProcessing());
    QVERIFY(view->emptyView());
    QCOMPARE(view->emptyView()->objectName(), QStringLiteral("noGroups"));
}

void GroupListsTest::groupEventsReloadTheGroups_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("group info") << int(UpdateType::groupInfo) << true;
    QTest::newRow("member joined") << int(UpdateType::memberEnter) << true;
    QTest::newRow("member left") << int(UpdateType::memberLeave) << true;
    QTest::newRow("member info") << int(UpdateType::memberInfoChanged) << false;
    QTest::newRow("dismissed") << int(UpdateType::groupDismissed) << false;
}

void GroupListsTest::groupEventsReloadTheGroups() {
    QFETCH(int, type);
    QFETCH(bool, reloads);
    QVERIFY(signIn());
    window();
    // This first load is the 1 in the counts below; an event that reloads makes it 2.
    auto* view = new KIMUIKitGroup({}, m_window.get());
    m_window->layout()->addWidget(view);
    auto* events = serviceLocator.get<KUIGroupListenerModel>();
    NeedUpdate event;
    // No group with this ID was created: the type of the event decides about the reload, not
    // whether the group is known.
    event.groupID = QStringLiteral("g1");
    event.updateType = static_cast<UpdateType>(type);
    events->publish(event);
    // Checked without waiting: by the time publish() returns, the event has been taken and any
    // reload has been started, for the kinds that are ignored as well.
    QVERIFY(!events->needUpdate());
    QCOMPARE(view->groupLoads(), reloads ? 2 : 1);

    // A group created meanwhile is found by that reload.
    if (!reloads) return;
    QVERIFY(!createGroup(QStringLiteral("新群")).isEmpty());
    events->publish(event);
    QTRY_COMPARE(view->entries().size(), 1);
    // 新 is read "xin", hence X.
    QCOMPARE(view->entries().at(0).tag, QStringLiteral("X"));
}

// ---- join requests

void GroupListsTest::applicationTexts_data() {
    QTest::addColumn<QString>("nick");
    QTest::addColumn<int>("handleStatus");
    QTest::addColumn<int>("handleResult");
    // The decision taken in this list, apart from handleStatus and handleResult, which come with
    // the request. Buttons are expected only while both sides are undecided. With handleStatus 0
    // and a local accept, the result text already reads as accepted.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QString>("result");

    QTest::newRow("pending") << "小明" << 0 << 0 << int(ApplicationStatus::none) << "小明 (u1)"
                             << true << "";
    QTest::newRow("nick equals ID")
        << "u1" << 0 << 0 << int(ApplicationStatus::none) << "u1" << true << "";
    QTest::newRow("no nick") << "" << 0 << 0 << int(ApplicationStatus::none) << "u1" << true << "";
    QTest::newRow("accepted here")
        << "" << 0 << 0 << int(ApplicationStatus::accept) << "u1" << false << "已同意";
    QTest::newRow("refused here") << "" << 0 << 0 << int(ApplicationStatus::reject) << "u1" << false
                                  << "已拒绝";
    QTest::newRow("handled: accepted")
        << "" << 1 << 1 << int(ApplicationStatus::none) << "u1" << false << "已同意";
    QTest::newRow("handled: refused")
        << "" << 1 << 2 << int(ApplicationStatus::none) << "u1" << false << "已拒绝";
}

// The three functions are static and work on plain values, so this test needs neither a sign-in
// nor a window.
void GroupListsTest::applicationTexts() {
    QFETCH(QString, nick);
    QFETCH(int, handleStatus);
    QFETCH(int, handleResult);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(bool, buttons);
    QFETCH(QString, result);
    GroupApplication a;
    a.fromUser = QStringLiteral("u1");
    a.fromUserNickName = nick;
    a.handleStatus = handleStatus;
    a.handleResult = handleResult;
    const auto s = static_cast<ApplicationStatus>(status);
    QCOMPARE(KIMUIKitGroupApplicationList::showName(a), name);
    QCOMPARE(KIMUIKitGroupApplicationList::showsButtons(a, s), buttons);
    QCOMPARE(KIMUIKitGroupApplicationList::resultText(a, s), result);
}

void GroupListsTest::noRequestsNoEmptyView() {
    QVERIFY(signIn());
    // The store holds a request for another group, so the zero rows below show that the list
    // filters by group and is not just reading an empty store.
    QVERIFY(!groupWithRequest(QStringLiteral("gp_applicant")).isEmpty());
    window();
    KIMUIKitGroupApplicationList view(QStringLiteral("other_group"), m_window.get());
    QCOMPARE(view.applications().size(), 0);
    QCOMPARE(view.view()->model()->rowCount(), 0);
    // Asks only whether the list was hidden inside its parent, which works although the parent
    // itself is never shown.
    QVERIFY(view.view()->isVisibleTo(&view));
    KIMUIKitGroupApplicationList none(QString(), m_window.get());
    QCOMPARE(none.applications().size(), 0);
}

void GroupListsTest::acceptShowsTheResultAndRefreshes() {
    QVERIFY(signIn());
    const QString groupID = groupWithRequest(QStringLiteral("gp_applicant"));
    QVERIFY(!groupID.isEmpty());
    window();
    auto* view = new KIMUIKitGroupApplicationList(groupID, m_window.get());
    m_window->layout()->addWidget(view);
    // Lets the layout settle, since the click position below is taken from the row's real
    // geometry.
    QCoreApplication::processEvents();
    QCOMPARE(view->applications().size(), 1);
    QAbstractItemModelTester tester(view->view()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(view->applications().first().requestMsg, QStringLiteral("请让我加入"));
    QCOMPARE(view->view()->model()->data(view->view()->model()->index(0, 0)).toString(),
             QStringLiteral("申请人 (gp_applicant)"));

    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    // Watched from before the click: the refresh may come while the accept is still awaited.
    bool refreshed = false;
    connect(store, &KUIChatGlobalModel::changed, view, [store, &refreshed]() {
        const auto& list = store->groupApplicationList();
        if (!list.isEmpty() && list.first().handleStatus != 0) refreshed = true;
    });
    const QRect rect = view->view()->visualRect(view->view()->model()->index(0, 0));
    const QRect accept = KIMUIKitGroupApplicationList::buttonRects(rect.size()).first;
    // buttonRects() counts from the row's own corner, while the viewport expects its own
    // coordinates, so the row's top left is added. For a row at (0, 60), a button centred at (300,
    // 30) is clicked at (300, 90).
    QTest::mouseClick(view->view()->viewport(), Qt::LeftButton, {},
                      rect.topLeft() + accept.center());
    QTRY_COMPARE(view->statusAt(0), ApplicationStatus::accept);
    QVERIFY(!KIMUIKitGroupApplicationList::showsButtons(view->applications().first(),
                                                        view->statusAt(0)));
    // The result shown in the row is not enough; the server must also have made the applicant a
    // member.
    QTRY_COMPARE(chat().memberRole(groupID, QStringLiteral("gp_applicant")).has_value(), true);
    // A second later the kit's list is read again and holds the request as handled, and the
    // store tells so; the row here stays as it was taken, with its result, until the view closes.
    QTRY_VERIFY_WITH_TIMEOUT(refreshed, 10000);
    QCOMPARE(view->applications().size(), 1);
    QCOMPARE(view->applications().first().handleStatus, 0);
}

void GroupListsTest::failedAcceptKeepsTheButtons() {
    QVERIFY(signIn());
    const QString groupID = groupWithRequest(QStringLiteral("gp_applicant"));
    QVERIFY(!groupID.isEmpty());
    window();
    auto* view = new KIMUIKitGroupApplicationList(groupID, m_window.get());
    m_window->layout()->addWidget(view);
    QCoreApplication::processEvents();
    // Has to be set before the click, so that the accept it triggers is the call that fails.
    chat().failNext(QStringLiteral("group.acceptGroupApplication"), 10007,
                    QStringLiteral("没有权限"));
    const QRect rect = view->view()->visualRect(view->view()->model()->index(0, 0));
    const QRect accept = KIMUIKitGroupApplicationList::buttonRects(rect.size()).first;
    // Earlier steps may have left notices, so only growth beyond this count tells that the failure
    // came back. The status could not tell: it is none before the click too.
    const qsizetype before = m_session->notices().size();
    QTest::mouseClick(view->view()->viewport(), Qt::LeftButton, {},
                      rect.topLeft() + accept.center());
    QTRY_VERIFY(m_session->notices().size() > before);
    QCOMPARE(view->statusAt(0), ApplicationStatus::none);
    QVERIFY(KIMUIKitGroupApplicationList::showsButtons(view->applications().first(),
                                                       view->statusAt(0)));
}

void GroupListsTest::refuse() {
    QVERIFY(signIn());
    const QString groupID = groupWithRequest(QStringLiteral("gp_applicant"));
    QVERIFY(!groupID.isEmpty());
    window({400, 800});
    auto* view = new KIMUIKitGroupApplicationList(groupID, m_window.get());
    m_window->layout()->addWidget(view);
    QCoreApplication::processEvents();
    const QRect rect = view->view()->visualRect(view->view()->model()->index(0, 0));
    // The pair holds accept first and refuse second.
    const QRect refuse = KIMUIKitGroupApplicationList::buttonRects(rect.size()).second;
    QTest::mouseClick(view->view()->viewport(), Qt::LeftButton, {},
                      rect.topLeft() + refuse.center());
    QTRY_COMPARE(view->statusAt(0), ApplicationStatus::reject);
    QCOMPARE(
        KIMUIKitGroupApplicationList::resultText(view->applications().first(), view->statusAt(0)),
        QStringLiteral("已拒绝"));
    QVERIFY(!chat().memberRole(groupID, QStringLiteral("gp_applicant")).has_value());
    // A phone shows the list on the weak background.
    QCOMPARE(view->view()->palette().color(QPalette::Base),
             *KUITheme::defaultTheme().weakBackgroundColor);
}

LUMORA_TEST_MAIN(GroupListsTest)
#include "tst_group_lists.moc"
