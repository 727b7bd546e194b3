// Adding and removing members: who is offered in each mode (every member but the user and the
// owner; the service decides and its refusal shows), the selection across searches, inviting
// through the application server and removing through the chat service, and how the page ends,
// against the in-process server.

#include "group_pages_test_support.h"
#include "src/add_subtract_members/add_subtract_members_page.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each ID starts with a four-character prefix, and init() cuts exactly that with mid(4) to make
// the nick name: "gas_member2" becomes "member2". An ID with a prefix of another length would get
// a wrong nick.
const QString kOwnerAddSubtract = QStringLiteral("gas_owner");
const QString kAdminAddSubtract = QStringLiteral("gas_admin");
const QString kMemberAddSubtract = QStringLiteral("gas_member");
const QString kMember2AddSubtract = QStringLiteral("gas_member2");
const QString kFriendAddSubtract = QStringLiteral("gas_friend");
const QString kFriend2AddSubtract = QStringLiteral("gas_friend2");

}  // namespace

// Each slot builds its own group through makeGroup(), pushes the page into a window, waits for it
// to load, picks rows by user ID and submits. The outcome is read from the chat service's roles as
// well as from the page, so a page that merely closes does not pass.
class TestAddSubtractMembers : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // At role 400 the signed-in user owns the group, which then has four members. At any other
    // role kOwnerAddSubtract owns it and the user joins as a member, which makes five. The result
    // is empty when the service creates no group.
    QString makeGroup(int myRole, const QString& type = QStringLiteral("Public")) {
        return m_env->makeGroupAtRole(
            myRole, kOwnerAddSubtract,
            {NewGroupMember{kAdminAddSubtract, 300}, NewGroupMember{kMemberAddSubtract, 200},
             NewGroupMember{kMember2AddSubtract, 200}},
            type);
    }

