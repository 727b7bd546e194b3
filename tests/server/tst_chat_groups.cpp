// Groups on the chat service: the role table, muting, @everyone by group type, joining by join
// option, tips messages and listener events, member paging, look-ups, dismissal, applications,
// topics and search.

#include "chat/chat_service.h"
#include "chat/group_ops.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QDateTime>
#include <QTest>

#include <limits>

using namespace chat_test;
using namespace Qt::StringLiterals;

namespace {

// Tips messages arrive under this event as well as ordinary ones, so a test that waits for it
// after other activity first calls sync and clearEvents on the client. Otherwise an earlier tip,
// such as the one a group's creation leaves, could be taken for the message under test.
const QString kNewMessageChatGroups = QString::fromLatin1(ChatProtocol::Event::kNewMessage);

// One line of the role table, which roleTable_data turns into three test rows. A code of 0 means
// the action must be accepted and take effect; another code means it must be refused with that
// code and change nothing. For example, "quit" holds 90011, 0, 0: the owner may not leave, the
// other two may.
struct RoleCase {
    // Serves as row name and as script key at once. roleTable picks its branch and its target by
    // comparing, prefix, suffix and contained words such as "own", "administrator" or "Work", so
    // rewording an entry can silently change whom the action is aimed at.
    const char* action;
    int owner;  // expected codes by the role of the one acting
    int admin;
    int member;
};

// What each role may do to whom.
const RoleCase kRoleTable[] = {
    {"change name", 0, 0, 10007},
    {"mute everybody", 0, 0, 10007},
    {"make administrator", 0, 10007, 10007},
    {"cancel administrator", 0, 10007, 10007},
    {"mute member", 0, 0, 10007},
    {"mute administrator", 0, 10007, 10007},
    {"mute owner", 10007, 10007, 10007},
    {"remove member", 0, 0, 10007},
    {"remove administrator", 0, 10007, 10007},
    {"remove member of a Work group", 0, 10007, 10007},
    {"recall member's message", 0, 0, 10007},
    {"recall administrator's message", 0, 10007, 10007},
    {"recall own message", 0, 0, 0},
    {"transfer ownership", 0, 10007, 10007},
    {"dismiss", 0, 10007, 10007},
    {"quit", 90011, 0, 0},
    {"send while everybody is muted", 0, 0, 10017},
    {"accept join request", 0, 0, 10007},
    {"set member's name card", 0, 0, 10007},
    {"set administrator's name card", 0, 10007, 10007},
    {"set own name card", 0, 0, 0},
};

// Works on its own copy of the extra arguments and adds the group ID to it, replacing a groupID
// already there. The extra value must be a JSON object, since a string key cannot be set on an
// array or a plain value. Nested braces become an object when each inner pair starts with a
// string, which is how the callers write their arguments.
ordered_json groupArgs(const QString& groupID, ordered_json more = ordered_json::object()) {
    more["groupID"] = groupID.toStdString();
    return more;
}

// Asks through the reader's client, so a test sees the member as a user is told of it and not as
// the service stores it. Gives nothing when the answer cannot be read as a list or the list is
// empty; callers that dereference the result at once count on the member being found.
std::optional<GroupMemberInfo> memberInfo(ChatTestClient& reader, const QString& groupID,
                                          const QString& userID) {
    // The list is asked for one user ID only, which is why its first entry can be returned without
    // comparing IDs.
    const auto list = record<QList<GroupMemberInfo>>(
        reader.call(QStringLiteral("group.getGroupMembersInfo"),
                    groupArgs(groupID, {{"userIDs", {userID.toStdString()}}}))["data"]);
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first();
}

// Asks for a history of one message, which the callers take to be the newest, usually the tips
// left by the step before. The reader must still be in the group: removalReachesTheRemoved expects
// this same operation to answer a removed user with 10007, and this function would then return
// nothing.
std::optional<ChatMessage> latestGroupMessage(ChatTestClient& reader, const QString& groupID) {
    const auto list =
        record<QList<ChatMessage>>(reader.call(QStringLiteral("message.getGroupHistoryMessages"),
                                               groupArgs(groupID, {{"count", 1}}))["data"]);
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first();
}

// Looks for parts of words, so "forbid" also finds "forbidden" and "mute" also finds "muted". "You
// have been forbidden to speak" therefore counts as talk of muting. Tests use it to make sure that
// a refusal for another reason is not worded like a mute.
bool mentionsMuting(const QString& desc) {
    return desc.contains(u"forbid", Qt::CaseInsensitive) ||
           desc.contains(u"mute", Qt::CaseInsensitive) || desc.contains(u"禁言");
}

}  // namespace

// Qt Test finds the private slots by name and runs init and cleanup around each test, and around
// each data row of a test that has rows. Every row thus gets a new server with the same users, and
// nothing a row does to a group, the clock or a limit carries over to the next.
class ChatGroupsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot with its data by the "_data" ending. Renaming one half of a pair
    // without the other leaves the test without rows, and QFETCH then has nothing to read.
    void roleTable_data();
    void roleTable();
    void muteRefusals_data();
    void muteRefusals();
    void groupSendRefusalsNeverSoundLikeMuting_data();
    void groupSendRefusalsNeverSoundLikeMuting();
    void atEveryoneByType_data();
    void atEveryoneByType();
    void joinByTypeAndOption_data();
    void joinByTypeAndOption();
    void historyStartsAtJoining();
    void creationReachesEveryMember();
    void creationRefusals_data();
    void creationRefusals();
    void infoChangesRaiseEventsAndTips();
    void infoTakesOnlyWebAvatars_data();
    void infoTakesOnlyWebAvatars();
    void muteRaisesEventsAndTips();
    void muteDurations_data();
    void muteDurations();
    void removalReachesTheRemoved();
    void quitTellsTheOthers();
    void memberPaging();
    void groupsInfoResults();
    void dismissal();
    void joinApplications();
    void memberLimitOnEveryWayIn_data();
    void memberLimitOnEveryWayIn();
    void chatInviteOperationIsGone();
    void topics();
    void searches();

private:
    // Owner "o", administrators "a" and "a2", members "m" and "m2".
    QString makeGroup(const QString& type = QStringLiteral("Public"));
    // The caller owns the client and keeps it for as long as the user should stay signed in. By
    // default a second sign-in under the same ID ends the first, so a test normally holds a single
    // client for each user and shares it between steps.
    std::unique_ptr<ChatTestClient> user(const QString& userID);

    // Replaced for each row, so references taken from it, such as the ChatService reference in
    // roleTable, are good for the running test only.
    std::unique_ptr<ChatTestServer> m_server;
};

// The users have to exist before a group can name them: creationRefusals expects an unknown member
// to be refused. "x" is left out of makeGroup on purpose of its callers, which use it as outsider
// or applicant. The "Nick" names are compared later, for example "Nick m" in
// creationReachesEveryMember.
void ChatGroupsTest::init() {
    m_server = std::make_unique<ChatTestServer>();
    QVERIFY(m_server->isReady());
    for (const char* id : {"o", "a", "a2", "m", "m2", "x"})
        m_server->chat().ensureUser(QString::fromLatin1(id), QStringLiteral("Nick %1").arg(id));
}

void ChatGroupsTest::cleanup() {
    // Runs after the test function has returned, when its local clients are already destroyed, so
    // no client held by a test outlives the server it is connected to.
    m_server.reset();
}

// Creates the group straight through the service, acting as "o", so no client has to be signed in.
// The owner and the four listed users make five members, a number that quitTellsTheOthers and
// memberLimitOnEveryWayIn count from, and the listed order is the join order that memberPaging
// checks.
QString ChatGroupsTest::makeGroup(const QString& type) {
    const auto created = m_server->chat().createGroupAs(
        QStringLiteral("o"), type, QStringLiteral("Team"),
        {NewGroupMember{QStringLiteral("a"), 300}, NewGroupMember{QStringLiteral("a2"), 300},
         NewGroupMember{QStringLiteral("m"), 200}, NewGroupMember{QStringLiteral("m2"), 400}});
    // A refused creation comes back as an empty string instead of stopping the test. Tests that
    // check for it fail right here; in the others the empty ID shows up as an unexpected code in a
    // later step.
    return created.data.value_or(QString());
}

std::unique_ptr<ChatTestClient> ChatGroupsTest::user(const QString& userID) {
    return m_server->signedIn(userID);
}

// Expands the table to one row for each action and role, 21 actions by 3 roles, or 63 rows. The
// actor is always "o", "a" or "m"; "a2" and "m2" are kept as targets, so that an administrator or
// a member acts on an equal and not on itself.
void ChatGroupsTest::roleTable_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<int>("expectedCode");
    for (const RoleCase& c : kRoleTable) {
        // The name passed to addRow is formatted as with printf. The plain literal for the actor
        // is stored as a QString by the test data stream, which matches the type of the "actor"
        // column.
        QTest::addRow("%s by the owner", c.action)
            << QString::fromLatin1(c.action) << "o" << c.owner;
        QTest::addRow("%s by an administrator", c.action)
            << QString::fromLatin1(c.action) << "a" << c.admin;
        QTest::addRow("%s by a member", c.action)
            << QString::fromLatin1(c.action) << "m" << c.member;
    }
}

