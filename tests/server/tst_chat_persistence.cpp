// The chat service keeps everything in its database: a second service on the same file finds
// users, friends, black lists, groups and roles, messages with their state, and conversations.

#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "server_database.h"
#include "test_main.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace chat_test;

namespace {

// Deletes the record that the step chat_topic_windows has run, so the next service opened on the
// file runs it again. A true result says only that the statement was executed; it is also true
// when no such row was there.
bool forgetTopicWindowsMigration(lumora::server::ServerDatabase& db) {
    QSqlQuery query(db.db());
    return query.exec(
        QStringLiteral("DELETE FROM schema_migrations WHERE module = 'chat_topic_windows'"));
}

}  // namespace

// Each test makes its own temporary directory and passes one database path to successive servers.
// The first server lives in an inner block, so it is destroyed before the file is opened again,
// and only IDs and texts kept outside the block are carried over.
class ChatPersistenceTest : public QObject {
    Q_OBJECT

private slots:
    void everythingSurvivesARestart();
    void sendAgainAfterARestartIsStoredOnce();
    void anOlderDatabaseGetsTopicWindows();
};

namespace {

// What a program from before topics had windows of their own left behind: no topic window
// written by a joining, and a topic window of a cleared history still open after leaving.
bool makeTopicWindowsOld(const QString& path, const QString& joiner, const QString& leaver) {
    // This is a connection of its own beside the service's. It is local, so it is gone when the
    // function returns and the next server finds the file free.
    lumora::server::ServerDatabase db(path);
    if (!db.open()) return false;
    QSqlQuery query(db.db());
    // The pattern matches any conversation key that contains @TOPIC#, so the joiner's window of
    // the group itself is left alone and only those of its topics go.
    query.prepare(
        QStringLiteral("DELETE FROM chat_windows WHERE user_id = ? AND conv_key GLOB "
                       "'*@TOPIC#*'"));
    query.addBindValue(joiner);
    // At least one row must have been hit. Otherwise the file would not be in the old state and
    // the test would pass without having shown anything.
    if (!query.exec() || query.numRowsAffected() < 1) return false;
    // Preparing again replaces the first statement and its bound value. Clearing ceil_seq takes
    // the upper end off the leaver's topic windows, as if leaving had never closed them.
    query.prepare(
        QStringLiteral("UPDATE chat_windows SET ceil_seq = NULL WHERE user_id = ? AND "
                       "conv_key GLOB '*@TOPIC#*'"));
    query.addBindValue(leaver);
    if (!query.exec() || query.numRowsAffected() < 1) return false;
    // This comes last, when the rows are in their old state: without the record, the next opening
    // takes the step as not yet done.
    return forgetTopicWindowsMigration(db);
}

}  // namespace