private Q_SLOTS:
    // Every data row starts from a new server, sign-in and toast list. A failed QVERIFY here makes
    // Qt Test skip the slot, so the slots may use m_env without checking it.
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
        for (const QString& id : {kOwnerAddSubtract, kAdminAddSubtract, kMemberAddSubtract,
                                  kMember2AddSubtract, kFriendAddSubtract, kFriend2AddSubtract})
            m_env->kit->createUser(id, id.mid(4));
    }
    // Destroying the environment cuts the toast connection, whose lambda points into it, and
    // clears the token. Each slot's window is a local, so it is gone before the kit is.
    void cleanup() { m_env.reset(); }

    // The three rows vary only the user's role and the group type. The slot expects the same list
    // for all of them.
    void subtractOffersAllButTheUserAndTheOwner_data() {
        QTest::addColumn<int>("myRole");
        QTest::addColumn<QString>("type");
        QTest::newRow("owner") << 400 << QStringLiteral("Public");
        QTest::newRow("administrator: the other administrator too")
            << 300 << QStringLiteral("Public");
        QTest::newRow("administrator of a Work group") << 300 << QStringLiteral("Work");
    }

    void subtractOffersAllButTheUserAndTheOwner() {
        QFETCH(int, myRole);
        QFETCH(QString, type);
        const QString groupID = makeGroup(myRole, type);
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false);
        auto* page = new AddSubtractMembersPage(groupID, MemberOpType::subtract);
        window.push(page);
        QVERIFY(whenLoaded(page));
        // rowIDs() sorts by vertical position, so this fixes the order on screen as well as the
        // set. For role 300 the group has five members, and the user and the owner are the two
        // left out.
        QCOMPARE(rowIDs(page, QStringLiteral("addSubtractRow")),
                 (QStringList{kAdminAddSubtract, kMemberAddSubtract, kMember2AddSubtract}));
        QVERIFY(neighbourLabels(page, AddSubtractMembersPage::kEmptyText).isEmpty());
        // Only one data row takes the picture; the others would save under the same name.
        if (myRole == 300 && type == QStringLiteral("Public")) {
            window.navigator()->resize(480, 480);
            QApplication::processEvents();
            saveGroupShot(window.navigator(), QStringLiteral("remove_members_desktop"));
        }
    }

    // The service decides what an administrator may remove: removing the other administrator
    // is refused there, the refusal shows and the page stays with its choice.
    void administratorSeesTheServicesRefusal() {
        const QString groupID = makeGroup(300);
        NeighbourWindow window(false);
        // Each close adds one entry: the size tells how often the page closed, and an entry
        // without a value is a cancel.
        QList<std::optional<QVariant>> closes;
        auto* page = new AddSubtractMembersPage(
            groupID, MemberOpType::subtract,
            [&closes](std::optional<QVariant> value) { closes.append(value); });
        window.push(page);
        QVERIFY(whenLoaded(page));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kAdminAddSubtract));
        // Awaiting onDone() instead of clicking the button lets the checks below run straight
        // after the attempt, without polling.
        await(page->onDone());
        QVERIFY(closes.isEmpty());
        // The toast is the service's text followed by its code in brackets.
        QCOMPARE(m_env->toasts.last(), QStringLiteral("操作权限不足 (10007)"));
        QCOMPARE(page->selected(), QList<QString>{kAdminAddSubtract});
        QVERIFY(m_env->chat().memberRole(groupID, kAdminAddSubtract));
        // A plain member goes.
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kAdminAddSubtract));
        // The click before this one takes the administrator out of the choice again, so only the
        // plain member is submitted.
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kMemberAddSubtract));
        await(page->onDone());
        // The refused attempt added no entry, so the single one comes from this second attempt.
        QCOMPARE(closes.size(), 1);
        QVERIFY(!m_env->chat().memberRole(groupID, kMemberAddSubtract));
    }

    void addOffersFriendsWhoAreNotMembers() {
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        // The user has no friends yet, so there is nobody to offer and the empty text must show.
        auto* empty = new AddSubtractMembersPage(groupID, MemberOpType::add);
        window.push(empty);
        QVERIFY(whenLoaded(empty));
        QVERIFY(!neighbourLabels(empty, AddSubtractMembersPage::kEmptyText).isEmpty());

        m_env->chat().makeFriends(m_env->self(), kFriendAddSubtract);
        // This friend is already in the group, so he must be missing from the list below although
        // the friendship exists.
        m_env->chat().makeFriends(m_env->self(), kMemberAddSubtract);
        // A second page is pushed because the friendships were made after the first one had
        // loaded.
        auto* page = new AddSubtractMembersPage(groupID, MemberOpType::add);
        window.push(page);
        QVERIFY(whenLoaded(page));
        QCOMPARE(rowIDs(page, QStringLiteral("addSubtractRow")), QStringList{kFriendAddSubtract});
    }

    void selectionSurvivesSearchAndRemovesAll() {
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        auto* page = new AddSubtractMembersPage(groupID, MemberOpType::subtract);
        // The helper pushes the page itself, so there is no window.push() here. The holder stays
        // empty until the page ends.
        const auto result = pushAndKeepResult(window, page, QStringLiteral("/remove"));
        QVERIFY(whenLoaded(page));
        QVERIFY(!page->doneButton()->isEnabled());
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kMemberAddSubtract));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kAdminAddSubtract));
        // A second click undoes the first. The clicks are member, administrator, administrator,
        // member2, which leaves member and member2 in the order they were clicked.
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kAdminAddSubtract));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kMember2AddSubtract));
        QCOMPARE(page->selected(), (QList<QString>{kMemberAddSubtract, kMember2AddSubtract}));
        page->findChild<QLineEdit*>(QStringLiteral("addSubtractSearch"))
            ->setText(QStringLiteral("member2"));
        // "member" does not contain "member2", so one of the two chosen members now has no visible
        // row.
        QCOMPARE(rowIDs(page, QStringLiteral("addSubtractRow")), QStringList{kMember2AddSubtract});
        QVERIFY(page->doneButton()->isEnabled());
        QTest::mouseClick(page->doneButton(), Qt::LeftButton);
        // The click only starts the removal, so the result has to be polled for.
        QTRY_VERIFY(result->has_value());
        // The first star goes through the shared pointer, the second through the optional.
        QCOMPARE(**result, QVariant(true));
        // This member was hidden by the search when the button was clicked and must still be
        // removed. The administrator, whose choice was undone, must stay.
        QVERIFY(!m_env->chat().memberRole(groupID, kMemberAddSubtract));
        QVERIFY(!m_env->chat().memberRole(groupID, kMember2AddSubtract));
        QVERIFY(m_env->chat().memberRole(groupID, kAdminAddSubtract));
    }

    void refusedRemovalKeepsThePage() {
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        QList<std::optional<QVariant>> closes;
        auto* page = new AddSubtractMembersPage(
            groupID, MemberOpType::subtract,
            [&closes](std::optional<QVariant> value) { closes.append(value); });
        window.push(page);
        QVERIFY(whenLoaded(page));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kMemberAddSubtract));
        // An owner's removal normally succeeds, as the test above shows, so the failure is set up
        // by hand. It has to be in place before onDone() sends the request.
        m_env->chat().failNext(QStringLiteral("group.kickGroupMember"), 10007,
                               QStringLiteral("操作权限不足"));
        await(page->onDone());
        QVERIFY(closes.isEmpty());
        QCOMPARE(m_env->toasts.last(), QStringLiteral("操作权限不足 (10007)"));
        QCOMPARE(page->selected(), QList<QString>{kMemberAddSubtract});
        // The popup's cancel closes it without a value.
        QPushButton* cancel = page->findChild<QPushButton*>(QStringLiteral("addSubtractCancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The refused removal left the list empty, so this one entry is the cancel's.
        QCOMPARE(closes.size(), 1);
        QVERIFY(!closes.first().has_value());
    }

    // `done` decides three checks: whether the page closes, whether it ends with true and whether
    // the friends are members afterwards. `toast` is compared only for a refusal, so the
    // successful row leaves it empty.
    void invitingThroughTheServer_data() {
        QTest::addColumn<int>("myRole");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("toast");
        QTest::newRow("owner invites") << 400 << true << QString();
        QTest::newRow("plain member of a public group is refused")
            << 200 << false << QStringLiteral("仅群主或管理员可邀请成员");
    }

    void invitingThroughTheServer() {
        QFETCH(int, myRole);
        QFETCH(bool, done);
        QFETCH(QString, toast);
        const QString groupID = makeGroup(myRole);
        m_env->chat().makeFriends(m_env->self(), kFriendAddSubtract);
        m_env->chat().makeFriends(m_env->self(), kFriend2AddSubtract);
        NeighbourWindow window(false);
        // The form is switched before the page is constructed, so the page is built with the phone
        // form already decided.
        usePhoneForm(window);
        QList<std::optional<QVariant>> closes;
        auto* page = new AddSubtractMembersPage(
            groupID, MemberOpType::add,
            [&closes](std::optional<QVariant> value) { closes.append(value); });
        window.push(page);
        QVERIFY(whenLoaded(page));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kFriend2AddSubtract));
        QVERIFY(clickRow(page, QStringLiteral("addSubtractRow"), kFriendAddSubtract));
        if (done) saveGroupShot(window.navigator(), QStringLiteral("add_members_phone"));
        await(page->onDone());
        QCOMPARE(closes.size(), done ? 1 : 0);
        if (done) {
            QCOMPARE(*closes.first(), QVariant(true));
        } else {
            QCOMPARE(m_env->toasts.last(), toast);
        }
        // Both friends must share one outcome: a refusal that still let one of them in would fail
        // here.
        QCOMPARE(m_env->chat().memberRole(groupID, kFriendAddSubtract).has_value(), done);
        QCOMPARE(m_env->chat().memberRole(groupID, kFriend2AddSubtract).has_value(), done);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below; without
// it the meta-object would be missing at link time.
LUMORA_TEST_MAIN(TestAddSubtractMembers)

#include "tst_add_subtract_members.moc"