// Each branch does two things: it sends the action and keeps the answer in reply, and it sets
// applied to a check of whether the action took effect. The comparisons at the end are shared, so
// a new action needs only a table entry and a branch that fills both.
void ChatGroupsTest::roleTable() {
    QFETCH(QString, action);
    QFETCH(QString, actor);
    QFETCH(int, expectedCode);
    // The comparison is case-sensitive and matches a single action, removing a member of a Work
    // group. There an administrator is expected to get 10007, while the same removal in a Public
    // group is allowed.
    const bool work = action.contains(u"Work");
    const QString g = makeGroup(work ? QStringLiteral("Work") : QStringLiteral("Public"));
    QVERIFY(!g.isEmpty());
    // A requested owner role is taken as a member: there is one owner.
    QCOMPARE(m_server->chat().memberRole(g, QStringLiteral("m2")), std::optional<int>(200));
    auto client = user(actor);
    QVERIFY(client);
    lumora::server::ChatService& chat = m_server->chat();
    const std::string gid = g.toStdString();

    ordered_json reply;
    // Called after the branch that set it has ended. What the check captures by reference must
    // therefore be declared out here, as reply, recallID, g and chat are; a variable local to a
    // branch, such as target, has to be captured by copy or the check would read a dead object.
    std::function<bool()> applied;
    QString recallID;
    // Sends the operation as the acting user and keeps the answer for the final comparison, so a
    // branch does not judge the code itself.
    auto call = [&](const char* op, const ordered_json& args) {
        reply = client->call(QString::fromLatin1(op), args);
    };
    if (action == u"change name") {
        call("group.setGroupInfo",
             {{"info", {{"groupID", gid}, {"groupType", "Public"}, {"groupName", "New"}}}});
        // The effect is read from the service directly, so it is judged independently of what the
        // acting user was answered.
        applied = [&] { return chat.groupInfo(g)->groupName == std::optional<QString>(u"New"_s); };
    } else if (action == u"mute everybody") {
        call("group.setGroupInfo", {{"info", {{"groupID", gid}, {"isAllMuted", true}}}});
        applied = [&] { return chat.groupInfo(g)->isAllMuted == std::optional<bool>(true); };
    } else if (action == u"make administrator") {
        // The target is "m2" and not "m", because "m" is the acting member in the third row of
        // this action.
        call("group.setMemberRole", groupArgs(g, {{"userID", "m2"}, {"role", 300}}));
        applied = [&] { return chat.memberRole(g, u"m2"_s) == 300; };
    } else if (action == u"cancel administrator") {
        call("group.setMemberRole", groupArgs(g, {{"userID", "a2"}, {"role", 200}}));
        applied = [&] { return chat.memberRole(g, u"a2"_s) == 200; };
    } else if (action.startsWith(u"mute ")) {
        // "mute everybody" begins with the same word and has to be matched before this branch, or
        // it would fall through to the last choice and mute the owner. Here "mute member" leads to
        // "m2", "mute administrator" to "a2" and "mute owner" to "o".
        const QString target = action.endsWith(u"member")          ? u"m2"_s
                               : action.endsWith(u"administrator") ? u"a2"_s
                                                                   : u"o"_s;
        call("group.muteMember",
             groupArgs(g, {{"userID", target.toStdString()}, {"seconds", 600}}));
        // Signed in only after the mute has been answered. When the actor is the owner, this
        // second sign-in ends the first client, which this branch does not need any more.
        auto owner = user(u"o"_s);
        // std::function requires a callable that can be copied, and a captured unique_ptr would
        // forbid that. Handing the client to a shared_ptr solves it and also keeps the owner
        // signed in until the check has run.
        applied = [&, target, o = std::shared_ptr<ChatTestClient>(std::move(owner))] {
            // muteUntil is a point in time and not a duration, hence the comparison with the
            // service's clock. A member without a mute counts as 0, which lies in the past, so a
            // refused mute gives false.
            return memberInfo(*o, g, target)->muteUntil.value_or(0) > chat.now();
        };
    } else if (action.startsWith(u"remove ")) {
        // "remove member of a Work group" does not contain "administrator" and so aims at "m2"
        // like the plain removal; only the type of the group differs.
        const QString target = action.contains(u"administrator") ? u"a2"_s : u"m2"_s;
        call("group.kickGroupMember",
             groupArgs(g, {{"userIDs", {target.toStdString()}}, {"reason", ""}}));
        // memberRole gives an empty optional for somebody who is not in the group, so the negation
        // is true once the removal has worked.
        applied = [&, target] { return !chat.memberRole(g, target); };
    } else if (action.startsWith(u"recall ")) {
        // With "own" the actor recalls a message of its own; otherwise the sender is the second
        // administrator or the second member, so that the recall concerns somebody else's message.
        const QString sender = action.contains(u"own")             ? actor
                               : action.contains(u"administrator") ? u"a2"_s
                                                                   : u"m2"_s;
        // The message is sent through the service in the sender's name, so the sender needs no
        // client. Its ID is kept outside the branch because the check below looks the message up
        // again.
        recallID = chat.sendTextAs(sender, {}, g, QStringLiteral("to recall")).data->msgID;
        call("message.recallMessage", {{"msgID", recallID.toStdString()}});
        applied = [&] {
            const auto list = record<QList<ChatMessage>>(client->call(
                u"message.findMessages"_s, {{"msgIDs", {recallID.toStdString()}}})["data"]);
            // The message must still be found after a recall, with status 6, so this expects it to
            // be marked and not removed. After a refusal the status must be another one.
            return list && list->size() == 1 && list->first().status == 6;
        };
    } else if (action == u"transfer ownership") {
        call("group.transferOwner", groupArgs(g, {{"userID", "m2"}}));
        // A transfer counts as done only when all three facts agree: the new owner has role 400,
        // the old one has dropped to 200, and the group's information names the new owner.
        applied = [&] {
            return chat.memberRole(g, u"m2"_s) == 400 && chat.memberRole(g, u"o"_s) == 200 &&
                   chat.groupInfo(g)->owner == u"m2"_s;
        };
    } else if (action == u"dismiss") {
        call("client.dismissGroup", groupArgs(g));
        // The test knows a dismissed group by the code 10010 for its member list. While the group
        // exists, the actor is a member and gets the list, so a refused dismissal makes this
        // false.
        applied = [&] {
            return ChatTestClient::code(
                       client->call(u"group.getGroupMemberList"_s,
                                    groupArgs(g, {{"filter", 0}, {"nextSeq", "0"}}))) == 10010;
        };
    } else if (action == u"quit") {
        call("client.quitGroup", groupArgs(g));
        applied = [&] { return !chat.memberRole(g, actor); };
    } else if (action == u"send while everybody is muted") {
        // A second sign-in of the owner would end the first, so the owner acts on its own.
        auto second = actor == u"o" ? nullptr : user(u"o"_s);
        // Points to the separate owner client when there is one and to the acting client
        // otherwise. The unique_ptr named second keeps its object alive to the end of this branch,
        // which covers the last use of the pointer.
        ChatTestClient* owner = second ? second.get() : client.get();
        // Muting everybody is only the preparation, so it is checked at once. If it failed, the
        // message below would be accepted for the wrong reason.
        QCOMPARE(
            ChatTestClient::code(owner->call(u"group.setGroupInfo"_s,
                                             {{"info", {{"groupID", gid}, {"isAllMuted", true}}}})),
            0);
        reply = sendText(*client, {}, g, QStringLiteral("still here?"));
        // Sending has no separate effect to look up, so the check repeats the code and the
        // comparison with the table holds by construction.
        applied = [&] { return ChatTestClient::code(reply) == 0; };
    } else if (action == u"accept join request") {
        // A Public group asks for approval by default, so joining is answered with 0 but leaves
        // "x" outside. The role check below proves that there really is an open application to
        // accept.
        auto applicant = user(u"x"_s);
        QCOMPARE(ChatTestClient::code(applicant->call(u"client.joinGroup"_s,
                                                      groupArgs(g, {{"message", "let me in"}}))),
                 0);
        QVERIFY(!chat.memberRole(g, u"x"_s));
        // With addTime 0 the application is expected to be found by group and applicant alone. A
        // time other than 0 has to match, as joinApplications shows with a time that is five
        // seconds off.
        call("group.acceptGroupApplication",
             groupArgs(g, {{"addTime", 0}, {"fromUser", "x"}, {"toUser", ""}, {"kind", 0}}));
        applied = [&] { return chat.memberRole(g, u"x"_s) == 200; };
    } else if (action.startsWith(u"set ") && action.endsWith(u"name card")) {
        const QString target = action.contains(u"own")             ? actor
                               : action.contains(u"administrator") ? u"a2"_s
                                                                   : u"m2"_s;
        call("group.setMemberNameCard",
             groupArgs(g, {{"userID", target.toStdString()}, {"nameCard", "Card"}}));
        // Read through the acting client, which is still in the group in all rows of this action.
        // After a refusal the card must not have become "Card".
        applied = [&, target] { return memberInfo(*client, g, target)->nameCard == u"Card"_s; };
    } else {
        // Catches a table entry that no branch handles. Without it applied would stay empty, and
        // calling an empty std::function throws.
        QFAIL("action without a script");
    }
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    // Ties the code to the effect in both directions: 0 without an effect fails, and so does a
    // refusal that changed something all the same. For "mute owner" the code is 10007 in each
    // role, so the owner's muteUntil must not lie in the future.
    QCOMPARE(applied(), expectedCode == 0);
    // Limited to 10007, the refusal for lack of rights. The refusal 10017 for sending while
    // everybody is muted may speak of muting, and rightly does.
    if (expectedCode == 10007) QVERIFY(!mentionsMuting(ChatTestClient::desc(reply)));
}

