// Conversations as the chat service keeps them per user: creation and change events, unread
// counts, @ records, read marking with peer receipts, paging, pins, drafts, deletion.

#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace chat_test;

namespace {

const QString kNewConversationsChatConversations =
    QString::fromLatin1(ChatProtocol::Event::kNewConversations);
const QString kChanged = QString::fromLatin1(ChatProtocol::Event::kConversationsChanged);
const QString kDeleted = QString::fromLatin1(ChatProtocol::Event::kConversationsDeleted);
const QString kTotalUnread = QString::fromLatin1(ChatProtocol::Event::kTotalUnreadChanged);

std::optional<ChatConversation> conversation(ChatTestClient& client, const QString& id) {
    return record<ChatConversation>(client.call(QStringLiteral("conversation.getConversation"),
                                                {{"conversationID", id.toStdString()}})["data"]);
}

qint64 totalUnread(ChatTestClient& client) {
    return client.call(QStringLiteral("conversation.getTotalUnreadCount"))["data"].get<qint64>();
}

int clearUnread(ChatTestClient& client, const QString& id, QString* desc = nullptr,
                std::optional<qint64> upToSeq = std::nullopt) {
    ordered_json args = {{"conversationID", id.toStdString()}};
    if (upToSeq) args["upToSeq"] = *upToSeq;
    const ordered_json reply = client.call(QStringLiteral("conversation.clearUnreadCount"), args);
    if (desc) *desc = ChatTestClient::desc(reply);
    return ChatTestClient::code(reply);
}

QList<ChatConversation> pushedConversations(const std::optional<ordered_json>& data) {
    if (!data) return {};
    return record<QList<ChatConversation>>((*data)["conversations"])
        .value_or(QList<ChatConversation>{});
}

}  // namespace

class ChatConversationsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstMessageCreatesConversationsForBothSides();
    void aBatchTellsEachStateOnceAtItsEnd();
    void conversationsKeepTheOrderOfMessagesInOneMillisecond();
    void unreadCountsWhatTheReaderReceived();
    void clearUnreadMarksPeerRead();
    void clearUnreadUpToTheShownMessage_data();
    void clearUnreadUpToTheShownMessage();
    void clearUnreadKeepsLaterAtRecords();
    void clearUnreadRefusals_data();
    void clearUnreadRefusals();
    void atRecords_data();
    void atRecords();
    void listPagesByOrderKey();
    void pinKeepsOrderAndCreatesEntry();
    void draftsAreKeptAndDoNotMoveTheOrder();
    void deleteRemovesEntryButNotHistory();
    void conversationLookups();
    void excludedFromLastMessage();
    void receiveOptions();

private:
    // Over a file, so that history and conversation pages are read by the reader threads.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChatTestServer> m_server;
    std::unique_ptr<ChatTestClient> m_alice;
    std::unique_ptr<ChatTestClient> m_bob;
};

void ChatConversationsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ChatTestServer>(m_dir->filePath(QStringLiteral("chat.db")));
    QVERIFY(m_server->isReady());
    m_alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    m_bob = m_server->signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
    QVERIFY(m_alice && m_bob);
    m_alice->clearEvents();
    m_bob->clearEvents();
}

void ChatConversationsTest::cleanup() {
    m_alice.reset();
    m_bob.reset();
    m_server.reset();
}

void ChatConversationsTest::firstMessageCreatesConversationsForBothSides() {
    const QString first = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1")));
    auto created = pushedConversations(m_bob->waitEvent(kNewConversationsChatConversations));
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().conversationID, QStringLiteral("c2c_alice"));
    QCOMPARE(created.first().type, 1);
    QCOMPARE(created.first().userID, std::optional<QString>(QStringLiteral("alice")));
    QCOMPARE(created.first().showName, QStringLiteral("Alice"));
    QCOMPARE(created.first().unreadCount, 1);
    QCOMPARE(created.first().lastMessage->msgID, first);
    const auto total = m_bob->waitEvent(kTotalUnread);
    QVERIFY(total);
    QCOMPARE((*total)["totalUnreadCount"].get<qint64>(), 1);

    auto own = pushedConversations(m_alice->waitEvent(kNewConversationsChatConversations));
    QCOMPARE(own.size(), 1);
    QCOMPARE(own.first().conversationID, QStringLiteral("c2c_bob"));
    QCOMPARE(own.first().unreadCount, 0);
    m_alice->sync();
    QVERIFY(!m_alice->hasEvent(kTotalUnread));  // the sender's count did not move

    const QString second =
        msgID(sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("2")));
    auto changed = pushedConversations(m_bob->waitEvent(kChanged));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().lastMessage->msgID, second);
    QCOMPARE(changed.first().unreadCount, 1);  // his own message adds nothing
    m_bob->sync();
    QVERIFY(!m_bob->hasEvent(kNewConversationsChatConversations));
}

