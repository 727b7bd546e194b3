// Messages on the chat service: delivery relative to each reader, refusals, history pages,
// recall and modification rules, deletion, online-only sends, merged records and receipts.

#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace chat_test;

namespace {

// The protocol names are narrow strings, while the tests hand event names to waitEvent, hasEvent
// and takeEvents as QString, so they are converted once here.
const QString kNewMessage = QString::fromLatin1(ChatProtocol::Event::kNewMessage);
const QString kRecalled = QString::fromLatin1(ChatProtocol::Event::kMessageRecalled);
const QString kModified = QString::fromLatin1(ChatProtocol::Event::kMessageModified);
const QString kNewConversations = QString::fromLatin1(ChatProtocol::Event::kNewConversations);
const QString kConversationsChanged =
    QString::fromLatin1(ChatProtocol::Event::kConversationsChanged);

// Empty groupID, userID and lastMsgID are left out of the request altogether, so the service sees
// a missing key and not an empty string. lastMsgSeq is sent in each case, with -1 standing for no
// starting seq. In the rows below type 1 pages towards older messages and type 2 towards newer
// ones.
ordered_json historyArgs(int count, int type, const QString& userID, qint64 lastMsgSeq,
                         const QString& lastMsgID, const QString& groupID = {}) {
    ordered_json args = ordered_json::object();
    args["count"] = count;
    args["type"] = type;
    if (!groupID.isEmpty()) args["groupID"] = groupID.toStdString();
    if (!userID.isEmpty()) args["userID"] = userID.toStdString();
    args["lastMsgSeq"] = lastMsgSeq;
    if (!lastMsgID.isEmpty()) args["lastMsgID"] = lastMsgID.toStdString();
    return args;
}

// The reply code goes out through the pointer before the page is read, so a refusal test can look
// at the code and ignore the returned value.
std::optional<MessageListResult> history(ChatTestClient& client, const ordered_json& args,
                                         int* code = nullptr) {
    const ordered_json reply = client.call(QStringLiteral("message.getHistoryMessageList"), args);
    if (code) *code = ChatTestClient::code(reply);
    return record<MessageListResult>(reply["data"]);
}

// Asks for a single ID through message.findMessages, which leaves out what the asking client may
// not see. An unknown message, one hidden from this client and an unreadable reply therefore all
// come back as nullopt. Tests that dereference the result directly depend on the message being
// visible to that client.
std::optional<ChatMessage> find(ChatTestClient& client, const QString& msgID) {
    const auto list = record<QList<ChatMessage>>(client.call(
        QStringLiteral("message.findMessages"), {{"msgIDs", {msgID.toStdString()}}})["data"]);
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first();
}

// A text message carrying the identity a client gives it when creating it.
ordered_json createdText(const QString& text, const QString& creationID, int random) {
    // The "id" and the random number together are what sendAgainAfterALostReply varies to tell a
    // repeated send from a new message.
    ordered_json m = textMessage(text, random);
    m["id"] = creationID.toStdString();
    return m;
}

// Names the message and its new cloudCustomData and nothing else; modificationRules checks that
// the text survives such a partial message. An empty cloudCustomData is still written as a key, so
// clearing the data reaches the service as an explicit empty value.
ordered_json withCloudData(const QString& msgID, const QString& cloudCustomData) {
    ordered_json m = ordered_json::object();
    m["msgID"] = msgID.toStdString();
    m["cloudCustomData"] = cloudCustomData.toStdString();
    return ordered_json{{"message", m}};
}

}  // namespace

// Drives a real chat server through signed-in clients. A call returns the caller's reply, while
// other clients learn of it through pushed events, so most tests compare the reply, the push and
// what history or find returns afterwards. An expected event is awaited with waitEvent; a missing
// one is checked with hasEvent after sync() on the same client, so that a push still on its way is
// not overlooked. Slots ending in _data fill the rows that the slot of the same name fetches by
// column name, and the type in QFETCH has to match the column's.
class ChatMessagesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so seqs start
    // at 1 and no block, friendship or clock offset carries over from one row to the next.
    void init();
    void cleanup();

    void oneToOneDeliveryIsRelativeToEachReader();
    void deviceOnlyFieldsNeverTravel();
    void sendRefusals_data();
    void sendRefusals();
    void blockedSenderIsRefused();
    void historyPages_data();
    void historyPages();
    void historyRefusals_data();
    void historyRefusals();
    void recallBySenderWithinLimit();
    void recallRules_data();
    void recallRules();
    void modificationRules_data();
    void modificationRules();
    void recallMarksStayForThoseWithoutTheRight_data();
    void recallMarksStayForThoseWithoutTheRight();
    void deleteIsForTheRequesterOnly();
    void clearPeerHistoryKeepsConversation();
    void onlineOnlyMessagesAreNeverStored();
    void mergedRecords();
    void forwardCopies_data();
    void forwardCopies();
    void readReceipts();
    void groupReadReceipts();
    void onlineUrlsOfMedia();
    void findMessagesKeepsOrderAndVisibility();
    void sendAgainAfterALostReply_data();
    void sendAgainAfterALostReply();
    void framesInFlightAreAnsweredInOrder();
    void seededHistoryReadsLikeSentHistory();

private:
    // Over a file, so that history and conversation pages are read by the reader threads.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Members are destroyed in reverse order of declaration, so even without cleanup() the clients
    // would go before the server and the server before the directory holding its database. Keep
    // that order when adding members.
    std::unique_ptr<ChatTestServer> m_server;
    // Alice and Bob exist in each test. Further users such as carol are locals of the test that
    // needs them, so they are gone before cleanup() takes the server down.
    std::unique_ptr<ChatTestClient> m_alice;
    std::unique_ptr<ChatTestClient> m_bob;
};

// When a check fails here Qt Test skips the test function, which is why the tests use m_alice and
// m_bob without checking them again.
void ChatMessagesTest::init() {
    // Assigning the new directory deletes the one from the test before. By then cleanup() has
    // released the server that had its database there.
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ChatTestServer>(m_dir->filePath(QStringLiteral("chat.db")));
    QVERIFY(m_server->isReady());
    // The second argument is the nickname that receivers later see as nickName; two tests compare
    // it with "Alice".
    m_alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    m_bob = m_server->signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
    QVERIFY(m_alice && m_bob);
}

// Clients go first, while the server they are connected to still exists. The directory is left
// alone here, so the database file outlives the server using it.
void ChatMessagesTest::cleanup() {
    m_alice.reset();
    m_bob.reset();
    m_server.reset();
}

