// Connections and sign-in of the chat service: hello, login refusals, kicks, signature expiry,
// malformed and oversized frames, injected failures, presence.

#include "auth/user_sig.h"
#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTest>

using namespace chat_test;

namespace {

const QString kLogout = QStringLiteral("client.logout");
// Serves as a probe throughout: it changes nothing and answers 0 on a signed-in connection and
// 90001 on one that is not.
const QString kFriendList = QStringLiteral("friendship.getFriendList");

// A login frame whose args carry `members` members, written by hand.
QByteArray wideLogin(int members) {
    // For 2 members the result is a login whose args are userID, k0 and k1. The text is put
    // together by hand, and the last two braces close args and the frame.
    QByteArray frame = R"({"id":21,"op":"client.login","args":{"userID":"alice")";
    for (int i = 0; i < members; ++i) frame += ",\"k" + QByteArray::number(i) + "\":0";
    return frame + "}}";
}

// Takes the three values as they are and checks nothing, so a test can send an application, a user
// and a signature that do not belong together.
ordered_json loginArgs(int appID, const QString& userID, const QString& sig) {
    ordered_json args = ordered_json::object();
    args["sdkAppID"] = appID;
    args["userID"] = userID.toStdString();
    args["userSig"] = sig.toStdString();
    return args;
}

}  // namespace

// Every test talks to a real server through test clients. Most follow one pattern: bring about a
// situation, check the code of the reply, then make sure that the connection and other users are
// left as they should be.
class ChatSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and around each row of its
    // data, so moved clocks, settings and injected failures never reach the next one.
    void init();
    void cleanup();

    void helloCarriesServiceClock();
    void loginSucceedsAndSyncFollows();
    void loginRefusals_data();
    void loginRefusals();
    void operationsNeedSignIn();
    void loginAgainAsSameUserChangesNothing();
    void secondLoginKicksOlderSession();
    void multipleSessionsWhenAllowed();
    void signatureExpiryEndsSession();
    void malformedFrames_data();
    void malformedFrames();
    void wideFramesAreRefused_data();
    void wideFramesAreRefused();
    void binaryFrameRefused();
    void oversizedFrameRefused();
    void uploadLimits_data();
    void uploadLimits();
    void failNextAnswersOnceForAnyUser();
    void userStatusAndPresencePushes();
    void userStatusLimit();
    void selfInfoChangesReachEveryone();
    void selfInfoOutOfRangeRefused_data();
    void selfInfoOutOfRangeRefused();
    void selfInfoTakesOnlyWebAvatars_data();
    void selfInfoTakesOnlyWebAvatars();
    void droppedConnectionsCanSignInAgain();

private:
    // Empty while the _data functions run, since Qt Test calls those before init(). Clients are
    // locals of the tests and are therefore gone before cleanup() destroys the server.
    std::unique_ptr<ChatTestServer> m_server;
};

void ChatSessionTest::init() {
    m_server = std::make_unique<ChatTestServer>();
    QVERIFY(m_server->isReady());
}

void ChatSessionTest::cleanup() {
    m_server.reset();
}

void ChatSessionTest::helloCarriesServiceClock() {
    // Moved before the client connects, so that the hello already has to carry the shifted time.
    m_server->chat().advanceClock(5000);
    auto client = std::make_unique<ChatTestClient>();
    // open() waits for the hello; it is kept as an event.
    QVERIFY(client->open(m_server->url()));
    const auto hello = client->waitEvent(QString::fromLatin1(ChatProtocol::Event::kHello));
    QVERIFY(hello);
    const qint64 serverTime = (*hello)["serverTime"].get<qint64>();
    const qint64 serverTimeMs = (*hello)["serverTimeMs"].get<qint64>();
    // now() is read after the hello was received, so it cannot be behind it. The lower bound
    // leaves 60 seconds for a slow run, far less than the 5000 the clock was moved; the local time
    // would fail it.
    QVERIFY(serverTime <= m_server->chat().now());
    QVERIFY(serverTime >= m_server->chat().now() - 60);  // the moved clock, not the local one
    // Whole-number division drops the milliseconds, so both fields must come from the same reading
    // of the clock.
    QCOMPARE(serverTimeMs / 1000, serverTime);
}