void ChatConversationsTest::unreadCountsWhatTheReaderReceived() {
    for (int i = 0; i < 3; ++i) sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("m"));
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("quiet"),
             {{"isExcludedFromUnreadCount", true}});
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    sendText(*carol, QStringLiteral("bob"), {}, QStringLiteral("c"));
    QCOMPARE(conversation(*m_bob, QStringLiteral("c2c_alice"))->unreadCount, 3);
    QCOMPARE(conversation(*m_bob, QStringLiteral("c2c_carol"))->unreadCount, 1);
    QCOMPARE(totalUnread(*m_bob), 4);
    QCOMPARE(totalUnread(*m_alice), 0);
    // The quiet message still is the last one.
    QCOMPARE(conversation(*m_bob, QStringLiteral("c2c_alice"))->lastMessage->textElem->text,
             QStringLiteral("quiet"));
}

void ChatConversationsTest::clearUnreadMarksPeerRead() {
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1"));
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("2"));
    m_bob->sync();
    m_bob->clearEvents();
    m_alice->sync();
    m_alice->clearEvents();

    QCOMPARE(clearUnread(*m_bob, QStringLiteral("c2c_alice")), 0);
    auto changed = pushedConversations(m_bob->waitEvent(kChanged));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().unreadCount, 0);
    QVERIFY(changed.first().lastMessage->isRead);
    const auto total = m_bob->waitEvent(kTotalUnread);
    QVERIFY(total);
    QCOMPARE((*total)["totalUnreadCount"].get<qint64>(), 0);

    const auto receipts =
        m_alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kC2CReadReceipts));
    QVERIFY(receipts);
    const auto list = record<QList<MessageReceipt>>((*receipts)["receipts"]);
    QVERIFY(list && list->size() == 1);
    QCOMPARE(list->first().userID, QStringLiteral("bob"));
    QVERIFY(list->first().isPeerRead);
    const auto page = record<MessageListResult>(
        m_alice->call(QStringLiteral("message.getHistoryMessageList"),
                      {{"count", 10}, {"type", 1}, {"userID", "bob"}, {"lastMsgSeq", -1}})["data"]);
    QVERIFY(page && page->messageList.size() == 2);
    for (const ChatMessage& m : page->messageList)
        QCOMPARE(m.isPeerRead, std::optional<bool>(true));

    // Nothing new to read: no second receipt.
    QCOMPARE(clearUnread(*m_bob, QStringLiteral("c2c_alice")), 0);
    m_alice->sync();
    QVERIFY(!m_alice->hasEvent(QString::fromLatin1(ChatProtocol::Event::kC2CReadReceipts)));
    // A message after the marking is unread for Bob and unread by him for Alice.
    const QString later = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("3")));
    const auto found = record<QList<ChatMessage>>(m_alice->call(
        QStringLiteral("message.findMessages"), {{"msgIDs", {later.toStdString()}}})["data"]);
    QCOMPARE(found->first().isPeerRead, std::optional<bool>(false));
}

// Bob was shown Alice's messages up to one of them: those after it stay unread and counted, and
// Alice sees hers read up to it only.
void ChatConversationsTest::clearUnreadUpToTheShownMessage_data() {
    QTest::addColumn<qint64>("bound");  // -1: none given (everything)
    QTest::addColumn<int>("expectedUnread");
    QTest::addColumn<int>("peerRead");  // how many of Alice's three Bob has read
    QTest::newRow("the first of three") << qint64(1) << 2 << 1;
    QTest::newRow("the second of three") << qint64(2) << 1 << 2;
    QTest::newRow("the newest") << qint64(3) << 0 << 3;
    QTest::newRow("beyond the newest") << qint64(40) << 0 << 3;
    QTest::newRow("nothing shown") << qint64(0) << 3 << 0;
    QTest::newRow("no bound") << qint64(-1) << 0 << 3;
}

