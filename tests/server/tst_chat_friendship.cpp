// Friendship on the chat service: request outcomes by the target's allow type and the black
// lists, applications, acceptance, blocking, deletion, remarks and look-ups.

#include "chat/chat_service.h"
#include "chat_test_server.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTest>

using namespace chat_test;

namespace {

// Event names are converted once from the protocol's Latin-1 constants to QString, the form that
// waitEvent and hasEvent are given throughout the tests.
const QString kApplicationsAdded = QString::fromLatin1(ChatProtocol::Event::kApplicationsAdded);
const QString kApplicationsDeleted = QString::fromLatin1(ChatProtocol::Event::kApplicationsDeleted);
const QString kFriendsAdded = QString::fromLatin1(ChatProtocol::Event::kFriendsAdded);
const QString kFriendsDeleted = QString::fromLatin1(ChatProtocol::Event::kFriendsDeleted);

// Builds the standard friend request. Scope 2 asks for a friendship on both sides, and the remark
// and friend group are the sender's own labels for the target. The tests later look for "Bobby"
// and this group in the sender's list, so changing these values breaks those checks. toStdString
// yields UTF-8, which the JSON library expects.
ordered_json addFriendArgs(const QString& target,
                           const QString& wording = QStringLiteral("hello")) {
    return ordered_json{{"scope", 2},
                        {"userID", target.toStdString()},
                        {"addWording", wording.toStdString()},
                        {"friendGroup", "我的朋友"},
                        {"remark", "Bobby"}};
}

// Asks the service how the client stands to one other user. With scope 2 the tests read the answer
// as 0 for no link, 1 for the other user being only in the client's list, 2 for the client being
// only in the other's list, and 3 for both. An undecodable reply, or one without exactly one
// entry, gives -1, which matches no expected value and so fails the calling comparison.
int relation(ChatTestClient& client, const QString& other, int scope = 2) {
    const auto results = record<QList<FriendCheckResult>>(
        client.call(QStringLiteral("friendship.checkFriend"),
                    {{"scope", scope}, {"userIDs", {other.toStdString()}}})["data"]);
    return results && results->size() == 1 ? results->first().resultType : -1;
}

// Fetches the client's application list, both received and sent. The optional is empty when the
// reply's data does not decode, so a caller that dereferences it directly relies on the call
// having succeeded.
std::optional<FriendApplicationList> applications(ChatTestClient& client) {
    return record<FriendApplicationList>(
        client.call(QStringLiteral("friendship.getFriendApplicationList"))["data"]);
}

}  // namespace

// Runs each scenario against a fresh server with two signed-in users, Alice and Bob. A test
// typically prepares a state, drains and clears the events this caused, performs one call, then
// checks three things: the reply, the relation seen afterwards and the events delivered to each
// side. A reply code of 0 only means that the request was processed; the outcome for each user is
// the resultCode inside the data, so the two are checked separately.
class ChatFriendshipTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so no
    // friendship, block or application carries over from one row to the next.
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name plus _data, which supplies its rows.
    // Renaming one without the other breaks the pairing.
    void addFriendOutcomes_data();
    void addFriendOutcomes();
    void applicationAcceptedBothWays();
    void acceptOnlyOneWay();
    void acceptAndRefuseNeedAnApplication();
    void refusalRemovesApplication();
    void blockEndsFriendshipAndRefusesContact();
    void deleteFriendsByScope_data();
    void deleteFriendsByScope();
    void remarks();
    void lookups();
    void searchFriends_data();
    void searchFriends();

private:
    // Declared before the clients, so that implicit destruction, which runs in reverse order, also
    // drops the clients before the server.
    std::unique_ptr<ChatTestServer> m_server;
    std::unique_ptr<ChatTestClient> m_alice;
    std::unique_ptr<ChatTestClient> m_bob;
};

// A failed QVERIFY here makes Qt Test skip the test function, so the tests can use the server and
// both clients without checking the pointers again.
void ChatFriendshipTest::init() {
    m_server = std::make_unique<ChatTestServer>();
    QVERIFY(m_server->isReady());
    m_alice = m_server->signedIn(QStringLiteral("alice"), QStringLiteral("Alice"));
    m_bob = m_server->signedIn(QStringLiteral("bob"), QStringLiteral("Bob"));
    QVERIFY(m_alice && m_bob);
}

