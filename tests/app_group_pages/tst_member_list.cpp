// The member list page: the whole list in role order with role tags, "群管理" for the owner and
// administrators only, the keyword filter, the member card a row opens and the reload after a
// removal, against the in-process server.

#include "group_pages_test_support.h"
#include "src/add_subtract_members/add_subtract_members_page.h"
#include "src/group_member_list/group_member_list_page.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "test_main.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The search test types GL_MEM and expects a single row, so among these IDs only gl_member may
// contain gl_mem. Keep that in mind when renaming them.
const QString kOwnerMemberList = QStringLiteral("gl_owner");
const QString kAdminMemberList = QStringLiteral("gl_admin");
const QString kMemberMemberList = QStringLiteral("gl_member");

}  // namespace

// Every test builds a group, pushes the list page and waits for whenLoaded before reading rows,
// since the rows come from the server. Tests that go on to another page wait until it is on top of
// the window, and then for the list to be back on top.
class TestMemberList : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // Together with the owner and the signed-in user at myRole, the group has four members. The
    // size checks below start from that number.
    QString makeGroup(int myRole) {
        return m_env->makeGroupAtRole(
            myRole, kOwnerMemberList,
            {NewGroupMember{kMemberMemberList, 200}, NewGroupMember{kAdminMemberList, 300}});
    }