void ChatConversationsTest::clearUnreadUpToTheShownMessage() {
    QFETCH(qint64, bound);
    const std::optional<qint64> upToSeq = bound < 0 ? std::nullopt : std::optional<qint64>(bound);
    QFETCH(int, expectedUnread);
    QFETCH(int, peerRead);
    QStringList sent;
    for (int i = 1; i <= 3; ++i) {
        const ordered_json reply =
            sendText(*m_alice, QStringLiteral("bob"), {}, QString::number(i));
        QCOMPARE(record<ChatMessage>(reply["data"])->seq, QString::number(i));
        sent.append(msgID(reply));
        // A second between them: a receipt covers messages by their time.
        m_server->chat().advanceClock(1);
    }
    m_bob->sync();
    m_bob->clearEvents();
    m_alice->sync();
    m_alice->clearEvents();

    QCOMPARE(clearUnread(*m_bob, QStringLiteral("c2c_alice"), nullptr, upToSeq), 0);
    QCOMPARE(conversation(*m_bob, QStringLiteral("c2c_alice"))->unreadCount, expectedUnread);
    QCOMPARE(totalUnread(*m_bob), expectedUnread);
    if (expectedUnread != 3) {
        const auto changed = pushedConversations(m_bob->waitEvent(kChanged));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().unreadCount, expectedUnread);
        const auto total = m_bob->waitEvent(kTotalUnread);
        QVERIFY(total);
        QCOMPARE((*total)["totalUnreadCount"].get<qint64>(), expectedUnread);
    }

    const auto found = record<QList<ChatMessage>>(
        m_alice->call(QStringLiteral("message.findMessages"),
                      {{"msgIDs",
                        {sent.at(0).toStdString(), sent.at(1).toStdString(),
                         sent.at(2).toStdString()}}})["data"]);
    QVERIFY(found && found->size() == 3);
    for (const ChatMessage& m : *found) {
        const bool read = sent.indexOf(m.msgID) < peerRead;
        QCOMPARE(m.isPeerRead, std::optional<bool>(read));
    }
    // The receipt covers the messages read and none after them: by time when all is read, else
    // by naming the newest read (a later one may share its second).
    const QString receiptsEvent = QString::fromLatin1(ChatProtocol::Event::kC2CReadReceipts);
    if (peerRead == 0) {
        m_alice->sync();
        QVERIFY(!m_alice->hasEvent(receiptsEvent));
    } else {
        const auto receipts = m_alice->waitEvent(receiptsEvent);
        QVERIFY(receipts);
        const auto list = record<QList<MessageReceipt>>((*receipts)["receipts"]);
        QVERIFY(list && list->size() == 1);
        const MessageReceipt& receipt = list->first();
        QCOMPARE(receipt.msgID, peerRead == 3 ? QString() : sent.at(peerRead - 1));
        for (const ChatMessage& m : *found) {
            const bool covered = m.timestamp.value_or(0) <= receipt.timestamp;
            QCOMPARE(covered, sent.indexOf(m.msgID) < peerRead);
        }
    }

    // A later mark below this one takes nothing back; a bound below zero is refused.
    QCOMPARE(clearUnread(*m_bob, QStringLiteral("c2c_alice"), nullptr, 0), 0);
    QCOMPARE(conversation(*m_bob, QStringLiteral("c2c_alice"))->unreadCount, expectedUnread);
    QCOMPARE(clearUnread(*m_bob, QStringLiteral("c2c_alice"), nullptr, -1), 90002);
}

// Of the messages that mentioned Bob, those above the bound keep their @ records.
void ChatConversationsTest::clearUnreadKeepsLaterAtRecords() {
    const auto group = m_server->chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Team"),
        {NewGroupMember{QStringLiteral("bob"), 200}});
    QVERIFY(group.ok());
    const QString convID = QStringLiteral("group_") + *group.data;
    QStringList seqs;
    for (const char* text : {"first", "second", "third"}) {
        ordered_json message = textMessage(QString::fromLatin1(text));
        message["groupAtUserList"] = ordered_json::array({"bob"});
        const ordered_json reply = m_alice->call(QStringLiteral("message.sendMessage"),
                                                 sendArgs(message, {}, *group.data));
        QCOMPARE(ChatTestClient::code(reply), 0);
        seqs.append(record<ChatMessage>(reply["data"])->seq);
    }
    QCOMPARE(conversation(*m_bob, convID)->unreadCount, 3);

    QCOMPARE(clearUnread(*m_bob, convID, nullptr, seqs.at(0).toLongLong()), 0);
    auto conv = conversation(*m_bob, convID);
    QCOMPARE(conv->unreadCount, 2);
    QStringList atSeqs;
    for (const GroupAtInfo& info : conv->groupAtInfoList) atSeqs.append(info.seq);
    QCOMPARE(atSeqs, seqs.mid(1));

    QCOMPARE(clearUnread(*m_bob, convID, nullptr, seqs.at(2).toLongLong()), 0);
    conv = conversation(*m_bob, convID);
    QCOMPARE(conv->unreadCount, 0);
    QVERIFY(conv->groupAtInfoList.isEmpty());
}

