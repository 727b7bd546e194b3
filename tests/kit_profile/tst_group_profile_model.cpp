// The group profile model inside a signed-in kit, against the in-process server: what it loads,
// what it keeps locally after accepted and refused administration, and how it applies the
// group's member events.

#include "business_logic/kui_group_profile_model.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "profile_session.h"
#include "test_main.h"
#include "test_server.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString kMe = QStringLiteral("gp_me");
const QString kOwner = QStringLiteral("gp_owner");
const QString kAlice = QStringLiteral("gp_alice");
const QString kBob = QStringLiteral("gp_bob");
constexpr int kRefused = 10007;

// Sorted so that the order in which members arrive does not matter. Duplicates are kept: a member
// loaded twice makes the list longer and fails the comparison.
QStringList memberIDs(const KUIGroupProfileModel& model) {
    QStringList ids;
    for (const GroupMemberInfo& member : model.groupMemberList()) ids.append(member.userID);
    ids.sort();
    return ids;
}

// The pointer refers to an element of the member list and must not be kept across a change to it,
// so the tests look the member up again after each operation. Null means that the member is not
// listed; callers that dereference the result rely on the member being there.
const GroupMemberInfo* member(const KUIGroupProfileModel& model, const QString& userID) {
    for (const GroupMemberInfo& m : model.groupMemberList()) {
        if (m.userID == userID) return &m;
    }
    return nullptr;
}

// An empty nick name falls back to the user ID. The role and the join time are filled in so that
// enterAppendsUnknownMembersOnly can see the model drop them.
GroupMemberInfo joined(const QString& userID, const QString& nick = {}) {
    GroupMemberInfo info;
    info.userID = userID;
    info.nickName = nick.isEmpty() ? userID : nick;
    info.role = 300;  // not carried over: joined members start without a role
    info.joinTime = 5;
    return info;
}

}  // namespace

// Each test row starts with a new session and a new group of four. A test arms a refusal with
// failNext just before the call it is meant for; the refusal is used up by the next request for
// that operation, so repeating the call succeeds. The models are local to each test and are gone
// before cleanup ends the session.
class GroupProfileModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProfileSession> m_session;
    QString m_groupID;

    // A group owned by the kit user with three more members, fully loaded into `model`.
    QString createOwnGroup(const QString& type = GroupTypeName::kPublic) {
        // The creator, gp_me, gets the owner role 400. The other three join as ordinary members
        // with 200, gp_owner included, despite its name. A failed creation gives an empty ID,
        // which init rejects.
        const auto created = m_session->chat().createGroupAs(
            kMe, type, QStringLiteral("研发群"),
            {NewGroupMember{kOwner, 200}, NewGroupMember{kAlice, 200}, NewGroupMember{kBob, 200}});
        return created.data.value_or(QString());
    }

    bool load(KUIGroupProfileModel& model, const QString& groupID) {
        // The spy is connected before the load starts, so no early notice is missed. Waiting for
        // all three notices matters to the callers too: they count signals with spies of their
        // own, and a late notice from this load would be added to their counts. Each wait has its
        // own limit of five seconds, and false means that one of them ran out.
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        model.loadData(groupID);
        // One notice for the record, one for the completed member list, one for the
        // conversation.
        return QTest::qWaitFor([&]() { return changed.count() >= 3; }, 5000) &&
               QTest::qWaitFor([&]() { return model.conversation().has_value(); }, 5000);
    }