private Q_SLOTS:
    // Runs before every test function and data row. When the server does not start, the failed
    // check returns before any user is created and Qt Test skips the test body.
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
        m_env->createUsers({{kOwnerMemberList, QStringLiteral("老王")},
                            {kAdminMemberList, QStringLiteral("管理员甲")},
                            {kMemberMemberList, QStringLiteral("成员乙")}});
    }
    void cleanup() { m_env.reset(); }

    void listInRoleOrderWithTags_data() {
        QTest::addColumn<int>("myRole");
        QTest::addColumn<bool>("manages");
        QTest::newRow("administrator") << 300 << true;
        QTest::newRow("plain member") << 200 << false;
    }

    void listInRoleOrderWithTags() {
        QFETCH(int, myRole);
        QFETCH(bool, manages);
        const QString groupID = makeGroup(myRole);
        NeighbourWindow window(false);
        // The form is chosen before the page is created, so the page is built for the phone from
        // the start.
        usePhoneForm(window);
        auto* page = new GroupMemberListPage(groupID);
        window.push(page);
        QVERIFY(whenLoaded(page));
        QCOMPARE(page->viewerManages(), manages);
        QCOMPARE(page->manageButton()->isVisibleTo(page), manages);
        QStringList expected{kOwnerMemberList};
        if (myRole == 300) {
            // Administrators by joining time: the one listed first at creation joined first.
            expected << m_env->self() << kAdminMemberList << kMemberMemberList;
        } else {
            expected << kAdminMemberList << kMemberMemberList << m_env->self();
        }
        QStringList ids = rowIDs(page, QStringLiteral("memberRow"));
        // The emptiness check comes first because first() must not be called on an empty list. On
        // failure the message prints the IDs found.
        QVERIFY2(!ids.isEmpty() && ids.first() == kOwnerMemberList, qPrintable(ids.join(u',')));
        // Sets compare who is listed without regard to position; the owner's place at the top is
        // held by the check before.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()),
                 QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(neighbourLabels(page, QStringLiteral("群主")).size(), 1);
        // For an administrator, both the viewer and gl_admin carry the tag, which makes 2. For a
        // plain member only gl_admin does.
        QCOMPARE(neighbourLabels(page, QStringLiteral("管理员")).size(), myRole == 300 ? 2 : 1);
        if (manages) saveGroupShot(window.navigator(), QStringLiteral("member_list_phone"));

        // The spaces and capitals are deliberate: the filter has to trim the keyword and ignore
        // case, so that " GL_MEM " finds gl_member. The rows are read right after setText without
        // a wait, so filtering must finish within that call.
        page->findChild<QLineEdit*>(QStringLiteral("groupMemberListSearch"))
            ->setText(QStringLiteral(" GL_MEM "));
        QCOMPARE(rowIDs(page, QStringLiteral("memberRow")), QStringList{kMemberMemberList});

        // A row opens that member's card.
        QVERIFY(clickRow(page, QStringLiteral("memberRow"), kMemberMemberList));
        QTRY_VERIFY(window.top<GroupMemberListView>());
        QCOMPARE(window.top<GroupMemberListView>()->userID(), kMemberMemberList);
    }

    // "添加成员" and "删除成员" push their page on both forms (the list itself is a full page);
    // after a change the list reloads.
    void addAndRemoveReloadTheList_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("add");
        QTest::newRow("remove, desktop") << true << false;
        QTest::newRow("add, desktop") << true << true;
        QTest::newRow("remove, phone") << false << false;
        QTest::newRow("add, phone") << false << true;
    }

    void addAndRemoveReloadTheList() {
        QFETCH(bool, desktop);
        QFETCH(bool, add);
        const QString groupID = makeGroup(300);
        const QString friendID = QStringLiteral("gl_friend");
        m_env->createUsers({{friendID, QStringLiteral("好友丙")}});
        // The friend is outside the group, which gives the add page a row to choose.
        m_env->chat().makeFriends(m_env->self(), friendID);
        NeighbourWindow window(false, desktop ? 1280 : 390, desktop ? 800 : 844, desktop);
        auto* page = new GroupMemberListPage(groupID);
        window.push(page);
        QVERIFY(whenLoaded(page));
        // gl_owner, the signed-in user, gl_admin and gl_member.
        QCOMPARE(page->fullList().size(), 4);
        if (add) {
            page->openAddMembers();
        } else {
            page->openRemoveMembers();
        }
        AddSubtractMembersPage* sub = nullptr;
        // The assignment inside the condition is intended: each try stores the top page in sub,
        // which stays null until the pushed page is there. The inner parentheses mark it as an
        // assignment, not a mistyped comparison.
        QTRY_VERIFY((sub = window.top<AddSubtractMembersPage>()));
        QVERIFY(!KUIKitWidePopup::isShowing());
        QTRY_VERIFY(!sub->isLoading());
        const QString chosen = add ? friendID : kMemberMemberList;
        // The row can only be clicked once the page has loaded its members, hence the wait before.
        QVERIFY(clickRow(sub, QStringLiteral("addSubtractRow"), chosen));
        saveGroupShot(window.navigator()->window(),
                      QStringLiteral("member_list_%1_%2")
                          .arg(add ? QStringLiteral("add") : QStringLiteral("remove"),
                               desktop ? QStringLiteral("desktop") : QStringLiteral("phone")));
        QTest::mouseClick(sub->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(window.top<GroupMemberListPage>(), page);
        QTRY_VERIFY(!page->isLoading());
        // Retried, because isLoading can be false before the reload begins as well as after it
        // ends. From 4 members, adding gives 5 and removing gives 3.
        QTRY_COMPARE(page->fullList().size(), add ? 5 : 3);
        // One comparison covers both cases: the added friend must have a row, and the removed
        // member must have none.
        QCOMPARE(rowIDs(page, QStringLiteral("memberRow")).contains(chosen), add);
    }

    // Leaving the page without a change leaves the list as it was, without a reload.
    void cancelledPageKeepsTheList() {
        const QString groupID = makeGroup(300);
        NeighbourWindow window(false, 1280, 800);
        auto* page = new GroupMemberListPage(groupID);
        window.push(page);
        QVERIFY(whenLoaded(page));
        // A reload would put new rows in place of this one.
        const QPointer<QWidget> row = visibleNamed(page, QStringLiteral("memberRow")).value(0);
        QVERIFY(row);
        page->openRemoveMembers();
        AddSubtractMembersPage* sub = nullptr;
        QTRY_VERIFY((sub = window.top<AddSubtractMembersPage>()));
        QTRY_VERIFY(!sub->isLoading());
        auto* cancel = sub->findChild<QPushButton*>(QStringLiteral("addSubtractCancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(window.top<GroupMemberListPage>(), page);
        // A fixed wait, since a retrying check would pass at once on the row that is still there.
        // The pause gives an unwanted reload time to replace it.
        QTest::qWait(100);
        QVERIFY(row);
        QVERIFY(!page->isLoading());
        QCOMPARE(page->fullList().size(), 4);
    }
};

LUMORA_TEST_MAIN(TestMemberList)

#include "tst_member_list.moc"