void ChatSessionTest::loginSucceedsAndSyncFollows() {
    // The user must exist first: a valid signature for an unknown user is refused, as
    // loginRefusals() shows.
    m_server->chat().ensureUser(QStringLiteral("alice"), QStringLiteral("Alice"));
    auto client = m_server->anonymous();
    QVERIFY(client);
    const ordered_json reply = client->call(QString::fromLatin1(ChatProtocol::Op::kLogin),
                                            loginArgs(m_server->sdkAppID(), QStringLiteral("alice"),
                                                      m_server->sig(QStringLiteral("alice"))));
    QCOMPARE(ChatTestClient::code(reply), 0);
    QVERIFY(reply["data"]["serverTime"].is_number_integer());
    QVERIFY(client->waitEvent(QString::fromLatin1(ChatProtocol::Event::kSyncFinished)));
    // The login counts as one session, and the call after it shows that this connection may now
    // use operations that need one.
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 1);
    QCOMPARE(ChatTestClient::code(client->call(kFriendList)), 0);
}

// The rows hold only names of cases, because the secret, the application ID and the clock belong
// to a server that does not exist yet at this point. 90005 is for signatures that are genuine but
// past their time, 90004 for the other refusals.
void ChatSessionTest::loginRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("garbage signature") << "garbage" << 90004;
    QTest::newRow("another user's signature") << "otherUser" << 90004;
    QTest::newRow("signed with a foreign secret") << "foreignSecret" << 90004;
    QTest::newRow("signed for another application") << "foreignApp" << 90004;
    QTest::newRow("wrong application in the request") << "wrongAppArg" << 90004;
    QTest::newRow("tampered signature") << "tampered" << 90004;
    QTest::newRow("user unknown to the service") << "unknownUser" << 90004;
    QTest::newRow("expired") << "expired" << 90005;
    QTest::newRow("expiring this very second") << "expiresNow" << 90005;
}

void ChatSessionTest::loginRefusals() {
    QFETCH(QString, kind);
    QFETCH(int, expectedCode);
    m_server->chat().ensureUser(QStringLiteral("alice"), QStringLiteral("Alice"));
    // Mallory has to be a real user, so that her signature is refused for not being Alice's and
    // not because nobody knows her.
    m_server->chat().ensureUser(QStringLiteral("mallory"), QStringLiteral("Mallory"));
    const int app = m_server->sdkAppID();
    const qint64 now = m_server->chat().now();
    const QByteArray secret = m_server->secret();
    QString user = QStringLiteral("alice");
    int appArg = app;
    QString sig;
    if (kind == u"garbage") {
        sig = QStringLiteral("not-a-signature");
    } else if (kind == u"otherUser") {
        // A genuine signature in every respect, but the request names Alice.
        sig = lumora::server::issueUserSig(secret, app, QStringLiteral("mallory"), now + 600);
    } else if (kind == u"foreignSecret") {
        // Application, user and expiry are all right here; only the key differs.
        sig = lumora::server::issueUserSig(QByteArray(32, 'x'), app, user, now + 600);
    } else if (kind == u"foreignApp") {
        sig = lumora::server::issueUserSig(secret, app + 1, user, now + 600);
    } else if (kind == u"wrongAppArg") {
        // The reverse of the case before: the signature fits this service and the request names
        // another application.
        sig = lumora::server::issueUserSig(secret, app, user, now + 600);
        appArg = app + 1;
    } else if (kind == u"tampered") {
        sig = lumora::server::issueUserSig(secret, app, user, now + 600);
        // The character becomes 'A', or 'B' if it was 'A' already, so the signature differs every
        // time while its length stays the same.
        sig[sig.size() - 2] = sig.at(sig.size() - 2) == u'A' ? u'B' : u'A';
    } else if (kind == u"unknownUser") {
        // The signature is made for this very name with the right secret, so the missing user is
        // the only reason left for a refusal.
        user = QStringLiteral("nobody");
        sig = lumora::server::issueUserSig(secret, app, user, now + 600);
    } else if (kind == u"expired") {
        sig = lumora::server::issueUserSig(secret, app, user, now - 1);
    } else if (kind == u"expiresNow") {
        // The expiry second itself no longer counts: with now at 1000, a signature until 1000 is
        // refused. A clock that ticks on before the login arrives does not change the result.
        sig = lumora::server::issueUserSig(secret, app, user, now);
    }

    auto client = m_server->anonymous();
    QVERIFY(client);
    const ordered_json reply =
        client->call(QString::fromLatin1(ChatProtocol::Op::kLogin), loginArgs(appArg, user, sig));
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    QVERIFY(!ChatTestClient::desc(reply).isEmpty());
    QVERIFY(reply["data"].is_null());
    // Nothing was signed in: the connection still acts as nobody.
    QCOMPARE(ChatTestClient::code(client->call(kFriendList)), 90001);
    // For "unknownUser" this asks about the unknown name itself, which must simply count as having
    // no session.
    QCOMPARE(m_server->chat().onlineSessionCount(user), 0);
    client->sync();
    QVERIFY(!client->hasEvent(QString::fromLatin1(ChatProtocol::Event::kSyncFinished)));
}