// Looks at one message from both sides. userID names the other party and so differs by reader:
// Alice sees bob with isSelf true, Bob sees alice with isSelf false. The sender field stays alice
// in either view.
void ChatMessagesTest::oneToOneDeliveryIsRelativeToEachReader() {
    // The friendship is made directly in the service, because setFriendRemark needs a friend to
    // put the remark on. The remark belongs to Bob's view of Alice, so it must show in his push
    // and be absent from her own history.
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("friendship.setFriendRemark"),
                                              {{"userID", "alice"}, {"remark", "Sis"}})),
             0);
    // Opaque texts survive byte for byte: escapes, Chinese, emoji, odd spacing.
    const QString cloud =
        QStringLiteral(R"({"messageFeature":{"needTyping":1,"version":1}, "x":"\u00e9\n😀中"})");
    const ordered_json reply =
        sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("你好 😀"),
                 {{"cloudCustomData", cloud.toStdString()}, {"needReadReceipt", true}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto sent = record<ChatMessage>(reply["data"]);
    QVERIFY(sent);
    QVERIFY(!sent->msgID.isEmpty());
    // The first message of a fresh conversation has seq 1, and seq travels as a string. The random
    // number is not passed in this call; it comes from the message that sendText builds.
    QCOMPARE(sent->seq, QStringLiteral("1"));
    QCOMPARE(sent->random, 4242);
    // Status 2 is what an ordinary stored message carries in these tests; a recalled one carries
    // 6.
    QCOMPARE(sent->status, std::optional<int>(2));
    QCOMPARE(sent->isSelf, std::optional<bool>(true));
    QCOMPARE(sent->userID, std::optional<QString>(QStringLiteral("bob")));
    QVERIFY(!sent->groupID || sent->groupID->isEmpty());
    QCOMPARE(sent->cloudCustomData, cloud);
    // The clock is read after the message was stamped, so it may have moved on; the margin of 5
    // absorbs that delay.
    QVERIFY(sent->timestamp && *sent->timestamp >= m_server->chat().now() - 5);

    const auto pushed = m_bob->waitEvent(kNewMessage);
    QVERIFY(pushed);
    const auto received = record<ChatMessage>((*pushed)["message"]);
    QVERIFY(received);
    QCOMPARE(received->msgID, sent->msgID);
    QCOMPARE(received->isSelf, std::optional<bool>(false));
    QCOMPARE(received->userID, std::optional<QString>(QStringLiteral("alice")));
    QCOMPARE(received->sender, QStringLiteral("alice"));
    QCOMPARE(received->nickName, std::optional<QString>(QStringLiteral("Alice")));
    QCOMPARE(received->friendRemark, std::optional<QString>(QStringLiteral("Sis")));
    QCOMPARE(received->textElem->text, QStringLiteral("你好 😀"));
    QCOMPARE(received->cloudCustomData, cloud);
    QVERIFY(received->needReadReceipt);
    QVERIFY(!received->isRead);
    // The sending connection has the reply; it is not told again.
    m_alice->sync();
    QVERIFY(!m_alice->hasEvent(kNewMessage));

    // Count 20 with no starting point asks for the newest page. This reads the stored message and
    // not the push, so it shows that the relative fields and the untouched cloud text hold after
    // storage as well.
    const auto bobsView = history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}));
    QVERIFY(bobsView && bobsView->messageList.size() == 1);
    QCOMPARE(bobsView->messageList.first().userID, std::optional<QString>(QStringLiteral("alice")));
    QCOMPARE(bobsView->messageList.first().cloudCustomData, cloud);
    const auto alicesView = history(*m_alice, historyArgs(20, 1, QStringLiteral("bob"), -1, {}));
    QVERIFY(alicesView && alicesView->messageList.size() == 1);
    QCOMPARE(alicesView->messageList.first().isSelf, std::optional<bool>(true));
    // Bob has received the push and fetched his history by now, and still the message counts as
    // unread by the peer. Reading has to be reported separately, as readReceipts does.
    QCOMPARE(alicesView->messageList.first().isPeerRead, std::optional<bool>(false));
    QVERIFY(!alicesView->messageList.first().friendRemark);
}

// Alice sends a message stuffed with fields a client keeps for itself or has no say in. The send
// succeeds all the same: the service drops or replaces those fields instead of refusing the
// message.
void ChatMessagesTest::deviceOnlyFieldsNeverTravel() {
    ordered_json message = ordered_json::object();
    message["elemType"] = 6;
    message["random"] = 9;
    message["localCustomData"] = "secret";
    message["localCustomInt"] = 1;
    message["uiStatus"] = 1;
    // These three claim another identity. The receiver's push must carry the values the service
    // knows for the signed-in sender instead.
    message["isSelf"] = false;
    message["userID"] = "mallory";
    message["nickName"] = "Forged";
    message["fileElem"] = {{"path", "/home/alice/x.pdf"},
                           {"fileName", "x.pdf"},
                           {"fileSize", 10},
                           {"url", "https://127.0.0.1:1/media/abc/x.pdf"},
                           {"localUrl", "/home/alice/cache/x.pdf"},
                           {"uuid", "abc"}};
    const ordered_json reply = m_alice->call(QStringLiteral("message.sendMessage"),
                                             sendArgs(message, QStringLiteral("bob")));
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto pushed = m_bob->waitEvent(kNewMessage);
    QVERIFY(pushed);
    // The search runs over the whole event as text and not over the parsed record, so a leaked key
    // that ChatMessage has no member for is caught too. "/home/alice" covers both path and
    // localUrl.
    const std::string raw = dumpCompactString(*pushed);
    for (const char* forbidden : {"secret", "/home/alice", "Forged", "mallory", "uiStatus"})
        QVERIFY2(raw.find(forbidden) == std::string::npos, forbidden);
    const auto received = record<ChatMessage>((*pushed)["message"]);
    QVERIFY(received && received->fileElem);
    QCOMPARE(received->fileElem->fileName, QStringLiteral("x.pdf"));
    // The url is the part of a file element the receiver needs to fetch the file, so unlike the
    // two local paths it has to arrive unchanged.
    QCOMPARE(received->fileElem->url, QStringLiteral("https://127.0.0.1:1/media/abc/x.pdf"));
    QCOMPARE(received->nickName, std::optional<QString>(QStringLiteral("Alice")));
}

// Each row is a complete argument object that Alice sends. The rows expect 90002 for a request
// that is malformed or not allowed, 90003 for an unknown user or message, 90007 for data over the
// size limit and 10015 for an unknown group. Apart from the fault under test a row should be
// valid, or it may be refused for another reason with the same code.
void ChatMessagesTest::sendRefusals_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("no receiver and no group")
        << QByteArray(R"({"message":{"elemType":1,"textElem":{"text":"x"}}})") << 90002;
    // This is a message to oneself because sendRefusals sends each row as alice; with another
    // sender the row would test something else.
    QTest::newRow("to oneself")
        << QByteArray(R"({"receiver":"alice","message":{"elemType":1,"textElem":{"text":"x"}}})")
        << 90002;
    QTest::newRow("unknown receiver")
        << QByteArray(R"({"receiver":"ghost","message":{"elemType":1,"textElem":{"text":"x"}}})")
        << 90003;
    QTest::newRow("empty text")
        << QByteArray(R"({"receiver":"bob","message":{"elemType":1,"textElem":{"text":""}}})")
        << 90002;
    // elemType 1 asks for a textElem. The customElem that is present does not make up for it.
    QTest::newRow("type without its element")
        << QByteArray(R"({"receiver":"bob","message":{"elemType":1,"customElem":{"data":"x"}}})")
        << 90002;
    // Messages of type 9 are written by the service itself, as when a group is created in
    // forwardCopies, so a client may not send one.
    QTest::newRow("tips made by a client")
        << QByteArray(
               R"({"receiver":"bob","message":{"elemType":9,"groupTipsElem":{"groupID":"g","type":1}}})")
        << 90002;
    QTest::newRow("image with a local address")
        << QByteArray(
               R"({"receiver":"bob","message":{"elemType":3,"imageElem":{"imageList":[{"type":0,"url":"file:///etc/passwd"}]}}})")
        << 90002;
    QTest::newRow("image without variants")
        << QByteArray(R"({"receiver":"bob","message":{"elemType":3,"imageElem":{"imageList":[]}}})")
        << 90002;
    QTest::newRow("sound without address")
        << QByteArray(R"({"receiver":"bob","message":{"elemType":4,"soundElem":{"url":""}}})")
        << 90002;
    QTest::newRow("merged record without messages")
        << QByteArray(
               R"({"receiver":"bob","mergerMsgIDList":[],"message":{"elemType":10,"mergerElem":{"title":"t"}}})")
        << 90002;
    // An empty list is a malformed request (90002, the row before), while a list naming a message
    // that cannot be found gives 90003.
    QTest::newRow("merged record of unknown messages")
        << QByteArray(
               R"({"receiver":"bob","mergerMsgIDList":["nope"],"message":{"elemType":10,"mergerElem":{"title":"t"}}})")
        << 90003;
    QTest::newRow("priority out of range")
        << QByteArray(
               R"({"receiver":"bob","priority":7,"message":{"elemType":1,"textElem":{"text":"x"}}})")
        << 90002;
    // 8 * 1024 + 1 is 8193 bytes, one more than the limit. The filler is ASCII, so bytes and
    // characters come to the same number. The row is assembled from three pieces to put the filler
    // inside the JSON string.
    QTest::newRow("cloud custom data over 8 KB")
        << QByteArray(R"({"receiver":"bob","cloudCustomData":")") + QByteArray(8 * 1024 + 1, 'c') +
               QByteArray(R"(","message":{"elemType":1,"textElem":{"text":"x"}}})")
        << 90007;
    QTest::newRow("unknown group")
        << QByteArray(R"({"groupID":"nope","message":{"elemType":1,"textElem":{"text":"x"}}})")
        << 10015;
}

