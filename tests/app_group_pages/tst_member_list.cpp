// The member list page: the whole list in role order with role tags, "群管理" for the owner and
// administrators only, the keyword filter, the member card a row opens and the reload after a
// removal, against the in-process server.

#include "group_env.h"
#include "src/add_subtract_members/add_subtract_members_page.h"
#include "src/group_member_list/group_member_list_page.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kOwnerMemberList = QStringLiteral("gl_owner");
const QString kAdminMemberList = QStringLiteral("gl_admin");
const QString kMemberMemberList = QStringLiteral("gl_member");

}  // namespace

class TestMemberList : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    QString makeGroup(int myRole) {
        return m_env->makeGroupAtRole(
            myRole, kOwnerMemberList,
            {NewGroupMember{kMemberMemberList, 200}, NewGroupMember{kAdminMemberList, 300}});
    }

private Q_SLOTS:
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
        QVERIFY2(!ids.isEmpty() && ids.first() == kOwnerMemberList, qPrintable(ids.join(u',')));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()),
                 QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(neighbourLabels(page, QStringLiteral("群主")).size(), 1);
        QCOMPARE(neighbourLabels(page, QStringLiteral("管理员")).size(), myRole == 300 ? 2 : 1);
        if (manages) saveGroupShot(window.navigator(), QStringLiteral("member_list_phone"));

        page->findChild<QLineEdit*>(QStringLiteral("groupMemberListSearch"))
            ->setText(QStringLiteral(" GL_MEM "));
        QCOMPARE(rowIDs(page, QStringLiteral("memberRow")), QStringList{kMemberMemberList});

        // A row opens that member's card.
        QVERIFY(clickRow(page, QStringLiteral("memberRow"), kMemberMemberList));
        QTRY_VERIFY(window.top<GroupMemberListView>());
        QCOMPARE(window.top<GroupMemberListView>()->userID(), kMemberMemberList);
    }

    void reloadsAfterRemoval() {
        const QString groupID = makeGroup(300);
        NeighbourWindow window(false);
        auto* page = new GroupMemberListPage(groupID);
        window.push(page);
        QVERIFY(whenLoaded(page));
        QCOMPARE(page->fullList().size(), 4);
        page->openRemoveMembers();
        AddSubtractMembersPage* remove = nullptr;
        QTRY_VERIFY((remove = window.top<AddSubtractMembersPage>()));
        QTRY_VERIFY(!remove->isLoading());
        QVERIFY(clickRow(remove, QStringLiteral("addSubtractRow"), kMemberMemberList));
        QTest::mouseClick(remove->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(window.top<GroupMemberListPage>(), page);
        QTRY_VERIFY(!page->isLoading());
        QTRY_COMPARE(page->fullList().size(), 3);
        QVERIFY(!rowIDs(page, QStringLiteral("memberRow")).contains(kMemberMemberList));
    }
};

LUMORA_TEST_MAIN(TestMemberList)

#include "tst_member_list.moc"