// Three members stand for three cases: Bob has a window from clearing the topic, Carol joined
// later and loses hers, and Dave left with one that is open again. After the step Bob and Carol
// must see only the late message, and Dave nothing new.
void ChatPersistenceTest::anOlderDatabaseGetsTopicWindows() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chat.sqlite"));
    const QString alice = QStringLiteral("alice");
    QString groupID;
    QString topic;
    QString quiet;
    {
        ChatTestServer first(path);
        QVERIFY(first.isReady());
        auto bob = first.signedIn(QStringLiteral("bob"));
        auto dave = first.signedIn(QStringLiteral("dave"));
        // Alice and Carol only need to exist here. Alice acts through the service directly,
        // without a connection, and Carol signs in after the restart.
        first.chat().ensureUser(alice, alice);
        first.chat().ensureUser(QStringLiteral("carol"), QStringLiteral("carol"));
        QVERIFY(bob && dave);
        const auto group =
            first.chat().createGroupAs(alice, QStringLiteral("Community"), QStringLiteral("Club"),
                                       {NewGroupMember{QStringLiteral("bob"), 200},
                                        NewGroupMember{QStringLiteral("dave"), 200}});
        QVERIFY(group.ok());
        groupID = *group.data;
        // A topic ID is the group's ID with a suffix, so membership comes from the group while
        // messages and windows are the topic's own. The suffix is also what the GLOB patterns
        // above look for.
        topic = groupID + QStringLiteral("@TOPIC#news");
        quiet = groupID + QStringLiteral("@TOPIC#quiet");
        QVERIFY(first.chat().sendTextAs(alice, {}, topic, QStringLiteral("early news")).ok());
        // Bob clears the topic; Dave clears a topic without messages and pins it, then leaves.
        QCOMPARE(ChatTestClient::code(bob->call(QStringLiteral("message.clearGroupHistory"),
                                                {{"groupID", topic.toStdString()}})),
                 0);
        // The clearing has to come while Dave is still a member. makeTopicWindowsOld() later
        // insists on finding at least one topic window of his.
        QCOMPARE(ChatTestClient::code(dave->call(QStringLiteral("message.clearGroupHistory"),
                                                 {{"groupID", quiet.toStdString()}})),
                 0);
        QCOMPARE(ChatTestClient::code(dave->call(
                     QStringLiteral("conversation.pinConversation"),
                     {{"conversationID", "group_" + quiet.toStdString()}, {"isPinned", true}})),
                 0);
        // Dave quits the group, not the topic; that must end his view of its topics too.
        QCOMPARE(ChatTestClient::code(dave->call(QStringLiteral("client.quitGroup"),
                                                 {{"groupID", groupID.toStdString()}})),
                 0);
        // Moves the clock so that Carol's joining is clearly later than "early news" and not in
        // the same second.
        first.chat().advanceClock(10);
        QVERIFY(first.chat().addMembersAs(alice, groupID, {QStringLiteral("carol")}).ok());
        // Sent after Bob's clearing and after Carol's joining, so both must be able to read it.
        QVERIFY(first.chat().sendTextAs(alice, {}, topic, QStringLiteral("late news")).ok());
    }
    QVERIFY(makeTopicWindowsOld(path, QStringLiteral("carol"), QStringLiteral("dave")));

    // Opened again, and once more after the step is forgotten: it may run twice.
    for (int opening = 0; opening < 2; ++opening) {
        // The first pass runs the step on the old rows, the second on rows it has already put
        // right. Server and clients belong to one pass and are gone before the next begins.
        ChatTestServer server(path);
        QVERIFY(server.isReady());
        auto bob = server.signedIn(QStringLiteral("bob"));
        auto carol = server.signedIn(QStringLiteral("carol"));
        auto dave = server.signedIn(QStringLiteral("dave"));
        QVERIFY(bob && carol && dave);
        const ordered_json page = {{"count", 20}, {"type", 1}, {"groupID", topic.toStdString()}};
        // The whole reply is searched as text. Finding "late news" first proves that a real page
        // came back; an error reply would lack "early news" as well and satisfy the second check
        // alone.
        const std::string carols =
            carol->call(QStringLiteral("message.getHistoryMessageList"), page).dump();
        QVERIFY2(carols.find("late news") != std::string::npos, carols.c_str());
        QVERIFY2(carols.find("early news") == std::string::npos, carols.c_str());
        // A window that was there stays as it was.
        const std::string bobs =
            bob->call(QStringLiteral("message.getHistoryMessageList"), page).dump();
        QVERIFY2(bobs.find("late news") != std::string::npos, bobs.c_str());
        QVERIFY2(bobs.find("early news") == std::string::npos, bobs.c_str());
        // A window left open by a former member shows nothing new.
        const auto sent = server.chat().sendTextAs(alice, {}, quiet, QStringLiteral("quiet news"));
        // Must hold before msgID is read from the result below.
        QVERIFY(sent.ok());
        // Dave could learn of the message in two ways, through the last message in his
        // conversation list or by asking for its ID. Both replies are joined and searched at once.
        const std::string daves = dave->call(QStringLiteral("conversation.getConversationList"),
                                             {{"count", 100}, {"nextSeq", "0"}})
                                      .dump() +
                                  dave->call(QStringLiteral("message.findMessages"),
                                             {{"msgIDs", {sent.data->msgID.toStdString()}}})
                                      .dump();
        QVERIFY2(daves.find("quiet news") == std::string::npos, daves.c_str());
        // Only after the first pass: the server has run the step and recorded it, so deleting the
        // record now makes the second pass run it again.
        if (opening == 0) {
            lumora::server::ServerDatabase db(path);
            QVERIFY(db.open());
            QVERIFY(forgetTopicWindowsMigration(db));
        }
    }
}

