// The chat service keeps everything in its database: a second service on the same file finds
// users, friends, black lists, groups and roles, messages with their state, and conversations.

#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace chat_test;

class ChatPersistenceTest : public QObject {
    Q_OBJECT

private slots:
    void everythingSurvivesARestart();
    void sendAgainAfterARestartIsStoredOnce();
};

void ChatPersistenceTest::sendAgainAfterARestartIsStoredOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chat.sqlite"));
    ordered_json message = textMessage(QStringLiteral("before the crash"), 4711);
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
        QVERIFY(!firstID.isEmpty());
    }
    // The reply never reached the client; after the restart it sends the message again.
    ChatTestServer second(path);
    QVERIFY(second.isReady());
    auto alice = second.signedIn(QStringLiteral("alice"));
    auto bob = second.signedIn(QStringLiteral("bob"));
    QVERIFY(alice && bob);
    const ordered_json again = alice->call(QStringLiteral("message.sendMessage"),
                                           sendArgs(message, QStringLiteral("bob")));
    QCOMPARE(ChatTestClient::code(again), 0);
    QCOMPARE(msgID(again), firstID);
    const auto page =
        record<QList<ChatMessage>>(bob->call(QStringLiteral("message.getPeerHistoryMessages"),
                                             {{"userID", "alice"}, {"count", 10}})["data"]);
    QVERIFY(page);
    QCOMPARE(page->size(), 1);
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
    const QString cloud = QStringLiteral(R"({"messageReaction":{"128077":["bob"]}, "t":"中\"文"})");
    {
        ChatTestServer first(path);
        QVERIFY(first.isReady());
        auto alice = first.signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
        auto bob = first.signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
        auto carol = first.signedIn(QStringLiteral("carol"), QStringLiteral("Carol"));
        QVERIFY(alice && bob && carol);
        QCOMPARE(
            ChatTestClient::code(alice->call(
                QStringLiteral("client.setSelfInfo"),
                {{"info", {{"selfSignature", ""}, {"gender", 2}, {"customInfo", {{"k", "v"}}}}}})),
            0);
        first.chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
        alice->call(QStringLiteral("friendship.setFriendRemark"),
                    {{"userID", "bob"}, {"remark", "B"}});
        carol->call(QStringLiteral("friendship.addToBlackList"), {{"userIDs", {"alice"}}});
        bob->call(QStringLiteral("client.setSelfInfo"), {{"info", {{"allowType", 1}}}});
        carol->call(QStringLiteral("friendship.addFriend"), {{"scope", 2},
                                                             {"userID", "bob"},
                                                             {"addWording", "hi"},
                                                             {"friendGroup", ""},
                                                             {"remark", ""}});

        keptID = msgID(sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("kept"),
                                {{"cloudCustomData", cloud.toStdString()}}));
        recalledID = msgID(sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("gone")));
        QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("message.recallMessage"),
                                                  {{"msgID", recalledID.toStdString()}})),
                 0);
        bob->call(QStringLiteral("message.deleteMessages"), {{"msgIDs", {keptID.toStdString()}}});

        const auto group = first.chat().createGroupAs(
            QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Club"),
            {NewGroupMember{QStringLiteral("bob"), 300},
             NewGroupMember{QStringLiteral("carol"), 200}});
        QVERIFY(group.ok());
        groupID = *group.data;
        QVERIFY(first.chat()
                    .sendTextAs(QStringLiteral("carol"), {}, groupID, QStringLiteral("g1"))
                    .ok());
        alice->call(QStringLiteral("group.muteMember"),
                    {{"groupID", groupID.toStdString()}, {"userID", "carol"}, {"seconds", 86400}});

        ordered_json merger = ordered_json::object();
        merger["elemType"] = 10;
        merger["mergerElem"] = {{"title", "t"}, {"abstractList", {"a"}}, {"compatibleText", "c"}};
        ordered_json args = sendArgs(merger, QStringLiteral("bob"));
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
    QCOMPARE(
        ChatTestClient::code(sendText(*alice, QStringLiteral("carol"), {}, QStringLiteral("?"))),
        20007);
    const auto apps = record<FriendApplicationList>(
        bob->call(QStringLiteral("friendship.getFriendApplicationList"))["data"]);
    QCOMPARE(apps->unreadCount, 1);
    QCOMPARE(apps->applicationList.first().addWording, QStringLiteral("hi"));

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
    QVERIFY(inner && inner->size() == 1);
    QCOMPARE(inner->first().textElem->text, QStringLiteral("kept"));
    // Sequences go on where they stopped.
    const auto next = record<ChatMessage>(
        sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("again"))["data"]);
    QCOMPARE(next->seq, QStringLiteral("4"));

    const auto conv = record<ChatConversation>(alice->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_bob"}})["data"]);
    QVERIFY(conv);
    QVERIFY(conv->isPinned);
    QCOMPARE(conv->draftText, std::optional<QString>(QStringLiteral("later")));
    QCOMPARE(conv->showName, QStringLiteral("B"));
    const auto bobsConv = record<ChatConversation>(bob->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_alice"}})["data"]);
    QCOMPARE(bobsConv->recvOpt, 2);
    QCOMPARE(bobsConv->unreadCount, 4);

    const auto info = second.chat().groupInfo(groupID);
    QVERIFY(info);
    QCOMPARE(info->groupName, std::optional<QString>(QStringLiteral("Club")));
    QCOMPARE(info->owner, QStringLiteral("alice"));
    QCOMPARE(second.chat().memberRole(groupID, QStringLiteral("bob")), std::optional<int>(300));
    QCOMPARE(second.chat().memberRole(groupID, QStringLiteral("carol")), std::optional<int>(200));
    const ordered_json muted = sendText(*carol, {}, groupID, QStringLiteral("still muted?"));
    QCOMPARE(ChatTestClient::code(muted), 10017);
    const auto groupHistory = record<QList<ChatMessage>>(
        bob->call(QStringLiteral("message.getGroupHistoryMessages"),
                  {{"groupID", groupID.toStdString()}, {"count", 10}})["data"]);
    QVERIFY(groupHistory);
    QCOMPARE(groupHistory->size(), 3);  // invitation tips, g1, mute tips
    QCOMPARE(groupHistory->at(1).textElem->text, QStringLiteral("g1"));
}

LUMORA_TEST_GUILESS_MAIN(ChatPersistenceTest)
#include "tst_chat_persistence.moc"