void ChatConversationsTest::clearUnreadRefusals_data() {
    QTest::addColumn<QString>("conversationID");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<bool>("groupGone");
    QTest::newRow("unknown group") << "group_nope" << 10015 << true;
    QTest::newRow("dismissed group") << "group_@dismissed" << 10015 << true;
    QTest::newRow("group of others") << "group_@others" << 10007 << false;
    QTest::newRow("one-to-one never started") << "c2c_nobody" << 0 << false;
    QTest::newRow("malformed") << "chat_x" << 90002 << false;
    QTest::newRow("prefix only") << "c2c_" << 90002 << false;
}

void ChatConversationsTest::clearUnreadRefusals() {
    QFETCH(QString, conversationID);
    QFETCH(int, expectedCode);
    QFETCH(bool, groupGone);
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    const auto dismissed = m_server->chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Old"), {});
    QVERIFY(dismissed.ok());
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("client.dismissGroup"),
                                                {{"groupID", dismissed.data->toStdString()}})),
             0);
    const auto others = m_server->chat().createGroupAs(
        QStringLiteral("carol"), QStringLiteral("Public"), QStringLiteral("Theirs"), {});
    QVERIFY(others.ok());
    conversationID.replace(QStringLiteral("@dismissed"), *dismissed.data);
    conversationID.replace(QStringLiteral("@others"), *others.data);

    QString desc;
    QCOMPARE(clearUnread(*m_alice, conversationID, &desc), expectedCode);
    QCOMPARE(desc.contains(u"this group does not exist"), groupGone);
}

void ChatConversationsTest::atRecords_data() {
    QTest::addColumn<QStringList>("atList");
    QTest::addColumn<QList<int>>("expectedTypes");
    QTest::newRow("at Bob") << QStringList{"bob"} << QList<int>{1};
    QTest::newRow("at everybody") << QStringList{"@ALL"} << QList<int>{2};
    QTest::newRow("at everybody and Bob") << QStringList{"@ALL", "bob"} << QList<int>{3};
    QTest::newRow("at somebody else") << QStringList{"carol"} << QList<int>{};
}

void ChatConversationsTest::atRecords() {
    QFETCH(QStringList, atList);
    QFETCH(QList<int>, expectedTypes);
    m_server->chat().ensureUser(QStringLiteral("carol"), QStringLiteral("Carol"));
    const auto group = m_server->chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Team"),
        {NewGroupMember{QStringLiteral("bob"), 200}, NewGroupMember{QStringLiteral("carol"), 200}});
    QVERIFY(group.ok());
    ordered_json message = textMessage(QStringLiteral("look"));
    ordered_json at = ordered_json::array();
    for (const QString& id : atList) at.push_back(id.toStdString());
    message["groupAtUserList"] = at;
    const ordered_json reply =
        m_alice->call(QStringLiteral("message.sendMessage"), sendArgs(message, {}, *group.data));
    QCOMPARE(ChatTestClient::code(reply), 0);
    const QString seq = record<ChatMessage>(reply["data"])->seq;

    const QString convID = QStringLiteral("group_") + *group.data;
    auto conv = conversation(*m_bob, convID);
    QVERIFY(conv);
    QCOMPARE(conv->unreadCount, 1);  // the tips of his joining do not count
    QList<int> types;
    for (const GroupAtInfo& info : conv->groupAtInfoList) {
        types.append(info.atType);
        QCOMPARE(info.seq, seq);
    }
    QCOMPARE(types, expectedTypes);
    QVERIFY(conversation(*m_alice, convID)->groupAtInfoList.isEmpty());

    QCOMPARE(clearUnread(*m_bob, convID), 0);
    conv = conversation(*m_bob, convID);
    QVERIFY(conv->groupAtInfoList.isEmpty());
    QCOMPARE(conv->unreadCount, 0);
}