// A client that got no reply repeats its request. The service must know the message again from
// what is in the database, since the process that took it first is gone.
void ChatPersistenceTest::sendAgainAfterARestartIsStoredOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chat.sqlite"));
    ordered_json message = textMessage(QStringLiteral("before the crash"), 4711);
    // The same object is used for both sends, so this id and everything else in the message are
    // identical in the two requests.
    message["id"] = "created-1";
    QString firstID;
    {
        ChatTestServer first(path);
        QVERIFY(first.isReady());
        auto alice = first.signedIn(QStringLiteral("alice"));
        first.chat().ensureUser(QStringLiteral("bob"), QStringLiteral("bob"));
        QVERIFY(alice);
        firstID = msgID(alice->call(QStringLiteral("message.sendMessage"),
                                    sendArgs(message, QStringLiteral("bob"))));
        // Without this check two failed sends, both with an empty ID, would count as equal further
        // down.
        QVERIFY(!firstID.isEmpty());
    }
    // The reply never reached the client; after the restart it sends the message again.
    ChatTestServer second(path);
    QVERIFY(second.isReady());
    auto alice = second.signedIn(QStringLiteral("alice"));
    // Bob signs in before the repeat is sent, so a second push of the message would reach him and
    // be noticed at the end.
    auto bob = second.signedIn(QStringLiteral("bob"));
    QVERIFY(alice && bob);
    const ordered_json again = alice->call(QStringLiteral("message.sendMessage"),
                                           sendArgs(message, QStringLiteral("bob")));
    // The repeat is answered as a success with the first ID, not as an error, so the client can
    // settle its message as usual.
    QCOMPARE(ChatTestClient::code(again), 0);
    QCOMPARE(msgID(again), firstID);
    // Up to 10 messages are asked for, so a stored duplicate would show as a size of 2.
    const auto page =
        record<QList<ChatMessage>>(bob->call(QStringLiteral("message.getPeerHistoryMessages"),
                                             {{"userID", "alice"}, {"count", 10}})["data"]);
    QVERIFY(page);
    QCOMPARE(page->size(), 1);
    // Events arrive on their own time, so the connection is synced before an absence is checked; a
    // push still on its way would otherwise be missed.
    bob->sync();
    QVERIFY(!bob->hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
}