void ChatSessionTest::operationsNeedSignIn() {
    auto client = m_server->anonymous();
    QVERIFY(client);
    // The operations are called without arguments, and sending a message cannot do without them.
    // The answer is still 90001 and not 90002, so the sign-in is checked before the arguments.
    for (const char* op : {ChatProtocol::Op::kGetFriendList, ChatProtocol::Op::kSendMessage,
                           ChatProtocol::Op::kMediaUpload, ChatProtocol::Op::kCreateGroup}) {
        const ordered_json reply = client->call(QString::fromLatin1(op));
        QCOMPARE(ChatTestClient::code(reply), 90001);
        QCOMPARE(ChatTestClient::desc(reply), QStringLiteral("未登录"));
    }
}

void ChatSessionTest::loginAgainAsSameUserChangesNothing() {
    auto client = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(client);
    // The second login goes over the connection that is already signed in. It must not be treated
    // as another device, which would kick the client off its own session.
    QVERIFY(client->login(QStringLiteral("alice"), m_server->sig(QStringLiteral("alice")),
                          m_server->sdkAppID()));
    client->sync();
    QVERIFY(!client->hasEvent(QString::fromLatin1(ChatProtocol::Event::kKickedOffline)));
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 1);
    QCOMPARE(ChatTestClient::code(client->call(kFriendList)), 0);
}

void ChatSessionTest::secondLoginKicksOlderSession() {
    auto first = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(first);
    // With the default setting a user has one session, and the newer login wins.
    auto second = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(second);
    QVERIFY(first->waitEvent(QString::fromLatin1(ChatProtocol::Event::kKickedOffline)));
    // Displaced: closed once it has the notice, so that it holds nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!first->isOpen(), 10000);
    QCOMPARE(ChatTestClient::code(second->call(kFriendList)), 0);
    second->sync();
    QVERIFY(!second->hasEvent(QString::fromLatin1(ChatProtocol::Event::kKickedOffline)));
    // The older session is no longer counted, so the two logins do not add up to 2.
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 1);

    // Messages now go to the new session only.
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(bob);
    QCOMPARE(
        ChatTestClient::code(sendText(*bob, QStringLiteral("alice"), {}, QStringLiteral("hi"))), 0);
    QVERIFY(second->waitEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
    // The first connection is closed and cannot be synced. That the second has the message already
    // shows that the service has handed it out.
    QVERIFY(!first->hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
}

void ChatSessionTest::multipleSessionsWhenAllowed() {
    // Must be set before the second login, which would otherwise end the first session.
    m_server->chat().setAllowMultipleSessions(true);
    auto first = m_server->signedIn(QStringLiteral("alice"));
    auto second = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(first && second);
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 2);
    first->sync();
    QVERIFY(!first->hasEvent(QString::fromLatin1(ChatProtocol::Event::kKickedOffline)));

    // What one device sends, the other sees as its own message.
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(bob);
    QCOMPARE(ChatTestClient::code(sendText(*first, QStringLiteral("bob"), {}, QStringLiteral("x"))),
             0);
    const auto echoed = second->waitEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage));
    QVERIFY(echoed);
    const auto message = record<ChatMessage>((*echoed)["message"]);
    QVERIFY(message);
    QCOMPARE(message->isSelf, std::optional<bool>(true));
    // In the echo the user is the other side of the chat, Bob, and not the sender; isSelf tells
    // who wrote it.
    QCOMPARE(message->userID, std::optional<QString>(QStringLiteral("bob")));
    // The sending connection has its reply and gets no event for its own message, or it would show
    // the message twice.
    first->sync();
    QVERIFY(!first->hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
}

