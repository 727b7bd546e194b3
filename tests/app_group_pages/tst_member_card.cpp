// The member card: which actions show by both roles, friendship and the group's member-adding
// switch; the mute switch read against the chat service's time; muting and removing, against
// the in-process server.

#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "group_pages_test_support.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/switch_button.h"
#include "test_await.h"
#include "test_main.h"

#include <QPushButton>
#include <QToolButton>

namespace {

// The tests and targetOf refer to the same three people through these IDs. The signed-in viewer is
// not one of them and comes from m_env->self().
const QString kOwnerMemberCard = QStringLiteral("gmc_owner");
const QString kAdminMemberCard = QStringLiteral("gmc_admin");
const QString kPlainMemberCard = QStringLiteral("gmc_member");

}  // namespace

// Tests that need the server call startEnv themselves, because the clock shift differs between
// them. They then build the group, set friendships, mutes or settings, and open the card last, so
// that its loading finds that state in place. m_env is null until startEnv runs, so makeGroup and
// targetOf must not be called before it.
class TestMemberCard : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // Starts a new environment and creates the three users, whose accounts must exist before
    // makeGroup puts them in a group. Returns false without creating anyone when the server does
    // not start, so callers wrap it in QVERIFY. clockShift is in seconds, negative for a service
    // clock behind the device.
    bool startEnv(qint64 clockShift = 0) {
        m_env = std::make_unique<GroupEnv>();
        if (!m_env->start(clockShift)) return false;
        m_env->createUsers({{kOwnerMemberCard, QStringLiteral("群主老王")},
                            {kAdminMemberCard, QStringLiteral("管理小李")},
                            {kPlainMemberCard, QStringLiteral("成员小张")}});
        return true;
    }

    // The signed-in user at `viewerRole` in a public group with an owner, an administrator and
    // a plain member besides.
    QString makeGroup(int viewerRole) {
        return m_env->makeGroupAtRole(
            viewerRole, kOwnerMemberCard,
            {NewGroupMember{kAdminMemberCard, 300}, NewGroupMember{kPlainMemberCard, 200}});
    }

    // Turns a role number from the data table into a user ID: 400 is the owner, 300 the
    // administrator, 200 the plain member. Anything else falls through to the signed-in user, so
    // the row with memberRole 0 opens the viewer's own card.
    QString targetOf(int memberRole) const {
        if (memberRole == 400) return kOwnerMemberCard;
        if (memberRole == 300) return kAdminMemberCard;
        if (memberRole == 200) return kPlainMemberCard;
        return m_env->self();
    }

    // Pushes a card and waits until it has loaded, so that callers can read its state directly.
    // Returns null when loading takes longer than 5000 ms; each caller must check the pointer
    // before using it.
    static GroupMemberListView* openCard(NeighbourWindow& window, const QString& groupID,
                                         const QString& userID) {
        auto* card = new GroupMemberListView(groupID, userID);
        window.push(card);
        if (!QTest::qWaitFor([card]() { return !card->isLoading(); }, 5000)) return nullptr;
        return card;
    }