private Q_SLOTS:
    void init() {
        m_session = std::make_unique<ProfileSession>();
        m_session->createUser(kOwner);
        m_session->createUser(kAlice);
        m_session->createUser(kBob);
        // Signing in also creates gp_me on the server, so all four users exist by the time the
        // group that names them is made.
        QVERIFY(m_session->signIn(kMe));
        m_groupID = createOwnGroup();
        QVERIFY(!m_groupID.isEmpty());
        // A message makes the group's conversation exist for the kit user.
        QVERIFY(
            m_session->chat().sendTextAs(kOwner, QString(), m_groupID, QStringLiteral("hi")).ok());
    }

    void cleanup() { m_session.reset(); }

    void loadsRecordMembersConversationAndFriends() {
        m_session->chat().makeFriends(kMe, kAlice);
        // Set before the load, so that the first load has to follow a second page. Finding all
        // four IDs once each shows that the pages are joined without loss or repetition.
        m_session->chat().setMemberPageSize(2);  // four members: two pages
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        QCOMPARE(model.groupId(), m_groupID);
        QVERIFY(model.groupInfo());
        QCOMPARE(model.groupInfo()->groupName, std::optional(QStringLiteral("研发群")));
        QCOMPARE(model.groupInfo()->role, std::optional(400));
        QCOMPARE(memberIDs(model), (QStringList{kAlice, kBob, kMe, kOwner}));
        QCOMPARE(model.conversation()->conversationID, QStringLiteral("group_") + m_groupID);
        // The friend list is not among the notices that load waits for, so it may still be on its
        // way here.
        QTRY_VERIFY(model.contactList().has_value());
        QCOMPARE(model.contactList()->size(), 1);

        // Loading again from the first page starts over instead of appending.
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        // Appending would give eight entries here. The single signal also shows that the two pages
        // are announced together at the end and not one by one.
        await(model.loadGroupMemberList(m_groupID, QStringLiteral("0")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(memberIDs(model), (QStringList{kAlice, kBob, kMe, kOwner}));
    }

    void refusedMemberPageEndsPaging() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        QCOMPARE(model.groupMemberList().size(), 4);
        m_session->chat().failNext(QStringLiteral("group.getGroupMemberList"), kRefused, {});
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        await(model.loadGroupMemberList(m_groupID, QStringLiteral("0")));
        // Started over, the refused page brought nothing, and the load still ended.
        QCOMPARE(changed.count(), 1);
        // An empty list is not the same as no list: it stays present after the refused page, while
        // a model that never loaded one answers false.
        QVERIFY(model.hasGroupMemberList());
        QCOMPARE(model.groupMemberList().size(), 0);
        // The refusal has been used up, so the same call now succeeds, which shows that a failed
        // load does not block the next one.
        await(model.loadGroupMemberList(m_groupID, QStringLiteral("0")));
        QCOMPARE(model.groupMemberList().size(), 4);
    }

    void muteAllWithoutGroupSendsNothing() {
        KUIGroupProfileModel model;
        m_session->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefused, {});
        const ChatResult result = await(model.setMuteAll(true));
        // The model makes this answer itself. Had a request gone out, the code would be 10007 and
        // the refusal would be spent.
        QCOMPARE(result.code, -1);
        QCOMPARE(result.desc, QStringLiteral("invalid groupID"));
        // The armed refusal is still waiting: the call above never reached the service.
        QVERIFY(load(model, m_groupID));
        QCOMPARE(await(model.setMuteAll(true)).code, kRefused);
    }

    void muteAll_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void muteAll() {
        QFETCH(bool, refuse);
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        if (refuse) m_session->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefused, {});
        // Collects the value at each signal, because the final state alone cannot tell a change
        // shown at once from one that waited for the answer.
        QList<bool> shown;
        connect(&model, &KUIGroupProfileModel::changed, this,
                [&]() { shown.append(model.groupInfo()->isAllMuted.value_or(false)); });
        const ChatResult result = await(model.setMuteAll(true));
        QCOMPARE(result.ok(), !refuse);
        // Shown at once; put back after a refusal.
        QCOMPARE(shown, refuse ? QList<bool>({true, false}) : QList<bool>({true}));
        // The server's own record has to agree with what the model ends up showing, in both rows.
        QCOMPARE(m_session->chat().groupInfo(m_groupID)->isAllMuted.value_or(false), !refuse);
    }

    void refusedNameShowsNewUntilAnswer() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        m_session->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefused, {});
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        // The task is held and not awaited yet, so the next line reads the model between the
        // request and its answer.
        auto task = model.setGroupName(QStringLiteral("新名字"));
        QCOMPARE(model.groupInfo()->groupName, std::optional(QStringLiteral("新名字")));
        const std::optional<ChatResult> result = await(std::move(task));
        QVERIFY(result);
        QCOMPARE(result->code, kRefused);
        QCOMPARE(model.groupInfo()->groupName, std::optional(QStringLiteral("研发群")));
        // A refused name signals once in all, unlike a refused setMuteAll, which signals both the
        // change and its return.
        QCOMPARE(changed.count(), 1);
    }

    void acceptedNameAndJoinOption() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        QVERIFY(await(model.setGroupName(QStringLiteral("新名字")))->ok());
        QCOMPARE(m_session->chat().groupInfo(m_groupID)->groupName,
                 std::optional(QStringLiteral("新名字")));
        QVERIFY(await(model.setGroupAddOpt(toInt(GroupAddOpt::kForbid)))->ok());
        // Forbidding has the value 0, so the comparison is with a set optional: an option that is
        // merely missing would not pass.
        QCOMPARE(model.groupInfo()->groupAddOpt, std::optional(0));
        QCOMPARE(m_session->chat().groupInfo(m_groupID)->groupAddOpt, std::optional(0));

        // This is the 0 accepted just above. The refused change to kAny has to end with it again.
        const std::optional<int> before = model.groupInfo()->groupAddOpt;
        m_session->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefused, {});
        QCOMPARE(await(model.setGroupAddOpt(toInt(GroupAddOpt::kAny)))->code, kRefused);
        QCOMPARE(model.groupInfo()->groupAddOpt, before);
    }

    void withoutRecordNameAndJoinOptionAnswerNothing() {
        KUIGroupProfileModel model;
        // With no record loaded these two return an empty optional, whereas setMuteAll returns a
        // result with code -1. Code that calls them has to check for a value before it reads the
        // code.
        QVERIFY(!await(model.setGroupName(QStringLiteral("x"))));
        QVERIFY(!await(model.setGroupAddOpt(1)));
    }

    void notice_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void notice() {
        QFETCH(bool, refuse);
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        // Kept as an optional, so that a notice that was never set and one set to empty text count
        // as different.
        const std::optional<QString> before = model.groupInfo()->notification;
        if (refuse) m_session->chat().failNext(QStringLiteral("group.setGroupInfo"), kRefused, {});
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        auto task = model.setGroupNotification(QStringLiteral("明天开会"));
        // Never shown before the service took it.
        QCOMPARE(model.groupInfo()->notification, before);
        await(std::move(task));
        // A refused notice gives no signal, because the shown text never changed and there is
        // nothing to put back. This is where the notice differs from the group name.
        QCOMPARE(changed.count(), refuse ? 0 : 1);
        QCOMPARE(model.groupInfo()->notification,
                 refuse ? before : std::optional(QStringLiteral("明天开会")));
    }

    void muteMember() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        // The end of the mute is the given server time plus 315360000 seconds, which is 3650 days:
        // 1700000000 + 315360000 = 2015360000. Lifting the mute stores 0, whatever time is passed.
        await(model.muteGroupMember(kAlice, true, 1700000000));
        QCOMPARE(member(model, kAlice)->muteUntil, std::optional<qint64>(2015360000));
        QVERIFY(m_session->chat().groupInfo(m_groupID));
        await(model.muteGroupMember(kAlice, false, 1700000000));
        QCOMPARE(member(model, kAlice)->muteUntil, std::optional<qint64>(0));

        // Without a server time the duration counts from 0; a refusal changes nothing.
        m_session->chat().failNext(QStringLiteral("group.muteMember"), kRefused, {});
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        await(model.muteGroupMember(kBob, true, std::nullopt));
        QCOMPARE(changed.count(), 0);
        // An unset time and 0 both count as not muted here, since a member who was never muted may
        // have either.
        QCOMPARE(member(model, kBob)->muteUntil.value_or(0), 0);
        await(model.muteGroupMember(kBob, true, std::nullopt));
        QCOMPARE(member(model, kBob)->muteUntil, std::optional<qint64>(315360000));
    }

    void roles() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        QVERIFY(await(model.setMemberToAdmin(kAlice)).ok());
        // Promotion gives role 300 and the step back gives 200. The promotion is also compared
        // with the server, so the two records cannot drift apart unnoticed.
        QCOMPARE(member(model, kAlice)->role, std::optional(300));
        QCOMPARE(m_session->chat().memberRole(m_groupID, kAlice), std::optional(300));
        QVERIFY(await(model.setMemberToNormal(kAlice)).ok());
        QCOMPARE(member(model, kAlice)->role, std::optional(200));

        m_session->chat().failNext(QStringLiteral("group.setMemberRole"), kRefused, {});
        QCOMPARE(await(model.setMemberToAdmin(kBob)).code, kRefused);
        // This member was never promoted, so 200 is still the role it joined with.
        QCOMPARE(member(model, kBob)->role, std::optional(200));
    }

    void kickLeavesListToEvents() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        QVERIFY(await(model.kickOffMember({kBob})).ok());
        QVERIFY(!m_session->chat().memberRole(m_groupID, kBob));
        // The server has already dropped the member, but the answer to the call does not touch the
        // model's list. Removal is left to the leave event, so code that needs the shorter list
        // must wait for that event and not for this result.
        QVERIFY(member(model, kBob) != nullptr);
    }

    void nameCard() {
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        // The user is in the list but has no card yet. The answer is the same empty string as for
        // a user who is not listed, so it cannot tell the two cases apart.
        QCOMPARE(model.getSelfNameCard(), QString());
        const std::optional<ChatResult> result = await(model.setNameCard(QStringLiteral("组长")));
        QVERIFY(result && result->ok());
        QCOMPARE(model.getSelfNameCard(), QStringLiteral("组长"));

        m_session->chat().failNext(QStringLiteral("group.setMemberNameCard"), kRefused, {});
        QCOMPARE(await(model.setNameCard(QStringLiteral("别名")))->code, kRefused);
        // The refused card must not replace the accepted one.
        QCOMPARE(model.getSelfNameCard(), QStringLiteral("组长"));

        // Not among the loaded members: no card.
        model.processGroupMemberListLeave({joined(kMe)});
        QCOMPARE(model.getSelfNameCard(), QString());
    }

    void receiveOption_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void receiveOption() {
        QFETCH(bool, refuse);
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        if (refuse) {
            m_session->chat().failNext(QStringLiteral("message.setGroupReceiveOption"), kRefused,
                                       {});
        }
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        await(model.setMessageDisturb(true));
        // A refusal signals as well, so the count says only that the call has ended. The option
        // tells the rows apart: 2 when accepted, still 0 when refused.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.conversation()->recvOpt, refuse ? 0 : 2);
    }

    void pin_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void pin() {
        QFETCH(bool, refuse);
        KUIGroupProfileModel model;
        QVERIFY(load(model, m_groupID));
        // Makes sure that the pin starts out off; otherwise the accepted row would pass without
        // any change.
        QVERIFY(!model.conversation()->isPinned);
        if (refuse) {
            m_session->chat().failNext(QStringLiteral("conversation.pinConversation"), kRefused,
                                       QStringLiteral("refused"));
        }
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        const ChatResult result = await(model.pinedConversation(true));
        QCOMPARE(result.ok(), !refuse);
        // A refused pin is not shown as done; the switch still hears about it to go back.
        QCOMPARE(model.conversation()->isPinned, !refuse);
        QCOMPARE(changed.count(), 1);
        if (refuse) {
            // The refusal also reaches the callback that the kit was given at initialization,
            // possibly after the call has returned, so it is polled. It carries the same code as
            // the armed refusal.
            QTRY_COMPARE(m_session->notices().size(), 1);
            QCOMPARE(m_session->notices().last().errorCode, std::optional(kRefused));
        }
    }

    void permissions_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("myRole");
        QTest::addColumn<bool>("canInvite");
        QTest::addColumn<bool>("canKick");
        // The answers depend on the group type as well as the role. An admin may invite but not
        // kick in a Work group and the other way round in a Public one, and in an AVChatRoom not
        // even the owner may do either.
        QTest::newRow("Work owner") << "Work" << 400 << true << true;
        QTest::newRow("Work admin") << "Work" << 300 << true << false;
        QTest::newRow("Public admin") << "Public" << 300 << false << true;
        QTest::newRow("Public member") << "Public" << 200 << false << false;
        QTest::newRow("Meeting owner") << "Meeting" << 400 << false << true;
        QTest::newRow("AVChatRoom owner") << "AVChatRoom" << 400 << false << false;
    }

    void permissions() {
        QFETCH(QString, type);
        QFETCH(int, myRole);
        QFETCH(bool, canInvite);
        QFETCH(bool, canKick);
        // The owner is whoever creates the group, so for role 400 gp_me creates it. For the other
        // roles gp_owner does, and gp_me is added below with the role of the row.
        const QString owner = myRole == 400 ? kMe : kOwner;
        QList<NewGroupMember> members{NewGroupMember{kAlice, 200}};
        if (myRole != 400) members.append(NewGroupMember{kMe, myRole});
        const auto created =
            m_session->chat().createGroupAs(owner, type, QStringLiteral("g"), members);
        QVERIFY(created.ok());
        KUIGroupProfileModel model;
        // Before a record is loaded both answers are false, so a screen can ask at any time.
        QVERIFY(!model.canInviteMember());
        QVERIFY(!model.canKickOffMember());
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        // Only the record is loaded, without the members. The group type and the own role in it
        // are enough for both answers.
        await(model.loadGroupInfo(*created.data));
        QVERIFY(model.groupInfo());
        QCOMPARE(model.groupInfo()->role, std::optional(myRole));
        QCOMPARE(model.canInviteMember(), canInvite);
        QCOMPARE(model.canKickOffMember(), canKick);
    }
};