// The situation selects the preparation in muteRefusals, the sender is the one who then speaks. An
// empty description part means that the text is not compared, as in the rows that expect 0.
void ChatGroupsTest::muteRefusals_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<QString>("expectedDescPart");
    QTest::newRow("muted member") << "muted"
                                  << "m" << 10017 << "you have been forbidden to speak";
    QTest::newRow("muted administrator") << "mutedAdmin"
                                         << "a2" << 10017 << "you have been forbidden to speak";
    // A mute of everybody shares the code 10017 with a mute of one member but is expected to use
    // other words, so the two can be told apart by the text alone.
    QTest::newRow("member while everybody is muted") << "allMuted"
                                                     << "m" << 10017 << "禁言";
    QTest::newRow("administrator while everybody is muted") << "allMuted"
                                                            << "a" << 0 << "";
    QTest::newRow("owner while everybody is muted") << "allMuted"
                                                    << "o" << 0 << "";
    QTest::newRow("mute ran out") << "expired"
                                  << "m" << 0 << "";
    QTest::newRow("mute lifted") << "lifted"
                                 << "m" << 0 << "";
}

void ChatGroupsTest::muteRefusals() {
    QFETCH(QString, situation);
    QFETCH(QString, sender);
    QFETCH(int, expectedCode);
    QFETCH(QString, expectedDescPart);
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    // When the owner is the sender, its existing client is used again, since signing in "o" once
    // more would end the client that does the muting.
    auto client = sender == u"o" ? nullptr : user(sender);
    ChatTestClient& from = client ? *client : *owner;
    // Chosen by the situation and not by the sender. It has no use when everybody is muted,
    // because mute is not called then.
    const QString target = situation == u"mutedAdmin" ? u"a2"_s : u"m"_s;
    // A duration of 0 lifts a mute, which the "lifted" situation relies on.
    auto mute = [&](qint64 seconds) {
        return ChatTestClient::code(
            owner->call(u"group.muteMember"_s,
                        groupArgs(g, {{"userID", target.toStdString()}, {"seconds", seconds}})));
    };
    if (situation == u"allMuted") {
        QCOMPARE(ChatTestClient::code(
                     owner->call(u"group.setGroupInfo"_s,
                                 {{"info", {{"groupID", g.toStdString()}, {"isAllMuted", true}}}})),
                 0);
    } else {
        // The situations "muted", "expired" and "lifted" start from the same mute of 600 seconds,
        // so the last two test its end and not merely a member who was free to speak all along.
        QCOMPARE(mute(600), 0);
        // Moves the service's clock forward instead of waiting. With a mute of 600 seconds, 601
        // lands one second past the end, so the result does not hang on how the exact final second
        // is treated.
        if (situation == u"expired") m_server->chat().advanceClock(601);
        if (situation == u"lifted") QCOMPARE(mute(0), 0);
    }
    const ordered_json reply = sendText(from, {}, g, QStringLiteral("hello"));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    if (!expectedDescPart.isEmpty())
        QVERIFY2(ChatTestClient::desc(reply).contains(expectedDescPart),
                 qPrintable(ChatTestClient::desc(reply)));
}

// Each of these refusals has a cause other than a mute. The codes differ by cause: 10007 for
// somebody outside the group, 10015 for a group or topic that cannot be written to, 10004 for
// @everyone where the type does not support it.
void ChatGroupsTest::groupSendRefusalsNeverSoundLikeMuting_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("not a member") << "outsider" << 10007;
    QTest::newRow("removed member") << "removed" << 10007;
    QTest::newRow("dismissed group") << "dismissed" << 10015;
    QTest::newRow("topic of a group without topics") << "topic" << 10015;
    QTest::newRow("@everyone in a chat room") << "atAll" << 10004;
}

void ChatGroupsTest::groupSendRefusalsNeverSoundLikeMuting() {
    QFETCH(QString, situation);
    QFETCH(int, expectedCode);
    // Not constant, because the "topic" situation extends the ID further down. The chat room type
    // is needed for @everyone only; a Public group would accept it.
    QString g = makeGroup(situation == u"atAll" ? u"AVChatRoom"_s : u"Public"_s);
    auto owner = user(u"o"_s);
    auto member = user(situation == u"outsider" ? u"x"_s : u"m"_s);
    // The answers to these preparations are not compared. If the removal or the dismissal did not
    // work, the message would be accepted and the expected code below would fail instead.
    if (situation == u"removed")
        owner->call(u"group.kickGroupMember"_s, groupArgs(g, {{"userIDs", {"m"}}, {"reason", ""}}));
    if (situation == u"dismissed") owner->call(u"client.dismissGroup"_s, groupArgs(g));
    // Forms the ID of a topic inside a Public group. Such a group has no topics, and the expected
    // answer is the same as for a group that does not exist.
    if (situation == u"topic") g += u"@TOPIC#general"_s;
    ordered_json message = textMessage(QStringLiteral("hi"));
    if (situation == u"atAll") message["groupAtUserList"] = {"@ALL"};
    const ordered_json reply = member->call(u"message.sendMessage"_s, sendArgs(message, {}, g));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    QVERIFY(!ChatTestClient::desc(reply).isEmpty());
    QVERIFY2(!mentionsMuting(ChatTestClient::desc(reply)), qPrintable(ChatTestClient::desc(reply)));
    // Compares two truth values, so it checks both sides: the phrase must be there with 10015 and
    // must be missing with the other codes.
    QCOMPARE(ChatTestClient::desc(reply).contains(u"this group does not exist"),
             expectedCode == 10015);
}

// Work, Private, Public and Meeting groups accept @everyone, chat rooms and communities refuse it
// with 10004. The sender is a plain member, so the rows also show that no special role is needed
// where it is allowed.
void ChatGroupsTest::atEveryoneByType_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("Work") << "Work" << 0;
    QTest::newRow("Private") << "Private" << 0;
    QTest::newRow("Public") << "Public" << 0;
    QTest::newRow("Meeting") << "Meeting" << 0;
    QTest::newRow("AVChatRoom") << "AVChatRoom" << 10004;
    QTest::newRow("Community") << "Community" << 10004;
}

void ChatGroupsTest::atEveryoneByType() {
    QFETCH(QString, type);
    QFETCH(int, expectedCode);
    const QString g = makeGroup(type);
    QVERIFY(!g.isEmpty());
    auto member = user(u"m"_s);
    ordered_json message = textMessage(QStringLiteral("everyone!"));
    message["groupAtUserList"] = {"@ALL"};
    const ordered_json reply = member->call(u"message.sendMessage"_s, sendArgs(message, {}, g));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    if (expectedCode != 0) {
        QVERIFY(ChatTestClient::desc(reply).contains(u"not support @all"));
        QVERIFY(!mentionsMuting(ChatTestClient::desc(reply)));
    }
    // Mentioning single members works everywhere.
    message["groupAtUserList"] = {"a"};
    // Uses the same JSON message with only its mention list replaced. Success here shows that the
    // refusal above came from "@ALL" and not from the sender, the group or the text.
    QCOMPARE(ChatTestClient::code(member->call(u"message.sendMessage"_s, sendArgs(message, {}, g))),
             0);
}

// The type can outweigh the option: a Work group refuses even with option 2, and a Meeting lets
// people in even with option 0, which closes a Public group. A code of 0 does not mean that the
// user is in, since an application is answered with 0 too; hence the separate columns for joined
// and applied.
void ChatGroupsTest::joinByTypeAndOption_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("addOpt");  // -1: as created
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<bool>("applied");
    QTest::newRow("Work") << "Work" << 2 << 90010 << false << false;
    QTest::newRow("Private like Work") << "Private" << -1 << 90010 << false << false;
    QTest::newRow("Meeting joins at once") << "Meeting" << 0 << 0 << true << false;
    QTest::newRow("chat room joins at once") << "AVChatRoom" << -1 << 0 << true << false;
    QTest::newRow("Public, nobody may join") << "Public" << 0 << 90010 << false << false;
    QTest::newRow("Public, approval (default)") << "Public" << -1 << 0 << false << true;
    QTest::newRow("Public, anyone") << "Public" << 2 << 0 << true << false;
    QTest::newRow("Community, anyone") << "Community" << 2 << 0 << true << false;
    QTest::newRow("Community, approval") << "Community" << 1 << 0 << false << true;
}