// Besides the code, this checks that a refusal comes with a description and has no effect on Bob,
// who is the receiver in most of the rows.
void ChatMessagesTest::sendRefusals() {
    QFETCH(QByteArray, args);
    QFETCH(int, expectedCode);
    const auto parsed = parseJson(args);
    // A slip in a row's JSON fails here and is not mistaken for an answer of the service.
    QVERIFY(parsed);
    const ordered_json reply = m_alice->call(QStringLiteral("message.sendMessage"), *parsed);
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    QVERIFY(!ChatTestClient::desc(reply).isEmpty());
    // None of these is about muting, so none may read like it.
    const QString desc = ChatTestClient::desc(reply);
    QVERIFY(!desc.contains(u"forbid", Qt::CaseInsensitive));
    QVERIFY(!desc.contains(u"mute", Qt::CaseInsensitive));
    QVERIFY(!desc.contains(u"禁言"));
    // Without the sync a push still under way would go unnoticed and the check would pass too
    // early.
    m_bob->sync();
    QVERIFY(!m_bob->hasEvent(kNewMessage));
}

// Alice and Bob are not friends in this test, so the refusal can come from nothing but the block,
// which has its own code, 20007.
void ChatMessagesTest::blockedSenderIsRefused() {
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("friendship.addToBlackList"),
                                              {{"userIDs", {"alice"}}})),
             0);
    const ordered_json refused =
        sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("hi"));
    QCOMPARE(ChatTestClient::code(refused), 20007);
    const QString desc = ChatTestClient::desc(refused);
    QVERIFY(!desc.isEmpty());
    QVERIFY(!desc.contains(u"forbid", Qt::CaseInsensitive) &&
            !desc.contains(u"mute", Qt::CaseInsensitive) && !desc.contains(u"禁言"));
    m_bob->sync();
    QVERIFY(!m_bob->hasEvent(kNewMessage));
    // The block is one-way: Bob may still write to Alice.
    QCOMPARE(
        ChatTestClient::code(sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("hm"))),
        0);
    // No friendship needed without a block.
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    QCOMPARE(
        ChatTestClient::code(sendText(*carol, QStringLiteral("bob"), {}, QStringLiteral("yo"))), 0);
}

// The rows page through seven messages with seqs 1 to 7. Type 1 lists from newer to older, type 2
// from older to newer. A starting seq is part of the page, whereas the message named by lastMsgID
// is not. expectedFinished tells whether nothing is left beyond the page in the direction asked.
void ChatMessagesTest::historyPages_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("lastMsgSeq");
    QTest::addColumn<int>("anchorSeq");  // lastMsgID of the message with this seq; 0 = none
    QTest::addColumn<QList<int>>("expectedSeqs");
    QTest::addColumn<bool>("expectedFinished");
    // Seqs 7, 6 and 5 fill the page and 4 to 1 remain, so it is not finished.
    QTest::newRow("older from the newest")
        << 1 << 3 << qint64(-1) << 0 << QList<int>{7, 6, 5} << false;
    // The page is exactly full and still finished. The service therefore cannot conclude from a
    // full page that more messages follow; it has to know whether an eighth exists.
    QTest::newRow("older, all at once")
        << 1 << 7 << qint64(-1) << 0 << QList<int>{7, 6, 5, 4, 3, 2, 1} << true;
    QTest::newRow("older, more than there is")
        << 1 << 50 << qint64(-1) << 0 << QList<int>{7, 6, 5, 4, 3, 2, 1} << true;
    // The page starts below the anchor: after message 5 come 4, 3 and 2, and 1 is left over.
    QTest::newRow("older after a message")
        << 1 << 3 << qint64(-1) << 5 << QList<int>{4, 3, 2} << false;
    QTest::newRow("older after a message, to the start")
        << 1 << 3 << qint64(-1) << 2 << QList<int>{1} << true;
    // Nothing is older than message 1. That is an empty, finished page with code 0 and not a
    // refusal.
    QTest::newRow("older from the oldest") << 1 << 3 << qint64(-1) << 1 << QList<int>{} << true;
    // Seq 5 itself is listed, giving 5, 4, 3, while message 5 as anchor gave 4, 3, 2 above.
    QTest::newRow("older from a seq, inclusive")
        << 1 << 3 << qint64(5) << 0 << QList<int>{5, 4, 3} << false;
    QTest::newRow("older from a seq, to the start")
        << 1 << 3 << qint64(3) << 0 << QList<int>{3, 2, 1} << true;
    // Seq 2 alone would give 2 and 1, finished; anchor 6 gives 5 and 4 with more to come. Both
    // expected values differ, so the row shows clearly which of the two starting points was used.
    QTest::newRow("message anchor wins over seq")
        << 1 << 2 << qint64(2) << 6 << QList<int>{5, 4} << false;
    // Without a starting point this direction begins at the oldest message, so -1 means the far
    // end for whichever direction is asked.
    QTest::newRow("newer from the oldest")
        << 2 << 3 << qint64(-1) << 0 << QList<int>{1, 2, 3} << false;
    QTest::newRow("newer after a message") << 2 << 5 << qint64(-1) << 5 << QList<int>{6, 7} << true;
    QTest::newRow("newer from a seq, inclusive")
        << 2 << 2 << qint64(5) << 0 << QList<int>{5, 6} << false;
    // Again a full page that is finished: 6 and 7 are the last two messages.
    QTest::newRow("newer from a seq, to the end")
        << 2 << 2 << qint64(6) << 0 << QList<int>{6, 7} << true;
    QTest::newRow("newer after the newest") << 2 << 3 << qint64(-1) << 7 << QList<int>{} << true;
}

// Builds the same seven messages for each row, reads one page as Bob and compares order, content
// and the finished flag.
void ChatMessagesTest::historyPages() {
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(qint64, lastMsgSeq);
    QFETCH(int, anchorSeq);
    QFETCH(QList<int>, expectedSeqs);
    QFETCH(bool, expectedFinished);
    QStringList ids;  // by seq - 1
    // Odd numbers come from Alice and even ones from Bob, so a page mixes both senders. In a fresh
    // conversation message i gets seq i, and its text is "m" plus i, which lets the loop below
    // check the text against the seq.
    for (int i = 1; i <= 7; ++i) {
        ChatTestClient& from = i % 2 ? *m_alice : *m_bob;
        const ordered_json reply = sendText(
            from, from.userID() == u"alice" ? QStringLiteral("bob") : QStringLiteral("alice"), {},
            QStringLiteral("m%1").arg(i));
        QCOMPARE(ChatTestClient::code(reply), 0);
        ids.append(msgID(reply));
    }
    // A message of another conversation never shows up here.
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    // Bob reads the pages below and also takes part in this second conversation. Its message is
    // the newest he has, so a query that mixed up conversations would be likely to show it.
    QCOMPARE(ChatTestClient::code(sendText(*carol, QStringLiteral("bob"), {}, QStringLiteral("c"))),
             0);

    // ids starts at 0 and seqs at 1, hence the subtraction: anchorSeq 5 picks ids[4]. With 0 the
    // ID stays empty and historyArgs leaves lastMsgID out.
    const QString anchorID = anchorSeq > 0 ? ids.at(anchorSeq - 1) : QString();
    // Starting at -1 keeps a code that was not written from passing as success.
    int code = -1;
    const auto page = history(
        *m_bob, historyArgs(count, type, QStringLiteral("alice"), lastMsgSeq, anchorID), &code);
    QCOMPARE(code, 0);
    QVERIFY(page);
    QList<int> seqs;
    for (const ChatMessage& m : page->messageList) {
        // Text and msgID are both derived from the message's own seq, so the three are checked to
        // belong together before the order is compared as a whole.
        seqs.append(m.seq.toInt());
        QCOMPARE(m.textElem->text, QStringLiteral("m%1").arg(m.seq));
        QCOMPARE(m.msgID, ids.at(m.seq.toInt() - 1));
    }
    QCOMPARE(seqs, expectedSeqs);
    QCOMPARE(page->isFinished, expectedFinished);
}

