// The application's group profile page: close(isLeave) after leaving or dismissing the group,
// the close button, the history-cleared callback, and the member card a member tap opens,
// against the in-process server.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "neighbour_test_util.h"
#include "src/group_profile/group_member_list_view.h"
#include "src/group_profile/group_profile_page.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"

#include <QPushButton>
#include <QToolButton>

namespace {

// Drives the group profile page through its widgets against an in-process server and checks which
// of its callbacks run. A test creates a group of three, hands its id to a GroupProfilePage in the
// options, puts the page into a NeighbourWindow and waits in loaded() before touching a button,
// because the page fills itself asynchronously. Clicks on leaving and clearing go on through
// confirmDialog(). The outcome is read first from the lists and counters the callback lambdas
// write to, then from the server, so that a callback without a real change would not pass.
const QString kMeGroupPages = QStringLiteral("ngp_me");
const QString kOwnerGroupPages = QStringLiteral("ngp_owner");
const QString kAliceGroupPages = QStringLiteral("ngp_alice");

}  // namespace

class TestGroupPages : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;

    // A group of three; `ownedByMe` makes the signed-in user its owner.
    QString createGroup(bool ownedByMe) {
        // The signed-in user is in the group either way, only the role changes: with `ownedByMe`
        // the owner is ngp_me and ngp_owner a member, without it the reverse. With Alice that
        // makes three people, the number loaded() waits for.
        const QString owner = ownedByMe ? kMeGroupPages : kOwnerGroupPages;
        const QString other = ownedByMe ? kOwnerGroupPages : kMeGroupPages;
        const auto created = m_kit->chat().createGroupAs(
            owner, GroupTypeName::kPublic, QStringLiteral("周末爬山"),
            {NewGroupMember{other, 200}, NewGroupMember{kAliceGroupPages, 200}});
        // A creation without data gives an empty id, which leavingClosesWithIsLeave() rejects
        // before it builds a page.
        return created.data.value_or(QString());
    }

    static bool loaded(GroupProfilePage* page) {
        return QTest::qWaitFor(
            [page]() {
                // Polled with the event loop running, so the page's replies can arrive between two
                // checks. A group of any size but three would run into the 5000 ms limit and make
                // the caller's QVERIFY fail.
                return !page->profile()->isWaiting() &&
                       page->profile()->model()->groupMemberList().size() == 3;
            },
            5000);
    }

    static void confirmDialog(QWidget* window) {
        QPushButton* confirm = nullptr;
        // The assignment sits inside the condition so that each poll searches again and `confirm`
        // holds the button once the wait ends. Callers pass the navigator, as the popup is looked
        // up in the window and not under the page.
        QTRY_VERIFY((confirm = window->findChild<QPushButton*>(
                         QStringLiteral("kuiKitPopupConfirm"))) != nullptr);
        QTest::mouseClick(confirm, Qt::LeftButton);
    }