void ChatPersistenceTest::everythingSurvivesARestart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chat.sqlite"));
    QString groupID;
    QString recalledID;
    QString keptID;
    QString mergedID;
    // Holds a space after the comma, an escaped quote and Chinese text. It is compared character
    // by character after the restart, so parsing and rewriting it on the way would show.
    const QString cloud = QStringLiteral(R"({"messageReaction":{"128077":["bob"]}, "t":"中\"文"})");
    {
        ChatTestServer first(path);
        QVERIFY(first.isReady());
        auto alice = first.signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
        auto bob = first.signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
        auto carol = first.signedIn(QStringLiteral("carol"), QStringLiteral("Carol"));
        QVERIFY(alice && bob && carol);
        // The signature is set to an empty text on purpose: it must come back as empty and not as
        // a field that was never set.
        QCOMPARE(
            ChatTestClient::code(alice->call(
                QStringLiteral("client.setSelfInfo"),
                {{"info", {{"selfSignature", ""}, {"gender", 2}, {"customInfo", {{"k", "v"}}}}}})),
            0);
        first.chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
        alice->call(QStringLiteral("friendship.setFriendRemark"),
                    {{"userID", "bob"}, {"remark", "B"}});
        carol->call(QStringLiteral("friendship.addToBlackList"), {{"userIDs", {"alice"}}});
        // With allowType 1, Carol's addFriend below leaves an application waiting for Bob instead
        // of making them friends, and that application is looked for after the restart.
        bob->call(QStringLiteral("client.setSelfInfo"), {{"info", {{"allowType", 1}}}});
        carol->call(QStringLiteral("friendship.addFriend"), {{"scope", 2},
                                                             {"userID", "bob"},
                                                             {"addWording", "hi"},
                                                             {"friendGroup", ""},
                                                             {"remark", ""}});

        // The numbers checked later depend on the order of sends from Alice to Bob: "kept" is 1,
        // "gone" is 2 and the merged message is 3.
        keptID = msgID(sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("kept"),
                                {{"cloudCustomData", cloud.toStdString()}}));
        recalledID = msgID(sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("gone")));
        QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("message.recallMessage"),
                                                  {{"msgID", recalledID.toStdString()}})),
                 0);
        // Deleting is one-sided: afterwards Bob's history is one entry shorter than Alice's.
        bob->call(QStringLiteral("message.deleteMessages"), {{"msgIDs", {keptID.toStdString()}}});

        const auto group = first.chat().createGroupAs(
            QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Club"),
            {NewGroupMember{QStringLiteral("bob"), 300},
             NewGroupMember{QStringLiteral("carol"), 200}});
        QVERIFY(group.ok());
        groupID = *group.data;
        // Has to come before the muting below, which would have it refused.
        QVERIFY(first.chat()
                    .sendTextAs(QStringLiteral("carol"), {}, groupID, QStringLiteral("g1"))
                    .ok());
        // A whole day, so the mute cannot have run out by the time the second server checks it.
        alice->call(QStringLiteral("group.muteMember"),
                    {{"groupID", groupID.toStdString()}, {"userID", "carol"}, {"seconds", 86400}});

        ordered_json merger = ordered_json::object();
        merger["elemType"] = 10;
        merger["mergerElem"] = {{"title", "t"}, {"abstractList", {"a"}}, {"compatibleText", "c"}};
        ordered_json args = sendArgs(merger, QStringLiteral("bob"));
        // The list of merged messages stands beside the message in the arguments, not inside it.
        // Bob has already deleted the one it names from his own history.
        args["mergerMsgIDList"] = {keptID.toStdString()};
        mergedID = msgID(alice->call(QStringLiteral("message.sendMessage"), args));
        QVERIFY(!mergedID.isEmpty());

        alice->call(QStringLiteral("conversation.pinConversation"),
                    {{"conversationID", "c2c_bob"}, {"isPinned", true}});
        alice->call(QStringLiteral("conversation.setDraft"),
                    {{"conversationID", "c2c_bob"}, {"draft", "later"}});
        bob->call(QStringLiteral("message.setPeerReceiveOption"),
                  {{"option", 2}, {"userIDs", {"alice"}}});
    }

    ChatTestServer second(path);
    QVERIFY(second.isReady());
    // Asked before any sign-in, because signedIn() also works for users the service has not met.
    // No nicknames are given below either, so "Alice" can only come from the file.
    QVERIFY(second.chat().userExists(QStringLiteral("alice")));
    // The signature secret is the installation's, so old sign-ins stay valid.
    auto alice = second.signedIn(QStringLiteral("alice"));
    auto bob = second.signedIn(QStringLiteral("bob"));
    auto carol = second.signedIn(QStringLiteral("carol"));
    QVERIFY(alice && bob && carol);

    const auto profile = record<QList<UserInfo>>(bob->call(QStringLiteral("client.getUsersInfo"),
                                                           {{"userIDs", {"alice"}}})["data"])
                             ->first();
    QCOMPARE(profile.nickName, std::optional<QString>(QStringLiteral("Alice")));
    QCOMPARE(profile.selfSignature, std::optional<QString>(QString()));  // empty, not absent
    QCOMPARE(profile.gender, std::optional<int>(2));
    QCOMPARE(profile.customInfo->value(QStringLiteral("k")), QStringLiteral("v"));

    const auto friends =
        record<QList<FriendInfo>>(alice->call(QStringLiteral("friendship.getFriendList"))["data"]);
    QVERIFY(friends && friends->size() == 1);
    QCOMPARE(friends->first().friendRemark, QStringLiteral("B"));
    QCOMPARE(
        record<QList<FriendInfo>>(carol->call(QStringLiteral("friendship.getBlackList"))["data"])
            ->size(),
        1);
    // Carol's black list still works and is not merely listed: Alice's message to her is refused.
    QCOMPARE(
        ChatTestClient::code(sendText(*alice, QStringLiteral("carol"), {}, QStringLiteral("?"))),
        20007);
    const auto apps = record<FriendApplicationList>(
        bob->call(QStringLiteral("friendship.getFriendApplicationList"))["data"]);
    QCOMPARE(apps->unreadCount, 1);
    QCOMPARE(apps->applicationList.first().addWording, QStringLiteral("hi"));

    // The page runs from newest to oldest: the merged message at 0, the recalled one at 1 and
    // "kept" at 2. A recall changes the state of an entry but does not remove it.
    const auto aliceHistory = record<MessageListResult>(
        alice->call(QStringLiteral("message.getHistoryMessageList"),
                    {{"count", 10}, {"type", 1}, {"userID", "bob"}, {"lastMsgSeq", -1}})["data"]);
    QVERIFY(aliceHistory && aliceHistory->messageList.size() == 3);
    QCOMPARE(aliceHistory->messageList.at(1).msgID, recalledID);
    QCOMPARE(aliceHistory->messageList.at(1).status, std::optional<int>(6));
    QCOMPARE(aliceHistory->messageList.at(2).cloudCustomData, cloud);
    const auto bobHistory = record<MessageListResult>(
        bob->call(QStringLiteral("message.getHistoryMessageList"),
                  {{"count", 10}, {"type", 1}, {"userID", "alice"}, {"lastMsgSeq", -1}})["data"]);
    QCOMPARE(bobHistory->messageList.size(), 2);  // his deletion holds
    const auto inner =
        record<QList<ChatMessage>>(bob->call(QStringLiteral("message.downloadMergedMessages"),
                                             {{"msgID", mergedID.toStdString()}})["data"]);
    // Bob can open the merged message and read "kept" in it although he deleted the original for
    // himself.
    QVERIFY(inner && inner->size() == 1);
    QCOMPARE(inner->first().textElem->text, QStringLiteral("kept"));
    // Sequences go on where they stopped.
    const auto next = record<ChatMessage>(
        sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("again"))["data"]);
    // Three messages came before the restart, so this one is 4. Neither the recall nor the
    // deletion gives a number back.
    QCOMPARE(next->seq, QStringLiteral("4"));

    const auto conv = record<ChatConversation>(alice->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_bob"}})["data"]);
    QVERIFY(conv);
    QVERIFY(conv->isPinned);
    QCOMPARE(conv->draftText, std::optional<QString>(QStringLiteral("later")));
    // The remark Alice gave her friend goes before his nickname "Bob".
    QCOMPARE(conv->showName, QStringLiteral("B"));
    const auto bobsConv = record<ChatConversation>(bob->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_alice"}})["data"]);
    QCOMPARE(bobsConv->recvOpt, 2);
    // Bob has read none of the four messages: "kept", "gone", the merged one and "again". The
    // recall, his own deletion and his receive option take nothing off the count.
    QCOMPARE(bobsConv->unreadCount, 4);

    const auto info = second.chat().groupInfo(groupID);
    QVERIFY(info);
    QCOMPARE(info->groupName, std::optional<QString>(QStringLiteral("Club")));
    QCOMPARE(info->owner, QStringLiteral("alice"));
    QCOMPARE(second.chat().memberRole(groupID, QStringLiteral("bob")), std::optional<int>(300));
    QCOMPARE(second.chat().memberRole(groupID, QStringLiteral("carol")), std::optional<int>(200));
    const ordered_json muted = sendText(*carol, {}, groupID, QStringLiteral("still muted?"));
    // The end of the mute is stored too. The refused text is not kept, or the group history below
    // would hold four entries instead of three.
    QCOMPARE(ChatTestClient::code(muted), 10017);
    const auto groupHistory = record<QList<ChatMessage>>(
        bob->call(QStringLiteral("message.getGroupHistoryMessages"),
                  {{"groupID", groupID.toStdString()}, {"count", 10}})["data"]);
    QVERIFY(groupHistory);
    QCOMPARE(groupHistory->size(), 3);  // invitation tips, g1, mute tips
    QCOMPARE(groupHistory->at(1).textElem->text, QStringLiteral("g1"));
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated code is included here,
// after the declaration.
LUMORA_TEST_GUILESS_MAIN(ChatPersistenceTest)
#include "tst_chat_persistence.moc"