// Alice asks in each of these rows. "@first" is a placeholder that historyRefusals replaces with
// the ID of a message she has just sent to Bob.
void ChatMessagesTest::historyRefusals_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("count 0") << QByteArray(R"({"count":0,"type":1,"userID":"bob","lastMsgSeq":-1})")
                             << 90002;
    QTest::newRow("unknown direction")
        << QByteArray(R"({"count":5,"type":3,"userID":"bob","lastMsgSeq":-1})") << 90002;
    QTest::newRow("no conversation named")
        << QByteArray(R"({"count":5,"type":1,"lastMsgSeq":-1})") << 90002;
    // The anchor exists and Alice may read it, but it belongs to her chat with Bob while the
    // request names carol. It is refused just as an unknown message would be.
    QTest::newRow("anchor from another conversation")
        << QByteArray(R"({"count":5,"type":1,"userID":"carol","lastMsgID":"@first"})") << 90003;
    QTest::newRow("unknown group")
        << QByteArray(R"({"count":5,"type":1,"groupID":"nope"})") << 10015;
}

void ChatMessagesTest::historyRefusals() {
    QFETCH(QByteArray, args);
    QFETCH(int, expectedCode);
    const QString first = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1")));
    QVERIFY(!first.isEmpty());
    // Message IDs exist only once the test runs, so they cannot stand in the row. replace() edits
    // in place, hence the temporary copy; rows without the placeholder pass through unchanged.
    auto parsed = parseJson(QByteArray(args).replace("@first", first.toUtf8()));
    QVERIFY(parsed);
    int code = -1;
    history(*m_alice, *parsed, &code);
    QCOMPARE(code, expectedCode);
}

// The allowed side of the time limit; the row with 121 s in recallRules covers the refused side.
void ChatMessagesTest::recallBySenderWithinLimit() {
    const ordered_json reply =
        sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("oops"));
    const QString id = msgID(reply);
    // The recall starts once Bob has the message, so it takes back something already delivered.
    QVERIFY(m_bob->waitEvent(kNewMessage));
    // The service clock is real time plus this offset: at the limit's very edge (120 s) one
    // second passing while the message travels on a busy machine would refuse the recall.
    m_server->chat().advanceClock(119);
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("message.recallMessage"),
                                                {{"msgID", id.toStdString()}})),
             0);
    // Alice gets the event too although she made the call herself. This differs from sending,
    // where the calling connection has to make do with the reply.
    for (ChatTestClient* c : {m_alice.get(), m_bob.get()}) {
        const auto recalled = c->waitEvent(kRecalled);
        QVERIFY(recalled);
        QCOMPARE(text((*recalled)["msgID"]), id);
        // A recall marks the message and does not remove it: it can still be found, now with
        // status 6, and keeps its seq and sender.
        const auto stored = find(*c, id);
        QVERIFY(stored);
        QCOMPARE(stored->status, std::optional<int>(6));
        QCOMPARE(stored->seq, QStringLiteral("1"));
        QCOMPARE(stored->sender, QStringLiteral("alice"));
    }
    // The conversation's last message shows the recall.
    const auto changed = m_bob->waitEvent(kConversationsChanged);
    QVERIFY(changed);
    const auto convs = record<QList<ChatConversation>>((*changed)["conversations"]);
    QVERIFY(convs && convs->size() == 1 && convs->first().lastMessage);
    QCOMPARE(convs->first().lastMessage->status, std::optional<int>(6));
}

// Each row is refused for its own reason. The sender is past the limit, the receiver sees the
// message but has no right to recall it, and the outsider gets 90003, the same code forwardCopies
// expects for an ID that does not exist.
void ChatMessagesTest::recallRules_data() {
    QTest::addColumn<QString>("recaller");
    QTest::addColumn<qint64>("waitSecs");
    QTest::addColumn<int>("expectedCode");
    // One second over the 120 s limit. Time that passes during the test only moves the age further
    // over, so this edge is stable.
    QTest::newRow("sender after 121 s") << "alice" << qint64(121) << 90009;
    QTest::newRow("receiver") << "bob" << qint64(0) << 10007;
    QTest::newRow("outsider") << "carol" << qint64(0) << 90003;
}

// Whoever tries, the message must stay as it was: still status 2 for Bob and no recall event.
void ChatMessagesTest::recallRules() {
    QFETCH(QString, recaller);
    QFETCH(qint64, waitSecs);
    QFETCH(int, expectedCode);
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    const QString id = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("stay")));
    m_server->chat().advanceClock(waitSecs);
    // Any name other than alice or bob selects carol, so a row with a new user needs a new branch
    // here.
    ChatTestClient& who = recaller == u"alice" ? *m_alice : recaller == u"bob" ? *m_bob : *carol;
    QCOMPARE(ChatTestClient::code(
                 who.call(QStringLiteral("message.recallMessage"), {{"msgID", id.toStdString()}})),
             expectedCode);
    const auto stored = find(*m_bob, id);
    QVERIFY(stored);
    QCOMPARE(stored->status, std::optional<int>(2));
    m_bob->sync();
    QVERIFY(!m_bob->hasEvent(kRecalled));
}

// Either party of a one-to-one chat may replace the cloud data. Setting isRevoke or revokeByAdmin
// to true amounts to a recall, though, and of the two parties it is accepted from the sender
// alone.
void ChatMessagesTest::modificationRules_data() {
    QTest::addColumn<QString>("modifier");
    QTest::addColumn<QString>("cloudCustomData");
    QTest::addColumn<int>("expectedCode");
    const QString reaction = QStringLiteral(R"({"messageReaction":{"128077":["bob"]}})");
    const QString revoke = QStringLiteral(R"({"isRevoke":true,"revokeByAdmin":true})");
    QTest::newRow("reaction by the receiver") << "bob" << reaction << 0;
    QTest::newRow("reaction by the sender") << "alice" << reaction << 0;
    QTest::newRow("recall marks by the sender") << "alice" << revoke << 0;
    QTest::newRow("recall marks by the receiver") << "bob" << revoke << 10007;
    // One of the two marks is enough for the refusal.
    QTest::newRow("half a recall mark by the receiver")
        << "bob" << QStringLiteral(R"({"isRevoke":true})") << 10007;
    // What counts as a mark is the JSON value true. The text "true" is ordinary data, which the
    // receiver may store.
    QTest::newRow("recall marks as texts pass as data")
        << "bob" << QStringLiteral(R"({"isRevoke":"true"})") << 0;
    QTest::newRow("by an outsider") << "carol" << reaction << 90003;
}

// On success the reply, both pushes and the stored message must carry the new data; on refusal the
// original must still be there.
void ChatMessagesTest::modificationRules() {
    QFETCH(QString, modifier);
    QFETCH(QString, cloudCustomData);
    QFETCH(int, expectedCode);
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    // This differs from the data in each row, so the check through Alice below can tell an
    // untouched message from a changed one.
    const QString original = QStringLiteral(R"({"messageReply":{"messageID":"m"}})");
    const QString id = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("t"),
                                      {{"cloudCustomData", original.toStdString()}}));
    QVERIFY(m_bob->waitEvent(kNewMessage));
    ChatTestClient& who = modifier == u"alice" ? *m_alice : modifier == u"bob" ? *m_bob : *carol;
    const ordered_json reply =
        who.call(QStringLiteral("message.modifyMessage"), withCloudData(id, cloudCustomData));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    const QString expected = expectedCode == 0 ? cloudCustomData : original;
    QCOMPARE(find(*m_alice, id)->cloudCustomData, expected);
    // A refusal has no changed message to look at, and that the original survived has just been
    // checked.
    if (expectedCode != 0) return;
    const auto info = record<MessageChangeInfo>(reply["data"]);
    QVERIFY(info);
    QCOMPARE(info->message.cloudCustomData, cloudCustomData);
    QCOMPARE(info->message.textElem->text, QStringLiteral("t"));  // everything else stays
    // Both parties are told, including the one who made the change.
    for (ChatTestClient* c : {m_alice.get(), m_bob.get()}) {
        const auto modified = c->waitEvent(kModified);
        QVERIFY(modified);
        const auto m = record<ChatMessage>((*modified)["message"]);
        QVERIFY(m);
        QCOMPARE(m->msgID, id);
        QCOMPARE(m->cloudCustomData, cloudCustomData);
    }
}