// Clients go first because they were signed in through the server and should not outlive it.
void ChatFriendshipTest::cleanup() {
    m_alice.reset();
    m_bob.reset();
    m_server.reset();
}

// Each row gives the target's allow type, the state prepared beforehand, the resultCode and the
// relation Alice sees afterwards. Allow type 0 adds at once, 1 files an application and 2 refuses.
// Two rows fix the order of the checks: a block by Bob gives 30525 even with allow type 2, which
// alone would give 30516, and an existing entry gives 30015 even with allow type 1, which alone
// would give 30539.
void ChatFriendshipTest::addFriendOutcomes_data() {
    QTest::addColumn<int>("allowType");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<int>("expectedRelation");
    QTest::newRow("anyone may add") << 0 << "" << 0 << 3;
    QTest::newRow("needs confirmation") << 1 << "" << 30539 << 0;
    QTest::newRow("nobody may add") << 2 << "" << 30516 << 0;
    // The two directions of a block have different codes: 30515 when the requester blocked the
    // target, 30525 when the target blocked the requester.
    QTest::newRow("target in my black list") << 0 << "aliceBlocksBob" << 30515 << 0;
    QTest::newRow("I am in the target's black list") << 0 << "bobBlocksAlice" << 30525 << 0;
    QTest::newRow("black list before allow type") << 2 << "bobBlocksAlice" << 30525 << 0;
    QTest::newRow("already friends") << 1 << "friends" << 30015 << 3;
    // Bob is already in Alice's list but not the reverse, so the request for both sides is
    // answered with 30015 and the relation stays 1 instead of rising to 3.
    QTest::newRow("one-way friend still counts as added") << 1 << "oneWay" << 30015 << 1;
}

// Prepares the row's state, sends one request from Alice to Bob and checks the result, the
// relation and the events on both sides.
void ChatFriendshipTest::addFriendOutcomes() {
    QFETCH(int, allowType);
    QFETCH(QString, before);
    QFETCH(int, expectedResult);
    QFETCH(int, expectedRelation);
    // Changes Bob's own profile, since the allow type belongs to the user who is being added.
    auto setAllowType = [this](int type) {
        return ChatTestClient::code(
            m_bob->call(QStringLiteral("client.setSelfInfo"), {{"info", {{"allowType", type}}}}));
    };
    // This state has to be built before the row's allow type is set: the row uses 1, under which
    // the add would only file an application.
    if (before == u"oneWay") {
        // Alice adds Bob to her own list only, while Bob still lets anybody do that.
        QCOMPARE(setAllowType(0), 0);
        m_alice->call(QStringLiteral("friendship.addFriend"), {{"scope", 1},
                                                               {"userID", "bob"},
                                                               {"addWording", ""},
                                                               {"friendGroup", ""},
                                                               {"remark", ""}});
    }
    // From here on Bob has the allow type under test. The block and friendship states below do not
    // depend on it, so they can follow.
    QCOMPARE(setAllowType(allowType), 0);
    if (before == u"aliceBlocksBob")
        m_alice->call(QStringLiteral("friendship.addToBlackList"), {{"userIDs", {"bob"}}});
    else if (before == u"bobBlocksAlice")
        m_bob->call(QStringLiteral("friendship.addToBlackList"), {{"userIDs", {"alice"}}});
    else if (before == u"friends")
        m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    // The setup itself can cause events, for instance when the two are made friends. Syncing
    // before clearing lets those arrive first, so that a leftover event is not taken for an effect
    // of the request below.
    m_alice->sync();
    m_alice->clearEvents();
    m_bob->sync();
    m_bob->clearEvents();

    const ordered_json reply =
        m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    QCOMPARE(ChatTestClient::code(reply), 0);  // processed; the outcome is in the result
    const auto result = record<FriendOperationResult>(reply["data"]);
    QVERIFY(result);
    QCOMPARE(result->userID, QStringLiteral("bob"));
    QCOMPARE(result->resultCode, expectedResult);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), expectedRelation);

    // Bob made no call since the request, so he is synced before the checks that an event did not
    // reach him; otherwise they could pass merely because it was still on its way.
    m_bob->sync();
    // On immediate success both sides are told, and Alice's event already carries the remark and
    // group she sent with the request.
    if (expectedResult == 0) {
        const auto mine = m_alice->waitEvent(kFriendsAdded);
        QVERIFY(mine);
        const auto friends = record<QList<FriendInfo>>((*mine)["friends"]);
        QCOMPARE(friends->first().userID, QStringLiteral("bob"));
        QCOMPARE(friends->first().friendRemark, QStringLiteral("Bobby"));
        QCOMPARE(friends->first().friendGroups, QList<QString>{QStringLiteral("我的朋友")});
        QVERIFY(m_bob->hasEvent(kFriendsAdded));
    } else {
        QVERIFY(!m_bob->hasEvent(kFriendsAdded));
    }
    // A filed application appears on both sides, each naming the other user: type 1 for the one
    // Bob received, type 2 for the one Alice sent. It counts as one unread for Bob.
    if (expectedResult == 30539) {
        const auto incoming = m_bob->waitEvent(kApplicationsAdded);
        QVERIFY(incoming);
        const auto apps = record<QList<FriendApplication>>((*incoming)["applications"]);
        QVERIFY(apps && apps->size() == 1);
        QCOMPARE(apps->first().userID, QStringLiteral("alice"));
        QCOMPARE(apps->first().type, 1);
        QCOMPARE(apps->first().addWording, QStringLiteral("hello"));
        const auto outgoing = m_alice->waitEvent(kApplicationsAdded);
        QVERIFY(outgoing);
        QCOMPARE(record<QList<FriendApplication>>((*outgoing)["applications"])->first().type, 2);
        const auto list = applications(*m_bob);
        QVERIFY(list);
        QCOMPARE(list->unreadCount, 1);
        QCOMPARE(list->applicationList.size(), 1);
        QCOMPARE(applications(*m_alice)->applicationList.first().userID, QStringLiteral("bob"));
    } else {
        // Neither an immediate add nor a refusal leaves an application behind for Bob.
        QVERIFY(!m_bob->hasEvent(kApplicationsAdded));
        QCOMPARE(applications(*m_bob)->unreadCount, 0);
    }
}