void ChatSessionTest::signatureExpiryEndsSession() {
    m_server->chat().ensureUser(QStringLiteral("alice"), QStringLiteral("Alice"));
    auto client = m_server->anonymous();
    QVERIFY(client);
    // The signature lasts 60 seconds. The clock is moved to 30, where the session must still work,
    // and then by 31 more to 61, where it must be over.
    QVERIFY(client->login(QStringLiteral("alice"), m_server->sig(QStringLiteral("alice"), 60),
                          m_server->sdkAppID()));
    m_server->chat().advanceClock(30);
    client->sync();
    QVERIFY(!client->hasEvent(QString::fromLatin1(ChatProtocol::Event::kUserSigExpired)));
    QCOMPARE(ChatTestClient::code(client->call(kFriendList)), 0);

    m_server->chat().advanceClock(31);
    // The client only waits here and sends nothing: the service notices the expiry by itself. The
    // connection stays open, and calls on it are answered with 90001.
    QVERIFY(client->waitEvent(QString::fromLatin1(ChatProtocol::Event::kUserSigExpired)));
    QCOMPARE(ChatTestClient::code(client->call(kFriendList)), 90001);
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 0);
    // The old signature is of no use any more.
    const ordered_json again = client->call(
        QString::fromLatin1(ChatProtocol::Op::kLogin),
        loginArgs(
            m_server->sdkAppID(), QStringLiteral("alice"),
            lumora::server::issueUserSig(m_server->secret(), m_server->sdkAppID(),
                                         QStringLiteral("alice"), m_server->chat().now() - 1)));
    // User, application and secret are right and only the time has passed, hence 90005 and not
    // 90004.
    QCOMPARE(ChatTestClient::code(again), 90005);
}

void ChatSessionTest::malformedFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    // The reply carries the request's id wherever a whole number could be read from the frame. For
    // a frame that is no JSON object, or an id of another type, it is -1.
    QTest::addColumn<qint64>("expectedId");
    QTest::newRow("not JSON") << QByteArray("hello") << qint64(-1);
    // The last brace is missing. The id 3 can be made out by eye, but the frame does not parse, so
    // it is not used.
    QTest::newRow("truncated JSON") << QByteArray(R"({"id":3,"op":"client.logout")") << qint64(-1);
    QTest::newRow("array") << QByteArray("[1,2,3]") << qint64(-1);
    QTest::newRow("text id") << QByteArray(R"({"id":"7","op":"client.logout","args":{}})")
                             << qint64(-1);
    QTest::newRow("fractional id")
        << QByteArray(R"({"id":7.5,"op":"client.logout","args":{}})") << qint64(-1);
    // From here on the id can be read, so the client can tell which of its requests was refused.
    QTest::newRow("missing op") << QByteArray(R"({"id":7,"args":{}})") << qint64(7);
    QTest::newRow("numeric op") << QByteArray(R"({"id":7,"op":5,"args":{}})") << qint64(7);
    // This operation needs no arguments, yet args has to be there and has to be an object.
    QTest::newRow("missing args") << QByteArray(R"({"id":7,"op":"friendship.getFriendList"})")
                                  << qint64(7);
    QTest::newRow("args not an object")
        << QByteArray(R"({"id":7,"op":"friendship.getFriendList","args":[]})") << qint64(7);
    QTest::newRow("unknown op") << QByteArray(R"({"id":8,"op":"message.nothing","args":{}})")
                                << qint64(8);
    // Values are not converted: "20" is refused even though it could be read as a number.
    QTest::newRow("count as text")
        << QByteArray(
               R"({"id":9,"op":"message.getHistoryMessageList","args":{"count":"20","type":1,"userID":"bob"}})")
        << qint64(9);
    QTest::newRow("element type as text")
        << QByteArray(
               R"({"id":10,"op":"message.sendMessage","args":{"receiver":"bob","message":{"elemType":"1","textElem":{"text":"x"}}}})")
        << qint64(10);
    QTest::newRow("ID list holding numbers")
        << QByteArray(R"({"id":11,"op":"client.getUsersInfo","args":{"userIDs":[1,2]}})")
        << qint64(11);
    QTest::newRow("record where a text belongs")
        << QByteArray(R"({"id":12,"op":"friendship.addFriend","args":{"userID":{"a":1}}})")
        << qint64(12);
    // 200 opening and 200 closing brackets are balanced and valid JSON, so the depth alone is the
    // reason for the refusal.
    QTest::newRow("nesting too deep") << QByteArray(200, '[') + QByteArray(200, ']') << qint64(-1);
}