private Q_SLOTS:
    // The two other accounts must exist before createGroup() names them. When a QVERIFY fails
    // here, Qt Test skips the test function instead of running it half prepared.
    void init() {
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kOwnerGroupPages, QStringLiteral("老王"));
        m_kit->createUser(kAliceGroupPages, QStringLiteral("爱丽丝"));
        QVERIFY(m_kit->signIn(kMeGroupPages));
        QVERIFY(m_kit->waitForSelfInfo());
    }

    void cleanup() { m_kit.reset(); }

    void leavingClosesWithIsLeave_data() {
        QTest::addColumn<bool>("ownedByMe");
        QTest::addColumn<QString>("buttonText");
        QTest::newRow("member quits") << false << GroupProfilePage::kQuitText;
        QTest::newRow("owner dismisses") << true << GroupProfilePage::kDismissText;
    }

    void leavingClosesWithIsLeave() {
        QFETCH(bool, ownedByMe);
        QFETCH(QString, buttonText);
        const QString groupID = createGroup(ownedByMe);
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        options.onClose = [&closes](bool isLeave) { closes.append(isLeave); };
        auto* page = new GroupProfilePage(options);
        window.embed(page);
        QVERIFY(loaded(page));
        // Only the member row takes the picture: the file name does not carry the row, so the
        // owner row would write over it.
        if (!ownedByMe) {
            window.navigator()->resize(800, 600);
            saveNeighbourShot(window.navigator(), QStringLiteral("group_profile_800x600"));
        }
        QPushButton* leave = nullptr;
        QTRY_VERIFY((leave = page->findChild<QPushButton*>(QStringLiteral("groupLeaveButton"))));
        QCOMPARE(leave->text(), buttonText);
        QTest::mouseClick(leave, Qt::LeftButton);
        confirmDialog(window.navigator());
        // The whole list is compared, so a second call or a `false` fails as well as a missing
        // call.
        QTRY_COMPARE(closes, QList<bool>{true});
        // Gone from the user's groups either way.
        const auto joined = await(m_kit->kitClient().groupManager().getJoinedGroupList());
        QVERIFY(joined.ok());
        for (const GroupInfo& group : joined.data.value_or(QList<GroupInfo>{})) {
            QVERIFY(group.groupID != groupID);
        }
    }

    // The refusal is armed by call name for the next client.quitGroup, and leaveGroup() is awaited
    // directly, without the button and its dialog. A false result, no close call and a role still
    // held on the server together show that nothing was half done.
    void refusedLeaveKeepsThePage() {
        const QString groupID = createGroup(false);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        options.onClose = [&closes](bool isLeave) { closes.append(isLeave); };
        auto* page = new GroupProfilePage(options);
        window.embed(page);
        QVERIFY(loaded(page));
        m_kit->chat().failNext(QStringLiteral("client.quitGroup"), 10007, QStringLiteral("拒绝"));
        QVERIFY(!await(page->leaveGroup()));
        QVERIFY(closes.isEmpty());
        QVERIFY(m_kit->chat().memberRole(groupID, kMeGroupPages).has_value());
    }

    void closeButtonAndBackArrow_data() {
        QTest::addColumn<bool>("withClose");
        QTest::newRow("close callback") << true;
        QTest::newRow("pushed page, back arrow") << false;
    }

    void closeButtonAndBackArrow() {
        QFETCH(bool, withClose);
        const QString groupID = createGroup(false);
        NeighbourWindow window(false);
        QList<bool> closes;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        if (withClose) options.onClose = [&closes](bool isLeave) { closes.append(isLeave); };
        QPointer<GroupProfilePage> page = new GroupProfilePage(options);
        window.push(page);
        QVERIFY(loaded(page));
        auto* bar = page->findChild<PageAppBar*>();
        auto* close = page->findChild<QToolButton*>(QStringLiteral("groupProfileClose"));
        // The close button exists only with an onClose callback, and the back arrow shows only
        // without one, so a page has one way out, not two. isVisibleTo(page) asks about the arrow
        // itself, whatever the state of the window.
        QCOMPARE(close != nullptr, withClose);
        QCOMPARE(bar->backButton()->isVisibleTo(page), !withClose);
        if (withClose) {
            QTest::mouseClick(close, Qt::LeftButton);
            // Closing by the button reports `false`, not leaving, and does so within the click.
            // The page stays current, which leaves its removal to the owner of the callback.
            QCOMPARE(closes, QList<bool>{false});
            QCOMPARE(window.navigator()->currentPage(), page.data());
        } else {
            QTest::mouseClick(bar->backButton(), Qt::LeftButton);
            QTRY_COMPARE(window.navigator()->depth(), 1);
        }
    }

    void historyClearedCallback() {
        const QString groupID = createGroup(false);
        // Without this message the history would be empty from the start and the emptiness check
        // below would prove nothing.
        QVERIFY(m_kit->chat()
                    .sendTextAs(kOwnerGroupPages, QString(), groupID, QStringLiteral("早上好"))
                    .ok());
        NeighbourWindow window(false);
        int cleared = 0;
        GroupProfilePage::Options options;
        options.groupID = groupID;
        options.onHistoryCleared = [&cleared]() { ++cleared; };
        auto* page = new GroupProfilePage(options);
        window.embed(page);
        QVERIFY(loaded(page));
        QPushButton* clear = nullptr;
        QTRY_VERIFY(
            (clear = page->findChild<QPushButton*>(QStringLiteral("groupClearHistoryButton"))));
        QTest::mouseClick(clear, Qt::LeftButton);
        confirmDialog(window.navigator());
        QTRY_COMPARE(cleared, 1);
        const auto history =
            await(m_kit->kitClient().messageManager().getGroupHistoryMessages(groupID, 20));
        QVERIFY(history.ok());
        QVERIFY(history.data.value_or(QList<ChatMessage>{}).isEmpty());

        // A refusal is not reported as cleared.
        m_kit->chat().failNext(QStringLiteral("message.clearGroupHistory"), 10007, {});
        QVERIFY(!await(page->clearHistory()));
        QCOMPARE(cleared, 1);
    }

    void memberTapOpensTheMemberCard() {
        const QString groupID = createGroup(false);
        NeighbourWindow window(false);
        GroupProfilePage::Options options;
        options.groupID = groupID;
        auto* page = new GroupProfilePage(options);
        window.push(page);
        QVERIFY(loaded(page));
        auto* tile = page->findChild<QWidget*>(QStringLiteral("groupMemberListTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, tile->height() / 2));
        QTRY_COMPARE(window.navigator()->currentPage()->objectName(),
                     QStringLiteral("groupMemberListPage"));
        GroupMemberInfo alice;
        alice.userID = kAliceGroupPages;
        // Calls the tap handler the page gave its profile, with a member that has only a user id.
        // The card's group id must therefore come from the page's options.
        page->profile()->onTapMember()(alice);
        QTRY_VERIFY(window.top<GroupMemberListView>());
        QCOMPARE(window.top<GroupMemberListView>()->groupID(), groupID);
        QCOMPARE(window.top<GroupMemberListView>()->userID(), kAliceGroupPages);
    }
};

LUMORA_TEST_MAIN(TestGroupPages)

#include "tst_group_pages.moc"
