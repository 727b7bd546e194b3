// The kit's group management, admin and member-picker pages inside a signed-in kit, against the
// in-process server: mute all, muting and unmuting members, adding and removing admins, on the
// desktop popups and the phone pages.

#include "business_logic/kui_group_profile_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "profile_pages_test_support.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitGroupProfile/group_member/kui_group_member_list.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_member_row_list.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_manage.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/column_menu.h"
#include "ui/widgets/group_member_list.h"
#include "ui/widgets/kui_kit_switch.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The IDs share a prefix of three characters that startWith cuts off to make the nicknames, so
// "gm_alice" is called "alice". The phone search for "ali" relies on that, so keep the prefix
// length and the mid(3) there in step.
const QString kMeGroupManage = QStringLiteral("gm_me");
const QString kAliceGroupManage = QStringLiteral("gm_alice");
const QString kBob = QStringLiteral("gm_bob");
const QString kCarol = QStringLiteral("gm_carol");
// The error code armed through failNext. submittingNothingSendsNothing also compares a later
// result with it, to tell whether the armed failure was still waiting.
constexpr int kRefusedGroupManage = 10007;

// The click goes to the viewport, because that is the widget of an item view that receives the
// mouse, and rowRect is used in its coordinates.
void clickRow(GroupMemberRowList* list, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(list->view()->viewport(), button, Qt::NoModifier,
                      list->rowRect(row).center());
}

// Finds a member row by user ID or an action row by action ID. The kind is checked before the ID,
// so headings never match. The result is -1 when there is no such row, which adminsAddedAndRemoved
// uses to see that an admin has gone.
int rowOf(GroupMemberRowList* list, const QString& userIDOrAction) {
    for (int i = 0; i < list->rows().size(); ++i) {
        const GroupMemberRow& row = list->rows().at(i);
        if (row.kind == GroupMemberRow::Kind::member && row.member.userID == userIDOrAction) {
            return i;
        }
        if (row.kind == GroupMemberRow::Kind::action && row.actionID == userIDOrAction) return i;
    }
    return -1;
}

// Leaves out headings and action rows but keeps the row order. An empty result therefore means
// that no member is listed, even while the row for adding one is still there.
QStringList memberIDs(GroupMemberRowList* list) {
    QStringList ids;
    for (const GroupMemberRow& row : list->rows()) {
        if (row.kind == GroupMemberRow::Kind::member) ids.append(row.member.userID);
    }
    return ids;
}

}  // namespace