// No allow type is set here, so the 30539 also shows that a new user requires confirmation by
// default. Accepting with responseType 1 then makes the friendship mutual, giving relation 3.
void ChatFriendshipTest::applicationAcceptedBothWays() {
    const auto filed =
        m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    QCOMPARE(record<FriendOperationResult>(filed["data"])->resultCode, 30539);
    m_alice->sync();
    m_alice->clearEvents();
    m_bob->sync();
    m_bob->clearEvents();

    const ordered_json reply = m_bob->call(QStringLiteral("friendship.acceptFriendApplication"),
                                           {{"userID", "alice"}, {"responseType", 1}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    QCOMPARE(record<FriendOperationResult>(reply["data"])->resultCode, 0);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 3);
    // Both sides receive both events: the friend appears and the settled application disappears,
    // whichever of them acted.
    for (ChatTestClient* c : {m_alice.get(), m_bob.get()}) {
        QVERIFY(c->waitEvent(kFriendsAdded));
        QVERIFY(c->waitEvent(kApplicationsDeleted));
    }
    // The applicant's remark and group were applied when the friendship formed.
    const auto list = record<QList<FriendInfo>>(
        m_alice->call(QStringLiteral("friendship.getFriendList"))["data"]);
    QVERIFY(list && list->size() == 1);
    QCOMPARE(list->first().friendRemark, QStringLiteral("Bobby"));
    QCOMPARE(list->first().userProfile.nickName, std::optional<QString>(QStringLiteral("Bob")));
    QCOMPARE(applications(*m_bob)->applicationList.size(), 0);
    QCOMPARE(applications(*m_alice)->applicationList.size(), 0);
}

// With responseType 0 Bob lets Alice list him without listing her. The same link therefore reads
// as 1 from Alice's side and 2 from Bob's.
void ChatFriendshipTest::acceptOnlyOneWay() {
    m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("friendship.acceptFriendApplication"),
                                              {{"userID", "alice"}, {"responseType", 0}})),
             0);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 1);
    QCOMPARE(relation(*m_bob, QStringLiteral("alice")), 2);
}

// Answering an application that does not exist is reported through a non-zero resultCode while the
// call's own code stays 0, and it must not create a relation.
void ChatFriendshipTest::acceptAndRefuseNeedAnApplication() {
    for (const char* op :
         {"friendship.acceptFriendApplication", "friendship.refuseFriendApplication"}) {
        const ordered_json reply =
            m_bob->call(QString::fromLatin1(op), {{"userID", "alice"}, {"responseType", 1}});
        QCOMPARE(ChatTestClient::code(reply), 0);
        QVERIFY(record<FriendOperationResult>(reply["data"])->resultCode != 0);
    }
    QCOMPARE(relation(*m_bob, QStringLiteral("alice")), 0);
    // Only the addressee can accept: Alice cannot accept her own request for Bob.
    m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    const ordered_json self = m_alice->call(QStringLiteral("friendship.acceptFriendApplication"),
                                            {{"userID", "bob"}, {"responseType", 1}});
    QVERIFY(record<FriendOperationResult>(self["data"])->resultCode != 0);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 0);
}