void ChatSessionTest::malformedFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(qint64, expectedId);
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(alice && bob);
    // The frame goes out exactly as it stands in the row, and the reply is matched by the expected
    // id, since the client did not number this request itself.
    const ordered_json reply = alice->callRaw(frame, expectedId);
    QCOMPARE(ChatTestClient::code(reply), 90002);
    QCOMPARE(ChatTestClient::desc(reply), QStringLiteral("参数错误"));
    // The member has to be present and null; leaving it out would be a different reply.
    QVERIFY(reply.contains("data"));
    QVERIFY(reply["data"].is_null());
    // The sender keeps its session and the other client never notices.
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 0);
    QCOMPARE(ChatTestClient::code(bob->call(kFriendList)), 0);
    QCOMPARE(
        ChatTestClient::code(sendText(*bob, QStringLiteral("alice"), {}, QStringLiteral("ok"))), 0);
    QVERIFY(alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
}

void ChatSessionTest::binaryFrameRefused() {
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(alice);
    // The length is given along with the bytes because this is raw data and not a text.
    alice->sendBinary(QByteArray("\x01\x02", 2));
    const ordered_json reply = alice->callRaw(QByteArray("not json either"), -1);
    QCOMPARE(ChatTestClient::code(reply), 90002);
    // Neither the binary frame nor the broken text frame costs Alice her session.
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 0);
}

void ChatSessionTest::oversizedFrameRefused() {
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(alice && bob);
    // 300 * 1024 is 307,200 characters, each one byte in UTF-8, before the rest of the frame is
    // added.
    const QString big(300 * 1024, QLatin1Char('a'));
    const ordered_json reply = sendText(*alice, QStringLiteral("bob"), {}, big);
    QCOMPARE(ChatTestClient::code(reply), 90007);
    bob->sync();
    QVERIFY(!bob->hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
    // Just under the frame limit the size rule of texts applies instead.
    const QString longText(13 * 1024, QLatin1Char('b'));
    // Both refusals have the same code and neither ends the session: the short text sent next goes
    // through.
    QCOMPARE(ChatTestClient::code(sendText(*alice, QStringLiteral("bob"), {}, longText)), 90007);
    QCOMPARE(ChatTestClient::code(sendText(*alice, QStringLiteral("bob"), {}, QStringLiteral("s"))),
             0);
}

void ChatSessionTest::uploadLimits_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("file") << "file" << qint64(1000) << 0;
    QTest::newRow("sound") << "sound" << qint64(10) << 0;
    QTest::newRow("empty file") << "file" << qint64(0) << 90006;
    // The 100 bytes are the letter z repeated. As a file they would do, but a picture is checked
    // for really being one.
    QTest::newRow("picture that is none") << "image" << qint64(100) << 90006;
    QTest::newRow("unknown kind") << "spreadsheet" << qint64(10) << 90002;
    // 20 * 1024 * 1024 + 1 is 20,971,521 bytes, the first size beyond the limit.
    QTest::newRow("one byte over 20 MiB") << "file" << qint64(20 * 1024 * 1024 + 1) << 90007;
}

void ChatSessionTest::uploadLimits() {
    QFETCH(QString, kind);
    QFETCH(qint64, bytes);
    QFETCH(int, expectedCode);
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(alice);
    ordered_json args = ordered_json::object();
    args["kind"] = kind.toStdString();
    // The client picks this name, so it is given directories that lead out of any folder. The URL
    // in the reply must not show them.
    args["fileName"] = "../../etc/passwd";
    // Base64 makes the data longer: 1000 bytes become 1336 characters. The size in the reply must
    // be the 1000 that were meant.
    args["data"] = QByteArray(bytes, 'z').toBase64().toStdString();
    const ordered_json reply =
        alice->call(QString::fromLatin1(ChatProtocol::Op::kMediaUpload), args);
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    // A refused upload has no url, size or uuid to look at.
    if (expectedCode != 0) return;
    const QString url = text(reply["data"]["url"]);
    QVERIFY2(url.startsWith(u"https://"), qPrintable(url));
    QVERIFY(!url.contains(u"/etc/"));
    QCOMPARE(reply["data"]["size"].get<qint64>(), bytes);
    QVERIFY(!text(reply["data"]["uuid"]).isEmpty());
}

