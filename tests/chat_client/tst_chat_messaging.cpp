// Two or more clients talking through the in-process chat service: delivery, recall, history
// pages, groups, injected refusals, online-only notices, forwarding and local search.
#include "service_test_support.h"
#include "test_main.h"

#include <QTest>

namespace {
// Content of the custom message in onlineOnlyNoticesReachOnlyOnlinePeers(), expected to arrive
// character for character.
const QString kTypingData = QStringLiteral(
    "{\"businessID\":\"user_typing_status\",\"typingStatus\":1,\"userAction\":14,\"version\":0,"
    "\"actionParam\":\"EIMAMSG_InputStatus_Ing\"}");

// A message without a text element becomes "?", so it shows up in a failed comparison instead of
// dropping out of the list.
QStringList textsOf(const QList<ChatMessage>& messages) {
    QStringList texts;
    for (const ChatMessage& m : messages)
        texts << (m.textElem ? m.textElem->text : QStringLiteral("?"));
    return texts;
}

// Removes itself from the listeners when the first message arrives.
class OneShotListener : public MessageListener {
public:
    explicit OneShotListener(MessageManager& manager) : m_manager(manager) {}
    int received = 0;
    void onNewMessage(const ChatMessage&) override {
        ++received;
        // Takes itself off the list while the manager is in the middle of telling its listeners.
        // The manager has to bear that and still reach the listeners registered after this one.
        m_manager.removeListener(this);
    }

private:
    MessageManager& m_manager;
};
}  // namespace