// Each case that needs a group calls startWith for a fresh kit, window and model with gm_me signed
// in, then acts on the pages with real mouse events. Results are checked twice where it matters:
// in the rows the page shows and in the state the in-process server holds. cleanup takes
// everything down again, so no case depends on another.
class TestGroupManage : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;
    // Owns the pages put into it by placePage, so resetting the window deletes them too.
    std::unique_ptr<QWidget> m_window;
    // The pages are given a plain pointer to this model, so it has to stay alive until the window
    // and its pages are gone.
    std::unique_ptr<KUIGroupProfileModel> m_model;
    QString m_groupID;

    // Builds a group of four: gm_me as its creator, gm_alice and gm_bob as ordinary members (role
    // 200) and gm_carol as an admin (role 300). The counts and roles expected in the cases below
    // come from this line-up. A width of 400 gives the phone form, the default of 1200 the
    // desktop.
    void startWith(const QString& type, int width = 1200, int height = 800) {
        // The window settles the form factor, so it is made before the kit and long before the
        // first page asks.
        m_window = makePageWindow(width, height);
        m_kit = std::make_unique<KitFixture>();
        // The accounts are created before the group that names them as members.
        for (const QString& id : {kAliceGroupManage, kBob, kCarol})
            m_kit->createUser(id, id.mid(3));
        QVERIFY(m_kit->signIn(kMeGroupManage));
        QVERIFY(m_kit->waitForSelfInfo());
        // A failed creation has no data and becomes an empty ID here, which the next check catches
        // before the model is asked to load it.
        m_groupID = m_kit->chat()
                        .createGroupAs(kMeGroupManage, type, QStringLiteral("管理测试群"),
                                       {NewGroupMember{kAliceGroupManage, 200},
                                        NewGroupMember{kBob, 200}, NewGroupMember{kCarol, 300}})
                        .data.value_or(QString());
        QVERIFY(!m_groupID.isEmpty());
        m_model = std::make_unique<KUIGroupProfileModel>();
        QSignalSpy changed(m_model.get(), &KUIGroupProfileModel::changed);
        m_model->loadData(m_groupID);
        // The load finishes later, and group info and members may not arrive together. Waiting for
        // both, with all four members, keeps the pages from being built on a half-filled model.
        QVERIFY(QTest::qWaitFor(
            [this]() { return m_model->groupInfo() && m_model->groupMemberList().size() == 4; },
            5000));
    }

    // Opens the management page and waits up to five seconds for its server time. Without that
    // time isMuted answers no for everybody, so checks on the muted list would mean nothing. The
    // wait does not fail the test by itself; muteAndUnmuteMembers checks the time once more.
    GroupProfileGroupManagePage* openManage() {
        auto* page = new GroupProfileGroupManagePage(m_model.get());
        placePage(m_window.get(), page);
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([page]() { return page->serverTime().has_value(); }, 5000);
        return page;
    }

    // Asks the server through the kit's client instead of reading the page, so a page that merely
    // looks right does not pass. The result is 0 for a member without a mute and -1 when the
    // request failed or found nobody, so a comparison with 0 cannot succeed on a failed request.
    qint64 muteUntilOnServer(const QString& userID) {
        const auto info =
            await(m_kit->kitClient().groupManager().getGroupMembersInfo(m_groupID, {userID}));
        if (!info.data || info.data->isEmpty()) return -1;
        return info.data->first().muteUntil.value_or(0);
    }

    // Gives null while no popup is open or the open one holds no picker, so that callers can poll
    // it with QTRY_VERIFY after a click. This is the desktop way; on phones the picker arrives
    // through pushRequested.
    GroupProfileAddAdmin* openedPicker() {
        if (!KUIKitWidePopup::currentPopup()) return nullptr;
        return KUIKitWidePopup::currentPopup()->findChild<GroupProfileAddAdmin*>();
    }

    // Null when no popup is open or it has no confirm button.
    QPushButton* popupConfirm() {
        QWidget* popup = KUIKitWidePopup::currentPopup();
        return popup ? popup->findChild<QPushButton*>(QStringLiteral("kuiKitPopupConfirm"))
                     : nullptr;
    }

    // Right-clicks a member row and picks "删除" in the menu at the pointer.
    void removeThroughMenu(GroupMemberRowList* list, const QString& userID) {
        // The row must be listed at this moment, because its rectangle is where the click lands.
        clickRow(list, rowOf(list, userID), Qt::RightButton);
        QTRY_VERIFY(KUIKitWidePopup::currentPopup());
        auto* menu = KUIKitWidePopup::currentPopup()->findChild<KUIKitColumnMenu*>();
        QVERIFY(menu);
        // Exactly one entry is expected, so taking the first one below cannot pick a different
        // action.
        QCOMPARE(menu->rows().size(), 1);
        auto* item = qobject_cast<QAbstractButton*>(menu->rows().first());
        QVERIFY(item);
        QCOMPARE(item->text().trimmed(), QStringLiteral("删除"));
        item->click();
    }