// Refusing removes the application for both users and leaves no relation.
void ChatFriendshipTest::refusalRemovesApplication() {
    m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    m_alice->sync();
    m_alice->clearEvents();
    const ordered_json reply =
        m_bob->call(QStringLiteral("friendship.refuseFriendApplication"), {{"userID", "alice"}});
    QCOMPARE(record<FriendOperationResult>(reply["data"])->resultCode, 0);
    const auto deleted = m_alice->waitEvent(kApplicationsDeleted);
    QVERIFY(deleted);
    // The deleted entry is identified by the other party, so Alice is told "bob" although Bob was
    // the one who refused.
    QCOMPARE(record<QList<QString>>((*deleted)["userIDs"])->first(), QStringLiteral("bob"));
    QCOMPARE(applications(*m_bob)->applicationList.size(), 0);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 0);
}

// Follows a block from start to end: the friendship ends on both sides, messages and requests from
// the blocked user are refused, and removal from the black list restores only the messaging.
void ChatFriendshipTest::blockEndsFriendshipAndRefusesContact() {
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    m_alice->sync();
    m_alice->clearEvents();
    m_bob->sync();
    m_bob->clearEvents();
    // "ghost" was never created, so this batch holds one valid and one invalid user. Results come
    // in request order, and the failure of the second neither fails the call nor stops the first
    // from being blocked.
    const ordered_json reply =
        m_bob->call(QStringLiteral("friendship.addToBlackList"), {{"userIDs", {"alice", "ghost"}}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    const auto results = record<QList<FriendOperationResult>>(reply["data"]);
    QVERIFY(results && results->size() == 2);
    QCOMPARE(results->at(0).resultCode, 0);
    QVERIFY(results->at(1).resultCode != 0);

    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 0);
    QVERIFY(m_alice->waitEvent(kFriendsDeleted));
    QVERIFY(m_bob->waitEvent(kFriendsDeleted));
    const auto blocked = m_bob->waitEvent(QString::fromLatin1(ChatProtocol::Event::kBlockedAdded));
    QVERIFY(blocked);
    QCOMPARE(record<QList<FriendInfo>>((*blocked)["users"])->first().userID,
             QStringLiteral("alice"));
    const auto blackList =
        record<QList<FriendInfo>>(m_bob->call(QStringLiteral("friendship.getBlackList"))["data"]);
    QVERIFY(blackList && blackList->size() == 1);
    QCOMPARE(blackList->first().userProfile.nickName,
             std::optional<QString>(QStringLiteral("Alice")));

    // Alice is the blocked side here, so her message to Bob is rejected by the call's own code,
    // unlike the friend request below, whose refusal sits in the result.
    QCOMPARE(
        ChatTestClient::code(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("?"))),
        20007);
    const auto request =
        m_alice->call(QStringLiteral("friendship.addFriend"), addFriendArgs(QStringLiteral("bob")));
    QCOMPARE(record<FriendOperationResult>(request["data"])->resultCode, 30525);

    // Unblocking does not bring the friendship back, but lets messages through.
    QCOMPARE(ChatTestClient::code(m_bob->call(QStringLiteral("friendship.removeFromBlackList"),
                                              {{"userIDs", {"alice"}}})),
             0);
    QVERIFY(m_bob->waitEvent(QString::fromLatin1(ChatProtocol::Event::kBlockedDeleted)));
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), 0);
    // The relation is still 0 at this point, so the successful send also shows that messaging does
    // not require friendship.
    QCOMPARE(
        ChatTestClient::code(sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("!"))),
        0);
}

// Scope 2 removes both entries, leaving relation 0 and notifying Bob. Scope 1 removes only Alice's
// entry; Bob still lists her, so she sees 2, and since his list is unchanged he gets no event.
void ChatFriendshipTest::deleteFriendsByScope_data() {
    QTest::addColumn<int>("scope");
    QTest::addColumn<int>("relationForAlice");
    QTest::addColumn<bool>("bobNotified");
    QTest::newRow("both") << 2 << 0 << true;
    QTest::newRow("single") << 1 << 2 << false;
}