class TestChatMessaging : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TestClient> m_alice;
    std::unique_ptr<TestClient> m_bob;

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<TestServer>();
        // The nicknames differ from the user IDs in case, so a test can tell which of the two a
        // field carries.
        m_alice = signedInClient(*m_server, QStringLiteral("alice"), QStringLiteral("Alice"));
        m_bob = signedInClient(*m_server, QStringLiteral("bob"), QStringLiteral("Bob"));
        QVERIFY(m_alice && m_bob);
    }

    void cleanup() {
        // Clients end first, while the server they are connected to still exists.
        m_alice.reset();
        m_bob.reset();
        m_server.reset();
    }

    void textReachesThePeer() {
        // The text mixes Chinese and ASCII, so a wrong conversion on the way would already fail
        // the lookup by text below.
        const auto sent = sendText(*m_alice, QStringLiteral("你好, Bob"), QStringLiteral("bob"));
        QCOMPARE(sent.code, 0);
        // Status 2 is a message that was sent. Other tests here expect 3 for a refused send and 6
        // for a recalled message.
        QCOMPARE(sent.data->status, std::optional<int>(2));
        QVERIFY(!sent.data->msgID.isEmpty());
        QVERIFY(!sent.data->seq.isEmpty());
        QTRY_VERIFY(m_bob->messages.withText(QStringLiteral("你好, Bob")));
        // Copied out of the recorder, because the pointer from withText() leads into a list that
        // may still grow.
        const ChatMessage received = *m_bob->messages.withText(QStringLiteral("你好, Bob"));
        QCOMPARE(received.msgID, sent.data->msgID);
        QCOMPARE(received.sender, QStringLiteral("alice"));
        // In a one-to-one chat userID names the other side as the reader sees it, so for bob it is
        // alice.
        QCOMPARE(received.userID, std::optional<QString>(QStringLiteral("alice")));
        QCOMPARE(received.isSelf, std::optional<bool>(false));
        QCOMPARE(received.status, std::optional<int>(2));
        QCOMPARE(received.random, sent.data->random);
        QCOMPARE(received.nickName, std::optional<QString>(QStringLiteral("Alice")));
        // The sending client is not told about its own message.
        QTest::qWait(100);
        // The pause before this gives an unwanted echo time to arrive; without it the empty list
        // would prove little.
        QVERIFY(m_alice->messages.newMessages.isEmpty());
    }

    void recallReachesThePeer() {
        const auto sent = sendText(*m_alice, QStringLiteral("oops"), QStringLiteral("bob"));
        QCOMPARE(sent.code, 0);
        // Bob holds the message before it is recalled, so the recall has something to act on at
        // his side.
        QTRY_VERIFY(m_bob->messages.withText(QStringLiteral("oops")));
        QCOMPARE(await(m_alice->client->messageManager().recallMessage(sent.data->msgID)).code, 0);
        // The event brings just the message ID. The new state is read from the history below,
        // where the message keeps its place with status 6 instead of being removed.
        QTRY_COMPARE(m_bob->messages.recalled, QStringList{sent.data->msgID});
        const auto history = await(m_bob->client->messageManager().getHistoryMessageList(
            20, HistoryFetchType::kCloudOlder, std::nullopt, -1, QStringLiteral("alice"),
            std::nullopt));
        QCOMPARE(history.code, 0);
        QCOMPARE(history.data->messageList.size(), 1);
        QCOMPARE(history.data->messageList.first().msgID, sent.data->msgID);
        QCOMPARE(history.data->messageList.first().status, std::optional<int>(6));
        // Somebody else's message is not the reader's to recall.
        const auto bobs = sendText(*m_bob, QStringLiteral("mine"), QStringLiteral("alice"));
        // Asks for this exact code, so that a recall failing for some other reason does not pass
        // as a refusal.
        QCOMPARE(await(m_alice->client->messageManager().recallMessage(bobs.data->msgID)).code,
                 ChatCode::kPermissionDenied);
    }

    void historyPagesPageBack() {
        // Filled in order on the server, without going through alice's client: sent[0] is m1 and
        // sent[6] is m7. The anchors below count on that.
        QList<ChatMessage> sent;
        for (int i = 1; i <= 7; ++i) {
            const auto r =
                m_server->chat().sendTextAs(QStringLiteral("alice"), QStringLiteral("bob"),
                                            QString(), QStringLiteral("m%1").arg(i));
            QCOMPARE(r.code, 0);
            sent << *r.data;
        }
        auto& messages = m_bob->client->messageManager();
        // Seq -1 together with no message ID means no anchor. older() then begins at the newest
        // message and newer() at the oldest.
        const auto older = [&](int count, qint64 seq, std::optional<QString> lastMsgID) {
            return await(messages.getHistoryMessageList(count, HistoryFetchType::kCloudOlder,
                                                        std::nullopt, seq, QStringLiteral("alice"),
                                                        lastMsgID));
        };
        const auto newer = [&](int count, qint64 seq, std::optional<QString> lastMsgID) {
            return await(messages.getHistoryMessageList(count, HistoryFetchType::kCloudNewer,
                                                        std::nullopt, seq, QStringLiteral("alice"),
                                                        lastMsgID));
        };
        auto page = older(3, -1, std::nullopt);
        QCOMPARE(page.code, 0);
        // Backward pages come newest first, so last() is the oldest message of the page and serves
        // as the anchor of the next one.
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m7", "m6", "m5"}));
        QVERIFY(!page.data->isFinished);
        page = older(3, -1, page.data->messageList.last().msgID);
        // A message ID anchor leaves its own message out: the anchor was m5, so this page begins
        // with m4.
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m4", "m3", "m2"}));
        QVERIFY(!page.data->isFinished);
        page = older(3, -1, page.data->messageList.last().msgID);
        // Seven messages in pages of three make 3, 3 and 1, and the page that reaches m1 reports
        // isFinished.
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m1"}));
        QVERIFY(page.data->isFinished);
        // A seq anchor includes its own message.
        page = older(2, sent[3].seq.toLongLong(), std::nullopt);
        // sent[3] is m4. Given by its ID instead of its seq, it would be left out and the page
        // would begin with m3.
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m4", "m3"}));
        // Forward in time: oldest first, starting right after the anchor.
        page = newer(3, -1, sent[1].msgID);
        // sent[1] is m2, so the three messages after it are m3 to m5. With m6 and m7 still to
        // come, the page is not finished.
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m3", "m4", "m5"}));
        QVERIFY(!page.data->isFinished);
        // Five are asked for after m5 but two exist, so the page is short and reports the end.
        page = newer(5, -1, sent[4].msgID);
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m6", "m7"}));
        QVERIFY(page.data->isFinished);
        // Without an anchor, reading forward begins at the start of the conversation.
        page = newer(2, -1, std::nullopt);
        QCOMPARE(textsOf(page.data->messageList), QStringList({"m1", "m2"}));
        // Seqs grow by one per stored message.
        for (int i = 1; i < sent.size(); ++i) {
            // Rules out gaps and duplicates: for i = 1, the seq of m2 has to be that of m1 plus
            // one.
            QCOMPARE(sent[i].seq.toLongLong(), sent[i - 1].seq.toLongLong() + 1);
        }
    }

    // Every message of a page names its sender: the copies share one text each, so a long
    // history does not hold the same names thousands of times.
    void aPageSharesItsSenderTexts() {
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(m_server->chat()
                         .sendTextAs(QStringLiteral("alice"), QStringLiteral("bob"), QString(),
                                     QStringLiteral("m%1").arg(i))
                         .code,
                     0);
        }
        const auto page = await(m_bob->client->messageManager().getHistoryMessageList(
            10, HistoryFetchType::kCloudOlder, std::nullopt, -1, QStringLiteral("alice"),
            std::nullopt));
        QCOMPARE(page.code, 0);
        const QList<ChatMessage>& list = page.data->messageList;
        QCOMPARE(list.size(), 4);
        const ChatMessage& first = list.first();
        // Both values have to be present before the loop below dereferences them.
        QVERIFY(first.nickName.has_value() && first.userID.has_value());
        for (const ChatMessage& m : list) {
            QCOMPARE(m.sender, QStringLiteral("alice"));
            QCOMPARE(m.nickName, std::optional<QString>(QStringLiteral("Alice")));
            // constData() gives the address of the characters, so this compares buffers and not
            // texts. QString copies share one buffer until one of them is changed; equal names
            // decoded separately for each message would pass the checks above and fail here.
            QVERIFY(m.sender.constData() == first.sender.constData());
            QVERIFY(m.nickName->constData() == first.nickName->constData());
            QVERIFY(m.userID->constData() == first.userID->constData());
        }
        // The texts of the messages themselves stay their own.
        QVERIFY(list.at(0).textElem->text != list.at(1).textElem->text);
    }

    void groupMessageReachesEveryMember() {
        // Carol signs in before the group is made, so she is online when the message goes out.
        auto carol = signedInClient(*m_server, QStringLiteral("carol"));
        QVERIFY(carol);
        const auto group = await(m_alice->client->groupManager().createGroup(
            QStringLiteral("周末"), QStringLiteral("Work"),
            {NewGroupMember{QStringLiteral("bob"), 200},
             NewGroupMember{QStringLiteral("carol"), 200}}));
        QCOMPARE(group.code, 0);
        const QString groupID = *group.data;
        // Waits until bob has been told of the group, so that the message is sent to a group he
        // knows.
        QTRY_VERIFY(m_bob->groups.events.contains(QStringLiteral("onMemberInvited:") + groupID));
        const auto sent = sendText(*m_alice, QStringLiteral("大家好"), QString(), groupID);
        QCOMPARE(sent.code, 0);
        for (TestClient* member : {m_bob.get(), carol.get()}) {
            QTRY_VERIFY(member->messages.withText(QStringLiteral("大家好")));
            const ChatMessage m = *member->messages.withText(QStringLiteral("大家好"));
            QCOMPARE(m.groupID, std::optional<QString>(groupID));
            // A group message is placed by groupID. Its userID may be unset or empty, and
            // value_or() accepts both.
            QVERIFY(m.userID.value_or(QString()).isEmpty());
            QCOMPARE(m.sender, QStringLiteral("alice"));
        }
        // The sender has its copy from the result of the send and is not told again through the
        // listener.
        QVERIFY(!m_alice->messages.withText(QStringLiteral("大家好")));
    }

    // One row per kind of call: a send, a plain list and a paged list. The op of the row both arms
    // the server and selects the branch that makes the call.
    void refusedOperationsCarryTheInjectedAnswer_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("desc");
        QTest::newRow("send") << QStringLiteral("message.sendMessage") << 10017
                              << QStringLiteral("you have been forbidden to speak");
        QTest::newRow("friends") << QStringLiteral("friendship.getFriendList") << 10007
                                 << QStringLiteral("操作权限不足");
        QTest::newRow("conversations") << QStringLiteral("conversation.getConversationList")
                                       << 20009 << QStringLiteral("稍后再试");
    }

    void refusedOperationsCarryTheInjectedAnswer() {
        QFETCH(QString, op);
        QFETCH(int, code);
        QFETCH(QString, desc);
        // Holds for the next call of this op, so no other call of the same op may come between
        // here and the one under test.
        m_server->chat().failNext(op, code, desc);
        ChatResult result;
        if (op == QLatin1String("message.sendMessage")) {
            const auto sent = sendText(*m_alice, QStringLiteral("x"), QStringLiteral("bob"));
            result = {sent.code, sent.desc};
            // A refused send still returns the message, marked with status 3, so data is read here
            // although the code is not 0.
            QCOMPARE(sent.data->status, std::optional<int>(3));
        } else if (op == QLatin1String("friendship.getFriendList")) {
            // result() reduces the typed answer to code and description, so the branches share the
            // comparisons below.
            result = await(m_alice->client->friendshipManager().getFriendList()).result();
        } else {
            result =
                await(m_alice->client->conversationManager().getConversationList(40, "0")).result();
        }
        QCOMPARE(result.code, code);
        QCOMPARE(result.desc, desc);
        // Only the next call.
        QCOMPARE(await(m_alice->client->friendshipManager().getFriendList()).code, 0);
    }

    void onlineOnlyNoticesReachOnlyOnlinePeers() {
        auto carol = signedInClient(*m_server, QStringLiteral("carol"));
        QVERIFY(carol);
        // Carol is now a known user who is offline, which makes her a valid receiver and not an
        // unknown one.
        await(carol->client->logout());
        auto& messages = m_alice->client->messageManager();
        // Passed as the last argument of sendMessage() and expected back in cloudCustomData.
        const QString marker =
            QStringLiteral("{\"messageFeature\":{\"needTyping\":1,\"version\":1}}");
        for (const QString& peer : {QStringLiteral("bob"), QStringLiteral("carol")}) {
            const auto created = await(messages.createCustomMessage(kTypingData));
            // The true after the priority is the online-only flag, the same position that
            // sendText() fills from onlineUserOnly.
            const auto sent = await(messages.sendMessage(created.data->id, peer, QString(),
                                                         MessagePriority::kNormal, true, false,
                                                         false, std::nullopt, marker));
            QCOMPARE(sent.code, 0);  // also when nobody was there to get it
        }
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 1);
        const ChatMessage notice = m_bob->messages.newMessages.first();
        QCOMPARE(notice.customElem->data, kTypingData);
        QCOMPARE(notice.cloudCustomData, marker);
        // The notice is not stored and so has no seq, while an ordinary sent message has one, as
        // textReachesThePeer() checks.
        QVERIFY(notice.seq.isEmpty());
        // Nobody keeps it: not the history, not the device.
        const auto history = await(m_bob->client->messageManager().getHistoryMessageList(
            20, HistoryFetchType::kCloudOlder, std::nullopt, -1, QStringLiteral("alice"),
            std::nullopt));
        QCOMPARE(history.code, 0);
        QVERIFY(history.data->messageList.isEmpty());
        // Carol, offline at the time, never sees it.
        QCOMPARE(
            carol->login(QStringLiteral("carol"), m_server->userSig(QStringLiteral("carol"))).code,
            0);
        // Sign-in is when a held-back message could still be delivered, so the test waits a little
        // before it looks at the list.
        QTest::qWait(200);
        QVERIFY(carol->messages.newMessages.isEmpty());
    }

    void listenersFollowTheRegistrationRules() {
        auto& messages = m_bob->client->messageManager();
        // Both listeners live on this function's stack while bob's client lives on until
        // cleanup(), so both have to leave the manager's list before the function returns. oneShot
        // takes itself off at its first message.
        OneShotListener oneShot(messages);
        RecordingMessageListener second;
        messages.addListener(&oneShot);
        messages.addListener(&second);
        messages.addListener(&oneShot);  // ignored
        messages.removeListener(nullptr);
        sendText(*m_alice, QStringLiteral("first"), QStringLiteral("bob"));
        sendText(*m_alice, QStringLiteral("second"), QStringLiteral("bob"));
        QTRY_COMPARE(second.newMessages.size(), 2);
        // Two messages were sent and the listener was added twice, yet it hears one: it left the
        // list while handling "first". An entry kept from the second registration could have
        // raised this count.
        QCOMPARE(oneShot.received, 1);
        // second comes after oneShot in the list, so it would miss "first" if removing oneShot in
        // the middle of the round made the manager skip a listener.
        QCOMPARE(textsOf(second.newMessages), QStringList({"first", "second"}));
        // The first-registered recorder saw both as well, before the others.
        QCOMPARE(textsOf(m_bob->messages.newMessages), QStringList({"first", "second"}));
        // Has to happen before second goes out of scope.
        messages.removeListener(&second);
    }

    void modificationReachesThePeer() {
        const auto sent = sendText(*m_alice, QStringLiteral("react to me"), QStringLiteral("bob"));
        QTRY_VERIFY(m_bob->messages.withText(QStringLiteral("react to me")));
        // modifyMessage() takes a whole message, so the test changes one field in a copy. Here it
        // is bob, the receiver, who alters a message that alice sent.
        ChatMessage changed = *m_bob->messages.withText(QStringLiteral("react to me"));
        const QString reactions = QStringLiteral("{\"messageReaction\":{\"128077\":[\"bob\"]}}");
        changed.cloudCustomData = reactions;
        const auto result = await(m_bob->client->messageManager().modifyMessage(changed));
        QCOMPARE(result.code, 0);
        // The caller reads the modified message from the result and need not wait for an event.
        QCOMPARE(result.data->message.cloudCustomData, reactions);
        // Alice gets a modification event under the ID she already knows, by which she can find
        // her own copy.
        QTRY_COMPARE(m_alice->messages.modified.size(), 1);
        QCOMPARE(m_alice->messages.modified.first().msgID, sent.data->msgID);
        QCOMPARE(m_alice->messages.modified.first().cloudCustomData, reactions);
    }

    void localSearchFindsWhatTheDeviceSaw() {
        sendText(*m_alice, QStringLiteral("Apple pie tonight"), QStringLiteral("bob"));
        sendText(*m_alice, QStringLiteral("no fruit"), QStringLiteral("bob"));
        // The search looks at what the device holds, so both messages have to be there first.
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 2);
        MessageSearchParam param;
        // Lower case on purpose: it has to find "Apple", so the search ignores case. "no fruit" is
        // the message that must be left out.
        param.keywordList = {QStringLiteral("apple")};
        param.pageSize = 5;
        const auto result = await(m_bob->client->messageManager().searchLocalMessages(param));
        QCOMPARE(result.code, 0);
        QCOMPARE(result.data->totalCount, 1);
        // A conversation ID is seen from the searching device, "c2c_" and the other user. The same
        // message is therefore under c2c_alice for bob and under c2c_bob for alice.
        QCOMPARE(result.data->messageSearchResultItems.first().conversationID,
                 QStringLiteral("c2c_alice"));
        QCOMPARE(textsOf(result.data->messageSearchResultItems.first().messageList),
                 QStringList({"Apple pie tonight"}));
        // The sender's device finds its own sent message too.
        const auto own = await(m_alice->client->messageManager().searchLocalMessages(param));
        QCOMPARE(own.data->messageSearchResultItems.first().conversationID,
                 QStringLiteral("c2c_bob"));
    }

    // The device writes history pages on its worker; a search right after a page finds it.
    void localSearchFindsAPageAtOnce() {
        // 120 entries in pages of 50 make 50, 50 and 20. The closing word keeps the texts
        // distinct: "entry 1 end" occurs in one message, while "entry 1" would also match entries
        // 10 to 19 and 100 to 120.
        for (int i = 1; i <= 120; ++i) {
            QCOMPARE(m_server->chat()
                         .sendTextAs(QStringLiteral("alice"), QStringLiteral("bob"), QString(),
                                     QStringLiteral("entry %1 end").arg(i))
                         .code,
                     0);
        }
        auto& messages = m_bob->client->messageManager();
        std::optional<QString> last;
        for (int page = 0; page < 3; ++page) {
            const auto result = await(
                messages.getHistoryMessageList(50, HistoryFetchType::kCloudOlder, std::nullopt, -1,
                                               QStringLiteral("alice"), last));
            QCOMPARE(result.code, 0);
            // Pages run newest first, so this is entry 71, then 21, then 1. It anchors the next
            // page and is also the message to search for.
            const ChatMessage oldest = result.data->messageList.last();
            last = oldest.msgID;
            MessageSearchParam param;
            param.keywordList = {oldest.textElem->text};
            param.pageSize = 5;
            // No pause comes before this call, so it fails if the search can overtake the writing
            // of the page.
            const auto found = await(messages.searchLocalMessages(param));
            QCOMPARE(found.data->totalCount, 1);
            QCOMPARE(found.data->messageSearchResultItems.first().messageList.first().msgID,
                     oldest.msgID);
        }
        // No keyword here: type and conversation alone select the messages. Type 1 covers the text
        // messages sent above.
        MessageSearchParam all;
        all.messageTypeList = QList<int>{1};
        all.conversationID = QStringLiteral("c2c_alice");
        const auto found = await(messages.searchLocalMessages(all));
        // 50 + 50 + 20: the three pages have to be on the device in full, not just the entries
        // searched for one by one.
        QCOMPARE(found.data->messageSearchResultItems.first().messageCount, 120);
    }

    void localFieldsStayOnTheDevice() {
        const auto sent = sendText(*m_alice, QStringLiteral("voice-ish"), QStringLiteral("bob"));
        auto& aliceMessages = m_alice->client->messageManager();
        QCOMPARE(
            await(aliceMessages.setLocalCustomData(sent.data->msgID, QStringLiteral("{\"t\":1}")))
                .code,
            0);
        QCOMPARE(await(aliceMessages.setLocalCustomInt(sent.data->msgID, 1)).code, 0);
        // An unknown message ID is reported as an error and not silently accepted.
        QCOMPARE(await(aliceMessages.setLocalCustomInt(QStringLiteral("no-such-message"), 1)).code,
                 ChatCode::kNotFound);
        const auto found =
            await(aliceMessages.findMessages({sent.data->msgID, QStringLiteral("nope")}));
        QCOMPARE(found.code, 0);
        // Two IDs were asked for and one is known. findMessages() leaves the unknown one out and
        // still succeeds.
        QCOMPARE(found.data->size(), 1);
        QCOMPARE(found.data->first().localCustomData, QStringLiteral("{\"t\":1}"));
        QCOMPARE(found.data->first().localCustomInt, 1);
        // Bob's device has to hold the message before it can be looked up there, since the checks
        // below read the first entry found.
        QTRY_VERIFY(m_bob->messages.withText(QStringLiteral("voice-ish")));
        const auto theirs = await(m_bob->client->messageManager().findMessages({sent.data->msgID}));
        // Bob has the same message with the default values, an empty text and 0, so what alice set
        // did not travel.
        QCOMPARE(theirs.data->first().localCustomData, QString());
        QCOMPARE(theirs.data->first().localCustomInt, 0);
    }

    void forwardAndMergeCopyMessages() {
        auto carol = signedInClient(*m_server, QStringLiteral("carol"));
        QVERIFY(carol);
        const auto first = sendText(*m_alice, QStringLiteral("one"), QStringLiteral("bob"));
        const auto second = sendText(*m_alice, QStringLiteral("two"), QStringLiteral("bob"));
        auto& messages = m_alice->client->messageManager();
        // Forwarding works from a message the device knows: the call copies its content into a new
        // outgoing message and returns an ID, which sendMessage() takes like that of a newly
        // written text.
        const auto forward = await(messages.createForwardMessage(first.data->msgID));
        QCOMPARE(forward.code, 0);
        QCOMPARE(forward.data->messageInfo.textElem->text, QStringLiteral("one"));
        QVERIFY(forward.data->messageInfo.cloudCustomData.isEmpty());
        QCOMPARE(await(messages.sendMessage(forward.data->id, QStringLiteral("carol"), QString(),
                                            MessagePriority::kNormal, false, false, false,
                                            std::nullopt, QString()))
                     .code,
                 0);
        QTRY_VERIFY(carol->messages.withText(QStringLiteral("one")));
        // The original has to be found, so an unknown ID already fails at creation and there is
        // nothing to send.
        QVERIFY(await(messages.createForwardMessage(QStringLiteral("no-such-message"))).code != 0);

        // The arguments are the summary lines, a text for clients that cannot show such a message,
        // the IDs of the messages to bundle, and the title.
        const auto merger = await(messages.createMergerMessage(
            {QStringLiteral("Alice: one"), QStringLiteral("Alice: two")},
            QStringLiteral("该版本不支持此消息"), {first.data->msgID, second.data->msgID},
            QStringLiteral("Alice的聊天记录")));
        QCOMPARE(merger.code, 0);
        // Element type 10 is the merged kind. The wait below uses it to tell this message from the
        // forwarded text.
        QCOMPARE(merger.data->messageInfo.elemType, 10);
        const auto sentMerger = await(messages.sendMessage(
            merger.data->id, QStringLiteral("carol"), QString(), MessagePriority::kNormal, false,
            false, false, std::nullopt, QString()));
        QCOMPARE(sentMerger.code, 0);
        // The forwarded "one" is already in carol's list, so a wait for any message would end too
        // early. The test for emptiness protects last().
        QTRY_VERIFY(!carol->messages.newMessages.isEmpty() &&
                    carol->messages.newMessages.last().elemType == 10);
        const ChatMessage received = carol->messages.newMessages.last();
        QCOMPARE(received.mergerElem->title, QStringLiteral("Alice的聊天记录"));
        // The bundled messages are fetched by a call of their own, using the ID of the merged
        // message.
        const auto inner =
            await(carol->client->messageManager().downloadMergedMessages(received.msgID));
        QCOMPARE(inner.code, 0);
        // The order is that of the IDs given at creation. "two" was sent to bob alone, so carol
        // can have it from nowhere but the merged message.
        QCOMPARE(textsOf(*inner.data), QStringList({"one", "two"}));
        // An ID that the device does not know has to make the creation fail rather than give a
        // bundle with nothing in it.
        QVERIFY(
            await(messages.createMergerMessage({}, QStringLiteral("x"), {QStringLiteral("no-such")},
                                               QStringLiteral("t")))
                .code != 0);
    }

    void deletedMessagesStayForThePeer() {
        const auto sent = sendText(*m_alice, QStringLiteral("delete me"), QStringLiteral("bob"));
        QTRY_VERIFY(m_bob->messages.withText(QStringLiteral("delete me")));
        // It is the receiver who deletes here. Unlike a recall, this is allowed for somebody
        // else's message and changes just the view of the one who deletes.
        QCOMPARE(await(m_bob->client->messageManager().deleteMessages({sent.data->msgID})).code, 0);
        const auto bobs =
            await(m_bob->client->messageManager().getPeerHistoryMessages(QStringLiteral("alice")));
        // A deleted message is gone from the history, whereas a recalled one stays listed with
        // status 6.
        QVERIFY(bobs.data->isEmpty());
        const auto alices =
            await(m_alice->client->messageManager().getPeerHistoryMessages(QStringLiteral("bob")));
        // Alice reads the same conversation from her side and still finds the message.
        QCOMPARE(textsOf(*alices.data), QStringList({"delete me"}));
        MessageSearchParam param;
        param.keywordList = {QStringLiteral("delete")};
        // The device's own store has to drop the message too, or the search would still turn it
        // up.
        QCOMPARE(await(m_bob->client->messageManager().searchLocalMessages(param)).data->totalCount,
                 0);
    }
};

LUMORA_TEST_MAIN(TestChatMessaging)
#include "tst_chat_messaging.moc"