void ChatSessionTest::failNextAnswersOnceForAnyUser() {
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(alice && bob);
    // The failure is tied to an operation and not to a user, so whoever calls it next takes it.
    // Here that is Bob.
    m_server->chat().failNext(QStringLiteral("message.sendMessage"), 20009, QStringLiteral("注入"));
    const ordered_json refused = sendText(*bob, QStringLiteral("alice"), {}, QStringLiteral("1"));
    QCOMPARE(ChatTestClient::code(refused), 20009);
    QCOMPARE(ChatTestClient::desc(refused), QStringLiteral("注入"));
    alice->sync();
    // An injected failure replaces the operation: the message is not delivered behind the sender's
    // back.
    QVERIFY(!alice->hasEvent(QString::fromLatin1(ChatProtocol::Event::kNewMessage)));
    QCOMPARE(ChatTestClient::code(sendText(*bob, QStringLiteral("alice"), {}, QStringLiteral("2"))),
             0);
    // Another op's failure is not taken by this one, and waits for its own caller.
    m_server->chat().failNext(kFriendList, 90008, {});
    // The failure set for the friend list stays pending through this other call. The next two
    // lines show it being used up by the first matching request only.
    QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("client.getUsersInfo"))), 0);
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 90008);
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 0);
}

void ChatSessionTest::userStatusAndPresencePushes() {
    m_server->chat().ensureUser(QStringLiteral("alice"), QStringLiteral("Alice"));
    // Bob exists but is not signed in yet, so his status is 2 below while that of Alice is 1.
    m_server->chat().ensureUser(QStringLiteral("bob"), QStringLiteral("Bob"));
    m_server->chat().ensureUser(QStringLiteral("carol"), QStringLiteral("Carol"));
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    auto carol = m_server->signedIn(QStringLiteral("carol"));
    QVERIFY(alice && carol);

    const ordered_json args{{"userIDs", {"bob", "alice", "ghost"}}};
    auto statuses = record<QList<UserStatus>>(
        alice->call(QStringLiteral("client.getUserStatus"), args)["data"]);
    QVERIFY(statuses);
    QCOMPARE(statuses->size(), 2);  // unknown IDs are left out
    // Results come in the order of the request, Bob before Alice, and not in the order of sign-in
    // or name.
    QCOMPARE(statuses->at(0).userID, QStringLiteral("bob"));
    QCOMPARE(statuses->at(0).statusType, 2);
    QCOMPARE(statuses->at(1).statusType, 1);

    // Alice is connected before Bob signs in, so his arrival is news to her and is pushed without
    // her asking.
    auto bob = m_server->signedIn(QStringLiteral("bob"));
    QVERIFY(bob);
    auto online = alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kUserStatusChanged));
    QVERIFY(online);
    auto pushed = record<QList<UserStatus>>((*online)["statuses"]);
    QVERIFY(pushed && pushed->size() == 1);
    QCOMPARE(pushed->at(0).userID, QStringLiteral("bob"));
    QCOMPARE(pushed->at(0).statusType, 1);

    // Closed without a logout: a lost connection must count as going offline too.
    bob->close();
    auto offline = alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kUserStatusChanged));
    QVERIFY(offline);
    pushed = record<QList<UserStatus>>((*offline)["statuses"]);
    QVERIFY(pushed && pushed->size() == 1);
    QCOMPARE(pushed->at(0).statusType, 2);
    // Not a friend: no presence news.
    carol->sync();
    QVERIFY(!carol->hasEvent(QString::fromLatin1(ChatProtocol::Event::kUserStatusChanged)));
}

void ChatSessionTest::userStatusLimit() {
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(alice);
    ordered_json ids = ordered_json::array();
    // u0 to u499 are exactly 500 IDs. None of them belongs to a user, which is no error, but they
    // count towards the limit all the same.
    for (int i = 0; i < 500; ++i) ids.push_back("u" + std::to_string(i));
    QCOMPARE(ChatTestClient::code(
                 alice->call(QStringLiteral("client.getUserStatus"), {{"userIDs", ids}})),
             0);
    ids.push_back("one-too-many");
    // With 501 the whole request is refused; it is not cut down to the first 500.
    QCOMPARE(ChatTestClient::code(
                 alice->call(QStringLiteral("client.getUserStatus"), {{"userIDs", ids}})),
             90002);
}

