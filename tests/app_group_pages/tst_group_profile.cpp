// The group profile page: its tiles by role, the member tile's members and buttons, the three
// server-kept switches, do not disturb and pin, clearing the history, quitting behind the
// confirmation sheet and dismissing behind the ten-second countdown, the close cross and the
// back arrow, against the in-process server.

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "conversation_manager.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_gone_notice.h"
#include "data_services/services/group_services.h"
#include "group_manager.h"
#include "group_pages_test_support.h"
#include "manual_clock.h"
#include "message_manager.h"
#include "preferences.h"
#include "scroll_bar_pixels.h"
#include "src/contact/add_friend.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/forward_action_sheet.h"
#include "src/group_management/group_management_page.h"
#include "src/group_member_list/group_member_list_page.h"
#include "src/group_profile/group_profile_page.h"
#include "src/group_set_manager/group_set_manager_page.h"
#include "src/modify_group_notification/modify_group_notification_page.h"
#include "src/navigator.h"
#include "src/provider/local_setting.h"
#include "src/select_contact_person/select_contact_person.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/switch_button.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/loading_overlay.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtMath>

namespace {

// The two group accounts are members in each group built by makeGroup. The third, gp_friend, joins
// no group here: it becomes the user's friend in the "+" tile test, on the rows that need somebody
// to pick.
const QString kOwnerGroupProfile = QStringLiteral("gp_owner");
const QString kAliceGroupProfile = QStringLiteral("gp_alice");
const QString kFriendGroupProfile = QStringLiteral("gp_friend");

// The console lines of the avatar flow, kept by the test that looks for them.
QString s_avatarLogGroupProfile;
// Qt takes a plain function pointer as message handler, so this cannot be a capturing lambda, and
// the text goes into the file-level string above. Each message gets a closing newline, which lets
// a test match a message that spans lines up to its very end.
void keepAvatarLogGroupProfile(QtMsgType, const QMessageLogContext&, const QString& text) {
    s_avatarLogGroupProfile += text + QLatin1Char('\n');
}

}  // namespace