void ChatGroupsTest::joinByTypeAndOption() {
    QFETCH(QString, type);
    QFETCH(int, addOpt);
    QFETCH(int, expectedCode);
    QFETCH(bool, joined);
    QFETCH(bool, applied);
    const QString g = makeGroup(type);
    auto owner = user(u"o"_s);
    auto admin = user(u"a"_s);
    auto member = user(u"m"_s);
    // A value of -1 skips the call, so the row tests the option that the group got at its
    // creation.
    if (addOpt >= 0) {
        QCOMPARE(ChatTestClient::code(owner->call(
                     u"group.setGroupInfo"_s,
                     {{"info", {{"groupID", g.toStdString()}, {"groupAddOpt", addOpt}}}})),
                 0);
    }
    // Waits for what the creation and the option change have sent and then drops it. Without this,
    // old events could be mistaken for results of the join below.
    for (ChatTestClient* c : {owner.get(), admin.get(), member.get()}) {
        c->sync();
        c->clearEvents();
    }
    auto x = user(u"x"_s);
    QCOMPARE(
        ChatTestClient::code(x->call(u"client.joinGroup"_s, groupArgs(g, {{"message", "Hi"}}))),
        expectedCode);
    QCOMPARE(m_server->chat().memberRole(g, u"x"_s).has_value(), joined);
    // The checks that follow also expect events to be missing. That says something only after each
    // client has received what was sent to it so far, so all three are synchronised first.
    owner->sync();
    admin->sync();
    member->sync();
    const QString enter = QString::fromLatin1(ChatProtocol::Event::kMemberEnter);
    const QString request = QString::fromLatin1(ChatProtocol::Event::kJoinApplication);
    QCOMPARE(member->hasEvent(enter), joined);
    // Applications are expected to reach the owner and the administrators but not plain members,
    // while the entering of a new member is announced to members as well.
    QCOMPARE(owner->hasEvent(request), applied);
    QCOMPARE(admin->hasEvent(request), applied);
    QVERIFY(!member->hasEvent(request));
    // Reads the tips as "x", which also shows that the new member may read the history at once.
    // Type 1 is expected for a join, and its member list names the one who came.
    if (joined) {
        const auto tips = latestGroupMessage(*x, g);
        QVERIFY(tips && tips->groupTipsElem);
        QCOMPARE(tips->groupTipsElem->type, 1);
        QCOMPARE(tips->groupTipsElem->memberList.first().userID, u"x"_s);
        // Joining again changes nothing.
        QCOMPARE(
            ChatTestClient::code(x->call(u"client.joinGroup"_s, groupArgs(g, {{"message", "Hi"}}))),
            0);
    }
    // An open application counts as unread for the owner. A direct join must leave no application
    // behind, so the count is 0 in the joined and in the refused rows.
    const auto list =
        record<GroupApplicationList>(owner->call(u"group.getGroupApplicationList"_s)["data"]);
    QCOMPARE(list->unreadCount, applied ? 1 : 0);
    if (applied) QCOMPARE(list->groupApplicationList.first().requestMsg, u"Hi"_s);
}

void ChatGroupsTest::historyStartsAtJoining() {
    // A Meeting lets "x" in without approval, so the join falls exactly between the two messages.
    const QString g = makeGroup(u"Meeting"_s);
    QVERIFY(m_server->chat().sendTextAs(u"m"_s, {}, g, u"before x came"_s).ok());
    auto x = user(u"x"_s);
    QCOMPARE(ChatTestClient::code(x->call(u"client.joinGroup"_s, groupArgs(g, {{"message", ""}}))),
             0);
    QVERIFY(m_server->chat().sendTextAs(u"m"_s, {}, g, u"after x came"_s).ok());
    // Asks for 20 messages, far more than exist. A short page is then due to the start of the
    // user's history and not to the page size, and isFinished must say that nothing older follows.
    const auto page = record<MessageListResult>(x->call(
        u"message.getHistoryMessageList"_s,
        {{"count", 20}, {"type", 1}, {"groupID", g.toStdString()}, {"lastMsgSeq", -1}})["data"]);
    QVERIFY(page);
    QCOMPARE(page->messageList.size(), 2);  // the join tips and what came after
    // The page runs from the newest to the oldest, so the later message is at 0 and the join tips
    // are at 1.
    QCOMPARE(page->messageList.at(0).textElem->text, u"after x came"_s);
    QCOMPARE(page->messageList.at(1).groupTipsElem->type, 1);
    QVERIFY(page->isFinished);
    // An older member reads it all.
    auto m = user(u"m"_s);
    const auto full = record<QList<ChatMessage>>(
        m->call(u"message.getGroupHistoryMessages"_s, groupArgs(g, {{"count", 10}}))["data"]);
    // The two texts and the join tips make three; the fourth is what the creation of the group
    // left. An older member sees it, while "x" does not.
    QCOMPARE(full->size(), 4);
}

// All three clients are signed in before the group is made, so the events reach them as they
// happen. The group is created through the owner's client and not with makeGroup, because the
// answer and the events of that operation are what is being tested.
void ChatGroupsTest::creationReachesEveryMember() {
    auto owner = user(u"o"_s);
    auto member = user(u"m"_s);
    auto outsider = user(u"x"_s);
    const ordered_json reply = owner->call(
        u"group.createGroup"_s,
        {{"groupName", "新群"},
         {"groupType", "Work"},
         {"memberList", {{{"userID", "m"}, {"role", 200}}, {{"userID", "a"}, {"role", 300}}}}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const QString g = text(reply["data"]);
    QVERIFY(!g.isEmpty());
    QCOMPARE(m_server->chat().memberRole(g, u"o"_s), std::optional<int>(400));
    QCOMPARE(m_server->chat().memberRole(g, u"a"_s), std::optional<int>(300));

    // The owner and the invited member must get the same three things: the invitation event, the
    // tips message and the new conversation. "a" is invited as well but has no client here.
    for (ChatTestClient* c : {owner.get(), member.get()}) {
        const auto invited = c->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberInvited));
        QVERIFY(invited);
        QCOMPARE(text((*invited)["groupID"]), g);
        QCOMPARE(record<GroupMemberInfo>((*invited)["opUser"])->userID, u"o"_s);
        const auto members = record<QList<GroupMemberInfo>>((*invited)["members"]);
        // The event lists the two invited users in the order of the request, without the owner.
        // The tips' memberCount further down is 3 because it does count the owner.
        QVERIFY(members && members->size() == 2);
        QCOMPARE(members->at(0).nickName, std::optional<QString>(u"Nick m"_s));
        const auto tips = c->waitEvent(kNewMessageChatGroups);
        QVERIFY(tips);
        const auto m = record<ChatMessage>((*tips)["message"]);
        QCOMPARE(m->elemType, 9);
        QCOMPARE(m->groupTipsElem->type, 2);
        QCOMPARE(m->groupTipsElem->memberCount, 3);
        QCOMPARE(m->groupID, std::optional<QString>(g));
        const auto created =
            c->waitEvent(QString::fromLatin1(ChatProtocol::Event::kNewConversations));
        QVERIFY(created);
        const auto conv = record<QList<ChatConversation>>((*created)["conversations"])->first();
        // A conversation ID is the group ID with "group_" in front; other tests build it the same
        // way to look a conversation up.
        QCOMPARE(conv.conversationID, u"group_"_s + g);
        QCOMPARE(conv.showName, u"新群"_s);
        QCOMPARE(conv.groupType, std::optional<QString>(u"Work"_s));
        QCOMPARE(conv.unreadCount, 0);  // tips never count
        QCOMPARE(conv.lastMessage->elemType, 9);
    }
    // The synchronisation comes first, so that a message sent to the outsider by mistake would
    // have arrived by the time of the check.
    outsider->sync();
    QVERIFY(!outsider->hasEvent(kNewMessageChatGroups));
    const auto joined =
        record<QList<GroupInfo>>(member->call(u"group.getJoinedGroupList"_s)["data"]);
    QVERIFY(joined && joined->size() == 1);
    QCOMPARE(joined->first().role, std::optional<int>(200));
    QCOMPARE(joined->first().memberCount, std::optional<int>(3));
    QCOMPARE(joined->first().owner, u"o"_s);

    // A chat room starts without members; its owner "joins" it like anybody.
    const ordered_json room =
        owner->call(u"group.createGroup"_s, {{"groupName", "Live"},
                                             {"groupType", "AVChatRoom"},
                                             {"memberList", ordered_json::array()}});
    QCOMPARE(ChatTestClient::code(room), 0);
    QCOMPARE(ChatTestClient::code(owner->call(u"client.joinGroup"_s,
                                              groupArgs(text(room["data"]), {{"message", "Hi"}}))),
             0);
    // The conversation is looked up after the join, which shows that joining a room leaves its
    // owner with a conversation to open.
    const auto roomConversation = record<ChatConversation>(
        owner->call(u"conversation.getConversation"_s,
                    {{"conversationID", "group_" + text(room["data"]).toStdString()}})["data"]);
    QVERIFY(roomConversation);
}