// Rows for changing a group message that already bears recall marks. The sender, an administrator
// and the owner replace the text as a whole, so the marks go if their text lacks them. A plain
// member's change is accepted too, but the service puts the marks back, and "stored" is the text
// that must result.
void ChatMessagesTest::recallMarksStayForThoseWithoutTheRight_data() {
    QTest::addColumn<QString>("modifier");
    QTest::addColumn<QString>("cloudCustomData");
    QTest::addColumn<QString>("stored");
    const QString marks = QStringLiteral(R"({"isRevoke":true,"revokeByAdmin":true})");
    const QString reaction = QStringLiteral(R"({"messageReaction":{"128077":["carol"]}})");
    // Results are compared as text, so key order matters: the restored marks come first and the
    // member's own keys follow.
    QTest::newRow("a member's reaction")
        << "carol" << reaction
        << R"({"isRevoke":true,"revokeByAdmin":true,"messageReaction":{"128077":["carol"]}})";
    QTest::newRow("a member's empty text") << "carol"
                                           << "" << marks;
    // A false mark does not switch the stored one off; the result is the marks alone.
    QTest::newRow("a member's false mark") << "carol"
                                           << R"({"isRevoke":false})" << marks;
    // The text "false" and null are both replaced by the stored true, while the unrelated key k is
    // kept.
    QTest::newRow("a member's marks as other values")
        << "carol"
        << R"({"isRevoke":"false","revokeByAdmin":null,"k":1})"
        << R"({"isRevoke":true,"revokeByAdmin":true,"k":1})";
    // Marks cannot be merged into something that is not a JSON object, so the member's text is
    // dropped and the marks stay.
    QTest::newRow("a member's text that is no object") << "carol"
                                                       << "plain" << marks;
    // Both marks are already true here, only in another order and after another key. The text must
    // be stored exactly as sent, without being rewritten. Keeping marks that are there is also no
    // attempt to recall, so it is not refused.
    const QString keeping =
        QStringLiteral(R"({"messageReaction":{},"revokeByAdmin":true,"isRevoke":true})");
    QTest::newRow("a member's change keeping them") << "carol" << keeping << keeping;
    // dave wrote the message and may therefore drop the marks, though he is a plain member like
    // carol.
    QTest::newRow("the sender's reaction") << "dave" << reaction << reaction;
    QTest::newRow("an administrator's reaction") << "bob" << reaction << reaction;
    QTest::newRow("the owner's empty text") << "alice"
                                            << ""
                                            << "";
}

// The owner marks the message first; then the row's user changes it, and the reply, the stored
// message and the events must all agree on the outcome.
void ChatMessagesTest::recallMarksStayForThoseWithoutTheRight() {
    QFETCH(QString, modifier);
    QFETCH(QString, cloudCustomData);
    QFETCH(QString, stored);
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    auto dave = m_server->signedIn(QStringLiteral("dave"));
    QVERIFY(carol && dave);
    // alice owns the group as its creator, bob joins with role 300 as administrator, carol and
    // dave with 200 as plain members.
    const auto group = m_server->chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("G"),
        {NewGroupMember{QStringLiteral("bob"), 300}, NewGroupMember{QStringLiteral("carol"), 200},
         NewGroupMember{QStringLiteral("dave"), 200}});
    QVERIFY(group.ok());
    // dave sends it so that the sender's right and the roles' rights can be told apart: he has no
    // role that would allow the change.
    const QString id = msgID(sendText(*dave, {}, *group.data, QStringLiteral("taken back")));
    QVERIFY(!id.isEmpty());
    // The owner takes it back by marking it, as clients do where the marks stand for a recall.
    const QString marks = QStringLiteral(R"({"isRevoke":true,"revokeByAdmin":true})");
    QCOMPARE(ChatTestClient::code(
                 m_alice->call(QStringLiteral("message.modifyMessage"), withCloudData(id, marks))),
             0);
    QCOMPARE(find(*carol, id)->cloudCustomData, marks);
    ChatTestClient& who = modifier == u"alice"   ? *m_alice
                          : modifier == u"bob"   ? *m_bob
                          : modifier == u"carol" ? *carol
                                                 : *dave;
    // The marking above pushed kModified as well. Without emptying the queues the loop at the end
    // could take that event for the one caused by the row's change.
    for (ChatTestClient* c : {m_alice.get(), m_bob.get(), carol.get(), dave.get()}) {
        c->sync();
        c->clearEvents();
    }
    const ordered_json reply =
        who.call(QStringLiteral("message.modifyMessage"), withCloudData(id, cloudCustomData));
    // Code 0 even for carol: her change is adapted and not refused.
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto info = record<MessageChangeInfo>(reply["data"]);
    QVERIFY(info);
    // The reply holds what was stored, which for a plain member can differ from what was sent.
    QCOMPARE(info->message.cloudCustomData, stored);
    for (ChatTestClient* c : {m_alice.get(), carol.get(), dave.get()}) {
        QCOMPARE(find(*c, id)->cloudCustomData, stored);
        const auto modified = c->waitEvent(kModified);
        QVERIFY(modified);
        QCOMPARE(record<ChatMessage>((*modified)["message"])->cloudCustomData, stored);
    }
}

// Bob deletes the newer of two messages. Only his view may change: Alice keeps both.
void ChatMessagesTest::deleteIsForTheRequesterOnly() {
    const QString first = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1")));
    const QString second =
        msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("2")));
    // The two sends may have announced conversation changes of their own. Clearing them makes the
    // event awaited below the one caused by the deletion.
    m_bob->sync();
    m_bob->clearEvents();
    // The unknown ID is passed over; it neither fails the call nor keeps the other message from
    // being deleted.
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.deleteMessages"),
                                              {{"msgIDs", {second.toStdString(), "unknown"}}})),
             0);
    const auto bobs = history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}));
    QVERIFY(bobs && bobs->messageList.size() == 1);
    QCOMPARE(bobs->messageList.first().msgID, first);
    QVERIFY(!find(*m_bob, second));
    const auto alices = history(*m_alice, historyArgs(20, 1, QStringLiteral("bob"), -1, {}));
    QVERIFY(alices && alices->messageList.size() == 2);
    // The deleted one was Bob's last message: his conversation now shows the one before.
    const auto changed = m_bob->waitEvent(kConversationsChanged);
    QVERIFY(changed);
    const auto convs = record<QList<ChatConversation>>((*changed)["conversations"]);
    QVERIFY(convs && convs->first().lastMessage);
    QCOMPARE(convs->first().lastMessage->msgID, first);
}

// Clearing hides the messages present at that moment from Bob. The conversation itself stays,
// Alice's side is untouched and later messages appear as usual.
void ChatMessagesTest::clearPeerHistoryKeepsConversation() {
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("1"));
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("2"));
    QCOMPARE(ChatTestClient::code(
                 m_bob->call(QStringLiteral("message.clearPeerHistory"), {{"userID", "alice"}})),
             0);
    const auto bobs = history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}));
    QVERIFY(bobs && bobs->messageList.isEmpty() && bobs->isFinished);
    // The conversation ID is built from the peer as Bob sees it, hence alice. Its last message is
    // gone and the unread count is 0, although Bob did not acknowledge either message.
    const auto conv = record<ChatConversation>(m_bob->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_alice"}})["data"]);
    QVERIFY(conv);
    QVERIFY(!conv->lastMessage);
    QCOMPARE(conv->unreadCount, 0);
    QCOMPARE(
        history(*m_alice, historyArgs(20, 1, QStringLiteral("bob"), -1, {}))->messageList.size(),
        2);
    // Later messages show again.
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("3"));
    // One and not three: the messages cleared before do not come back with the new one.
    QCOMPARE(
        history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}))->messageList.size(),
        1);
}