// The member events and the operations that need no service, on a kit that is set up but not
// signed in.
class GroupProfileEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets up the services without a session or a server. The tests therefore call the event
    // handlers themselves, and no request is expected to succeed.
    void init() { setupServiceLocator(); }
    void cleanup() { resetServiceLocator(); }

    void enterAppendsUnknownMembersOnly() {
        KUIGroupProfileModel model;
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        // The entry without a user ID has to be skipped. gp_alice enters a second time below under
        // another nick name, and the first entry has to win.
        model.processGroupMemberListEnter({joined(kAlice), joined(kBob), joined(QString())});
        model.processGroupMemberListEnter({joined(kAlice, QStringLiteral("again"))});
        // The list has grown, yet entering gives no signal. The tests below rely on this when they
        // count signals after filling the list.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(memberIDs(model), (QStringList{kAlice, kBob}));
        const GroupMemberInfo* alice = member(model, kAlice);
        QCOMPARE(alice->nickName, std::optional(kAlice));
        QVERIFY(!alice->role);
        QVERIFY(!alice->joinTime);
    }

    void leaveRemoves() {
        KUIGroupProfileModel model;
        model.processGroupMemberListLeave({joined(kAlice)});  // nothing loaded: nothing happens
        QVERIFY(!model.hasGroupMemberList());
        // Entering creates the list when there is none, so these tests need no load.
        model.processGroupMemberListEnter({joined(kAlice), joined(kBob), joined(kOwner)});
        model.processGroupMemberListLeave({joined(kAlice), joined(kOwner)});
        QCOMPARE(memberIDs(model), (QStringList{kBob}));
    }

    void muteChanges_data() {
        QTest::addColumn<QString>("userID");
        QTest::addColumn<std::optional<qint64>>("muteTime");
        QTest::addColumn<qint64>("expected");  // -1: unchanged
        QTest::addColumn<int>("notifications");
        const std::optional<qint64> none;
        // A mute time is either a length or a point in time, told apart by its size. With the
        // clock at 1767225600, a length of 600 ends at 1767226200, and 1000000000 still counts as
        // a length and ends at 2767225600. 1800000000 is above the limit and is taken as the end
        // itself. 0 lifts the mute and is not added to the clock.
        QTest::newRow("duration") << kAlice << std::optional<qint64>(600)
                                  << qint64(1767225600LL + 600) << 1;
        QTest::newRow("at the limit") << kAlice << std::optional<qint64>(1000000000)
                                      << qint64(1767225600LL + 1000000000LL) << 1;
        QTest::newRow("absolute") << kAlice << std::optional<qint64>(1800000000)
                                  << qint64(1800000000) << 1;
        QTest::newRow("lifted") << kAlice << std::optional<qint64>(0) << qint64(0) << 1;
        QTest::newRow("no mute time") << kAlice << none << qint64(-1) << 0;
        QTest::newRow("unknown member") << kOwner << std::optional<qint64>(600) << qint64(-1) << 0;
        QTest::newRow("no user ID") << QString() << std::optional<qint64>(600) << qint64(-1) << 0;
    }

    void muteChanges() {
        QFETCH(QString, userID);
        QFETCH(std::optional<qint64>, muteTime);
        QFETCH(qint64, expected);
        QFETCH(int, notifications);
        // The clock counts in milliseconds: 1767225600500 becomes 1767225600 seconds, where
        // rounding up would give 1767225601 and put the length rows off by one.
        ManualClock clock(1767225600500LL);  // the fraction of a second is dropped
        KUIGroupProfileModel model;
        GroupMemberInfo alice = joined(kAlice);
        model.processGroupMemberListEnter({alice});
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        model.processGroupMemberInfoChanged({GroupMemberChangeInfo{userID, muteTime}});
        QCOMPARE(changed.count(), notifications);
        // Looks at gp_alice even in the rows that name somebody else, to show that an unknown or
        // empty user ID leaves the listed member alone.
        const std::optional<qint64> muteUntil = member(model, kAlice)->muteUntil;
        if (expected < 0) {
            // The member entered without a mute time, so an ignored change leaves it unset and
            // does not turn it into 0.
            QVERIFY(!muteUntil);
        } else {
            QCOMPARE(muteUntil, std::optional(expected));
        }
    }

    void ownerChange() {
        KUIGroupProfileModel model;
        QSignalSpy changed(&model, &KUIGroupProfileModel::changed);
        model.onOwnerChanged(kAlice);  // no list: nothing
        QCOMPARE(changed.count(), 0);
        model.processGroupMemberListEnter({joined(kOwner), joined(kAlice)});
        model.onOwnerChanged(kAlice);  // present, but nobody was owner yet
        QCOMPARE(member(model, kAlice)->role, std::optional(400));
        // Now there is an owner to replace: gp_alice goes from 400 to 200 while gp_owner gets 400,
        // so the list never ends up with two owners.
        model.onOwnerChanged(kOwner);
        QCOMPARE(member(model, kAlice)->role, std::optional(200));
        QCOMPARE(member(model, kOwner)->role, std::optional(400));
        model.onOwnerChanged(kBob);  // not a member: the old owner stays
        model.onOwnerChanged(std::nullopt);
        QCOMPARE(member(model, kOwner)->role, std::optional(400));
        // Two of the five calls changed a role, and only those signal. A call without a list, with
        // a user who is not a member or with no user at all stays silent.
        QCOMPARE(changed.count(), 2);
    }

    void nameCardNeedsOwnProfile() {
        KUIGroupProfileModel model;
        // Nobody is signed in, so the model cannot tell whose card to set and returns no result.
        // For the same reason the own card reads as empty.
        QVERIFY(!await(model.setNameCard(QStringLiteral("x"))));
        QCOMPARE(model.getSelfNameCard(), QString());
    }
};

static int runTests(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The results are combined with a bitwise or, so a failure in the first class still gives a
    // nonzero status when the second one passes.
    int status = 0;
    {
        // Each test object lives in its own block and is destroyed before the next one is made.
        // The event tests reset the service locator after each test, so the signed-in tests start
        // without one.
        GroupProfileEventsTest events;
        status |= QTest::qExec(&events, argc, argv);
    }
    {
        GroupProfileModelTest model;
        status |= QTest::qExec(&model, argc, argv);
    }
    return status;
}
LUMORA_TEST_ENTRY(runTests)

#include "tst_group_profile_model.moc"