// Arguments are kept as raw JSON text, so a row can hold exactly what a client would send. The
// name rows mark the limit of 30 bytes from both sides, counted in UTF-8 and not in characters.
void ChatGroupsTest::creationRefusals_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("empty name") << QByteArray(
                                       R"({"groupName":"","groupType":"Work","memberList":[]})")
                                << 90002;
    QTest::newRow("name of 31 bytes")
        << QByteArray(
               R"({"groupName":"abcdefghijabcdefghijabcdefghija","groupType":"Work","memberList":[]})")
        << 90002;
    // Ten characters of three bytes each make 30 bytes and pass. The next row has eleven, which is
    // 33 bytes, and is refused although it is far shorter than 30 characters.
    QTest::newRow("name of 30 bytes in Chinese")
        << QByteArray(R"({"groupName":"一二三四五六七八九十","groupType":"Work","memberList":[]})")
        << 0;
    QTest::newRow("name of 33 bytes in Chinese")
        << QByteArray(
               R"({"groupName":"一二三四五六七八九十一","groupType":"Work","memberList":[]})")
        << 90002;
    QTest::newRow("unknown type") << QByteArray(
                                         R"({"groupName":"g","groupType":"Club","memberList":[]})")
                                  << 90002;
    QTest::newRow("unknown member")
        << QByteArray(
               R"({"groupName":"g","groupType":"Work","memberList":[{"userID":"ghost","role":200}]})")
        << 90003;
    // "@taken" is a placeholder. creationRefusals replaces it with the ID of a group that already
    // exists, since that ID is not known when the rows are built.
    QTest::newRow("taken group ID")
        << QByteArray(R"({"groupName":"g","groupType":"Work","memberList":[],"groupID":"@taken"})")
        << 90002;
    QTest::newRow("chosen group ID")
        << QByteArray(R"({"groupName":"g","groupType":"Work","memberList":[],"groupID":"mine"})")
        << 0;
    QTest::newRow("web avatar")
        << QByteArray(
               R"({"groupName":"g","groupType":"Work","memberList":[],"faceUrl":"https://x/f.png"})")
        << 0;
    // The raw string needs its own delimiter, the "j", because the text contains a closing
    // parenthesis followed by a quote, which would end an ordinary raw string too early.
    QTest::newRow("script as avatar")
        << QByteArray(
               R"j({"groupName":"g","groupType":"Work","memberList":[],"faceUrl":"javascript:alert(1)"})j")
        << 90002;
    QTest::newRow("local file as avatar")
        << QByteArray(
               R"({"groupName":"g","groupType":"Work","memberList":[],"faceUrl":"file:///etc/passwd"})")
        << 90002;
    // "@TOPIC#" separates a group ID from a topic name, so a group with this ID could not be told
    // from topic "b" of group "a".
    QTest::newRow("group ID with a topic marker")
        << QByteArray(
               R"({"groupName":"g","groupType":"Work","memberList":[],"groupID":"a@TOPIC#b"})")
        << 90002;
}

void ChatGroupsTest::creationRefusals() {
    QFETCH(QByteArray, args);
    QFETCH(int, expectedCode);
    // Made in every row, needed or not, so the owner starts with exactly one group and the count
    // at the end has a fixed base.
    const QString taken = makeGroup();
    auto owner = user(u"o"_s);
    const auto parsed = parseJson(QByteArray(args).replace("@taken", taken.toUtf8()));
    QVERIFY(parsed);
    const ordered_json reply = owner->call(u"group.createGroup"_s, *parsed);
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    const auto joined =
        record<QList<GroupInfo>>(owner->call(u"group.getJoinedGroupList"_s)["data"]);
    // The owner has the prepared group and, after a success, the new one. A count of 1 after a
    // refusal shows that no half-made group is left.
    QCOMPARE(joined->size(), expectedCode == 0 ? 2 : 1);
    if (parsed->contains("groupID") && expectedCode == 0) QCOMPARE(text(reply["data"]), u"mine"_s);
}

// The same rule for avatars as in creationRefusals_data, here for changing an existing group. An
// empty address is accepted and means no avatar; "http:/g.png" has a web scheme but no host,
// because of the single slash, and is refused.
void ChatGroupsTest::infoTakesOnlyWebAvatars_data() {
    QTest::addColumn<QString>("faceUrl");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << u"https://127.0.0.1/media/avatars/g.png"_s << true;
    QTest::newRow("none") << QString() << true;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("no host") << u"http:/g.png"_s << false;
}

void ChatGroupsTest::infoTakesOnlyWebAvatars() {
    QFETCH(QString, faceUrl);
    QFETCH(bool, accepted);
    const QString g = makeGroup();
    // Kept so that a refusal can be shown to leave the old value in place and not merely to return
    // a code.
    const auto before = m_server->chat().groupInfo(g)->faceUrl;
    auto admin = user(u"a"_s);
    const ordered_json reply =
        admin->call(u"group.setGroupInfo"_s,
                    {{"info", {{"groupID", g.toStdString()}, {"faceUrl", faceUrl.toStdString()}}}});
    QCOMPARE(ChatTestClient::code(reply), accepted ? 0 : 90002);
    const auto after = m_server->chat().groupInfo(g)->faceUrl;
    // An avatar that was never set and an empty one count as equal here, which the "none" row
    // needs.
    if (accepted)
        QCOMPARE(after.value_or(QString()), faceUrl);
    else
        QCOMPARE(after, before);
}

// One call changes four things. The test expects a single event with a list of the four changes, a
// single tips message that repeats the list, and an updated conversation.
void ChatGroupsTest::infoChangesRaiseEventsAndTips() {
    const QString g = makeGroup();
    auto admin = user(u"a"_s);
    auto member = user(u"m"_s);
    member->sync();
    member->clearEvents();
    const ordered_json reply =
        admin->call(u"group.setGroupInfo"_s, {{"info",
                                               {{"groupID", g.toStdString()},
                                                {"groupType", "Public"},
                                                {"groupName", "Renamed"},
                                                {"notification", "Read me"},
                                                {"isAllMuted", true},
                                                {"faceUrl", "https://x/face.png"}}}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto changed =
        member->waitEvent(QString::fromLatin1(ChatProtocol::Event::kGroupInfoChanged));
    QVERIFY(changed);
    QCOMPARE(text((*changed)["groupID"]), g);
    const auto changes = record<QList<GroupChangeInfo>>((*changed)["changes"]);
    QVERIFY(changes);
    QList<int> flags;
    for (const GroupChangeInfo& c : *changes) flags.append(c.type);
    // The group type is in the request but did not change, so it must not be listed. The order is
    // not that of the request either: isAllMuted is sent before faceUrl, yet its change, the one
    // with a boolean value, is expected last, with type 8.
    QCOMPARE(flags, (QList<int>{1, 3, 4, 8}));
    QCOMPARE(changes->at(0).value, std::optional<QString>(u"Renamed"_s));
    QCOMPARE(changes->at(3).boolValue, std::optional<bool>(true));

    const auto tips = member->waitEvent(kNewMessageChatGroups);
    QVERIFY(tips);
    const auto message = record<ChatMessage>((*tips)["message"]);
    QCOMPARE(message->groupTipsElem->type, 7);
    QCOMPARE(message->groupTipsElem->opMember.userID, u"a"_s);
    // The event and the tips message must carry the same list, so that a client shows the same
    // change whichever of the two it uses.
    QCOMPARE(message->groupTipsElem->groupChangeInfoList, *changes);
    // The chat list shows the new name at once.
    const auto conv =
        member->waitEvent(QString::fromLatin1(ChatProtocol::Event::kConversationsChanged));
    QCOMPARE(record<QList<ChatConversation>>((*conv)["conversations"])->first().showName,
             u"Renamed"_s);

    // Setting the same values again changes nothing and says nothing.
    QCOMPARE(ChatTestClient::code(
                 admin->call(u"group.setGroupInfo"_s,
                             {{"info", {{"groupID", g.toStdString()}, {"groupName", "Renamed"}}}})),
             0);
    member->sync();
    // Relies on waitEvent having taken the first event out of the client's queue; no clearEvents
    // call comes between. An event found here would stem from the repeated values.
    QVERIFY(!member->hasEvent(QString::fromLatin1(ChatProtocol::Event::kGroupInfoChanged)));
    // The other tests use the join options 0, 1 and 2. The value 3 lies just past them and must be
    // refused.
    QCOMPARE(ChatTestClient::code(
                 admin->call(u"group.setGroupInfo"_s,
                             {{"info", {{"groupID", g.toStdString()}, {"groupAddOpt", 3}}}})),
             90002);
}

void ChatGroupsTest::muteRaisesEventsAndTips() {
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    auto member = user(u"m"_s);
    member->sync();
    member->clearEvents();
    QCOMPARE(ChatTestClient::code(owner->call(u"group.muteMember"_s,
                                              groupArgs(g, {{"userID", "m"}, {"seconds", 3600}}))),
             0);
    const auto changed =
        member->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberInfoChanged));
    QVERIFY(changed);
    const auto changes = record<QList<GroupMemberChangeInfo>>((*changed)["changes"]);
    QVERIFY(changes && changes->size() == 1);
    QCOMPARE(changes->first().userID, u"m"_s);
    // The event carries the duration that was asked for, 3600 seconds, whereas muteUntil, checked
    // below, holds the moment at which the mute ends.
    QCOMPARE(changes->first().muteTime, std::optional<qint64>(3600));
    const auto tips = member->waitEvent(kNewMessageChatGroups);
    const auto message = record<ChatMessage>((*tips)["message"]);
    QCOMPARE(message->groupTipsElem->type, 8);
    QCOMPARE(message->groupTipsElem->memberChangeInfoList, *changes);
    const auto info = memberInfo(*member, g, u"m"_s);
    // The clock may have ticked over a second since the call.
    QVERIFY(qAbs(info->muteUntil.value_or(0) - (m_server->chat().now() + 3600)) <= 1);

    // A name card change says so without a mute time.
    QCOMPARE(
        ChatTestClient::code(member->call(u"group.setMemberNameCard"_s,
                                          groupArgs(g, {{"userID", "m"}, {"nameCard", "Emm"}}))),
        0);
    const auto card =
        member->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberInfoChanged));
    QVERIFY(card);
    // The wait above gets the second event of this kind, since the first was already taken. A
    // missing muteTime lets a client tell a new name card from a mute, or from a mute being
    // lifted.
    QVERIFY(!record<QList<GroupMemberChangeInfo>>((*card)["changes"])->first().muteTime);
    QCOMPARE(memberInfo(*owner, g, u"m"_s)->nameCard, std::optional<QString>(u"Emm"_s));

    // Administrators set and cancelled come as tips 5 and 6.
    for (int role : {300, 200}) {
        QCOMPARE(ChatTestClient::code(owner->call(
                     u"group.setMemberRole"_s, groupArgs(g, {{"userID", "m2"}, {"role", role}}))),
                 0);
        const auto roleTips = latestGroupMessage(*member, g);
        QCOMPARE(roleTips->groupTipsElem->type, role == 300 ? 5 : 6);
        QCOMPARE(roleTips->groupTipsElem->memberList.first().userID, u"m2"_s);
    }
}