// An online-only message reaches the receiver's connection and leaves no trace: no seq, no
// conversation, no unread count and no entry in history.
void ChatMessagesTest::onlineOnlyMessagesAreNeverStored() {
    // Set before the second sign-in as alice, since both of her connections have to stay open for
    // the checks below.
    m_server->chat().setAllowMultipleSessions(true);
    auto aliceTablet = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(aliceTablet);
    m_bob->clearEvents();
    const QString typing = QStringLiteral(
        R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_Ing"})");
    ordered_json message = ordered_json::object();
    message["elemType"] = 2;
    message["random"] = 5;
    message["customElem"] = {{"data", typing.toStdString()}, {"desc", ""}, {"extension", ""}};
    ordered_json args = sendArgs(message, QStringLiteral("bob"));
    args["onlineUserOnly"] = true;
    const ordered_json reply = m_alice->call(QStringLiteral("message.sendMessage"), args);
    QCOMPARE(ChatTestClient::code(reply), 0);
    // A seq is a place in the stored history. As this message gets none, the field is empty even
    // though the send succeeded.
    QCOMPARE(record<ChatMessage>(reply["data"])->seq, QString());

    const auto pushed = m_bob->waitEvent(kNewMessage);
    QVERIFY(pushed);
    QCOMPARE(record<ChatMessage>((*pushed)["message"])->customElem->data, typing);
    m_bob->sync();
    QVERIFY(!m_bob->hasEvent(kNewConversations));
    QVERIFY(!m_bob->hasEvent(kConversationsChanged));
    // The sender's other device is not told about it either.
    aliceTablet->sync();
    QVERIFY(!aliceTablet->hasEvent(kNewMessage));
    QVERIFY(history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}))
                ->messageList.isEmpty());
    // The reply does carry a msgID, but looking it up finds nothing.
    QVERIFY(!find(*m_bob, msgID(reply)));
    QCOMPARE(m_bob->call(QStringLiteral("conversation.getTotalUnreadCount"))["data"].get<qint64>(),
             0);
    // Nobody online: still code 0, and nothing waits for later.
    m_bob->close();
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("message.sendMessage"), args)), 0);
}

// Follows a merged record from packing through download to forwarding. At each step the right to
// read the inner messages comes from having the record and not from having been in the original
// chat.
void ChatMessagesTest::mergedRecords() {
    auto carol = m_server->signedIn(QStringLiteral("carol"), QStringLiteral("Carol"));
    QVERIFY(carol);
    const QString reply =
        QStringLiteral(R"({"messageReply":{"messageID":"x","messageAbstract":"{}"}})");
    const QString first = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("one"),
                                         {{"cloudCustomData", reply.toStdString()}}));
    const QString second =
        msgID(sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("two")));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    // Carol never saw these messages, so she cannot pack them.
    ordered_json merger = ordered_json::object();
    // The element holds the title and a preview. Which messages go inside is said by
    // mergerMsgIDList in the arguments, and the service collects them from there.
    merger["elemType"] = 10;
    merger["random"] = 77;
    merger["mergerElem"] = {{"title", "Alice的聊天记录"},
                            {"abstractList", {"Alice: one", "Bob: two"}},
                            {"compatibleText", "该版本不支持此消息"}};
    // The same arguments serve for both sends, with only the receiver changed afterwards. Carol is
    // refused because she cannot see the messages she names, with the code used for unknown ones.
    ordered_json args = sendArgs(merger, QStringLiteral("alice"));
    args["mergerMsgIDList"] = {first.toStdString(), second.toStdString()};
    QCOMPARE(ChatTestClient::code(carol->call(QStringLiteral("message.sendMessage"), args)), 90003);

    args["receiver"] = "carol";
    const ordered_json sent = m_alice->call(QStringLiteral("message.sendMessage"), args);
    QCOMPARE(ChatTestClient::code(sent), 0);
    const QString mergedID = msgID(sent);
    QVERIFY(carol->waitEvent(kNewMessage));

    const ordered_json downloaded = carol->call(QStringLiteral("message.downloadMergedMessages"),
                                                {{"msgID", mergedID.toStdString()}});
    QCOMPARE(ChatTestClient::code(downloaded), 0);
    const auto inner = record<QList<ChatMessage>>(downloaded["data"]);
    QVERIFY(inner && inner->size() == 2);
    // The inner messages come in the order of mergerMsgIDList and keep their ID, text, cloud data,
    // sender and seq. isSelf is worked out for Carol, who wrote neither.
    QCOMPARE(inner->at(0).msgID, first);
    QCOMPARE(inner->at(0).textElem->text, QStringLiteral("one"));
    QCOMPARE(inner->at(0).cloudCustomData, reply);
    QCOMPARE(inner->at(0).isSelf, std::optional<bool>(false));
    QCOMPARE(inner->at(1).sender, QStringLiteral("bob"));
    // This is the seq from the chat between Alice and Bob, where "two" was the second message; the
    // record does not number its contents anew.
    QCOMPARE(inner->at(1).seq, QStringLiteral("2"));
    // Receiving the record lets Carol read the copies inside, and nothing else of that chat.
    QVERIFY(find(*carol, first));
    const QString third =
        msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("three")));
    QVERIFY(!find(*carol, third));
    // Carol can read this message as an inner copy, so it is not reported as unknown. It is a
    // plain text with nothing to download, hence 90002.
    QCOMPARE(ChatTestClient::code(carol->call(QStringLiteral("message.downloadMergedMessages"),
                                              {{"msgID", first.toStdString()}})),
             90002);

    // Carol may pass the record on: a forwarded copy takes the inner messages along.
    const ordered_json copy = carol->call(QStringLiteral("message.createForwardMessage"),
                                          {{"msgID", mergedID.toStdString()}});
    QCOMPARE(ChatTestClient::code(copy), 0);
    auto dave = m_server->signedIn(QStringLiteral("dave"));
    QVERIFY(dave);
    // The copy is sent as it came, without a mergerMsgIDList. Dave was in neither earlier chat and
    // can still download both inner messages.
    const ordered_json forwarded = carol->call(QStringLiteral("message.sendMessage"),
                                               sendArgs(copy["data"], QStringLiteral("dave")));
    QCOMPARE(ChatTestClient::code(forwarded), 0);
    const auto again =
        record<QList<ChatMessage>>(dave->call(QStringLiteral("message.downloadMergedMessages"),
                                              {{"msgID", msgID(forwarded).toStdString()}})["data"]);
    QVERIFY(again && again->size() == 2);
    QCOMPARE(again->at(1).msgID, second);
}

// The source column selects a branch in forwardCopies. A message that exists but may not be
// forwarded gives 90002, an unknown one 90003.
void ChatMessagesTest::forwardCopies_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("text") << "text" << 0;
    QTest::newRow("recalled") << "recalled" << 90002;
    QTest::newRow("unknown") << "unknown" << 90003;
    QTest::newRow("group tips") << "tips" << 90002;
}