void ChatConversationsTest::listPagesByOrderKey() {
    QStringList peers;
    for (int i = 0; i < 5; ++i) {
        const QString peer = QStringLiteral("p%1").arg(i);
        m_server->chat().ensureUser(peer, peer);
        sendText(*m_alice, peer, {}, QStringLiteral("hi"));
        peers.prepend(QStringLiteral("c2c_") + peer);  // newest first
        m_server->chat().advanceClock(1);              // distinct order keys
    }
    // Activity brings a conversation to the front.
    sendText(*m_alice, QStringLiteral("p1"), {}, QStringLiteral("again"));
    peers.removeAll(QStringLiteral("c2c_p1"));
    peers.prepend(QStringLiteral("c2c_p1"));

    QStringList seen;
    QString cursor = QStringLiteral("0");
    QList<int> sizes;
    for (int guard = 0; guard < 10; ++guard) {
        const ordered_json reply = m_alice->call(QStringLiteral("conversation.getConversationList"),
                                                 {{"count", 2}, {"nextSeq", cursor.toStdString()}});
        QCOMPARE(ChatTestClient::code(reply), 0);
        const auto page = record<ConversationPage>(reply["data"]);
        QVERIFY(page);
        sizes.append(page->conversationList.size());
        qint64 previous = std::numeric_limits<qint64>::max();
        for (const ChatConversation& c : page->conversationList) {
            seen.append(c.conversationID);
            QVERIFY(c.orderKey <= previous);
            previous = c.orderKey;
        }
        if (page->isFinished) break;
        cursor = page->nextSeq;
    }
    QCOMPARE(seen, peers);
    QCOMPARE(sizes, (QList<int>{2, 2, 1}));
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("conversation.getConversationList"),
                                                {{"count", 2}, {"nextSeq", "bogus"}})),
             90002);
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("conversation.getConversationList"),
                                                {{"count", 0}, {"nextSeq", "0"}})),
             90002);
}

void ChatConversationsTest::pinKeepsOrderAndCreatesEntry() {
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("x"));
    const auto before = conversation(*m_alice, QStringLiteral("c2c_bob"));
    QVERIFY(before);
    QCOMPARE(
        ChatTestClient::code(m_alice->call(QStringLiteral("conversation.pinConversation"),
                                           {{"conversationID", "c2c_bob"}, {"isPinned", true}})),
        0);
    const auto after = conversation(*m_alice, QStringLiteral("c2c_bob"));
    QVERIFY(after->isPinned);
    QCOMPARE(after->orderKey, before->orderKey);

    // A new friend's chat can be pinned before anything was said.
    m_server->chat().ensureUser(QStringLiteral("newfriend"), QStringLiteral("New"));
    m_alice->clearEvents();
    QCOMPARE(ChatTestClient::code(
                 m_alice->call(QStringLiteral("conversation.pinConversation"),
                               {{"conversationID", "c2c_newfriend"}, {"isPinned", true}})),
             0);
    auto created = pushedConversations(m_alice->waitEvent(kNewConversationsChatConversations));
    QCOMPARE(created.size(), 1);
    QVERIFY(created.first().isPinned);
    QVERIFY(!created.first().lastMessage);
    QCOMPARE(created.first().showName, QStringLiteral("New"));
}

void ChatConversationsTest::draftsAreKeptAndDoNotMoveTheOrder() {
    m_server->chat().setAllowMultipleSessions(true);
    auto aliceTablet = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(aliceTablet);
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("x"));
    const qint64 orderKey = conversation(*m_alice, QStringLiteral("c2c_bob"))->orderKey;
    aliceTablet->sync();
    aliceTablet->clearEvents();
    QCOMPARE(ChatTestClient::code(
                 m_alice->call(QStringLiteral("conversation.setDraft"),
                               {{"conversationID", "c2c_bob"}, {"draft", "half a thought"}})),
             0);
    // Every device of the user sees the draft.
    auto changed = pushedConversations(aliceTablet->waitEvent(kChanged));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().draftText, std::optional<QString>(QStringLiteral("half a thought")));
    QVERIFY(changed.first().draftTimestamp && *changed.first().draftTimestamp > 0);
    QCOMPARE(changed.first().orderKey, orderKey);
    QVERIFY(!conversation(*m_bob, QStringLiteral("c2c_alice"))->draftText);

    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("conversation.setDraft"),
                                                {{"conversationID", "c2c_bob"}, {"draft", ""}})),
             0);
    const auto cleared = conversation(*m_alice, QStringLiteral("c2c_bob"));
    QVERIFY(!cleared->draftText);
    QVERIFY(!cleared->draftTimestamp);
}