// Covers both sides of the limit and values for which adding the clock could overflow. The step
// from kMaxMuteSeconds to one second more has to turn 0 into 90002.
void ChatGroupsTest::muteDurations_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("ten minutes") << qint64(600) << 0;
    // Ten years of 365 days: 10 x 365 x 86400 = 315360000 seconds.
    QTest::newRow("ten years, as the group pages ask") << qint64(315360000) << 0;
    QTest::newRow("the longest") << lumora::server::GroupOps::kMaxMuteSeconds << 0;
    QTest::newRow("a second longer") << lumora::server::GroupOps::kMaxMuteSeconds + 1 << 90002;
    QTest::newRow("largest int64") << std::numeric_limits<qint64>::max() << 90002;
    // Added to the clock it was computed from, this gives exactly the largest int64 and does not
    // overflow. A check for overflow alone could let it through, so the row shows that the limit
    // itself is applied.
    QTest::newRow("largest int64 less the clock")
        << std::numeric_limits<qint64>::max() - QDateTime::currentSecsSinceEpoch() << 90002;
    QTest::newRow("negative") << qint64(-1) << 90002;
}

// A mute answered with 0 mutes for as long as asked; one too long to keep is refused and
// changes nothing.
void ChatGroupsTest::muteDurations() {
    QFETCH(qint64, seconds);
    QFETCH(int, expectedCode);
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    auto member = user(u"m"_s);
    const ordered_json reply =
        owner->call(u"group.muteMember"_s, groupArgs(g, {{"userID", "m"}, {"seconds", seconds}}));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    // Read before the member tries to speak, and through the owner's client. Sending then tests
    // the mute in practice, so the stored time and the behaviour have to agree.
    const qint64 muteUntil = memberInfo(*owner, g, u"m"_s)->muteUntil.value_or(0);
    const int sent = ChatTestClient::code(sendText(*member, {}, g, QStringLiteral("hello")));
    if (expectedCode == 0) {
        QVERIFY(qAbs(muteUntil - (m_server->chat().now() + seconds)) <= 1);
        QCOMPARE(sent, 10017);
    } else {
        QVERIFY(!ChatTestClient::desc(reply).isEmpty());
        // 0 stands for no mute. A refused duration must leave neither a cut-off time nor an
        // overflowed one behind, and the member can still speak.
        QCOMPARE(muteUntil, 0);
        QCOMPARE(sent, 0);
    }
}

void ChatGroupsTest::removalReachesTheRemoved() {
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    auto removed = user(u"m2"_s);
    auto staying = user(u"m"_s);
    for (ChatTestClient* c : {removed.get(), staying.get()}) {
        c->sync();
        c->clearEvents();
    }
    // The list contains one user who is not in the group. The call must succeed all the same, and
    // the event must name only the one who was really removed.
    QCOMPARE(ChatTestClient::code(
                 owner->call(u"group.kickGroupMember"_s,
                             groupArgs(g, {{"userIDs", {"m2", "not-a-member"}}, {"reason", ""}}))),
             0);
    // The removed user must get the event and the tips too, although at that point it is no longer
    // a member; otherwise its client would not learn of the removal.
    for (ChatTestClient* c : {removed.get(), staying.get()}) {
        const auto kicked = c->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberKicked));
        QVERIFY(kicked);
        const auto members = record<QList<GroupMemberInfo>>((*kicked)["members"]);
        QVERIFY(members && members->size() == 1);
        QCOMPARE(members->first().userID, u"m2"_s);
        QCOMPARE(record<GroupMemberInfo>((*kicked)["opUser"])->userID, u"o"_s);
        const auto tips = c->waitEvent(kNewMessageChatGroups);
        QVERIFY(tips);
        QCOMPARE(record<ChatMessage>((*tips)["message"])->groupTipsElem->type, 4);
    }
    // The removed user keeps the conversation but reads and writes no more.
    QVERIFY(!removed
                 ->call(u"conversation.getConversation"_s,
                        {{"conversationID", "group_" + g.toStdString()}})["data"]
                 .is_null());
    QCOMPARE(ChatTestClient::code(removed->call(u"message.getGroupHistoryMessages"_s,
                                                groupArgs(g, {{"count", 10}}))),
             10007);
    sendText(*staying, {}, g, QStringLiteral("after"));
    removed->sync();
    // Both waits above have taken their tips, so a message found here could only be the one sent
    // after the removal.
    QVERIFY(!removed->hasEvent(kNewMessageChatGroups));
    const auto conv = record<ChatConversation>(
        removed->call(u"conversation.getConversation"_s,
                      {{"conversationID", "group_" + g.toStdString()}})["data"]);
    // The conversation must still end with the removal tips. If the later text appeared here, the
    // removed user could read on through the chat list.
    QCOMPARE(conv->lastMessage->groupTipsElem->type, 4);
    // Leaving a group one is not in gives 10023, while reading its history gave 10007 above; the
    // code depends on the operation.
    QCOMPARE(ChatTestClient::code(removed->call(u"client.quitGroup"_s, groupArgs(g))), 10023);
}

void ChatGroupsTest::quitTellsTheOthers() {
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    auto leaving = user(u"m"_s);
    owner->sync();
    owner->clearEvents();
    QCOMPARE(ChatTestClient::code(leaving->call(u"client.quitGroup"_s, groupArgs(g))), 0);
    const auto left = owner->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberLeave));
    QVERIFY(left);
    QCOMPARE(record<GroupMemberInfo>((*left)["member"])->userID, u"m"_s);
    const auto tips = latestGroupMessage(*owner, g);
    QCOMPARE(tips->groupTipsElem->type, 3);
    // Five members less the one who left; the count in the tips is taken after the departure.
    QCOMPARE(tips->groupTipsElem->memberCount, 4);
    QCOMPARE(ChatTestClient::code(owner->call(u"client.quitGroup"_s, groupArgs(g))), 90011);
    // An unknown group and a group one has left are kept apart: 10015 here, 10023 for the former
    // member on the next line.
    QCOMPARE(ChatTestClient::code(owner->call(u"client.quitGroup"_s, groupArgs(u"nope"_s))), 10015);
    QCOMPARE(ChatTestClient::code(leaving->call(u"client.dismissGroup"_s, groupArgs(g))), 10023);
    QCOMPARE(ChatTestClient::code(leaving->call(u"group.getGroupMemberList"_s,
                                                groupArgs(g, {{"filter", 0}, {"nextSeq", "0"}}))),
             10007);
}

void ChatGroupsTest::memberPaging() {
    // Two for a page spreads the five members over three pages, so the test needs no large group
    // to see the cursor move.
    m_server->chat().setMemberPageSize(2);
    const QString g = makeGroup();
    auto member = user(u"m"_s);
    QStringList seen;
    QList<int> sizes;
    QString next = u"0"_s;
    // The bound stops the test if the cursor never reaches its end. Three rounds are enough for
    // five members, so ten leave plenty of room.
    for (int guard = 0; guard < 10; ++guard) {
        const ordered_json reply =
            member->call(u"group.getGroupMemberList"_s,
                         groupArgs(g, {{"filter", 0}, {"nextSeq", next.toStdString()}}));
        QCOMPARE(ChatTestClient::code(reply), 0);
        const auto page = record<GroupMemberPage>(reply["data"]);
        QVERIFY(page);
        sizes.append(page->memberInfoList.size());
        for (const GroupMemberInfo& m : page->memberInfoList) seen.append(m.userID);
        next = page->nextSeq;
        // "0" asks for the first page, so as an answer it has to be treated as the end like an
        // empty cursor. Going on with it would start over and list everybody twice.
        if (next.isEmpty() || next == u"0") break;
    }
    QCOMPARE(seen, (QStringList{"o", "a", "a2", "m", "m2"}));  // join order
    QCOMPARE(sizes, (QList<int>{2, 2, 1}));
    const auto first = record<GroupMemberPage>(member->call(
        u"group.getGroupMemberList"_s, groupArgs(g, {{"filter", 0}, {"nextSeq", "0"}}))["data"]);
    QCOMPARE(first->memberInfoList.first().role, std::optional<int>(400));
    // Only "m" is signed in here, so the owner in the first place has no device online.
    QCOMPARE(first->memberInfoList.first().onlineDevices.size(), 0);
    QCOMPARE(
        ChatTestClient::code(member->call(u"group.getGroupMemberList"_s,
                                          groupArgs(u"nope"_s, {{"filter", 0}, {"nextSeq", "0"}}))),
        10015);
}