void ChatSessionTest::selfInfoChangesReachEveryone() {
    // Needed for the tablet: without it the second sign-in of Alice would end the first.
    m_server->chat().setAllowMultipleSessions(true);
    auto alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    auto aliceTablet = m_server->signedIn(QStringLiteral("alice"));
    auto bob = m_server->signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
    auto carol = m_server->signedIn(QStringLiteral("carol"), QStringLiteral("Carol"));
    QVERIFY(alice && aliceTablet && bob && carol);
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    // Carol has a chat with Alice but is no friend of hers.
    QCOMPARE(
        ChatTestClient::code(sendText(*alice, QStringLiteral("carol"), {}, QStringLiteral("hi"))),
        0);
    // Setting up the friendship and the message causes events of its own. They are first waited
    // for and then dropped, so that what is found later comes from the change of name.
    for (auto* c : {alice.get(), aliceTablet.get(), bob.get(), carol.get()}) {
        c->sync();
        c->clearEvents();
    }

    // The userID inside info must have no effect. The change goes to the user of the session, as
    // the updates below show with "alice".
    const ordered_json change{{"info", {{"userID", "ignored"}, {"nickName", "Alicia"}}}};
    QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("client.setSelfInfo"), change)), 0);

    // The device that made the change is told as well, unlike with a message, which is not sent
    // back to its own connection.
    for (auto* device : {alice.get(), aliceTablet.get()}) {
        const auto updated =
            device->waitEvent(QString::fromLatin1(ChatProtocol::Event::kSelfInfoUpdated));
        QVERIFY(updated);
        const auto info = record<UserInfo>((*updated)["info"]);
        QVERIFY(info);
        QCOMPARE(info->userID, QStringLiteral("alice"));
        QCOMPARE(info->nickName, std::optional<QString>(QStringLiteral("Alicia")));
        QCOMPARE(info->allowType, std::optional<int>(1));  // untouched fields stay
    }
    // A friend gets the change as part of the friend's record, with the new profile inside.
    const auto friendChanged =
        bob->waitEvent(QString::fromLatin1(ChatProtocol::Event::kFriendInfoChanged));
    QVERIFY(friendChanged);
    const auto friends = record<QList<FriendInfo>>((*friendChanged)["friends"]);
    QVERIFY(friends && friends->size() == 1);
    QCOMPARE(friends->at(0).userProfile.nickName, std::optional<QString>(QStringLiteral("Alicia")));

    // Someone with only a chat learns of it through the conversation, whose shown name follows the
    // nickname.
    const auto convChanged =
        carol->waitEvent(QString::fromLatin1(ChatProtocol::Event::kConversationsChanged));
    QVERIFY(convChanged);
    const auto conversations = record<QList<ChatConversation>>((*convChanged)["conversations"]);
    QVERIFY(conversations && conversations->size() == 1);
    QCOMPARE(conversations->at(0).conversationID, QStringLiteral("c2c_alice"));
    QCOMPARE(conversations->at(0).showName, QStringLiteral("Alicia"));
    // Carol must not get the friend event, since Alice is not in her friend list.
    carol->sync();
    QVERIFY(!carol->hasEvent(QString::fromLatin1(ChatProtocol::Event::kFriendInfoChanged)));

    const auto users = record<QList<UserInfo>>(
        bob->call(QStringLiteral("client.getUsersInfo"), {{"userIDs", {"alice"}}})["data"]);
    QVERIFY(users && users->size() == 1);
    QCOMPARE(users->at(0).nickName, std::optional<QString>(QStringLiteral("Alicia")));
}

// Each row breaks one field, by a number on either side of the range or by the wrong type. The
// objects are kept as text because a column needs a type that Qt Test can carry.
void ChatSessionTest::selfInfoOutOfRangeRefused_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::newRow("allowType 3") << QByteArray(R"({"allowType":3})");
    QTest::newRow("allowType -1") << QByteArray(R"({"allowType":-1})");
    QTest::newRow("gender 3") << QByteArray(R"({"gender":3})");
    QTest::newRow("gender as text") << QByteArray(R"({"gender":"1"})");
}

void ChatSessionTest::selfInfoOutOfRangeRefused() {
    QFETCH(QByteArray, info);
    auto alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    QVERIFY(alice);
    ordered_json args = ordered_json::object();
    // The result is used without a check because each row is valid JSON; only the values in it are
    // wrong.
    args["info"] = *parseJson(info);
    QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("client.setSelfInfo"), args)), 90002);
    const auto users = record<QList<UserInfo>>(
        alice->call(QStringLiteral("client.getUsersInfo"), {{"userIDs", {"alice"}}})["data"]);
    QVERIFY(users && users->size() == 1);
    // After a refusal the profile is as before: allowType still has the 1 a new user starts with,
    // and gender has never been set.
    QCOMPARE(users->at(0).allowType, std::optional<int>(1));
    QVERIFY(!users->at(0).gender);
}