void ChatConversationsTest::deleteRemovesEntryButNotHistory() {
    m_server->chat().setAllowMultipleSessions(true);
    auto bobTablet = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(bobTablet);
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1"));
    QCOMPARE(totalUnread(*m_bob), 1);
    for (ChatTestClient* c : {m_bob.get(), bobTablet.get()}) {
        c->sync();
        c->clearEvents();
    }
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("conversation.deleteConversation"),
                                              {{"conversationID", "c2c_alice"}})),
             0);
    for (ChatTestClient* c : {m_bob.get(), bobTablet.get()}) {
        const auto deleted = c->waitEvent(kDeleted);
        QVERIFY(deleted);
        QCOMPARE(record<QList<QString>>((*deleted)["conversationIDs"]).value_or(QList<QString>{}),
                 QList<QString>{QStringLiteral("c2c_alice")});
        const auto total = c->waitEvent(kTotalUnread);
        QVERIFY(total);
        QCOMPARE((*total)["totalUnreadCount"].get<qint64>(), 0);
    }
    const ordered_json absent = m_bob->call(QStringLiteral("conversation.getConversation"),
                                            {{"conversationID", "c2c_alice"}});
    QCOMPARE(ChatTestClient::code(absent), 0);
    QVERIFY(absent["data"].is_null());
    const auto page = record<MessageListResult>(
        m_bob->call(QStringLiteral("message.getHistoryMessageList"),
                    {{"count", 10}, {"type", 1}, {"userID", "alice"}, {"lastMsgSeq", -1}})["data"]);
    QCOMPARE(page->messageList.size(), 1);
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("conversation.deleteConversation"),
                                              {{"conversationID", "c2c_alice"}})),
             0);

    // The next message brings it back as a new conversation.
    m_bob->clearEvents();
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("2"));
    auto created = pushedConversations(m_bob->waitEvent(kNewConversationsChatConversations));
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().unreadCount, 1);
}

void ChatConversationsTest::conversationLookups() {
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1"));
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("conversation.getConversation"),
                                                {{"conversationID", "nonsense"}})),
             90002);
    // Prefixes are read without regard to case.
    QVERIFY(conversation(*m_alice, QStringLiteral("C2C_bob")));
    const auto list = record<QList<ChatConversation>>(
        m_alice->call(QStringLiteral("conversation.getConversationsByIds"),
                      {{"conversationIDs", {"c2c_nobody", "c2c_bob", "junk"}}})["data"]);
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    QCOMPARE(list->first().conversationID, QStringLiteral("c2c_bob"));
}

void ChatConversationsTest::excludedFromLastMessage() {
    const QString shown =
        msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("shown")));
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("call record"),
             {{"isExcludedFromLastMessage", true}, {"isExcludedFromUnreadCount", true}});
    const auto conv = conversation(*m_bob, QStringLiteral("c2c_alice"));
    QCOMPARE(conv->lastMessage->msgID, shown);
    QCOMPARE(conv->unreadCount, 1);
    // Both flags travel with the message.
    const auto page = record<MessageListResult>(
        m_bob->call(QStringLiteral("message.getHistoryMessageList"),
                    {{"count", 1}, {"type", 1}, {"userID", "alice"}, {"lastMsgSeq", -1}})["data"]);
    QVERIFY(page->messageList.first().isExcludedFromLastMessage);
    QVERIFY(page->messageList.first().isExcludedFromUnreadCount);
}