private Q_SLOTS:
    // The order matters: the popup closes first, then the window goes with its pages, then the
    // model those pages point at, and the kit last. Qt Test calls this after each test function
    // and each data row, including failed ones, so a popup left open by a failed case does not
    // reach the next.
    void cleanup() {
        KUIKitWidePopup::closeWidePopup();
        m_window.reset();
        m_model.reset();
        m_kit.reset();
    }

    // muteAll runs once per row, first with a server that accepts the change and then with one
    // that refuses it.
    void muteAll_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    // The switch changes before the server has answered. An accepted change stays, a refused one
    // is taken back, and the muted list follows the switch both ways because single mutes are not
    // offered while everybody is muted.
    void muteAll() {
        QFETCH(bool, refuse);
        startWith(GroupTypeName::kPublic);
        GroupProfileGroupManagePage* page = openManage();
        auto* item = page->findChild<KIMUIKitOperationItem*>(QStringLiteral("muteAllItem"));
        auto* box = item->findChild<KUIKitSwitch*>(QStringLiteral("operationItemCheckBox"));
        QVERIFY(box);
        QVERIFY(page->mutedList()->isVisibleTo(page));
        // Armed before the click, so that the request sent by the click is the one refused.
        if (refuse)
            m_kit->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefusedGroupManage, {});
        QTest::mouseClick(box, Qt::LeftButton);
        // Shown at once.
        QVERIFY(box->isChecked());
        // Checked without waiting, since the list has to disappear in the same step as the switch
        // changes.
        QVERIFY(!page->mutedList()->isVisibleTo(page));
        if (refuse) {
            // The refusal arrives later, so the switch is polled until it has gone back. The list
            // must be visible again by then, and the server must not have stored the mute.
            QTRY_VERIFY(!box->isChecked());
            QVERIFY(page->mutedList()->isVisibleTo(page));
            QVERIFY(!m_kit->chat().groupInfo(m_groupID)->isAllMuted.value_or(false));
            return;
        }
        // The two defaults work against the result waited for: false here and true after the
        // second click. A missing value therefore cannot end either wait.
        QTRY_VERIFY(m_kit->chat().groupInfo(m_groupID)->isAllMuted.value_or(false));
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(!m_kit->chat().groupInfo(m_groupID)->isAllMuted.value_or(true));
        QVERIFY(page->mutedList()->isVisibleTo(page));
    }

    // In a Work group the page keeps the switch for muting everybody but hides the heading and
    // list for single members. The hidden widgets still exist, so visibility is checked and not
    // absence.
    void workGroupOffersOnlyMuteAll() {
        startWith(GroupTypeName::kWork);
        GroupProfileGroupManagePage* page = openManage();
        QVERIFY(!page->mayMuteMembers());
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("muteHeading"))->isVisibleTo(page));
        QVERIFY(!page->mutedList()->isVisibleTo(page));
        QVERIFY(page->findChild<KIMUIKitOperationItem*>(QStringLiteral("muteAllItem")));
    }

    // Goes through a whole mute: choose in the picker, confirm, see the member listed, then remove
    // the entry and see the mute lifted.
    void muteAndUnmuteMembers() {
        startWith(GroupTypeName::kPublic);
        GroupProfileGroupManagePage* page = openManage();
        QVERIFY(page->serverTime());
        // The tester stays attached to the model to the end of the case and fails it when rows are
        // inserted or removed inconsistently.
        QAbstractItemModelTester tester(page->mutedList()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Nobody is muted yet; the action row clicked next is present but is not a member.
        QCOMPARE(memberIDs(page->mutedList()), QStringList());
        clickRow(page->mutedList(),
                 rowOf(page->mutedList(), GroupProfileGroupManagePage::kAddMutedAction));
        QTRY_VERIFY(openedPicker());
        GroupProfileAddAdmin* picker = openedPicker();
        // Ordinary members only: never the owner or an admin.
        QCOMPARE(memberIDs(picker->list()), (QStringList{kAliceGroupManage, kBob}));
        // Bob is clicked twice, which chooses him and then drops him again. That leaves Alice
        // alone, hence the size of 1 below and Bob's mute time of 0 on the server later.
        clickRow(picker->list(), rowOf(picker->list(), kBob));
        clickRow(picker->list(), rowOf(picker->list(), kAliceGroupManage));
        clickRow(picker->list(), rowOf(picker->list(), kBob));
        QCOMPARE(picker->chosenMembers().size(), 1);
        saveTestScreenshot(m_window.get(), QStringLiteral("group_mute_picker_desktop"));
        QTest::mouseClick(popupConfirm(), Qt::LeftButton);
        QTRY_COMPARE(memberIDs(page->mutedList()), QStringList{kAliceGroupManage});
        // The end of the mute is compared with the server's own clock, not that of the machine,
        // because the server counts mutes by it.
        QVERIFY(muteUntilOnServer(kAliceGroupManage) > m_kit->chat().now());
        QCOMPARE(muteUntilOnServer(kBob), 0);
        saveTestScreenshot(m_window.get(), QStringLiteral("group_manage_desktop"));

        // Removing the entry from the muted list lifts the mute, so the mute time on the server
        // must be back at 0, and the menu's popup must have closed as well.
        removeThroughMenu(page->mutedList(), kAliceGroupManage);
        QTRY_COMPARE(memberIDs(page->mutedList()), QStringList());
        QCOMPARE(muteUntilOnServer(kAliceGroupManage), 0);
        QVERIFY(!KUIKitWidePopup::currentPopup());
    }

    // Confirming an empty choice has to close the popup without a request. That nothing was sent
    // cannot be seen directly, so a failure is armed as a marker and a later request shows whether
    // it is still there.
    void submittingNothingSendsNothing() {
        startWith(GroupTypeName::kPublic);
        GroupProfileGroupManagePage* page = openManage();
        clickRow(page->mutedList(),
                 rowOf(page->mutedList(), GroupProfileGroupManagePage::kAddMutedAction));
        QTRY_VERIFY(openedPicker());
        // A refusal armed for the first mute request stays unused.
        m_kit->chat().failNext(QStringLiteral("group.muteMember"), kRefusedGroupManage, {});
        QTest::mouseClick(popupConfirm(), Qt::LeftButton);
        // Gives a request sent by mistake the time to reach the server and use up the armed
        // failure.
        QTest::qWait(300);
        QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
        // This should be the first muteMember request the server gets. Had the page sent one, that
        // request would have taken the failure, and this one would not return 10007.
        const ChatResult next =
            await(m_kit->kitClient().groupManager().muteMember(m_groupID, kBob, 60));
        QCOMPARE(next.code, kRefusedGroupManage);
    }

    // On the desktop the admin page sits inside the management page, so it is found as a child and
    // not pushed. The case adds Bob, has one removal of Carol refused, and then removes her for
    // good.
    void adminsAddedAndRemoved() {
        startWith(GroupTypeName::kPublic);
        GroupProfileGroupManagePage* page = openManage();
        auto* admins = page->findChild<GroupProfileSetManagerPage*>();
        QVERIFY(admins);
        GroupMemberRowList* list = admins->list();
        QAbstractItemModelTester tester(list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The list starts with the owner's heading and the owner, followed by the admin heading,
        // the row for adding and the admins. The count reads 1 because it covers Carol and leaves
        // the owner out.
        QCOMPARE(list->rows().at(0).text, QStringLiteral("群主"));
        QCOMPARE(list->rows().at(1).member.userID, kMeGroupManage);
        QCOMPARE(list->rows().at(2).text, QStringLiteral("管理员 (1/10)"));
        QCOMPARE(list->rows().at(3).text, QStringLiteral("添加管理员"));
        QCOMPARE(list->rows().at(4).member.userID, kCarol);

        clickRow(list, rowOf(list, GroupProfileSetManagerPage::kAddAdminAction));
        QTRY_VERIFY(openedPicker());
        clickRow(openedPicker()->list(), rowOf(openedPicker()->list(), kBob));
        QTest::mouseClick(popupConfirm(), Qt::LeftButton);
        // The heading moves from 1 to 2 once the new role has come back, so the wait ends with the
        // change applied and the server can be asked directly.
        QTRY_COMPARE(list->rows().at(2).text, QStringLiteral("管理员 (2/10)"));
        QCOMPARE(m_kit->chat().memberRole(m_groupID, kBob), std::optional(300));

        // A refused removal: no notice, the row stays.
        m_kit->chat().failNext(QStringLiteral("group.setMemberRole"), kRefusedGroupManage, {});
        // Notices pile up over the case, so the count taken here limits the check below to those
        // that came after the refused removal.
        const int noticesBefore = int(m_kit->notices().size());
        removeThroughMenu(list, kCarol);
        // Something that must not happen cannot be polled for, so a fixed wait gives the refusal
        // time to come back.
        QTest::qWait(800);
        QVERIFY(rowOf(list, kCarol) >= 0);
        for (int i = noticesBefore; i < m_kit->notices().size(); ++i) {
            QVERIFY(m_kit->notices().at(i).infoText != QStringLiteral("成功取消管理员身份"));
        }

        // The armed failure served one request, so the same steps now go through.
        removeThroughMenu(list, kCarol);
        QTRY_COMPARE(rowOf(list, kCarol), -1);
        // Carol loses her admin role but stays in the group: her role is 200 and not empty.
        QCOMPARE(m_kit->chat().memberRole(m_groupID, kCarol), std::optional(200));
        QTRY_VERIFY(
            std::any_of(m_kit->notices().begin(), m_kit->notices().end(), [](const KIMCallback& n) {
                // Type and text must both match, since other notices may be in the list as well.
                // The search is repeated until it finds one, because the notice need not arrive
                // together with the role change.
                return n.type == KIMCallbackType::INFO &&
                       n.infoText == QStringLiteral("成功取消管理员身份");
            }));
    }

    // Filters the member list, swipes the remaining row open and taps the uncovered action, then
    // checks that the member has left the group.
    void phoneMemberListRemovesAMember() {
        startWith(GroupTypeName::kPublic, 400, 800);
        auto* page = new GroupProfileMemberListPage(m_model.get());
        placePage(m_window.get(), page);
        GroupProfileMemberList* list = page->memberList();
        QCOMPARE(list->entries().size(), 4);
        // Of the four members only "alice" contains "ali", so a single entry is left and the row
        // to swipe is row 0.
        page->setSearchText(QStringLiteral("ali"));
        QCOMPARE(list->entries().size(), 1);
        saveTestScreenshot(m_window.get(), QStringLiteral("group_member_page_phone"));
        QWidget* viewport = list->listContainer()->view()->viewport();
        const QRect item = list->listContainer()->itemRect(0);
        // The drag starts 30 pixels inside the right edge and runs 150 pixels to the left, with
        // both points at the same height so that it is purely horizontal.
        const QPoint from(item.right() - 30, item.center().y());
        const QPoint to = from - QPoint(150, 0);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        // The event is built by hand so that it carries the held left button, which makes the
        // movement a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(list->swipedRow(), 0);
        // With the row swiped open the action lies at its right side, so the tap goes a quarter of
        // the width in from the right edge.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          QPoint(item.right() - item.width() / 4, item.center().y()));
        // An empty role means that Alice is no longer in the group at all, unlike a demoted admin,
        // who would have role 200.
        QTRY_COMPARE(m_kit->chat().memberRole(m_groupID, kAliceGroupManage), std::optional<int>());
        // The list follows the model.
        page->setSearchText(QString());
        // The search text is cleared first, or the filter would still hide members. After the
        // reload the list must show three of the original four without being given them by hand.
        await(m_model->loadGroupMemberList(m_groupID, QStringLiteral("0")));
        QCOMPARE(list->entries().size(), 3);
    }

    // The heading prints the number it is given and does not cap it at the limit, so 11 admins
    // read as 11/10.
    void headingCountIsText() {
        QCOMPARE(GroupProfileSetManagerPage::adminHeading(11), QStringLiteral("管理员 (11/10)"));
        QCOMPARE(GroupProfileSetManagerPage::adminHeading(0), QStringLiteral("管理员 (0/10)"));
    }

    // A mute lasts while its end is later than the server time. With an end of 1000 the member is
    // muted at 999 and free at 1000. An unknown server time counts as not muted.
    void mutedStateNeedsTheServerTime() {
        GroupMemberInfo member;
        member.userID = kAliceGroupManage;
        member.role = 200;
        member.muteUntil = 1000;
        QVERIFY(!GroupProfileGroupManagePage::isMuted(member, std::nullopt));
        QVERIFY(!GroupProfileGroupManagePage::isMuted(member, 1000));
        QVERIFY(GroupProfileGroupManagePage::isMuted(member, 999));
        // The picker's candidates follow from the same rule: without a time the member counts as
        // free and is offered, while at time 10 the mute until 1000 still runs and he is left out.
        QCOMPARE(GroupProfileGroupManagePage::muteCandidates({member}, std::nullopt).size(), 1);
        QCOMPARE(GroupProfileGroupManagePage::muteCandidates({member}, 10).size(), 0);
    }

    // Phones show one page at a time, so the pages ask for the next one through pushRequested. The
    // test plays the part of the navigator: it takes the widget out of the signal and places it
    // itself.
    void phonePages() {
        startWith(GroupTypeName::kPublic, 400, 800);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(), DeviceType::Mobile);
        GroupProfileGroupManagePage* page = openManage();
        saveTestScreenshot(m_window.get(), QStringLiteral("group_manage_phone"));
        QSignalSpy pushed(page, &GroupProfileGroupManagePage::pushRequested);
        auto* setAdmins = page->findChild<KIMUIKitOperationItem*>(QStringLiteral("setAdminsItem"));
        // The click is near the left end of the item, away from its centre.
        QTest::mouseClick(setAdmins, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QCOMPARE(pushed.count(), 1);
        // The signal carries a plain QWidget pointer; the cast gives null, and the check below
        // fails, if some other page was pushed.
        auto* admins =
            qobject_cast<GroupProfileSetManagerPage*>(pushed.at(0).first().value<QWidget*>());
        QVERIFY(admins);
        // Both pages share the window's layout, so the first is hidden to leave the whole height
        // to the second. It stays alive, as the window still owns it.
        page->hide();
        placePage(m_window.get(), admins);
        saveTestScreenshot(m_window.get(), QStringLiteral("group_admins_phone"));

        // Swiping an admin uncovers "删除"; tapping it removes the admin.
        GroupMemberRowList* list = admins->list();
        // The rectangle is read once, before the swipe, so press, movement and release refer to
        // the same resting position.
        const QRect carol = list->rowRect(rowOf(list, kCarol));
        QWidget* viewport = list->view()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, carol.center());
        QMouseEvent move(QEvent::MouseMove, QPointF(carol.center() - QPoint(120, 0)),
                         viewport->mapToGlobal(QPointF(carol.center() - QPoint(120, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier,
                            carol.center() - QPoint(120, 0));
        QCOMPARE(list->swipedRow(), rowOf(list, kCarol));
        saveTestScreenshot(m_window.get(), QStringLiteral("group_admins_phone_swiped"));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          list->deleteActionRect(list->swipedRow()).center());
        // Removing an admin takes the role back to 200 and not the person out of the group.
        QTRY_COMPARE(m_kit->chat().memberRole(m_groupID, kCarol), std::optional(200));

        // The phone picker: "取消" calls nothing back, "完成" with nothing chosen changes nothing.
        QSignalSpy adminPush(admins, &GroupProfileSetManagerPage::pushRequested);
        clickRow(list, rowOf(list, GroupProfileSetManagerPage::kAddAdminAction));
        QCOMPARE(adminPush.count(), 1);
        // The picker is never placed in the window, so the test holds it and frees it at the end
        // of the case.
        std::unique_ptr<QWidget> pickerOwner(adminPush.at(0).first().value<QWidget*>());
        auto* picker = qobject_cast<GroupProfileAddAdmin*>(pickerOwner.get());
        QVERIFY(picker);
        QSignalSpy pickerPop(picker, &GroupProfileAddAdmin::popRequested);
        // Alice is chosen first so that cancelling has a choice it could wrongly submit.
        clickRow(picker->list(), rowOf(picker->list(), kAliceGroupManage));
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("groupPickerCancel")),
                          Qt::LeftButton);
        QCOMPARE(pickerPop.count(), 1);
        // Leaves time for a request sent by mistake to change the role before it is checked.
        QTest::qWait(200);
        QCOMPARE(m_kit->chat().memberRole(m_groupID, kAliceGroupManage), std::optional(200));
        // Cancelling left the choice as it was, because the picker still exists. This second click
        // therefore drops Alice, and the next button press submits nothing.
        clickRow(picker->list(), rowOf(picker->list(), kAliceGroupManage));  // un-choose
        QVERIFY(picker->chosenMembers().isEmpty());
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("groupPickerDone")),
                          Qt::LeftButton);
        // Both buttons ask to leave the page, so the spy stands at two: one for the cancel and one
        // for the empty submission.
        QCOMPARE(pickerPop.count(), 2);
        QTest::qWait(200);
        QCOMPARE(m_kit->chat().memberRole(m_groupID, kAliceGroupManage), std::optional(200));
        // Deleting the page also takes it out of the window, so the window does not delete it a
        // second time. The model it points at is still alive here.
        delete admins;
    }
};

LUMORA_TEST_MAIN(TestGroupManage)
#include "tst_group_manage.moc"