void ChatFriendshipTest::deleteFriendsByScope() {
    QFETCH(int, scope);
    QFETCH(int, relationForAlice);
    QFETCH(bool, bobNotified);
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    // Creates the conversation that the last check expects to survive the deletion.
    sendText(*m_alice, QStringLiteral("bob"), {}, QStringLiteral("x"));
    m_bob->sync();
    m_bob->clearEvents();
    const ordered_json reply = m_alice->call(QStringLiteral("friendship.deleteFriends"),
                                             {{"scope", scope}, {"userIDs", {"bob"}}});
    QCOMPARE(ChatTestClient::code(reply), 0);
    QCOMPARE(record<QList<FriendOperationResult>>(reply["data"])->first().resultCode, 0);
    QCOMPARE(relation(*m_alice, QStringLiteral("bob")), relationForAlice);
    QVERIFY(m_alice->waitEvent(kFriendsDeleted));
    // Needed for the "single" row, where the absence of an event is asserted: Bob must be up to
    // date before that means anything.
    m_bob->sync();
    QCOMPARE(m_bob->hasEvent(kFriendsDeleted), bobNotified);
    // Conversations stay.
    QVERIFY(!m_alice
                 ->call(QStringLiteral("conversation.getConversation"),
                        {{"conversationID", "c2c_bob"}})["data"]
                 .is_null());
}

// A remark needs a friendship, so the first attempt fails. Afterwards a new remark must reach both
// the friend entry and the display name of the conversation, for the user who set it only.
void ChatFriendshipTest::remarks() {
    QVERIFY(ChatTestClient::code(m_alice->call(QStringLiteral("friendship.setFriendRemark"),
                                               {{"userID", "bob"}, {"remark", "B"}})) != 0);
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    // Gives Alice a conversation with Bob to be renamed. It is sent before the events are cleared,
    // so the conversation change awaited below comes from the remark and not from this message.
    sendText(*m_bob, QStringLiteral("alice"), {}, QStringLiteral("x"));
    m_alice->sync();
    m_alice->clearEvents();
    QCOMPARE(ChatTestClient::code(m_alice->call(QStringLiteral("friendship.setFriendRemark"),
                                                {{"userID", "bob"}, {"remark", "Bro"}})),
             0);
    const auto info =
        m_alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kFriendInfoChanged));
    QVERIFY(info);
    QCOMPARE(record<QList<FriendInfo>>((*info)["friends"])->first().friendRemark,
             QStringLiteral("Bro"));
    const auto changed =
        m_alice->waitEvent(QString::fromLatin1(ChatProtocol::Event::kConversationsChanged));
    QVERIFY(changed);
    QCOMPARE(record<QList<ChatConversation>>((*changed)["conversations"])->first().showName,
             QStringLiteral("Bro"));
    // Bob's view of Alice is untouched.
    const auto bobs = record<ChatConversation>(m_bob->call(
        QStringLiteral("conversation.getConversation"), {{"conversationID", "c2c_alice"}})["data"]);
    // Bob has set no remark for Alice, so her nickname is shown.
    QCOMPARE(bobs->showName, QStringLiteral("Alice"));
}

// Covers a friend, an existing user who is not a friend and an unknown user in one query, then the
// limit on its size.
void ChatFriendshipTest::lookups() {
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    m_server->chat().ensureUser(QStringLiteral("carol"), QStringLiteral("Carol"));
    const auto infos = record<QList<FriendInfoResult>>(
        m_alice->call(QStringLiteral("friendship.getFriendsInfo"),
                      {{"userIDs", {"bob", "carol", "ghost"}}})["data"]);
    // There is one result per requested ID, in request order, so the entries can be checked by
    // index. The unknown user keeps its place, with its ID and a non-zero resultCode.
    QVERIFY(infos && infos->size() == 3);
    QCOMPARE(infos->at(0).relation, 3);
    QCOMPARE(infos->at(1).relation, 0);
    QCOMPARE(infos->at(1).friendInfo.userProfile.nickName,
             std::optional<QString>(QStringLiteral("Carol")));
    QCOMPARE(infos->at(1).friendInfo.friendRemark, QString());
    QVERIFY(infos->at(2).resultCode != 0);
    QCOMPARE(infos->at(2).friendInfo.userID, QStringLiteral("ghost"));

    // Pins the limit from both sides: 101 IDs are rejected with 90002, and after dropping the
    // first, the remaining 100 are accepted. None of these users exist, which affects the single
    // results but not the call's code.
    ordered_json many = ordered_json::array();
    for (int i = 0; i < 101; ++i) many.push_back("u" + std::to_string(i));
    QCOMPARE(ChatTestClient::code(
                 m_alice->call(QStringLiteral("friendship.getFriendsInfo"), {{"userIDs", many}})),
             90002);
    many.erase(many.begin());
    QCOMPARE(ChatTestClient::code(
                 m_alice->call(QStringLiteral("friendship.getFriendsInfo"), {{"userIDs", many}})),
             0);
    // Scope 1 looks only at the caller's own list, so the same mutual friendship that reads as 3
    // with scope 2 reads as 1 here.
    QCOMPARE(relation(*m_alice, QStringLiteral("bob"), 1), 1);
}