// Each test runs against its own GroupEnv, which init() starts and cleanup() drops. The usual path
// is makeGroup() for a group with the user in a chosen role, openPage() to show the page, loaded()
// to wait for it, then clicks or direct calls. Results are checked on two sides: what the page
// shows or reports through its callbacks, and what m_env->chat() holds as the server's state. Look
// up child widgets after loaded() returns true, because the column holding them is part of what it
// waits for.
class TestGroupProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // Returns the ID of a group of three: the user, gp_owner and Alice. Roles are numbers here:
    // 400 owns the group, 300 administers it, 200 is a plain member.
    QString makeGroup(int myRole, const QString& type = QStringLiteral("Public")) {
        // The owner, the user and Alice.
        QList<NewGroupMember> others{NewGroupMember{kAliceGroupProfile, 200}};
        // When the user holds 400, gp_owner is not the group's owner and has to be listed as a
        // plain member. Without this the group would have two members for that role, and loaded(),
        // which expects three by default, would run into its timeout.
        if (myRole == 400) others.prepend(NewGroupMember{kOwnerGroupProfile, 200});
        return m_env->makeGroupAtRole(myRole, kOwnerGroupProfile, others, type);
    }

    // Waits up to five seconds for three things together: the profile no longer waits, the model
    // holds the expected number of members, and the settings column exists. It returns false on
    // timeout, so callers wrap it in QVERIFY. The conversation and the server-kept switches are
    // not part of the condition; tests that need them wait for them separately.
    static bool loaded(GroupProfilePage* page, int members = 3) {
        return QTest::qWaitFor(
            [page, members]() {
                return !page->profile()->isWaiting() &&
                       page->model()->groupMemberList().size() == members &&
                       page->findChild<QWidget*>(QStringLiteral("groupSettingsColumn"));
            },
            5000);
    }

    // With a list the page gets an onClose callback and is embedded like the desktop panel;
    // without one it is pushed onto the navigator. The callback keeps the raw pointer, and the
    // leave sequence may call it after the page was deleted, so the list has to live until that
    // sequence has ended, not just as long as the page.
    static GroupProfilePage* openPage(NeighbourWindow& window, const QString& groupID,
                                      QList<bool>* closes = nullptr) {
        GroupProfilePage::Options options;
        options.groupID = groupID;
        if (closes) options.onClose = [closes](bool isLeave) { closes->append(isLeave); };
        auto* page = new GroupProfilePage(options);
        if (closes) {
            window.embed(page);
        } else {
            window.push(page);
        }
        return page;
    }

    // Clicks one button of the open action sheet; an empty name means the cancel button. It
    // returns false when no sheet opens within three seconds or the sheet has no such button, so a
    // wrong name fails the calling test instead of clicking on null. What the click sets off may
    // still be running on return, so callers wait for its effect.
    static bool answerSheet(QWidget* window, const QString& button) {
        korvane::ForwardActionSheet* sheet = nullptr;
        // The lambda assigns while it polls, so once the wait succeeds the variable already holds
        // the sheet that ended it.
        if (!QTest::qWaitFor(
                [&]() { return (sheet = korvane::ForwardActionSheet::openSheet(window)); }, 3000))
            return false;
        QPushButton* target =
            button.isEmpty() ? sheet->cancelButton() : sheet->actionButton(button);
        if (!target) return false;
        QTest::mouseClick(target, Qt::LeftButton);
        return true;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so rows never share
    // groups, toasts or pending failures. The accounts have to exist before makeGroup() can put
    // them into a group.
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
        m_env->createUsers({{kOwnerGroupProfile, QStringLiteral("老王")},
                            {kAliceGroupProfile, QStringLiteral("爱丽丝")},
                            {kFriendGroupProfile, QStringLiteral("小周")}});
    }
    // A failing QVERIFY returns from its test at once and can leave the overlay up. The overlay is
    // reached through static calls and does not belong to the environment, so it is dismissed
    // here; otherwise the next test's isShowing() checks would start from a stale state.
    void cleanup() {
        LoadingOverlay::dismiss();
        m_env.reset();
    }

    void rowsByRole_data() {
        QTest::addColumn<int>("myRole");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << 400 << "Public" << true << true << true << true;
        QTest::newRow("administrator") << 300 << "Public" << true << true << true << false;
        QTest::newRow("member of a public group")
            << 200 << "Public" << false << false << false << false;
        // Together with the row above, this shows that "+" depends on the group type as well as on
        // the role: a plain member gets it in a Work group and not in a Public one.
        QTest::newRow("member of a work group") << 200 << "Work" << true << false << false << false;
    }

    void rowsByRole() {
        QFETCH(int, myRole);
        QFETCH(QString, type);
        QFETCH(bool, add);
        QFETCH(bool, remove);
        QFETCH(bool, manage);
        QFETCH(bool, owner);
        const QString groupID = makeGroup(myRole, type);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        // Three members are below the tile's limit of eight, so each of them has a picture here.
        QCOMPARE(visibleNamed(page, QStringLiteral("groupTileMember")).size(), 3);
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupTileAdd")).isEmpty(), add);
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupTileRemove")).isEmpty(), remove);
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupManageTile")).isEmpty(), manage);
        // The switch row shares its expectation with the management tile: both show for roles 400
        // and 300 and are absent for 200.
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupSetting_member_add_forbidden")).isEmpty(),
                 manage);
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupTransferButton")).isEmpty(), owner);
        QCOMPARE(!visibleNamed(page, QStringLiteral("groupDismissButton")).isEmpty(), owner);
        // The leave button is there for each role, the owner included. For the owner it leads to
        // the dismissal countdown, as dismissBehindTheCountdown shows.
        QVERIFY(!visibleNamed(page, QStringLiteral("groupLeaveButton")).isEmpty());
        QVERIFY(!neighbourLabels(page, QStringLiteral("3 人")).isEmpty());
        // The owner's row is the one that expects each optional tile, so one picture covers them.
        // The resize comes after the checks and cannot influence them.
        if (myRole == 400) {
            window.navigator()->resize(480, 900);
            QApplication::processEvents();
            saveGroupShot(window.navigator(), QStringLiteral("group_profile_owner"));
        }
    }

    // The "+" of the member tile: the contact picker while the user has a friend, else (no
    // friends, or the friend list failed) the add-friend page; a popup on the desktop, a pushed
    // page on the phone.
    void addButtonOpensThePickerOrAddFriend_data() {
        QTest::addColumn<bool>("hasFriend");
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("picker");
        QTest::newRow("friend, desktop") << true << false << true << true;
        QTest::newRow("no friends, desktop") << false << false << true << false;
        // The user does have a friend on this row, so the add-friend page can only come from the
        // failed request and not from an empty list.
        QTest::newRow("friend list fails, desktop") << true << true << true << false;
        QTest::newRow("friend, phone") << true << false << false << true;
        QTest::newRow("no friends, phone") << false << false << false << false;
    }

    void addButtonOpensThePickerOrAddFriend() {
        QFETCH(bool, hasFriend);
        QFETCH(bool, listFails);
        QFETCH(bool, desktop);
        QFETCH(bool, picker);
        // The user owns the group because a plain member of a public group has no "+" tile to
        // click.
        const QString groupID = makeGroup(400);
        if (hasFriend) m_env->chat().makeFriends(m_env->self(), kFriendGroupProfile);
        NeighbourWindow window(false);
        // The form is set before the page is opened, so the page is built in the phone form and
        // the click is handled in it.
        if (!desktop) usePhoneForm(window);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        // Armed after the page has loaded, so that the failure is there for the request the click
        // makes.
        if (listFails)
            m_env->chat().failNext(QStringLiteral("friendship.getFriendList"), 10007, {});
        auto* add = page->findChild<QWidget*>(QStringLiteral("groupTileAdd"));
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(24, 24));
        if (desktop) {
            QWidget* popup = nullptr;
            // The inner parentheses turn the assignment into one macro argument with a value.
            // QTRY_VERIFY evaluates it again on each try, so the variable ends up with the popup
            // that finally appeared.
            QTRY_VERIFY((popup = KUIKitWidePopup::currentPopup()));
            auto* title = popup->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"));
            QVERIFY(title);
            QCOMPARE(title->text(), picker ? SelectContactPerson::kTitle : AddFriend::kTitle);
            // The two child checks exclude each other: with picker true the selector must be there
            // and AddFriend must be missing, and the other way round. One check alone would let a
            // popup holding both pages pass.
            QCOMPARE(popup->findChild<SelectContactPerson*>() != nullptr, picker);
            auto* addFriend = popup->findChild<AddFriend*>();
            QCOMPARE(addFriend != nullptr, !picker);
            if (addFriend) QVERIFY(addFriend->options().showUserID);
            // The popup takes 40 % by 60 % of the window.
            auto* box = popup->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"));
            QVERIFY(box);
            // The expected size comes from the navigator's actual size and is cut to whole pixels,
            // as int() does: a width of 1201 would give 480, not 480.4. Rounding up on either side
            // would make the comparison fail by one pixel.
            QCOMPARE(box->size(), QSize(int(window.navigator()->width() * 0.4),
                                        int(window.navigator()->height() * 0.6)));
        } else {
            if (picker) {
                QTRY_VERIFY(window.top<SelectContactPerson>());
            } else {
                QTRY_VERIFY(window.top<AddFriend>());
                QVERIFY(window.top<AddFriend>()->options().showUserID);
            }
            // The phone form must not open a popup in addition to the pushed page.
            QVERIFY(!KUIKitWidePopup::currentPopup());
        }
    }

    // "折叠该群" shows the stored fold, stores a toggle and follows changes made elsewhere.
    void foldSwitchFollowsTheLocalSetting() {
        const QString groupID = makeGroup(200);
        const QString other = makeGroup(200);
        // Another group is folded first, so the later checks also show that folding this group
        // appends to the stored list and that unfolding it leaves the other entry alone.
        LocalSetting::instance().toggleFoldGroup(other, true);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        // Looks the switch up anew on each call. The reload further down redraws the column, and a
        // pointer kept from before could then point to a deleted widget.
        const auto foldSwitch = [page]() {
            return page->findChild<SwitchButton*>(QStringLiteral("groupFoldTileSwitch"));
        };
        QVERIFY(foldSwitch());
        QVERIFY(!foldSwitch()->isChecked());
        QTest::mouseClick(foldSwitch(), Qt::LeftButton);
        QTRY_VERIFY(foldSwitch()->isChecked());
        // The fold is checked in two places: the list LocalSetting holds and the one written to
        // the preferences. The order counts as well, the newly folded group coming last. A missing
        // preference reads as an empty list, which fails the comparison cleanly.
        QCOMPARE(LocalSetting::instance().foldedGroups(), (QStringList{other, groupID}));
        QCOMPARE(Preferences::instance()
                     .getStringList(Preferences::Key::kFoldedGroups)
                     .value_or(QStringList{}),
                 (QStringList{other, groupID}));
        // A redrawn column reads the stored value.
        page->model()->loadData(groupID);
        // The null check comes first because the column may be without the switch for a moment
        // while it is redrawn; the wait then simply tries again.
        QTRY_VERIFY(foldSwitch() && foldSwitch()->isChecked());
        // Unfolded from elsewhere (the conversation list): the row follows.
        LocalSetting::instance().toggleFoldGroup(groupID, false);
        // Checked without waiting: the row has to follow within the toggleFoldGroup() call itself,
        // unlike the clicks, which are given time.
        QVERIFY(!foldSwitch()->isChecked());
        QTest::mouseClick(foldSwitch(), Qt::LeftButton);
        QTRY_VERIFY(foldSwitch()->isChecked());
        QTest::mouseClick(foldSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!foldSwitch()->isChecked());
        QCOMPARE(LocalSetting::instance().foldedGroups(), QStringList{other});
        // LocalSetting is one instance for the process, so the fold made at the start is taken
        // back to keep it out of later tests.
        LocalSetting::instance().toggleFoldGroup(other, false);
    }

    // A column longer than the page scrolls with the kit's bar, drawn on the column's ground; on
    // the phone it stands over the rows and fades when idle.
    void longColumnScrollsWithTheKitBar_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("phone") << false;
    }

    void longColumnScrollsWithTheKitBar() {
        QFETCH(bool, desktop);
        const QString groupID = makeGroup(400);
        // A height of 500 makes the owner's column, the longest one by role, higher than the page.
        // Without an overflow the bar would never become visible and the wait below would time
        // out.
        NeighbourWindow window(false, 480, 500);
        if (!desktop) usePhoneForm(window);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("groupProfileScroll"));
        QVERIFY(scroll);
        // The cast gives null for a plain QScrollBar, so the check after it proves that the scroll
        // area really uses the kit's bar.
        auto* bar = qobject_cast<KUIScrollBar*>(scroll->verticalScrollBar());
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        auto* items = page->findChild<QWidget*>(QStringLiteral("groupProfileItems"));
        QVERIFY(items);
        const QColor ground = items->palette().color(QPalette::Window);
        // A track in any other colour than the column's ground would show as a stripe beside the
        // rows.
        QCOMPARE(bar->colours().track, ground);
        if (!desktop) {
            // Over the rows' edge on the phone: shown while the column moves, gone once idle.
            bar->setValue(bar->maximum() / 2);
            // Tested right after the move, without a wait, because the bar fades by itself; the
            // next line then waits for that fade. In the other order there would be nothing left
            // to see.
            QVERIFY(scrollBarDrawsSomething(bar));
            QTRY_VERIFY(!scrollBarDrawsSomething(bar));
            saveTestScreenshot(page, QStringLiteral("phone_group_profile_idle_scroll_bar"));
            // The pixel check below expects a bar that is drawn all the time, which holds for the
            // desktop row alone.
            return;
        }
        const QImage image = page->grab().toImage();
        // The picture is of the whole page, so the bar's rectangle is mapped into the page's
        // coordinates before its pixels are read.
        const QRect area(bar->mapTo(page, QPoint(0, 0)), bar->size());
        // The helper returns a description of what is wrong, or an empty string when the pixels
        // match the bar's colours. QVERIFY2 prints that description on failure.
        const QString fault = scrollBarPixelFault(image, area, bar->colours());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The function under test is static and needs neither a page nor the server. The input has
    // eleven entries: a default one, then u0 to u8, then u0 once more, because i % 9 is 0 again at
    // i = 9.
    void tileMembersAreDistinctAndAtMostEight() {
        QList<GroupMemberInfo> members;
        members.append(GroupMemberInfo());
        for (int i = 0; i < 10; ++i) {
            GroupMemberInfo member;
            member.userID = QStringLiteral("u%1").arg(i % 9);
            members.append(member);
        }
        const QList<GroupMemberInfo> shown = GroupProfilePage::tileMembers(members);
        // The default entry does not count, as u0 comes first in the result. From u0 on, eight
        // entries are taken, which ends the result at u7 and leaves u8 out. The order of the input
        // is kept.
        QCOMPARE(shown.size(), 8);
        QCOMPARE(shown.first().userID, QStringLiteral("u0"));
        QCOMPARE(shown.last().userID, QStringLiteral("u7"));
    }

    void serverSwitchesReadAndWrite() {
        const QString groupID = makeGroup(400);
        // Written on the server before the page opens, so a true value on the page can only have
        // been read from there.
        QVERIFY(m_env->server().setGroupSetting(groupID, QStringLiteral("recall_permission"), 1));
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        // Waits, because loaded() does not cover the server settings and they may arrive after the
        // members. Once this one is there, the unset one has to read as false.
        QTRY_VERIFY(page->serverSetting(QStringLiteral("recall_permission")));
        QVERIFY(!page->serverSetting(QStringLiteral("member_add_forbidden")));
        await(page->updateServerGroupSetting(QStringLiteral("member_add_forbidden"), true));
        QVERIFY(page->serverSetting(QStringLiteral("member_add_forbidden")));
        // The write may redraw the column, so the switch is looked up on each try and tested for
        // null before its state is read.
        QTRY_VERIFY(page->findChild<SwitchButton*>(
                        QStringLiteral("groupSetting_member_add_forbiddenSwitch")) &&
                    page->findChild<SwitchButton*>(
                            QStringLiteral("groupSetting_member_add_forbiddenSwitch"))
                        ->isChecked());
    }

    void refusedSettingWriteKeepsTheValue() {
        // A plain member's write is refused by the server: nothing is stored, the message shows.
        const QString groupID = makeGroup(200);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        // The page's method is called directly, so the test does not depend on a plain member
        // having a switch to click. The refusal therefore comes from the server and not from a
        // hidden row.
        await(page->updateServerGroupSetting(QStringLiteral("announcement_alert"), true));
        QVERIFY(!page->serverSetting(QStringLiteral("announcement_alert")));
        QCOMPARE(m_env->toasts.last(), QStringLiteral("仅群主或管理员可修改群设置 (403)"));
    }

    void muteAndPinFollowTheService() {
        const QString groupID = makeGroup(200);
        // The message gives the group a conversation. Mute and pin are read from the page's
        // conversation, which is an optional, so the test waits for it to have a value before
        // anything uses the arrow operator on it.
        QVERIFY(m_env->chat()
                    .sendTextAs(kOwnerGroupProfile, QString(), groupID, QStringLiteral("早"))
                    .ok());
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        QTRY_VERIFY(page->conversation().has_value());
        await(page->setMute(true));
        // Read after the write has been awaited, from the page's own copy of the conversation:
        // muting has to leave 2 in recvOpt.
        QCOMPARE(page->conversation()->recvOpt, 2);
        await(page->setPinned(true));
        QVERIFY(page->conversation()->isPinned);
        // The next pin call is made to fail, so unpinning is refused. The page must keep showing
        // the pinned state; a page that changed its value before the answer came would fail the
        // check below.
        m_env->chat().failNext(QStringLiteral("conversation.pinConversation"), 10007, {});
        await(page->setPinned(false));
        QVERIFY(page->conversation()->isPinned);
    }

    void quitBehindTheSheet() {
        const QString groupID = makeGroup(200);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage* page = openPage(window, groupID, &closes);
        QVERIFY(loaded(page));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("groupLeaveButton")),
                          Qt::LeftButton);
        korvane::ForwardActionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = korvane::ForwardActionSheet::openSheet(window.navigator())));
        // The destructive "确定" in the caution colour, over the message.
        QCOMPARE(sheet->messageLabel()->text(), GroupProfilePage::kQuitConfirmText);
        // The button carries its colour in its own style sheet, so the test looks for the colour's
        // #rrggbb form in that text. A theme without a caution colour falls back to red, and the
        // expectation does the same.
        QVERIFY(sheet->actionButton(QStringLiteral("groupConfirmSheetOk"))
                    ->styleSheet()
                    .contains(AppStyle::theme().cautionColor.value_or(QColor(Qt::red)).name()));
        window.navigator()->resize(800, 600);
        saveGroupShot(window.navigator()->window(), QStringLiteral("confirm_sheet"));
        // The empty name cancels the sheet. The events are then processed so that a close queued
        // by mistake would be delivered before the list is checked for being empty.
        QVERIFY(answerSheet(window.navigator(), QString()));
        QApplication::processEvents();
        QVERIFY(closes.isEmpty());
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("groupLeaveButton")),
                          Qt::LeftButton);
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupConfirmSheetOk")));
        // The value true says that the user has left the group; closing the page without leaving
        // reports false. Exactly one entry is expected, so the cancelled first attempt must not
        // have added one.
        QTRY_COMPARE(closes, QList<bool>{true});
        // The server no longer knows a role for the user, so the quit really reached it. The
        // overlay is then checked without a wait: it has to be gone by the time the close is
        // reported.
        QVERIFY(!m_env->chat().memberRole(groupID, m_env->self()));
        QVERIFY(!LoadingOverlay::isShowing());
    }

    void refusedQuitKeepsThePage_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("toast");
        QTest::newRow("refused") << 10007 << true;
        QTest::newRow("group gone: silent") << 10015 << false;
    }

    void refusedQuitKeepsThePage() {
        QFETCH(int, code);
        QFETCH(bool, toast);
        const QString groupID = makeGroup(200);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage* page = openPage(window, groupID, &closes);
        QVERIFY(loaded(page));
        // Loading may have shown toasts already, so the count is taken now and compared after the
        // refusal.
        const qsizetype before = m_env->toasts.size();
        m_env->chat().failNext(QStringLiteral("client.quitGroup"), code, QStringLiteral("不行"));
        // Calls the quit directly and skips the sheet, which quitBehindTheSheet covers. Awaiting
        // it means that the refusal has been handled before the checks start.
        await(page->quitGroup());
        QVERIFY(closes.isEmpty());
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_env->toasts.size() > before, toast);
        // The refused call must have changed nothing on the server: the user still has a role in
        // the group.
        QVERIFY(m_env->chat().memberRole(groupID, m_env->self()));
    }

    // Refused with 10010 (a dismissed group's members), a quit or a dismissal tells why; only a
    // group that no longer exists (10015) or that the user is no longer in (10023) stays quiet.
    void refusedLeavingTellsAllButGoneCodes_data() {
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("told");
        // Both ways of leaving run through the same four codes, which gives eight rows. The kind
        // goes into the row's name, because Qt Test picks and reports rows by name.
        for (const bool dismiss : {false, true}) {
            const char* kind = dismiss ? "dismiss" : "quit";
            QTest::addRow("%s 10010", kind) << dismiss << 10010 << true;
            QTest::addRow("%s 10007", kind) << dismiss << 10007 << true;
            QTest::addRow("%s 10015", kind) << dismiss << 10015 << false;
            QTest::addRow("%s 10023", kind) << dismiss << 10023 << false;
        }
    }

    void refusedLeavingTellsAllButGoneCodes() {
        QFETCH(bool, dismiss);
        QFETCH(int, code);
        QFETCH(bool, told);
        // Dismissing needs the owner's role, while quitting is tried as a plain member.
        const QString groupID = makeGroup(dismiss ? 400 : 200);
        // The group's chat is open meanwhile.
        struct OpenChat {
            // The object's own address serves as the key for opening and closing. Closing sits in
            // the destructor so that it also happens when a failing check returns early; otherwise
            // the chat would stay registered for the following rows.
            explicit OpenChat(const QString& id) { GroupGoneNotice::open(this, {id}); }
            ~OpenChat() { GroupGoneNotice::close(this); }
        } openChat(groupID);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage* page = openPage(window, groupID, &closes);
        QVERIFY(loaded(page));
        // Cleared after loading, so the whole list can be compared below. That catches a second
        // toast as well as a missing one.
        m_env->toasts.clear();
        m_env->chat().failNext(
            dismiss ? QStringLiteral("client.dismissGroup") : QStringLiteral("client.quitGroup"),
            code, QStringLiteral("不行"));
        if (dismiss) {
            await(page->dismissGroup());
        } else {
            await(page->quitGroup());
        }
        QVERIFY(closes.isEmpty());
        QVERIFY(!LoadingOverlay::isShowing());
        // The toast is the refusal's own text followed by its code: for 10007 it reads "不行
        // (10007)".
        const QStringList expected{QStringLiteral("不行 (%1)").arg(code)};
        QCOMPARE(m_env->toasts, told ? expected : QStringList());
        // This holds for the gone codes too, since the failure is injected and the server's group
        // stays as it was.
        QVERIFY(m_env->chat().memberRole(groupID, m_env->self()));

        // A refusal that does not say the group went leaves it there: when it goes later, the
        // open chat's loads tell it.
        if (ChatCode::isGroupGone(code)) return;
        // The group is now dismissed on the server by whoever owns it: the user on the dismissal
        // rows, gp_owner on the quit rows.
        const QString owner = dismiss ? m_env->self() : kOwnerGroupProfile;
        QVERIFY(m_env->chat().dismissGroupAs(owner, groupID).ok());
        auto* groups = serviceLocator.get<GroupServices>();
        QVERIFY(groups);
        // Stands for a load made by the open chat. Its result is not looked at; what counts is the
        // notice that the load of a dismissed group leaves behind.
        await(groups->getGroupMemberList(MemberFilter::kAll, groupID, QStringLiteral("0")));
        // Searches the kit's notices for one whose code says that the group is gone. A notice
        // without an error code is tested as 0.
        const auto toldGone = [this]() {
            return std::any_of(m_env->kit->notices().begin(), m_env->kit->notices().end(),
                               [](const KIMCallback& notice) {
                                   return ChatCode::isGroupGone(notice.errorCode.value_or(0));
                               });
        };
        QTRY_VERIFY(toldGone());
    }

    // The page closed while the quit or the dismissal is on its way: the leave sequence still
    // ends the overlay, deletes the group's conversation, refreshes the list and tells the
    // desktop layout, which drops the group's chat.
    void leavingCompletesAfterThePageWent_data() {
        // With panel true the page is embedded and has an onClose callback; with false it is
        // pushed and has none, so the end of the sequence shows in the navigator's depth instead.
        QTest::addColumn<bool>("dismiss");
        QTest::addColumn<bool>("panel");
        QTest::newRow("quit from the desktop panel") << false << true;
        QTest::newRow("dismissal from the desktop panel") << true << true;
        QTest::newRow("quit from a pushed page") << false << false;
    }

    void leavingCompletesAfterThePageWent() {
        QFETCH(bool, dismiss);
        QFETCH(bool, panel);
        const QString groupID = makeGroup(dismiss ? 400 : 200);
        const QString conversationID = QStringLiteral("group_") + groupID;
        // A message makes the group's conversation exist. The view model is refreshed and the
        // conversation awaited in its list first, since its absence at the end would prove nothing
        // if it had never been there.
        QVERIFY(m_env->chat()
                    .sendTextAs(kAliceGroupProfile, QString(), groupID, QStringLiteral("早上好"))
                    .ok());
        auto* conversations = serviceLocator.get<KUIConversationViewModel>();
        QVERIFY(conversations);
        conversations->refresh();
        QTRY_VERIFY(conversations->getConversation(conversationID));
        NeighbourWindow window(false);
        QList<bool> closes;
        // A QPointer turns null when the page is destroyed. The test uses this to know that the
        // page is really gone before it checks what the leave sequence did without it.
        QPointer<GroupProfilePage> page = openPage(window, groupID, panel ? &closes : nullptr);
        QVERIFY(loaded(page));
        // Taken while the page is still on the stack, so on the pushed row the expected depth
        // afterwards is one less.
        const int depth = window.navigator()->depth();
        if (dismiss) {
            // Deliberately not awaited: the request must still be on its way when the page is
            // removed below.
            page->dismissGroup();
        } else {
            page->quitGroup();
        }
        // Checked before any events are processed. The overlay has to appear within the call, and
        // its presence shows that the sequence has started and not yet ended.
        QVERIFY(LoadingOverlay::isShowing());
        if (panel) {
            // The embedded page is deleted outright. The pushed one goes through the navigator and
            // may be destroyed a little later, hence the wait that follows for both.
            delete page.data();
        } else {
            NeighbourPageRouting::popPage(page);
        }
        QTRY_VERIFY(!page);
        QTRY_VERIFY(!LoadingOverlay::isShowing());
        QTRY_VERIFY(!conversations->getConversation(conversationID));
        // The client is asked as well as the view model, so that a conversation merely dropped
        // from the shown list does not pass. An error and an empty result both count as gone.
        const auto found =
            await(m_env->kit->kitClient().conversationManager().getConversation(conversationID));
        QVERIFY(found.code != 0 || !found.data);
        const auto joined = await(m_env->kit->kitClient().groupManager().getJoinedGroupList());
        QVERIFY(joined.ok());
        for (const GroupInfo& group : joined.data.value_or(QList<GroupInfo>{}))
            QVERIFY(group.groupID != groupID);
        if (panel) {
            // The close is reported once, with true, although the page that was given the callback
            // no longer exists.
            QCOMPARE(closes, QList<bool>{true});
        } else {
            // Nothing is pushed for a page that went.
            QCOMPARE(window.navigator()->depth(), depth - 1);
        }
    }

    void dismissBehindTheCountdown() {
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage* page = openPage(window, groupID, &closes);
        QVERIFY(loaded(page));
        // Created after loading and before the click, so the countdown starts under this clock and
        // advance() can run through it without real waiting.
        ManualClock clock;
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("groupLeaveButton")),
                          Qt::LeftButton);
        QPushButton* confirm = nullptr;
        // The dialog is searched from the top-level window and not from the page. The button's
        // appearance also means that the line and the message can be looked up.
        QTRY_VERIFY((confirm = window.navigator()->window()->findChild<QPushButton*>(
                         QStringLiteral("groupCountdownConfirm"))));
        auto* line =
            window.navigator()->window()->findChild<QLabel*>(QStringLiteral("groupCountdownLine"));
        QCOMPARE(line->text(), QStringLiteral("请确认操作，倒计时: 10秒"));
        // The whole message shows, on as many lines as it needs.
        auto* message = window.navigator()->window()->findChild<QLabel*>(
            QStringLiteral("groupCountdownMessage"));
        QVERIFY(message);
        // A word-wrapped label needs heightForWidth() pixels at its present width; any less would
        // cut off the last line of the message.
        QVERIFY(message->height() >= message->heightForWidth(message->width()));
        QVERIFY(!confirm->isEnabled());
        saveGroupShot(window.navigator()->window(), QStringLiteral("countdown_dialog"));
        // Ten seconds bring the line from 10 to 0, but the button stays disabled while the 0 is
        // shown. One more second hides the line and enables the button, so confirming is possible
        // after eleven seconds in total.
        clock.advance(10000);
        QCOMPARE(line->text(), QStringLiteral("请确认操作，倒计时: 0秒"));
        QVERIFY(!confirm->isEnabled());
        clock.advance(1000);
        QVERIFY(confirm->isEnabled());
        QVERIFY(line->isHidden());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(closes, QList<bool>{true});
        // Gone from the user's groups.
        const auto joined = await(m_env->kit->kitClient().groupManager().getJoinedGroupList());
        QVERIFY(joined.ok());
        for (const GroupInfo& group : joined.data.value_or(QList<GroupInfo>{}))
            QVERIFY(group.groupID != groupID);
        QVERIFY(m_env->toasts.contains(QStringLiteral("群组已解散")));
    }

    void overlayNoticesEndAfterTheirTime_data() {
        QTest::addColumn<bool>("success");
        QTest::newRow("success") << true;
        QTest::newRow("error") << false;
    }

    void overlayNoticesEndAfterTheirTime() {
        QFETCH(bool, success);
        // Made before the first overlay call, so that the timer of the notice runs on this clock.
        ManualClock clock;
        LoadingOverlay::show(QStringLiteral("上传中..."));
        if (success) {
            LoadingOverlay::showSuccess(QStringLiteral("头像更新成功"));
        } else {
            LoadingOverlay::showError(QStringLiteral("图片上传失败"));
        }
        // A notice takes the place of the wait: the overlay still shows, its status text is empty,
        // and the notice text and its kind are set.
        QVERIFY(LoadingOverlay::isShowing());
        QCOMPARE(LoadingOverlay::noticeIsSuccess(), success);
        QCOMPARE(LoadingOverlay::notice(),
                 success ? QStringLiteral("头像更新成功") : QStringLiteral("图片上传失败"));
        QVERIFY(LoadingOverlay::status().isEmpty());
        // Tests the limit from both sides: one millisecond before displayMs the notice is still
        // there, and with the last millisecond it is gone, text included.
        clock.advance(LoadingOverlay::settings().displayMs - 1);
        QVERIFY(LoadingOverlay::isShowing());
        clock.advance(1);
        QVERIFY(!LoadingOverlay::isShowing());
        QVERIFY(LoadingOverlay::notice().isEmpty());
        // A new wait replaces a notice, and the old notice's time does not end it.
        LoadingOverlay::showError(QStringLiteral("x"));
        // The error notice has its timer running when this wait begins. Were that timer left
        // alive, advancing by the full display time would close the overlay in the middle of the
        // wait.
        LoadingOverlay::show(QStringLiteral("正在退出..."));
        clock.advance(LoadingOverlay::settings().displayMs);
        QVERIFY(LoadingOverlay::isShowing());
        QCOMPARE(LoadingOverlay::status(), QStringLiteral("正在退出..."));
        // A wait has no end of its own, so it is dismissed by hand.
        LoadingOverlay::dismiss();
    }

    // "群管理" is pushed on both forms, as the notice page; the pages it opens go onto the same
    // navigator, and going back returns to the profile.
    void managementIsPushedOnBothForms_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("phone") << false;
    }

    void managementIsPushedOnBothForms() {
        QFETCH(bool, desktop);
        const QString groupID = makeGroup(400);
        // The last argument chooses the form and the size follows it, so both rows run the same
        // steps and differ in the layout alone.
        NeighbourWindow window(false, desktop ? 1200 : 375, desktop ? 800 : 667, desktop);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        const int depth = window.navigator()->depth();
        auto* tile = page->findChild<QWidget*>(QStringLiteral("groupManageTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, tile->height() / 2));
        GroupManagementPage* management = nullptr;
        QTRY_VERIFY(
            (management = qobject_cast<GroupManagementPage*>(window.navigator()->currentPage())));
        // Management must not open as a popup on the desktop, although the "+" of the member tile
        // does. The depth check after it shows that exactly one page was pushed.
        QVERIFY(!KUIKitWidePopup::isShowing());
        QCOMPARE(window.navigator()->depth(), depth + 1);
        saveGroupShot(window.navigator()->window(), desktop ? QStringLiteral("management_desktop")
                                                            : QStringLiteral("management_phone"));
        auto* setManager = management->findChild<QWidget*>(QStringLiteral("groupSetManagerTile"));
        QVERIFY(setManager);
        QTest::mouseClick(setManager, Qt::LeftButton, {}, QPoint(10, setManager->height() / 2));
        GroupSetManagerPage* admins = nullptr;
        QTRY_VERIFY(
            (admins = qobject_cast<GroupSetManagerPage*>(window.navigator()->currentPage())));
        // Pages are popped from the top, the administrators' page first. The wait in between makes
        // sure that management is the current page again before it is popped in turn.
        NeighbourPageRouting::popPage(admins);
        // QCOMPARE wants the same type on both sides, hence the cast to the base class that
        // currentPage() returns.
        QTRY_COMPARE(window.navigator()->currentPage(), static_cast<QWidget*>(management));
        NeighbourPageRouting::popPage(management);
        QTRY_COMPARE(window.navigator()->depth(), depth);
    }

    // The notice sheet's field is one line high when empty or short and grows with its text up
    // to four lines; longer texts scroll inside those four.
    void noticeSheetFieldGrowsToFourLines() {
        // The sheet is reached through the detail card's edit menu, so the user is made the owner
        // to have the notice entry in it.
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        QWidget* root = window.navigator()->window();
        QWidget* card = page->findChild<QWidget*>(QStringLiteral("groupDetailCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupEditNotice")));
        QPlainTextEdit* field = nullptr;
        QTRY_VERIFY(
            (field = root->findChild<QPlainTextEdit*>(QStringLiteral("groupTextSheetField"))));
        // Heights depend on where lines wrap, so measuring starts once the field is visible and
        // has a usable width.
        QTRY_VERIFY(field->isVisible() && field->viewport()->width() > 100);
        // The expected growth for one more line. Taking it from the field's own font keeps the
        // test independent of the fonts installed.
        const int line = QFontMetrics(field->font()).lineSpacing();
        QList<int> heights;
        // Fills the field with one to six short lines and keeps each height, so heights.at(i)
        // belongs to i + 1 lines. The scroll bar has to appear from the fifth line on.
        for (int lines = 1; lines <= 6; ++lines) {
            QStringList text;
            for (int i = 1; i <= lines; ++i) text.append(QStringLiteral("第%1行").arg(i));
            field->setPlainText(text.join(QLatin1Char('\n')));
            QApplication::processEvents();
            heights.append(field->height());
            // The lines it shows need no scrolling.
            QCOMPARE(field->verticalScrollBar()->isVisible(), lines > 4);
            if (lines == 2) saveGroupShot(root, QStringLiteral("notice_sheet_two_lines"));
        }
        field->clear();
        QApplication::processEvents();
        const int empty = field->height();
        QCOMPARE(empty, heights.at(0));
        // From one to four lines each step adds exactly one line spacing; the fifth and sixth add
        // nothing.
        for (int i = 1; i < 4; ++i) QCOMPARE(heights.at(i) - heights.at(i - 1), line);
        QCOMPARE(heights.at(4), heights.at(3));
        QCOMPARE(heights.at(5), heights.at(3));
        // One unbroken run of 200 characters: wrapped lines have to count like lines ended by a
        // newline, up to the same limit.
        field->setPlainText(QString(200, QChar(0x516C)));
        QApplication::processEvents();
        QCOMPARE(field->height(), heights.at(3));
        // One line about one and a half times as wide as the field wraps and takes the room of
        // two.
        const qreal room = field->viewport()->width() - 2 * field->document()->documentMargin();
        // Finds how many characters make about one and a half lines. With 300 pixels of room and
        // characters 14 pixels wide, 450 / 14 is 32.1, rounded up to 33, which is 462 pixels: more
        // than one line and less than two. The document margin is taken off both sides first
        // because text cannot use it.
        const int wide =
            qCeil(1.5 * room / QFontMetricsF(field->font()).horizontalAdvance(QChar(0x516C)));
        field->setPlainText(QString(wide, QChar(0x516C)));
        QApplication::processEvents();
        QCOMPARE(field->height(), heights.at(1));
    }

    // Without a face URL the detail card shows the group icon in the primary colour.
    void defaultGroupIconTakesThePrimaryColour() {
        const QString groupID = makeGroup(200);
        // States the precondition: with a face URL the card would not show the default icon and
        // the colour check would be meaningless.
        QVERIFY(m_env->chat().groupInfo(groupID)->faceUrl.value_or(QString()).isEmpty());
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        auto* avatar = page->findChild<QLabel*>(QStringLiteral("groupDetailAvatar"));
        QVERIFY(avatar);
        const QImage picture = avatar->pixmap().toImage();
        QVERIFY(!picture.isNull());
        const QColor primary = AppStyle::primary();
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Pixels at the icon's smoothed edges are partly transparent and their colour may
                // be off by rounding, so only fully opaque ones are compared.
                if (c.alpha() < 255) continue;
                ++drawn;
                QCOMPARE(c.rgb(), primary.rgb());
            }
        }
        // Without this an entirely transparent picture would pass, because the loop would have
        // compared nothing.
        QVERIFY(drawn > 0);
        saveGroupShot(page, QStringLiteral("detail_card_default_icon"));
    }

    // The notice tile pushes the notice page on both forms (no popup, unlike the member tile's
    // pages); "完成" hands the text to the group and the page goes.
    void noticePageIsPushedOnBothForms_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("phone") << false;
    }

    void noticePageIsPushedOnBothForms() {
        QFETCH(bool, desktop);
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false, desktop ? 1280 : 390, desktop ? 800 : 844, desktop);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        const int depth = window.navigator()->depth();
        auto* tile = page->findChild<QWidget*>(QStringLiteral("groupNoticeTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, tile->height() / 2));
        ModifyGroupNotificationPage* notice = nullptr;
        QTRY_VERIFY((notice = window.top<ModifyGroupNotificationPage>()));
        QCOMPARE(window.navigator()->depth(), depth + 1);
        QVERIFY(!KUIKitWidePopup::isShowing());
        QVERIFY(notice->actionButton());
        // The same button serves two steps. This click comes before the text is entered and leaves
        // the page open; the second one, after the text, hands it over and closes the page.
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        notice->field()->setPlainText(QStringLiteral("周六九点集合"));
        // The field fills the panel in the card colour, up to its edges.
        const QImage field = notice->field()->grab().toImage();
        // Two opposite corners, one pixel in from the edges, are sampled: a frame, a margin or
        // another background colour would show there.
        QCOMPARE(field.pixelColor(1, 1), AppStyle::card());
        QCOMPARE(field.pixelColor(field.width() - 2, field.height() - 2), AppStyle::card());
        saveGroupShot(window.navigator()->window(),
                      desktop ? QStringLiteral("notice_desktop") : QStringLiteral("notice_phone"));
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(window.navigator()->depth(), depth);
        // The page may be gone before the write has reached the server, so the stored text is
        // waited for as well.
        QTRY_COMPARE(m_env->chat().groupInfo(groupID)->notification.value_or(QString()),
                     QStringLiteral("周六九点集合"));
    }

    // "修改群头像": the picked picture is uploaded and becomes the group's face URL.
    void editSheetChangesTheGroupAvatar() {
        const QString groupID = makeGroup(400);
        QTemporaryDir dir;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = dir.filePath(QStringLiteral("group.png"));
        QVERIFY(picture.save(path));
        // Replaces the file dialog, which a test could not operate. The path is captured by value,
        // so the picker stays usable however long the flow keeps it.
        AvatarUpload::setPickerForTests([path](QWidget*) { return path; });
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        QWidget* card = page->findChild<QWidget*>(QStringLiteral("groupDetailCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupEditAvatar")));
        // Picking, cropping, uploading and updating the group all have to finish first, so this
        // wait gets ten seconds instead of the macro's usual five.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_env->chat().groupInfo(groupID)->faceUrl.value_or(QString()).startsWith(
                QLatin1String("http")),
            10000);
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("头像更新成功"));
        // The picker is static and would otherwise still answer for later tests.
        AvatarUpload::setPickerForTests({});
    }

    // A picked file that is no picture ends the flow without a notice and without an upload;
    // an unexpected failure is logged and told as "上传失败", and the overlay goes.
    void groupAvatarFailures_data() {
        QTest::addColumn<bool>("unexpected");
        QTest::newRow("no picture") << false;
        QTest::newRow("unexpected failure") << true;
    }

    void groupAvatarFailures() {
        QFETCH(bool, unexpected);
        const QString groupID = makeGroup(400);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("group.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name ends in .png but the content is plain text, so the flow has to notice this when
        // it reads the picture and not by the file name.
        file.write("not a picture at all");
        file.close();
        bool picked = false;
        // The flag is captured by reference and tells that the flow has reached the picker. On the
        // second row the picker throws instead of returning a path.
        AvatarUpload::setPickerForTests([path, unexpected, &picked](QWidget*) -> QString {
            picked = true;
            if (unexpected) throw std::runtime_error("picker broke");
            return path;
        });
        s_avatarLogGroupProfile.clear();
        // The previous handler is kept and put back at the end of the test. The log string is
        // cleared before the installation, so it holds nothing from an earlier row.
        const QtMessageHandler previous = qInstallMessageHandler(&keepAvatarLogGroupProfile);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        m_env->toasts.clear();
        QWidget* card = page->findChild<QWidget*>(QStringLiteral("groupDetailCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupEditAvatar")));
        // The picture-less row expects no toast, which would also be true before the flow had
        // begun. Waiting for the picker rules that out.
        QTRY_VERIFY(picked);
        if (unexpected) {
            QTRY_COMPARE(m_env->toasts, QStringList{QStringLiteral("上传失败")});
            // The log has to carry the exception's text and, on the next line, its type. The match
            // ends with the newline that the handler adds, so nothing may follow the type name.
            QVERIFY(s_avatarLogGroupProfile.contains(
                QStringLiteral("上传群头像异常: picker broke\nstd::runtime_error\n")));
        } else {
            // The crop's worker ends; what it gave is then handled on this thread.
            QThreadPool::globalInstance()->waitForDone();
            // Several rounds, because handling one queued result may queue further events; a late
            // toast would then still be caught by the check below.
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            QVERIFY(m_env->toasts.isEmpty());
        }
        qInstallMessageHandler(previous);
        AvatarUpload::setPickerForTests({});
        QVERIFY(!LoadingOverlay::isShowing());
        // Neither failure may leave a face URL on the group.
        QVERIFY(m_env->chat().groupInfo(groupID)->faceUrl.value_or(QString()).isEmpty());
    }

    void editSheetsAndJoinOption() {
        const QString groupID = makeGroup(400);
        // The nickname is set through the client before the page opens, so the page has to show it
        // from what it loads.
        QVERIFY(await(m_env->kit->kitClient().groupManager().setMemberNameCard(
                          groupID, m_env->self(), QStringLiteral("班长")))
                    .ok());
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        QWidget* root = window.navigator()->window();
        QTRY_VERIFY(!neighbourLabels(page, QStringLiteral("班长")).isEmpty());

        // The name: spaces only keep the sheet open; a name goes to the service.
        QWidget* card = page->findChild<QWidget*>(QStringLiteral("groupDetailCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupEditName")));
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = root->findChild<QLineEdit*>(QStringLiteral("groupTextSheetField"))));
        QCOMPARE(field->text(), QStringLiteral("周末爬山"));
        // Blank text has to be treated as no name at all. The sheet staying open, with its field
        // still present, shows that the input was turned down.
        field->setText(QStringLiteral("   "));
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("groupTextSheetOk")),
                          Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(root->findChild<QLineEdit*>(QStringLiteral("groupTextSheetField")));
        window.navigator()->resize(800, 600);
        saveGroupShot(root, QStringLiteral("name_sheet"));
        // The spaces around the name are dropped on the way: the server must end up with "周日骑车"
        // and not with the padded text.
        field->setText(QStringLiteral(" 周日骑车 "));
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("groupTextSheetOk")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_env->chat().groupInfo(groupID)->groupName, QStringLiteral("周日骑车"));

        // The nickname: an empty text clears it.
        QTRY_VERIFY(!root->findChild<QLineEdit*>(QStringLiteral("groupTextSheetField")));
        QWidget* nameCard = page->findChild<QWidget*>(QStringLiteral("groupNameCardTile"));
        QVERIFY(nameCard);
        QTest::mouseClick(nameCard, Qt::LeftButton, {}, QPoint(5, 5));
        // Both sheets give their field the same object name. That is why the name sheet had to be
        // gone before this click; otherwise this search could return its field.
        QTRY_VERIFY((field = root->findChild<QLineEdit*>(QStringLiteral("groupTextSheetField"))));
        QCOMPARE(field->text(), QStringLiteral("班长"));
        // Unlike the group's name, an empty nickname is accepted, and the page then shows "未设置" in
        // its place.
        field->clear();
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("groupTextSheetOk")),
                          Qt::LeftButton);
        QTRY_VERIFY(!neighbourLabels(page, QStringLiteral("未设置")).isEmpty());

        // The join option.
        QWidget* addOpt = page->findChild<QWidget*>(QStringLiteral("groupAddOptTile"));
        QVERIFY(addOpt);
        QTest::mouseClick(addOpt, Qt::LeftButton, {}, QPoint(5, 5));
        // The option's value is part of the button's name: groupAddOpt2 has to store 2 on the
        // server, which the page then shows as "任何人可加群".
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupAddOpt2")));
        QTRY_COMPARE(m_env->chat().groupInfo(groupID)->groupAddOpt, 2);
        QTRY_VERIFY(!neighbourLabels(page, QStringLiteral("任何人可加群")).isEmpty());
    }

    void closeButtonAndBackArrow_data() {
        QTest::addColumn<bool>("withClose");
        QTest::newRow("close callback") << true;
        QTest::newRow("pushed page, back arrow") << false;
    }

    void closeButtonAndBackArrow() {
        QFETCH(bool, withClose);
        const QString groupID = makeGroup(200);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        if (withClose) options.onClose = [&closes](bool isLeave) { closes.append(isLeave); };
        // The page is built by hand because openPage() would embed it as soon as there is a close
        // callback, whereas both rows here need it pushed. The QPointer is there because the back
        // arrow removes the page.
        QPointer<GroupProfilePage> page = new GroupProfilePage(options);
        window.push(page);
        QVERIFY(loaded(page));
        auto* bar = page->findChild<PageAppBar*>();
        QCOMPARE(bar->title(), GroupProfilePage::kTitle);
        auto* close = page->findChild<QToolButton*>(QStringLiteral("groupProfileClose"));
        QCOMPARE(close != nullptr, withClose);
        if (withClose) {
            QTest::mouseClick(close, Qt::LeftButton);
            // The cross reports false, closed without leaving, and leaves the page where it is:
            // with a callback, taking the page away is up to whoever supplied it.
            QCOMPARE(closes, QList<bool>{false});
            QCOMPARE(window.navigator()->currentPage(), page.data());
        } else {
            QTest::mouseClick(bar->backButton(), Qt::LeftButton);
            // Back at a depth of one, which is what the navigator holds without the pushed page.
            QTRY_COMPARE(window.navigator()->depth(), 1);
        }
    }

    void historyClearedCallback() {
        const QString groupID = makeGroup(200);
        // A message is sent first so that there is a history to clear; without it the empty result
        // at the end would prove nothing.
        QVERIFY(m_env->chat()
                    .sendTextAs(kOwnerGroupProfile, QString(), groupID, QStringLiteral("早上好"))
                    .ok());
        NeighbourWindow window(false);
        int cleared = 0;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        // openPage() sets no such callback, so the options are filled in here. Counting the calls,
        // and not just noting one, lets the comparison with 1 catch a callback that fires twice.
        options.onHistoryCleared = [&cleared]() { ++cleared; };
        auto* page = new GroupProfilePage(options);
        window.embed(page);
        QVERIFY(loaded(page));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("groupClearHistoryButton")),
                          Qt::LeftButton);
        QVERIFY(answerSheet(window.navigator(), QStringLiteral("groupConfirmSheetOk")));
        QTRY_COMPARE(cleared, 1);
        QCOMPARE(m_env->toasts.last(), QStringLiteral("已清空聊天记录"));
        const auto history =
            await(m_env->kit->kitClient().messageManager().getGroupHistoryMessages(groupID, 20));
        // Success is checked before the content, because a failed request without data would read
        // as an empty history too.
        QVERIFY(history.ok());
        QVERIFY(history.data.value_or(QList<ChatMessage>{}).isEmpty());
    }

    void headerOpensTheMemberList() {
        const QString groupID = makeGroup(200);
        NeighbourWindow window(false);
        GroupProfilePage* page = openPage(window, groupID);
        QVERIFY(loaded(page));
        auto* tile = page->findChild<QWidget*>(QStringLiteral("groupMemberListTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, tile->height() / 2));
        QTRY_VERIFY(window.top<GroupMemberListPage>());
        // The list page must be for the same group, not just any member list.
        QCOMPARE(window.top<GroupMemberListPage>()->groupID(), groupID);
    }
};

LUMORA_TEST_MAIN(TestGroupProfile)

#include "tst_group_profile.moc"