void ChatGroupsTest::groupsInfoResults() {
    const QString g = makeGroup();
    const QString gone = makeGroup();
    auto owner = user(u"o"_s);
    auto outsider = user(u"x"_s);
    // Renamed before the dismissal, so the name in the result proves that a dismissed group still
    // has its last information, and tells it from the other group made by makeGroup.
    QCOMPARE(ChatTestClient::code(
                 owner->call(u"group.setGroupInfo"_s,
                             {{"info", {{"groupID", gone.toStdString()}, {"groupName", "Gone"}}}})),
             0);
    QCOMPARE(ChatTestClient::code(owner->call(u"client.dismissGroup"_s, groupArgs(gone))), 0);
    const ordered_json reply = outsider->call(
        u"group.getGroupsInfo"_s, {{"groupIDs", {g.toStdString(), gone.toStdString(), "unknown"}}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto results = record<QList<GroupInfoResult>>(reply["data"]);
    // One bad ID does not fail the call: each ID gets its own result, in the order asked. The
    // dismissed group and the unknown one share the code 10015, but the unknown one has no name.
    QVERIFY(results && results->size() == 3);
    QCOMPARE(results->at(0).resultCode, 0);
    QCOMPARE(results->at(0).groupInfo->groupName, std::optional<QString>(u"Team"_s));
    QVERIFY(results->at(0).groupInfo->role.value_or(0) == 0);  // not a member
    QCOMPARE(results->at(1).resultCode, 10015);
    QCOMPARE(results->at(1).groupInfo->groupName, std::optional<QString>(u"Gone"_s));
    QCOMPARE(results->at(2).resultCode, 10015);
    QCOMPARE(results->at(2).groupInfo->groupID, u"unknown"_s);
    QVERIFY(!results->at(2).groupInfo->groupName);
    for (const GroupInfoResult& r : *results) {
        // Checks each message against the English phrase and two Chinese ones. The same English
        // phrase is required when a message is sent to a missing group, so the two kinds of answer
        // must stay different.
        for (const char16_t* phrase :
             {u"this group does not exist", u"该群不存在", u"该群组不存在"})
            QVERIFY(!r.resultMessage.contains(QStringView(phrase)));
    }
    // The same operation asked by a member fills in the role and the join time, which the
    // outsider's answer left without a role.
    const auto mine = record<QList<GroupInfoResult>>(
        owner->call(u"group.getGroupsInfo"_s, {{"groupIDs", {g.toStdString()}}})["data"]);
    QCOMPARE(mine->first().groupInfo->role, std::optional<int>(400));
    QVERIFY(mine->first().groupInfo->joinTime.has_value());
}

void ChatGroupsTest::dismissal() {
    const QString g = makeGroup();
    // Has to come before the sign-ins below, since the owner's second one would otherwise end the
    // first.
    m_server->chat().setAllowMultipleSessions(true);
    auto owner = user(u"o"_s);
    auto ownerTablet = user(u"o"_s);
    auto member = user(u"m"_s);
    sendText(*member, {}, g, QStringLiteral("before"));
    QCOMPARE(ChatTestClient::code(owner->call(u"client.dismissGroup"_s, groupArgs(g))), 0);
    // The event must reach the device that dismissed the group, the owner's other device and the
    // member alike.
    for (ChatTestClient* c : {owner.get(), ownerTablet.get(), member.get()}) {
        const auto dismissed =
            c->waitEvent(QString::fromLatin1(ChatProtocol::Event::kGroupDismissed));
        QVERIFY(dismissed);
        QCOMPARE(text((*dismissed)["groupID"]), g);
        QCOMPARE(record<GroupMemberInfo>((*dismissed)["opUser"])->userID, u"o"_s);
    }
    const ordered_json send = sendText(*member, {}, g, QStringLiteral("after"));
    QCOMPARE(ChatTestClient::code(send), 10015);
    QVERIFY(ChatTestClient::desc(send).contains(u"this group does not exist"));
    // The member list answers 10010 for a dismissed group, while sending, quitting, changing and
    // joining answer 10015. roleTable uses this difference to recognise a dismissal.
    QCOMPARE(ChatTestClient::code(member->call(u"group.getGroupMemberList"_s,
                                               groupArgs(g, {{"filter", 0}, {"nextSeq", "0"}}))),
             10010);
    QCOMPARE(ChatTestClient::code(member->call(u"client.quitGroup"_s, groupArgs(g))), 10015);
    QCOMPARE(ChatTestClient::code(
                 owner->call(u"group.setGroupInfo"_s,
                             {{"info", {{"groupID", g.toStdString()}, {"groupName", "x"}}}})),
             10015);
    QCOMPARE(
        ChatTestClient::code(member->call(u"client.joinGroup"_s, groupArgs(g, {{"message", ""}}))),
        10015);
    // Conversations stay until each user deletes theirs; no joined group is left.
    QVERIFY(!member
                 ->call(u"conversation.getConversation"_s,
                        {{"conversationID", "group_" + g.toStdString()}})["data"]
                 .is_null());
    QVERIFY(
        record<QList<GroupInfo>>(member->call(u"group.getJoinedGroupList"_s)["data"])->isEmpty());
}

void ChatGroupsTest::joinApplications() {
    const QString g = makeGroup();
    auto owner = user(u"o"_s);
    auto member = user(u"m"_s);
    auto applicant = user(u"x"_s);
    QCOMPARE(ChatTestClient::code(
                 applicant->call(u"client.joinGroup"_s, groupArgs(g, {{"message", "please"}}))),
             0);
    const auto request =
        owner->waitEvent(QString::fromLatin1(ChatProtocol::Event::kJoinApplication));
    QVERIFY(request);
    QCOMPARE(record<GroupMemberInfo>((*request)["applicant"])->userID, u"x"_s);
    QCOMPARE(text((*request)["reason"]), u"please"_s);
    // A plain member may ask for the list but gets an empty one, so applications stay with those
    // who can decide on them.
    QVERIFY(record<GroupApplicationList>(member->call(u"group.getGroupApplicationList"_s)["data"])
                ->groupApplicationList.isEmpty());
    auto list =
        record<GroupApplicationList>(owner->call(u"group.getGroupApplicationList"_s)["data"]);
    QVERIFY(list && list->groupApplicationList.size() == 1);
    // Taken as a copy, because list is assigned again after the application has been accepted. Its
    // addTime and toUser are sent back to name this very application.
    const GroupApplication app = list->groupApplicationList.first();
    QCOMPARE(app.fromUser, u"x"_s);
    QCOMPARE(app.fromUserNickName, u"Nick x"_s);
    QCOMPARE(app.handleStatus, 0);

    // A time that matches no application finds none.
    QCOMPARE(ChatTestClient::code(owner->call(u"group.acceptGroupApplication"_s,
                                              groupArgs(g, {{"addTime", app.addTime + 5},
                                                            {"fromUser", "x"},
                                                            {"toUser", app.toUser.toStdString()},
                                                            {"kind", 0}}))),
             90003);
    member->sync();
    member->clearEvents();
    QCOMPARE(ChatTestClient::code(owner->call(u"group.acceptGroupApplication"_s,
                                              groupArgs(g, {{"addTime", app.addTime},
                                                            {"fromUser", "x"},
                                                            {"toUser", app.toUser.toStdString()},
                                                            {"kind", 0}}))),
             0);
    QCOMPARE(m_server->chat().memberRole(g, u"x"_s), std::optional<int>(200));
    QVERIFY(member->waitEvent(QString::fromLatin1(ChatProtocol::Event::kMemberEnter)));
    QCOMPARE(latestGroupMessage(*member, g)->groupTipsElem->type, 1);
    list = record<GroupApplicationList>(owner->call(u"group.getGroupApplicationList"_s)["data"]);
    // Accepting takes the application off the unread count but leaves it in the list, marked as
    // handled and with its result.
    QCOMPARE(list->unreadCount, 0);
    QCOMPARE(list->groupApplicationList.first().handleStatus, 1);
    QCOMPARE(list->groupApplicationList.first().handleResult, 1);
    // Handled once is handled.
    QCOMPARE(ChatTestClient::code(owner->call(
                 u"group.refuseGroupApplication"_s,
                 groupArgs(g, {{"addTime", 0}, {"fromUser", "x"}, {"toUser", ""}, {"kind", 0}}))),
             90003);
}

void ChatGroupsTest::topics() {
    const QString g = makeGroup(u"Community"_s);
    auto member = user(u"m"_s);
    auto other = user(u"a"_s);
    // No call creates the topic; sending to an ID made of the group ID, the marker and a name is
    // enough. The part after the marker is later expected as the name of the conversation.
    const QString topic = g + u"@TOPIC#general"_s;
    other->sync();
    other->clearEvents();
    QCOMPARE(ChatTestClient::code(sendText(*member, {}, topic, QStringLiteral("in the topic"))), 0);
    const auto pushed = other->waitEvent(kNewMessageChatGroups);
    QVERIFY(pushed);
    // The message carries the topic's ID and not that of the group, so a client can file it under
    // the right conversation.
    QCOMPARE(record<ChatMessage>((*pushed)["message"])->groupID, std::optional<QString>(topic));
    const auto conv = record<ChatConversation>(
        other->call(u"conversation.getConversation"_s,
                    {{"conversationID", ("group_" + topic).toStdString()}})["data"]);
    QVERIFY(conv);
    QCOMPARE(conv->showName, u"general"_s);
    QCOMPARE(conv->unreadCount, 1);

    // Sent by a plain member, since a draft belongs to the user who writes it and needs no right
    // over the group.
    QCOMPARE(ChatTestClient::code(member->call(
                 u"group.setTopicInfo"_s,
                 groupArgs(g, {{"topicInfo",
                                {{"topicID", topic.toStdString()}, {"draftText", "half"}}}}))),
             0);
    // Three kinds of ID in one call: the conversation ID of the topic, which must be accepted and
    // answered with the bare topic ID; a topic nobody has used, which is valid but has no draft;
    // and a topic of another group, which gets an error of its own.
    const ordered_json reply =
        member->call(u"group.getTopicInfoList"_s,
                     groupArgs(g, {{"topicIDs",
                                    {("group_" + topic).toStdString(),
                                     (g + "@TOPIC#other").toStdString(), "elsewhere@TOPIC#x"}}}));
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto results = record<QList<TopicInfoResult>>(reply["data"]);
    QVERIFY(results && results->size() == 3);
    QCOMPARE(results->at(0).errorCode, 0);
    QCOMPARE(results->at(0).topicInfo->topicID, topic);
    QCOMPARE(results->at(0).topicInfo->draftText, std::optional<QString>(u"half"_s));
    QCOMPARE(results->at(1).errorCode, 0);
    QVERIFY(!results->at(1).topicInfo->draftText);
    QVERIFY(results->at(2).errorCode != 0);
    // Other members keep their own drafts.
    const auto others = record<QList<TopicInfoResult>>(other->call(
        u"group.getTopicInfoList"_s, groupArgs(g, {{"topicIDs", {topic.toStdString()}}}))["data"]);
    QVERIFY(!others->first().topicInfo->draftText);
}

void ChatGroupsTest::memberLimitOnEveryWayIn_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("invited") << u"invite"_s;
    QTest::newRow("joining a group open to all") << u"join"_s;
    QTest::newRow("join request approved") << u"approve"_s;
}

void ChatGroupsTest::memberLimitOnEveryWayIn() {
    QFETCH(QString, way);
    const QString g = makeGroup();  // five members
    m_server->chat().ensureUser(u"y"_s, u"Nick y"_s);
    // Sets the limit to 6 for this group and leaves other groups without a special one. The ID is
    // captured by copy because the service keeps the function until cleanup, after the local
    // variable is gone.
    m_server->chat().setMemberLimitLookup([g](const QString& groupID) -> std::optional<int> {
        if (groupID == g) return 6;
        return std::nullopt;
    });
    auto owner = user(u"o"_s);
    // Option 2 lets anybody in at once, option 1 turns joining into an application. For
    // invitations the value does not matter, as they go through addMembersAs.
    const int addOpt = way == u"join"_s ? 2 : 1;
    QCOMPARE(ChatTestClient::code(
                 owner->call(u"group.setGroupInfo"_s,
                             {{"info", {{"groupID", g.toStdString()}, {"groupAddOpt", addOpt}}}})),
             0);
    // The sixth comes in, the seventh is refused with the full-group code and stays out.
    for (const QString& id : {u"x"_s, u"y"_s}) {
        const bool last = id == u"y"_s;
        // Starts with a value that is neither 0 nor 10014, so a way that sets no code cannot pass.
        int code = -1;
        if (way == u"invite"_s) {
            code = m_server->chat().addMembersAs(u"o"_s, g, {id}).code;
        } else {
            auto joiner = user(id);
            code = ChatTestClient::code(
                joiner->call(u"client.joinGroup"_s, groupArgs(g, {{"message", "Hi"}})));
            if (way == u"approve"_s) {
                // Applying must succeed even for the seventh user. In this way the limit is met
                // only when the owner accepts, so code is then replaced by the answer to that.
                QCOMPARE(code, 0);
                owner->sync();
                const auto list = record<GroupApplicationList>(
                    owner->call(u"group.getGroupApplicationList"_s)["data"]);
                QVERIFY(list && !list->groupApplicationList.isEmpty());
                const GroupApplication app = list->groupApplicationList.first();
                // Handled applications stay in the list, so in the second round the one from "x"
                // may be there too. This makes sure that the first entry is the one just sent,
                // before it is accepted.
                QCOMPARE(app.fromUser, id);
                code = ChatTestClient::code(
                    owner->call(u"group.acceptGroupApplication"_s,
                                groupArgs(g, {{"addTime", app.addTime},
                                              {"fromUser", id.toStdString()},
                                              {"toUser", app.toUser.toStdString()},
                                              {"kind", 0}})));
            }
        }
        QCOMPARE(code, last ? 10014 : 0);
        QCOMPARE(m_server->chat().memberRole(g, id).has_value(), !last);
    }
    // The five members from makeGroup and "x". The refused user must not have been counted.
    QCOMPARE(m_server->chat().groupInfo(g)->memberCount, 6);
    if (way == u"approve"_s) {
        // The refused request is still there to be accepted once somebody has left.
        const auto list =
            record<GroupApplicationList>(owner->call(u"group.getGroupApplicationList"_s)["data"]);
        QVERIFY(list);
        QCOMPARE(list->unreadCount, 1);
    }
}

void ChatGroupsTest::chatInviteOperationIsGone() {
    // Inviting goes through the application server, which checks who may invite; the chat
    // service takes no invitation from a client.
    const QString g = makeGroup();
    // The caller is a member of the group, so the refusal cannot be put down to an outsider
    // calling. The role check then shows that "x" was not let in behind the error.
    auto member = user(u"m"_s);
    const ordered_json reply =
        member->call(u"group.inviteUserToGroup"_s, groupArgs(g, {{"userList", {"x"}}}));
    QVERIFY(ChatTestClient::code(reply) != 0);
    QVERIFY(!m_server->chat().memberRole(g, u"x"_s));
}

void ChatGroupsTest::searches() {
    const QString g = makeGroup();
    auto a = user(u"a"_s);
    QCOMPARE(
        ChatTestClient::code(a->call(u"group.setMemberNameCard"_s,
                                     groupArgs(g, {{"userID", "m"}, {"nameCard", "Mister M"}}))),
        0);
    // The keyword is in lower case and the group is called "Team", so this also shows that the
    // search ignores case.
    const auto groups = record<GroupSearchResult>(
        a->call(u"group.searchGroups"_s, {{"param",
                                           {{"keywordList", {"team"}},
                                            {"isSearchGroupName", true},
                                            {"searchCount", 20},
                                            {"searchCursor", ""}}}})["data"]);
    QVERIFY(groups);
    QCOMPARE(groups->totalCount, 1);
    QCOMPARE(groups->groupList.first().groupID, g);
    // A search without keywords must be refused with an error and not answered with an empty
    // result or with all groups. The array is spelled out because empty braces would not give one.
    const ordered_json invalid =
        a->call(u"group.searchGroups"_s,
                {{"param", {{"keywordList", ordered_json::array()}, {"isSearchGroupName", true}}}});
    QCOMPARE(ChatTestClient::code(invalid), 90002);
    QVERIFY(ChatTestClient::desc(invalid).contains(u"keyword_list is invalid"));

    const auto members = record<GroupMemberSearchResult>(
        a->call(u"group.searchGroupMembers"_s, {{"param",
                                                 {{"keywordList", {"mister"}},
                                                  {"groupIDList", {g.toStdString()}},
                                                  {"isSearchMemberNameCard", true},
                                                  {"searchCount", 20},
                                                  {"searchCursor", ""}}}})["data"]);
    QVERIFY(members);
    QCOMPARE(members->totalCount, 1);
    // The results are grouped by group ID, so the member is looked up under the group that was
    // searched. The match comes from the name card set above, as neither "m" nor "Nick m" contains
    // "mister".
    QCOMPARE(members->groupMemberSearchResultItems.value(g).first().userID, u"m"_s);
    auto outsider = user(u"x"_s);
    const auto none = record<GroupMemberSearchResult>(outsider->call(
        u"group.searchGroupMembers"_s, {{"param",
                                         {{"keywordList", {"m"}},
                                          {"groupIDList", {g.toStdString()}},
                                          {"isSearchMemberUserID", true}}}})["data"]);
    // The IDs "m" and "m2" both match the keyword, so an empty result can only come from the
    // searcher not being in the group.
    QCOMPARE(none->totalCount, 0);
}

// The class is declared in a source file, so the code that Qt's moc generates for Q_OBJECT has to
// be included below it, after the full declaration.
LUMORA_TEST_GUILESS_MAIN(ChatGroupsTest)
#include "tst_chat_groups.moc"