// Prepares a message of the kind the row names and asks for a forward copy as Alice, who can see
// it in each case except the unknown one.
void ChatMessagesTest::forwardCopies() {
    QFETCH(QString, source);
    QFETCH(int, expectedCode);
    QString id;
    if (source == u"text" || source == u"recalled") {
        id = msgID(sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("Zm9yd2FyZCBtZQ=="),
                            {{"cloudCustomData", "{\"a\":1}"}}));
        // Bob recalls his own message at once, so he is well within the time limit.
        if (source == u"recalled")
            QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.recallMessage"),
                                                      {{"msgID", id.toStdString()}})),
                     0);
    } else if (source == u"tips") {
        const auto group = m_server->chat().createGroupAs(
            QStringLiteral("bob"), QStringLiteral("Work"), QStringLiteral("G"),
            {NewGroupMember{QStringLiteral("alice"), 200}});
        QVERIFY(group.ok());
        // Creating the group leaves a tip in its history, so the newest single message there is
        // one of type 9. It is the way to get such a message, since sendRefusals shows that a
        // client cannot send one.
        const auto page = history(*m_alice, historyArgs(1, 1, {}, -1, {}, *group.data));
        QVERIFY(page && page->messageList.size() == 1);
        QCOMPARE(page->messageList.first().elemType, 9);
        id = page->messageList.first().msgID;
    } else {
        id = QStringLiteral("no-such-message");
    }
    const ordered_json reply = m_alice->call(QStringLiteral("message.createForwardMessage"),
                                             {{"msgID", id.toStdString()}});
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    if (expectedCode != 0) return;
    const auto copy = record<ChatMessage>(reply["data"]);
    QVERIFY(copy);
    QCOMPARE(copy->elemType, 1);
    QCOMPARE(copy->textElem->text, QStringLiteral("Zm9yd2FyZCBtZQ=="));  // as stored, not re-read
    // The copy is a draft in Alice's name and not Bob's message: his cloud data is dropped, she is
    // the sender, there is no msgID until it is sent, and it has a random number of its own.
    QCOMPARE(copy->cloudCustomData, QString());
    QCOMPARE(copy->sender, QStringLiteral("alice"));
    QVERIFY(copy->msgID.isEmpty());
    QVERIFY(copy->random != 0);
}

// Two messages are sent and just one asks for a receipt, so each step can show that the other
// stays out of it.
void ChatMessagesTest::readReceipts() {
    const QString id = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("ack?"),
                                      {{"needReadReceipt", true}}));
    const QString plain =
        msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("no")));
    auto receipts = record<QList<MessageReceipt>>(
        m_alice->call(QStringLiteral("message.getReadReceipts"),
                      {{"msgIDs", {id.toStdString(), plain.toStdString()}}})["data"]);
    // Both IDs were asked for, but the message that wanted no receipt is left out without an
    // error.
    QVERIFY(receipts && receipts->size() == 1);
    QVERIFY(!receipts->first().isPeerRead);
    QCOMPARE(receipts->first().unreadCount, 1);

    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.sendReadReceipts"),
                                              {{"msgIDs", {id.toStdString()}}})),
             0);
    // The acknowledgement reaches Alice as a push, so she does not have to ask again; the query
    // further down must give the same answer.
    const auto pushed =
        m_alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kC2CReadReceipts));
    QVERIFY(pushed);
    const auto list = record<QList<MessageReceipt>>((*pushed)["receipts"]);
    QVERIFY(list && list->size() == 1);
    QCOMPARE(list->first().msgID, id);
    QCOMPARE(list->first().userID, QStringLiteral("bob"));
    QVERIFY(list->first().isPeerRead);

    receipts = record<QList<MessageReceipt>>(m_alice->call(
        QStringLiteral("message.getReadReceipts"), {{"msgIDs", {id.toStdString()}}})["data"]);
    QVERIFY(receipts && receipts->size() == 1);
    QVERIFY(receipts->first().isPeerRead);
    QCOMPARE(receipts->first().readCount, 1);
    // Seen as Bob: acknowledging one message does not mark its neighbour as read.
    QVERIFY(find(*m_bob, id)->isRead);
    QVERIFY(!find(*m_bob, plain)->isRead);
}

// A group of three has two possible readers, as the sender is not counted. After Bob's
// acknowledgement the counts are 1 read and 1 unread.
void ChatMessagesTest::groupReadReceipts() {
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    const auto group = m_server->chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Work"), QStringLiteral("G"),
        {NewGroupMember{QStringLiteral("bob"), 200}, NewGroupMember{QStringLiteral("carol"), 200}});
    QVERIFY(group.ok());
    const QString id = msgID(sendText(*m_alice, {}, *group.data, QStringLiteral("read me"),
                                      {{"needReadReceipt", true}}));
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("message.sendReadReceipts"),
                                              {{"msgIDs", {id.toStdString()}}})),
             0);
    const auto pushed =
        m_alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kGroupReadReceipts));
    QVERIFY(pushed);
    const auto list = record<QList<MessageReceipt>>((*pushed)["receipts"]);
    QVERIFY(list && list->size() == 1);
    QCOMPARE(list->first().msgID, id);
    QCOMPARE(list->first().groupID, std::optional<QString>(*group.data));
    QCOMPARE(list->first().readCount, 1);
    QCOMPARE(list->first().unreadCount, 1);
    // A second acknowledgement of the same reader counts once.
    m_bob->call(QStringLiteral("message.sendReadReceipts"), {{"msgIDs", {id.toStdString()}}});
    const auto receipts = record<QList<MessageReceipt>>(m_alice->call(
        QStringLiteral("message.getReadReceipts"), {{"msgIDs", {id.toStdString()}}})["data"]);
    QCOMPARE(receipts->first().readCount, 1);
    QCOMPARE(receipts->first().unreadCount, 1);
}

// Uploads a file, sends it and asks as the receiver for its address.
void ChatMessagesTest::onlineUrlsOfMedia() {
    ordered_json upload = ordered_json::object();
    upload["kind"] = "file";
    upload["fileName"] = "notes.txt";
    // JSON cannot hold raw bytes, so the content travels as Base64. "some notes" is 10 bytes long,
    // which is the fileSize given below.
    upload["data"] = QByteArray("some notes").toBase64().toStdString();
    const ordered_json stored = m_alice->call(QStringLiteral("media.upload"), upload);
    QCOMPARE(ChatTestClient::code(stored), 0);
    ordered_json message = ordered_json::object();
    message["elemType"] = 6;
    message["fileElem"] = {{"fileName", "notes.txt"},
                           {"fileSize", 10},
                           {"url", stored["data"]["url"]},
                           {"uuid", stored["data"]["uuid"]},
                           {"path", "/home/alice/notes.txt"}};
    const QString id = msgID(m_alice->call(QStringLiteral("message.sendMessage"),
                                           sendArgs(message, QStringLiteral("bob"))));
    const ordered_json reply =
        m_bob->call(QStringLiteral("message.getMessageOnlineUrl"), {{"msgID", id.toStdString()}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto urls = record<MessageOnlineUrl>(reply["data"]);
    QVERIFY(urls && urls->fileElem);
    // The receiver gets the address that the upload returned to Alice, while the local path she
    // sent along stays empty.
    QCOMPARE(urls->fileElem->url, text(stored["data"]["url"]));
    QVERIFY(urls->fileElem->path.isEmpty());
    const QString plain = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("t")));
    // A text has no media to point to. The test asks for some refusal and does not fix the code.
    QVERIFY(ChatTestClient::code(m_bob->call(QStringLiteral("message.getMessageOnlineUrl"),
                                             {{"msgID", plain.toStdString()}})) != 0);
}

// The result follows the order of the request and not of sending: b, missing, c, a gives b and a.
// IDs that are unknown or not visible are skipped without an error.
void ChatMessagesTest::findMessagesKeepsOrderAndVisibility() {
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(carol);
    const QString a = msgID(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("a")));
    const QString b = msgID(sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("b")));
    const QString c = msgID(sendText(*carol, QStringLiteral("bob"), {}, QStringLiteral("c")));
    const auto found = record<QList<ChatMessage>>(m_alice->call(
        QStringLiteral("message.findMessages"),
        {{"msgIDs", {b.toStdString(), "missing", c.toStdString(), a.toStdString()}}})["data"]);
    QVERIFY(found);
    QCOMPARE(found->size(), 2);  // Carol's message to Bob is none of Alice's business
    QCOMPARE(found->at(0).msgID, b);
    QCOMPARE(found->at(1).msgID, a);
    const ordered_json empty =
        m_alice->call(QStringLiteral("message.findMessages"), {{"msgIDs", ordered_json::array()}});
    QCOMPARE(ChatTestClient::code(empty), 0);
    // An empty request gives an empty array and not null, so a client can go through the result as
    // usual.
    QVERIFY(empty["data"].is_array() && empty["data"].empty());
}