private Q_SLOTS:
    // Qt Test runs this after every test function and every data row, so no group, mute or
    // friendship carries over to the next. The windows are locals of the tests and are already
    // destroyed by then.
    void cleanup() { m_env.reset(); }

    // The card names a member by the group name card, and a pushed card offers its way back.
    void showsTheNameCard() {
        QVERIFY(startEnv());
        const QString groupID = makeGroup(400);
        // Set before the card opens, so the name has to come from loading. The account name is
        // 成员小张, so reading 班长 shows that the group name card wins over it.
        QVERIFY(await(m_env->kit->kitClient().groupManager().setMemberNameCard(
                          groupID, kPlainMemberCard, QStringLiteral("班长")))
                    .ok());
        NeighbourWindow window(false);
        GroupMemberListView* card = openCard(window, groupID, kPlainMemberCard);
        QVERIFY(card);
        QCOMPARE(card->displayName(), QStringLiteral("班长"));
        QTRY_VERIFY(!neighbourLabels(card, QStringLiteral("班长")).isEmpty());
        // isVisibleTo asks whether the button would show if the card did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(card->findChild<PageAppBar*>()->backButton()->isVisibleTo(card));
    }

    // manage stands for the mute switch and the remove button together and is true only where the
    // viewer's role is above the member's: 400 over 300 or 300 over 200, but not 300 over 300. The
    // own card offers none of the actions. forbidden is the group's switch that bars adding
    // members as friends.
    void actionsByRoleFriendshipAndSwitch_data() {
        QTest::addColumn<int>("viewerRole");
        QTest::addColumn<int>("memberRole");  // 0: the viewer's own card
        QTest::addColumn<bool>("friends");
        QTest::addColumn<bool>("forbidden");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("add");
        QTest::newRow("owner on an administrator")
            << 400 << 300 << false << false << true << true << true;
        QTest::newRow("owner on the own card")
            << 400 << 0 << false << false << false << false << false;
        // The switch is on here, yet sending and adding both stay: it does not bind an
        // administrator.
        QTest::newRow("administrator on a member")
            << 300 << 200 << false << true << true << true << true;
        QTest::newRow("administrator on an administrator")
            << 300 << 300 << false << false << false << true << true;
        QTest::newRow("administrator on the owner")
            << 300 << 400 << false << false << false << true << true;
        QTest::newRow("adding barred: member on a stranger")
            << 200 << 200 << false << true << false << false << false;
        // Differs from the row above only in the member's role, 400 instead of 200. That brings
        // the add button back, while sending stays hidden.
        QTest::newRow("adding barred: member on the owner")
            << 200 << 400 << false << true << false << false << true;
        QTest::newRow("adding allowed: member on a stranger")
            << 200 << 200 << false << false << false << true << true;
        QTest::newRow("adding allowed: member on a friend")
            << 200 << 200 << true << false << false << true << false;
        // Friendship outweighs the switch for sending, and a friend has no add button whether or
        // not adding is barred.
        QTest::newRow("adding barred: member on a friend")
            << 200 << 200 << true << true << false << true << false;
    }

    void actionsByRoleFriendshipAndSwitch() {
        QFETCH(int, viewerRole);
        QFETCH(int, memberRole);
        QFETCH(bool, friends);
        QFETCH(bool, forbidden);
        QFETCH(bool, manage);
        QFETCH(bool, send);
        QFETCH(bool, add);
        QVERIFY(startEnv());
        const QString groupID = makeGroup(viewerRole);
        QVERIFY(!groupID.isEmpty());
        const QString target = targetOf(memberRole);
        if (friends) m_env->chat().makeFriends(m_env->self(), target);
        // Checked at once, because a setting that did not reach the server would leave the row
        // testing the opposite case.
        if (forbidden)
            QVERIFY(m_env->server().setGroupSetting(groupID, QStringLiteral("member_add_forbidden"),
                                                    1));
        NeighbourWindow window(false);
        GroupMemberListView* card = openCard(window, groupID, target);
        QVERIFY(card);
        QCOMPARE(card->memberAddForbidden(), forbidden);
        QCOMPARE(card->isFriend(), friends);
        QCOMPARE(card->canManage(), manage);
        // The negated isEmpty turns the search into a yes or no, so each comparison fails both for
        // a missing button and for one that should be hidden.
        QCOMPARE(!visibleNamed(card, QStringLiteral("memberCardMute")).isEmpty(), manage);
        QCOMPARE(!visibleNamed(card, QStringLiteral("memberCardRemove")).isEmpty(), manage);
        QCOMPARE(!visibleNamed(card, QStringLiteral("memberCardSend")).isEmpty(), send);
        QCOMPARE(!visibleNamed(card, QStringLiteral("memberCardAddFriend")).isEmpty(), add);
        // Only the first data row meets this condition, so one picture is saved per run. Events
        // are processed after the resize so that the picture shows the new layout.
        if (viewerRole == 400 && memberRole == 300) {
            window.navigator()->resize(375, 667);
            QApplication::processEvents();
            saveGroupShot(window.navigator(), QStringLiteral("member_card_owner_on_admin"));
        }
    }

    void muteIsReadAgainstTheServiceTime() {
        // The service runs a day behind the device: a mute of an hour has not ended by the
        // service's clock although the device's clock is long past it.
        QVERIFY(startEnv(-86400));
        const QString groupID = makeGroup(400);
        // With the service at device time minus 86400, an hour's mute ends at device time minus
        // 86400 plus 3600, which is 82800 seconds in the device's past. Comparing the end with the
        // device's clock would show the member as not muted.
        QVERIFY(
            await(kitChatClient().groupManager().muteMember(groupID, kPlainMemberCard, 3600)).ok());
        NeighbourWindow window(false);
        GroupMemberListView* card = openCard(window, groupID, kPlainMemberCard);
        QVERIFY(card);
        QVERIFY(card->isMuted());
        auto* mute = card->findChild<SwitchButton*>(QStringLiteral("memberCardMute"));
        QTRY_VERIFY(mute && mute->isChecked());
        // The administrator is not muted.
        GroupMemberListView* other = openCard(window, groupID, kAdminMemberCard);
        QVERIFY(other);
        QVERIFY(!other->isMuted());
    }

    void muteSwitchAndItsRefusal() {
        QVERIFY(startEnv());
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        GroupMemberListView* card = openCard(window, groupID, kPlainMemberCard);
        QVERIFY(card);
        // Makes one mute request fail with this code and text. The click further down goes
        // through, so the failure is used up by the first call.
        m_env->chat().failNext(QStringLiteral("group.muteMember"), 10007, QStringLiteral("不行"));
        // Calling the method directly gives something to await, so the state and the toast can be
        // checked right after it without retrying. The toast joins the service's text and its
        // code: 不行 (10007).
        await(card->muteMember(true));
        QVERIFY(!card->isMuted());
        QCOMPARE(m_env->toasts.last(), QStringLiteral("不行 (10007)"));
        auto* mute = card->findChild<SwitchButton*>(QStringLiteral("memberCardMute"));
        QVERIFY(mute && !mute->isChecked());

        // The same action through the switch itself. A click returns nothing to await, hence the
        // retrying checks that follow.
        QTest::mouseClick(mute, Qt::LeftButton);
        QTRY_VERIFY(card->isMuted());
        QCOMPARE(m_env->toasts.last(), QStringLiteral("已禁言"));
        // Looks the switch up again on every try instead of reusing the earlier pointer, so the
        // check also holds if the card has built a new switch.
        QTRY_VERIFY(card->findChild<SwitchButton*>(QStringLiteral("memberCardMute"))->isChecked());
        await(card->muteMember(false));
        QVERIFY(!card->isMuted());
        QCOMPARE(m_env->toasts.last(), QStringLiteral("已取消禁言"));
    }

    void removingClosesWithTrue() {
        QVERIFY(startEnv());
        const QString groupID = makeGroup(400);
        NeighbourWindow window(false);
        // Built by hand instead of through openCard, because pushAndKeepResult has to do the push
        // in order to catch the value the page closes with.
        auto* card = new GroupMemberListView(groupID, kPlainMemberCard);
        const auto result = pushAndKeepResult(window, card, QStringLiteral("/card"));
        QTRY_VERIFY(!card->isLoading());
        QPushButton* remove = card->findChild<QPushButton*>(QStringLiteral("memberCardRemove"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        // Waiting for the value must come first, since **result reads through the holder and then
        // the optional inside it. From here on the test leaves card and remove alone, because the
        // page has closed.
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, QVariant(true));
        QCOMPARE(m_env->toasts.last(), QStringLiteral("已移除"));
        // Asks the server side for the role, so the removal is shown to have happened there and
        // not just in the toast.
        QVERIFY(!m_env->chat().memberRole(groupID, kPlainMemberCard));
    }

    // Reply bodies in the shapes the setting may arrive in, with the value at different depths and
    // as a number or text in any case. Whatever yields no usable value must read as off.
    void settingValueReading_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("on");
        QTest::newRow("value two levels deep, TRUE")
            << QByteArray(R"({"data":{"data":{"value":"TRUE"}}})") << true;
        QTest::newRow("number 1") << QByteArray(R"({"code":200,"data":{"value":1}})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"value":"1"})") << true;
        QTest::newRow("number 0") << QByteArray(R"({"data":{"value":0}})") << false;
        QTest::newRow("null value first, then none")
            << QByteArray(R"({"data":{"value":null}})") << false;
        // The search goes down through nested objects but not into lists, so this 1 is not found
        // and the setting reads as off.
        QTest::newRow("in a list only") << QByteArray(R"({"data":[{"value":1}]})") << false;
        QTest::newRow("no value") << QByteArray(R"({"code":500,"message":"x"})") << false;
    }

    // Needs no server: it runs the two helpers in sequence on a parsed body. For {"value":"1"},
    // findValue returns the text 1 and isOnForMemberCard reads it as on.
    void settingValueReading() {
        QFETCH(QByteArray, body);
        QFETCH(bool, on);
        const auto json = nlohmann::ordered_json::parse(body.toStdString());
        QCOMPARE(GroupPageParts::isOnForMemberCard(GroupPageParts::findValue(json)), on);
    }
};

LUMORA_TEST_MAIN(TestMemberCard)

#include "tst_member_card.moc"