// The frames of wideLogin() come to about 429 KB for 40,000 members and about 19 KB for 2,000, so
// one row meets the size limit and the other stays well below it.
void ChatSessionTest::wideFramesAreRefused_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("code");
    // Beyond the ordinary frame size and no upload: refused for its size, unparsed.
    QTest::newRow("40,000 members") << 40000 << 90007;
    // Within the size but beyond the members an object may have.
    QTest::newRow("2,000 members") << 2000 << 90002;
}

void ChatSessionTest::wideFramesAreRefused() {
    QFETCH(int, members);
    QFETCH(int, code);
    // Signed in: before, any frame of this size ends the connection from its header.
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(alice);
    // The frame does carry the id 21, but it is refused before its content is used, so the reply
    // has the ID for unknown requests. Waiting for 21 would find nothing.
    const ordered_json reply = alice->callRaw(wideLogin(members), ChatProtocol::kUnknownRequestId);
    QCOMPARE(ChatTestClient::code(reply), code);
    // The connection goes on and is answered as before.
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 0);
}

// Accepted are http and https addresses that name a host, and the empty text, which means no
// avatar.
void ChatSessionTest::selfInfoTakesOnlyWebAvatars_data() {
    QTest::addColumn<QString>("faceUrl");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://127.0.0.1:8443/media/avatars/a.jpg" << true;
    QTest::newRow("http") << "http://example.com/a.png" << true;
    QTest::newRow("none") << "" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
    // The scheme is allowed here, but three slashes leave the host empty, so checking the scheme
    // alone would not be enough.
    QTest::newRow("no host") << "https:///a.png" << false;
    QTest::newRow("relative") << "avatars/a.png" << false;
    QTest::newRow("other scheme") << "ftp://example.com/a.png" << false;
}

void ChatSessionTest::selfInfoTakesOnlyWebAvatars() {
    QFETCH(QString, faceUrl);
    QFETCH(bool, accepted);
    auto alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    QVERIFY(alice);
    ordered_json args = ordered_json::object();
    args["info"] = ordered_json{{"faceUrl", faceUrl.toStdString()}};
    QCOMPARE(ChatTestClient::code(alice->call(QStringLiteral("client.setSelfInfo"), args)),
             accepted ? 0 : 90002);
    const auto users = record<QList<UserInfo>>(
        alice->call(QStringLiteral("client.getUsersInfo"), {{"userIDs", {"alice"}}})["data"]);
    QVERIFY(users && users->size() == 1);
    // Reading the profile back shows that a refused address was not stored. A new user has no
    // avatar, so empty is what must remain.
    QCOMPARE(users->at(0).faceUrl.value_or(QString()), accepted ? faceUrl : QString());
}

void ChatSessionTest::droppedConnectionsCanSignInAgain() {
    auto alice = m_server->signedIn(QStringLiteral("alice"));
    QVERIFY(alice);
    // Taken before the connections are dropped and used after it: losing the connection does not
    // end the signature.
    const QString sig = m_server->sig(QStringLiteral("alice"));
    m_server->chat().dropAllConnections();
    // The client learns of the closing only through its event loop, so this is tried repeatedly
    // and not checked once.
    QTRY_VERIFY(!alice->isOpen());
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 0);
    // The same client object connects again. The new connection starts without a session, and the
    // login has to be repeated.
    QVERIFY(alice->open(m_server->url()));
    QVERIFY(alice->login(QStringLiteral("alice"), sig, m_server->sdkAppID()));
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 1);
    // Logging out ends the session but not the connection: the last call is still answered, with
    // 90001.
    QCOMPARE(ChatTestClient::code(alice->call(kLogout)), 0);
    QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 0);
    QCOMPARE(ChatTestClient::code(alice->call(kFriendList)), 90001);
}

// As the class is declared in this .cpp file, the generated code for Q_OBJECT is included below
// it.
LUMORA_TEST_GUILESS_MAIN(ChatSessionTest)
#include "tst_chat_session.moc"