// Against the first send (creation ID c-1, random 77, to bob) each later row changes a single
// value. The second send is taken for a repeat only if all three agree.
void ChatMessagesTest::sendAgainAfterALostReply_data() {
    QTest::addColumn<QString>("secondID");  // creation ID of the second send
    QTest::addColumn<int>("secondRandom");
    QTest::addColumn<QString>("secondReceiver");
    QTest::addColumn<bool>("same");  // the second send is the first message again
    QTest::newRow("the same message") << "c-1" << 77 << "bob" << true;
    QTest::newRow("another creation ID") << "c-2" << 77 << "bob" << false;
    QTest::newRow("another random number") << "c-1" << 78 << "bob" << false;
    QTest::newRow("another conversation") << "c-1" << 77 << "carol" << false;
}

void ChatMessagesTest::sendAgainAfterALostReply() {
    QFETCH(QString, secondID);
    QFETCH(int, secondRandom);
    QFETCH(QString, secondReceiver);
    QFETCH(bool, same);
    auto carol = m_server->signedIn(QStringLiteral("carol"), QStringLiteral("Carol"));
    QVERIFY(carol);
    const ordered_json first =
        m_alice->call(QStringLiteral("message.sendMessage"),
                      sendArgs(createdText(QStringLiteral("once"), QStringLiteral("c-1"), 77),
                               QStringLiteral("bob")));
    QCOMPARE(ChatTestClient::code(first), 0);
    // The reply was lost on the way: the client sends the message again as it has it.
    const ordered_json second = m_alice->call(
        QStringLiteral("message.sendMessage"),
        sendArgs(createdText(QStringLiteral("once"), secondID, secondRandom), secondReceiver));
    QCOMPARE(ChatTestClient::code(second), 0);
    QCOMPARE(msgID(second) == msgID(first), same);
    // The repeat is answered with the stored message, which keeps its seq and takes no new place
    // in the history.
    if (same) QCOMPARE(text(second["data"]["seq"]), text(first["data"]["seq"]));

    m_bob->sync();
    carol->sync();
    const int toBob = int(m_bob->takeEvents(kNewMessage).size());
    const int toCarol = int(carol->takeEvents(kNewMessage).size());
    // Adding up both receivers' pushes covers all rows at once: a repeat is not delivered a second
    // time, while a new message arrives either at Bob or at Carol.
    QCOMPARE(toBob + toCarol, same ? 1 : 2);
    const auto stored = history(*m_bob, historyArgs(20, 1, QStringLiteral("alice"), -1, {}));
    QVERIFY(stored);
    // Bob's chat holds two messages only when the second send went to him as a new one. In the row
    // to carol it lies in her chat, and a repeat adds nothing.
    QCOMPARE(stored->messageList.size(), secondReceiver == QLatin1String("bob") && !same ? 2 : 1);
}

// Sends 40 messages without waiting for replies and puts a broken frame in the middle. Replies and
// pushes must still keep the order of sending.
void ChatMessagesTest::framesInFlightAreAnsweredInOrder() {
    constexpr int kSends = 40;
    QList<qint64> sent;
    for (int i = 0; i < kSends; ++i) {
        // The closing brace is missing, so the service cannot read the id inside and answers under
        // kUnknownRequestId. It goes out before send number 20, counted from 0.
        if (i == kSends / 2) m_alice->sendText(R"({"id":-7,"op":"client.logout")");  // malformed
        sent.append(m_alice->send(
            QStringLiteral("message.sendMessage"),
            sendArgs(textMessage(QStringLiteral("n%1").arg(i), i + 1), QStringLiteral("bob"))));
    }
    // One reply for each of the 40 sends and one for the broken frame, 41 in all.
    const QList<ordered_json> replies = m_alice->takeReplies(kSends + 1);
    QCOMPARE(replies.size(), kSends + 1);
    qint64 lastSeq = 0;
    int next = 0;
    for (const ordered_json& reply : replies) {
        if (reply["id"].get<qint64>() == ChatProtocol::kUnknownRequestId) {
            // next counts the regular replies seen so far. It must be 20 here, so the error
            // neither overtakes earlier replies nor falls behind later ones.
            QCOMPARE(next, kSends / 2);  // answered in its place among the others
            QCOMPARE(ChatTestClient::code(reply), 90002);
            continue;
        }
        QCOMPARE(reply["id"].get<qint64>(), sent.at(next));
        QCOMPARE(ChatTestClient::code(reply), 0);
        const qint64 seq = text(reply["data"]["seq"]).toLongLong();
        // Seqs that keep growing show that the messages were also stored in the order sent, not
        // just answered in it.
        QVERIFY(seq > lastSeq);
        lastSeq = seq;
        ++next;
    }
    // The receiver gets every one of them, once, in the order they were sent.
    m_bob->sync();
    const QList<ordered_json> pushed = m_bob->takeEvents(kNewMessage);
    // Exactly 40: the broken frame leads to no push, and no message is lost or doubled.
    QCOMPARE(pushed.size(), kSends);
    for (int i = 0; i < kSends; ++i)
        QCOMPARE(record<ChatMessage>(pushed.at(i)["message"])->textElem->text,
                 QStringLiteral("n%1").arg(i));
}

// seedMessages writes history directly in the service. The checks make sure that reading it gives
// what sending the same messages would have given.
void ChatMessagesTest::seededHistoryReadsLikeSentHistory() {
    // No group is named, so this is the one-to-one chat of the two senders, who take turns
    // starting with bob. Index i gets seq i + 1, so the last one, "seed 299", has an odd index,
    // comes from alice and has seq 300.
    const ChatResult seeded =
        m_server->chat().seedMessages({}, {QStringLiteral("bob"), QStringLiteral("alice")}, 300,
                                      [](int i) { return QStringLiteral("seed %1").arg(i); });
    QVERIFY(seeded.ok());
    const auto page = history(*m_alice, historyArgs(100, 1, QStringLiteral("bob"), -1, {}));
    QVERIFY(page);
    QCOMPARE(page->messageList.size(), 100);
    QCOMPARE(page->messageList.first().textElem->text, QStringLiteral("seed 299"));
    QCOMPARE(page->messageList.first().sender, QStringLiteral("alice"));
    QCOMPARE(page->messageList.first().seq, QStringLiteral("300"));
    QCOMPARE(page->messageList.at(1).sender, QStringLiteral("bob"));
    // Conversations and unread counts follow as for sent messages: bob wrote 150 to alice.
    const ordered_json unread = m_alice->call(QStringLiteral("conversation.getTotalUnreadCount"));
    // Half of the 300 messages are Bob's. Alice's own 150 do not count as unread for her.
    QCOMPARE(unread["data"].get<int>(), 150);
    // Refusals: no senders, or a one-to-one chat that is not between two.
    const auto anyText = [](int) { return QStringLiteral("x"); };
    QVERIFY(!m_server->chat().seedMessages({}, {}, 1, anyText).ok());
    QVERIFY(!m_server->chat().seedMessages({}, {QStringLiteral("alice")}, 1, anyText).ok());
    // Two senders are given, so the number is right; the refusal is about the unknown user and has
    // the same code as sending to one.
    QCOMPARE(m_server->chat()
                 .seedMessages({}, {QStringLiteral("alice"), QStringLiteral("ghost")}, 1, anyText)
                 .code,
             90003);
}

// The Q_OBJECT class is defined in this source file and not in a header, so the code moc generates
// for it has to be included at the end, after the class.
LUMORA_TEST_GUILESS_MAIN(ChatMessagesTest)
#include "tst_chat_messages.moc"