void ChatConversationsTest::receiveOptions() {
    // Works before any conversation exists; a later one starts with it.
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.setPeerReceiveOption"),
                                              {{"option", 2}, {"userIDs", {"alice"}}})),
             0);
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1"));
    auto conv = conversation(*m_bob, QStringLiteral("c2c_alice"));
    QCOMPARE(conv->recvOpt, 2);
    QCOMPARE(conv->unreadCount, 1);  // muted chats count too
    QCOMPARE(conversation(*m_alice, QStringLiteral("c2c_bob"))->recvOpt, 0);
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.setPeerReceiveOption"),
                                              {{"option", 5}, {"userIDs", {"alice"}}})),
             90002);

    const auto group = m_server->chat().createGroupAs(QStringLiteral("alice"),
                                                      QStringLiteral("Public"), QStringLiteral("T"),
                                                      {NewGroupMember{QStringLiteral("bob"), 200}});
    QVERIFY(group.ok());
    m_bob->clearEvents();
    QCOMPARE(
        ChatTestClient::code(m_bob->call(QStringLiteral("message.setGroupReceiveOption"),
                                         {{"groupID", group.data->toStdString()}, {"option", 2}})),
        0);
    auto changed = pushedConversations(m_bob->waitEvent(kChanged));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().recvOpt, 2);
    const auto infos = record<QList<GroupInfoResult>>(
        m_bob->call(QStringLiteral("group.getGroupsInfo"),
                    {{"groupIDs", {group.data->toStdString()}}})["data"]);
    QCOMPARE(infos->first().groupInfo->recvOpt, std::optional<int>(2));
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QCOMPARE(
        ChatTestClient::code(carol->call(QStringLiteral("message.setGroupReceiveOption"),
                                         {{"groupID", group.data->toStdString()}, {"option", 2}})),
        10007);
}

void ChatConversationsTest::aBatchTellsEachStateOnceAtItsEnd() {
    // One batch (one commit) of ten messages, five each way: every message is pushed, but each
    // side's conversation and unread total go out once, as they stand after the commit.
    const auto seed = [](int i) { return QStringLiteral("seed %1").arg(i); };
    const QStringList pair{QStringLiteral("bob"), QStringLiteral("alice")};
    QVERIFY(m_server->chat().seedMessages({}, pair, 10, seed).ok());
    for (ChatTestClient* client : {m_alice.get(), m_bob.get()}) {
        client->sync();
        // Sent by the service, so each side's own five reach it as well.
        QCOMPARE(client->takeEvents(QString::fromLatin1(ChatProtocol::Event::kNewMessage)).size(),
                 10);
        const QList<ordered_json> created = client->takeEvents(kNewConversationsChatConversations);
        QCOMPARE(created.size(), 1);
        const QList<ChatConversation> views =
            pushedConversations(std::optional<ordered_json>(created.first()));
        QCOMPARE(views.size(), 1);
        QCOMPARE(views.first().unreadCount, 5);
        QVERIFY(views.first().lastMessage);
        QCOMPARE(views.first().lastMessage->textElem->text, QStringLiteral("seed 9"));
        QVERIFY(client->takeEvents(kChanged).isEmpty());
        const QList<ordered_json> totals = client->takeEvents(kTotalUnread);
        QCOMPARE(totals.size(), 1);
        QCOMPARE(totals.first()["totalUnreadCount"].get<qint64>(), 5);
    }
    // The next batch changes what the first made: one change each.
    QVERIFY(m_server->chat().seedMessages({}, pair, 4, seed).ok());
    m_alice->sync();
    const QList<ordered_json> changed = m_alice->takeEvents(kChanged);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(pushedConversations(std::optional<ordered_json>(changed.first())).first().unreadCount,
             7);
    QVERIFY(m_alice->takeEvents(kNewConversationsChatConversations).isEmpty());
}

void ChatConversationsTest::conversationsKeepTheOrderOfMessagesInOneMillisecond() {
    QStringList newestFirst;
    // Back to back, far faster than the clock's millisecond moves.
    for (int i = 0; i < 10; ++i) {
        const QString peer = QStringLiteral("fast%1").arg(i);
        m_server->chat().ensureUser(peer, peer);
        QVERIFY(m_server->chat()
                    .sendTextAs(peer, QStringLiteral("alice"), {}, QStringLiteral("hi"))
                    .ok());
        newestFirst.prepend(QStringLiteral("c2c_") + peer);
    }
    const auto page =
        record<ConversationPage>(m_alice->call(QStringLiteral("conversation.getConversationList"),
                                               {{"count", 20}, {"nextSeq", "0"}})["data"]);
    QVERIFY(page);
    QStringList seen;
    for (const ChatConversation& c : page->conversationList) seen.append(c.conversationID);
    QCOMPARE(seen, newestFirst);
}

LUMORA_TEST_GUILESS_MAIN(ChatConversationsTest)
#include "tst_chat_conversations.moc"