// The param column holds raw JSON, so each row can switch on exactly one search field. Matching
// ignores case and accepts parts of a value: "BOB" finds the nickname "Bob", "aro" finds the ID
// "carol" and "pal" finds the remark "Pal".
void ChatFriendshipTest::searchFriends_data() {
    QTest::addColumn<QByteArray>("param");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<QStringList>("expectedIDs");
    QTest::newRow("nick name, any case")
        << QByteArray(R"({"keywordList":["BOB"],"isSearchNickName":true})") << 0
        << QStringList{"bob"};
    QTest::newRow("user ID part") << QByteArray(R"({"keywordList":["aro"],"isSearchUserID":true})")
                                  << 0 << QStringList{"carol"};
    QTest::newRow("remark") << QByteArray(R"({"keywordList":["pal"],"isSearchRemark":true})") << 0
                            << QStringList{"carol"};
    // The same keyword as in the row above finds nothing once only nicknames are searched, because
    // "Pal" exists only as a remark.
    QTest::newRow("field switched off")
        << QByteArray(R"({"keywordList":["pal"],"isSearchNickName":true})") << 0 << QStringList{};
    // Dave is a registered user whose ID matches, so an empty result shows that the search is
    // confined to friends.
    QTest::newRow("not a friend") << QByteArray(R"({"keywordList":["dave"],"isSearchUserID":true})")
                                  << 0 << QStringList{};
    QTest::newRow("no keywords") << QByteArray(R"({"keywordList":[],"isSearchUserID":true})")
                                 << 90002 << QStringList{};
}

// Carol has a different ID, nickname and remark ("carol", "Caroline", "Pal"), so a match on the
// remark cannot come from another field. Dave is created but never befriended.
void ChatFriendshipTest::searchFriends() {
    QFETCH(QByteArray, param);
    QFETCH(int, expectedCode);
    QFETCH(QStringList, expectedIDs);
    m_server->chat().ensureUser(QStringLiteral("carol"), QStringLiteral("Caroline"));
    m_server->chat().ensureUser(QStringLiteral("dave"), QStringLiteral("Dave"));
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("bob"));
    m_server->chat().makeFriends(QStringLiteral("alice"), QStringLiteral("carol"));
    m_alice->call(QStringLiteral("friendship.setFriendRemark"),
                  {{"userID", "carol"}, {"remark", "Pal"}});
    ordered_json args = ordered_json::object();
    // The dereference relies on every row holding valid JSON.
    args["param"] = *parseJson(param);
    const ordered_json reply = m_alice->call(QStringLiteral("friendship.searchFriends"), args);
    QCOMPARE(ChatTestClient::code(reply), expectedCode);
    // A rejected search has no results to compare, so the error text is checked and the test ends
    // here.
    if (expectedCode != 0) {
        QVERIFY(ChatTestClient::desc(reply).contains(u"keyword_list is invalid"));
        return;
    }
    const auto results = record<QList<FriendInfoResult>>(reply["data"]);
    QVERIFY(results);
    QStringList ids;
    for (const FriendInfoResult& r : *results) ids.append(r.friendInfo.userID);
    // The lists are compared in order. Each row expects at most one ID, so the test does not
    // depend on how several matches would be sorted.
    QCOMPARE(ids, expectedIDs);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below, after the full definition.
LUMORA_TEST_GUILESS_MAIN(ChatFriendshipTest)
#include "tst_chat_friendship.moc"
