// The search view model inside a signed-in kit, against the in-process server: friends, groups
// and history found by keyword, history paging, the hits inside one conversation, and what an
// empty keyword or a failed page leaves behind.

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_search_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "test_main.h"
#include "test_server.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Drives KUISearchViewModel inside a signed-in kit and checks its result lists, counters, page
// index and changed signals after each search. The history tests sign in first and only then let
// peers send texts, because a search of past messages reads what the kit's device store has
// received. A test either waits for a known number of changed signals or awaits the single call,
// and then reads the model's state. The spies are created late, right before the step they count,
// so that signals of the preparation stay out of the numbers.
const QString kMeSearchModel = QStringLiteral("se_me");

QStringList friendIDs(const std::optional<QList<FriendInfoResult>>& list) {
    if (!list) return {QStringLiteral("<none>")};
    QStringList ids;
    for (const FriendInfoResult& r : *list) ids.append(r.friendInfo.userID);
    ids.sort();
    return ids;
}

// A group without a name still adds an empty entry, so an unexpected hit shows up in the
// comparison instead of vanishing.
QStringList groupNames(const QList<GroupInfo>& list) {
    QStringList names;
    for (const GroupInfo& g : list) names.append(g.groupName.value_or(QString()));
    names.sort();
    return names;
}

// Neither sorted nor freed of duplicates, unlike a set: the paging tests need to see the model's
// own order and whether a conversation was appended twice.
QStringList conversationIDs(const QList<MessageSearchResultItem>& items) {
    QStringList ids;
    for (const MessageSearchResultItem& item : items) ids.append(item.conversationID);
    return ids;
}

}  // namespace

class SearchModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keywordFindsFriendsGroupsAndHistory();
    void historyPagesAreAppended();
    void failedHistoryPageIsAskedAgain();
    void hitsInOneConversation();
    void emptyKeywordClearsAllButTheConversationHits();
    void clearedSearchDropsLateAnswers_data();
    void clearedSearchDropsLateAnswers();
    void initSearchKeepsTheConversationHits();
    void firstConversationPage();

private:
    // Looked up on each call and dereferenced at once, so the model must be registered with the
    // service locator by then.
    KUISearchViewModel& model() { return *serviceLocator.get<KUISearchViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }
    // Peers send the (online) kit user plain texts, so that its device store holds them.
    void receiveTexts(const QString& peer, const QStringList& texts);
    // One peer per conversation, each sending `text`.
    void receiveFromPeers(int peers, const QString& text);
    // The kit signed in with a friend whose nick and a group whose name hold "kiwi".
    bool signInWithKiwiFriendAndGroup();

    // Declared before the session, so that plain member destruction also ends the session first,
    // in the same order as cleanup().
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_session;
};

// The clock exists before the session is built, so the session runs with it from its first moment.
// It starts at the present time.
void SearchModelTest::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<KitFixture>();
}

// The reverse of init(): the session is torn down while its clock still exists.
void SearchModelTest::cleanup() {
    m_session.reset();
    m_clock.reset();
}

// Only the nick "kiwi fan" and the name "kiwi group" hold the keyword, the user IDs do not, so a
// hit proves that names are searched. Friend and group exist before the sign-in. When the group
// cannot be created, the sign-in is skipped and false is returned, which the callers must check.
bool SearchModelTest::signInWithKiwiFriendAndGroup() {
    m_session->createUser(kMeSearchModel);
    m_session->createUser(QStringLiteral("se_alice"), QStringLiteral("kiwi fan"));
    chat().makeFriends(kMeSearchModel, QStringLiteral("se_alice"));
    const bool grouped =
        chat()
            .createGroupAs(QStringLiteral("se_alice"), QStringLiteral("Work"),
                           QStringLiteral("kiwi group"), {NewGroupMember{kMeSearchModel, 200}})
            .ok();
    return grouped && m_session->signIn(kMeSearchModel);
}

// The QVERIFY lines here leave only this helper: the test is marked as failed, but its body goes
// on. The wait at the end expects exactly texts.size() unread messages, so the peer's conversation
// has to start with none.
void SearchModelTest::receiveTexts(const QString& peer, const QStringList& texts) {
    ChatClient* client = m_session->addPeer(peer);
    QVERIFY(client);
    for (const QString& text : texts) {
        QVERIFY(KitFixture::sendText(*client, kMeSearchModel, QString(), text));
    }
    // The conversation event follows the messages on the kit's connection: once it shows them
    // all, the device store holds them.
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    // A one-to-one conversation is named after the other side, for example "c2c_se_carl" for the
    // peer se_carl.
    const QString id = QStringLiteral("c2c_") + peer;
    // Until the conversation arrives the lookup yields nothing. The default conversation stands in
    // for it, so the comparison simply fails and is tried again.
    QTRY_COMPARE(conversations->getConversation(id).value_or(ChatConversation{}).unreadCount,
                 int(texts.size()));
}

void SearchModelTest::receiveFromPeers(int peers, const QString& text) {
    // With 7 peers the names run from se_p0 to se_p6. Each peer's text has arrived before the next
    // peer starts, and each makes one conversation, so a history search yields one item per peer.
    for (int i = 0; i < peers; ++i) {
        receiveTexts(QStringLiteral("se_p%1").arg(i), {text});
    }
}

void SearchModelTest::keywordFindsFriendsGroupsAndHistory() {
    m_session->createUser(kMeSearchModel);
    m_session->createUser(QStringLiteral("se_alice"), QStringLiteral("Alice Wonder"));
    m_session->createUser(QStringLiteral("se_bob"), QStringLiteral("Bob"));
    chat().makeFriends(kMeSearchModel, QStringLiteral("se_alice"));
    chat().makeFriends(kMeSearchModel, QStringLiteral("se_bob"));
    // One group matches "wonder" and one does not, as with the friends Alice Wonder and Bob, so a
    // search that returns everything would fail too.
    for (const QString& name : {QStringLiteral("Wonder Club"), QStringLiteral("Chess")}) {
        QVERIFY(chat()
                    .createGroupAs(QStringLiteral("se_bob"), QStringLiteral("Work"), name,
                                   {NewGroupMember{kMeSearchModel, 200}})
                    .ok());
    }
    QVERIFY(m_session->signIn(kMeSearchModel));
    // Two messages in one conversation, of which only the first holds the keyword: the hit count
    // must be 1, not 2.
    receiveTexts(QStringLiteral("se_carl"),
                 {QStringLiteral("what a wonderful day"), QStringLiteral("nothing here")});

    KUISearchViewModel& m = model();
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    // The lower-case keyword has to find "Alice Wonder" and "Wonder Club", so friend and group
    // search ignore case, and "wonderful" shows that a part of a word is enough.
    m.searchByKey(QStringLiteral("wonder"));
    // Three searches, each announcing its own answer.
    QTRY_COMPARE(changed.count(), 3);
    QCOMPARE(friendIDs(m.friendResultList()), QStringList{QStringLiteral("se_alice")});
    QCOMPARE(groupNames(m.groupResultList()), QStringList{QStringLiteral("Wonder Club")});
    QCOMPARE(conversationIDs(m.msgResultList()), QStringList{QStringLiteral("c2c_se_carl")});
    QCOMPARE(m.msgResultList().first().messageCount, 1);
    QCOMPARE(m.totalMsgCount(), 1);
    // The index is already 1 after the first page, so it counts the pages loaded so far.
    QCOMPARE(m.msgPageIndex(), 1);
}

// Seven conversations with one hit each, five to a page: the first call gives 5 items, the second
// adds the remaining 2 and makes 7. The total is 7 from the start. The flag true starts a new
// search, false asks for the next page.
void SearchModelTest::historyPagesAreAppended() {
    m_session->createUser(kMeSearchModel);
    QVERIFY(m_session->signIn(kMeSearchModel));
    receiveFromPeers(7, QStringLiteral("needle in the hay"));
    KUISearchViewModel& m = model();

    await(m.searchMsgByKey(QStringLiteral("needle"), true));
    QCOMPARE(m.msgResultList().size(), 5);
    QCOMPARE(m.totalMsgCount(), 7);
    QCOMPARE(m.msgPageIndex(), 1);

    await(m.searchMsgByKey(QStringLiteral("needle"), false));
    QCOMPARE(m.msgResultList().size(), 7);
    QCOMPARE(m.msgPageIndex(), 2);
    const QStringList ids = conversationIDs(m.msgResultList());
    // The size of 7 alone would also fit a page holding conversations that were already listed.
    // Seven distinct IDs rule that out.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 7);

    // A new search starts from the first page again.
    await(m.searchMsgByKey(QStringLiteral("needle"), true));
    QCOMPARE(m.msgResultList().size(), 5);
    QCOMPARE(m.msgPageIndex(), 1);
}

// The page index may move only when a page has arrived. If a failure advanced it, the next call
// would skip the two conversations of the second page.
void SearchModelTest::failedHistoryPageIsAskedAgain() {
    m_session->createUser(kMeSearchModel);
    QVERIFY(m_session->signIn(kMeSearchModel));
    receiveFromPeers(7, QStringLiteral("needle"));
    KUISearchViewModel& m = model();
    await(m.searchMsgByKey(QStringLiteral("needle"), true));
    QCOMPARE(m.msgPageIndex(), 1);
    // Kept in order, so that the check after the failure also notices a list that was reordered or
    // refilled.
    const QStringList firstPage = conversationIDs(m.msgResultList());

    // Signed out, the device store answers nothing.
    QVERIFY(await(m_session->kitClient().logout()).ok());
    // Created after the logout, so that only the failed page request is counted. That request
    // still has to announce itself once.
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    await(m.searchMsgByKey(QStringLiteral("needle"), false));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.msgPageIndex(), 1);
    QCOMPARE(conversationIDs(m.msgResultList()), firstPage);
    QCOMPARE(m.totalMsgCount(), 7);

    const QString sig = m_session->server().userSig(kMeSearchModel);
    QVERIFY(await(m_session->kitClient().login(kMeSearchModel, sig)).ok());
    // The same page once more, now answered: 5 items plus the missing 2 make 7, and the index goes
    // from 1 to 2.
    await(m.searchMsgByKey(QStringLiteral("needle"), false));
    QCOMPARE(m.msgPageIndex(), 2);
    QCOMPARE(m.msgResultList().size(), 7);
}

// Thirty hits make a page here, so 32 hits need two: 30 on page 0 and 2 more on page 1. The "pear"
// in the same conversation and the "apple" from another peer must not count, either of them would
// make it 33.
void SearchModelTest::hitsInOneConversation() {
    m_session->createUser(kMeSearchModel);
    QVERIFY(m_session->signIn(kMeSearchModel));
    QStringList texts;
    for (int i = 0; i < 32; ++i) texts.append(QStringLiteral("apple %1").arg(i));
    texts.append(QStringLiteral("pear"));
    receiveTexts(QStringLiteral("se_dora"), texts);
    receiveTexts(QStringLiteral("se_emil"), {QStringLiteral("apple elsewhere")});
    KUISearchViewModel& m = model();
    const QString conversation = QStringLiteral("c2c_se_dora");

    // The caller names the page, counted from 0, while searchMsgByKey() keeps track of its page
    // itself.
    await(m.getMsgForConversation(QStringLiteral("apple"), conversation, 0));
    QCOMPARE(m.conversationMsgCount(), 32);
    QCOMPARE(m.conversationMsgList().size(), 30);
    await(m.getMsgForConversation(QStringLiteral("apple"), conversation, 1));
    QCOMPARE(m.conversationMsgList().size(), 32);
    for (const ChatMessage& hit : m.conversationMsgList()) {
        QCOMPARE(hit.userID, std::optional<QString>(QStringLiteral("se_dora")));
    }

    // A keyword without hits there: no item for the conversation, the count falls to 0.
    await(m.getMsgForConversation(QStringLiteral("banana"), conversation, 0));
    QCOMPARE(m.conversationMsgCount(), 0);
    QVERIFY(m.conversationMsgList().isEmpty());

    // An empty keyword on the first page only clears, without a notification.
    await(m.getMsgForConversation(QStringLiteral("apple"), conversation, 0));
    QVERIFY(!m.conversationMsgList().isEmpty());
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    await(m.getMsgForConversation(QString(), conversation, 0));
    QVERIFY(m.conversationMsgList().isEmpty());
    QCOMPARE(m.conversationMsgCount(), 0);
    QCOMPARE(changed.count(), 0);
}

// The hits of one conversation are kept apart from the overall results, so a cleared search box
// must not empty them.
void SearchModelTest::emptyKeywordClearsAllButTheConversationHits() {
    QVERIFY(signInWithKiwiFriendAndGroup());
    receiveTexts(QStringLiteral("se_fred"), {QStringLiteral("kiwi")});
    KUISearchViewModel& m = model();
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    m.searchByKey(QStringLiteral("kiwi"));
    // All three answers are awaited first, otherwise a late one could fall into the counts taken
    // further down.
    QTRY_COMPARE(changed.count(), 3);
    await(m.getMsgForConversation(QStringLiteral("kiwi"), QStringLiteral("c2c_se_fred"), 0));
    QCOMPARE(m.friendResultList()->size(), 1);
    QCOMPARE(m.groupResultList().size(), 1);
    QCOMPARE(m.msgResultList().size(), 1);
    QCOMPARE(m.conversationMsgList().size(), 1);

    // Forgets the signals of both searches, so the single one expected next can only come from the
    // clearing.
    changed.clear();
    m.searchByKey(QString());
    // Compared without waiting: clearing takes effect within the call itself.
    QCOMPARE(changed.count(), 1);
    // A cleared friend list is present but empty, which is not the same as no list at all.
    QVERIFY(m.friendResultList().has_value() && m.friendResultList()->isEmpty());
    QVERIFY(m.groupResultList().isEmpty());
    QVERIFY(m.msgResultList().isEmpty());
    QCOMPARE(m.totalMsgCount(), 0);
    QCOMPARE(m.conversationMsgList().size(), 1);
    QCOMPARE(m.conversationMsgCount(), 1);
}

// Both ways of clearing run through the same test body and must drop the answers alike. The column
// name has to match the one QFETCH uses.
void SearchModelTest::clearedSearchDropsLateAnswers_data() {
    QTest::addColumn<bool>("byEmptyKeyword");

    QTest::newRow("empty keyword") << true;
    QTest::newRow("initSearch") << false;
}

void SearchModelTest::clearedSearchDropsLateAnswers() {
    QFETCH(bool, byEmptyKeyword);

    QVERIFY(signInWithKiwiFriendAndGroup());
    KUISearchViewModel& m = model();

    // The user clears the box while the friend and group answers are still on their way.
    m.searchByKey(QStringLiteral("kiwi"));
    // Attached after the search has started, so from here on the clearing alone may announce
    // something.
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    if (byEmptyKeyword) {
        m.searchByKey(QString());
    } else {
        m.initSearch();
    }
    QCOMPARE(changed.count(), 1);

    // Replies come back in request order: once a later call is answered, so are the searches.
    QList<QString> ids;
    ids.append(kMeSearchModel);
    QVERIFY(await(m_session->kitClient().getUsersInfo(ids)).ok());
    // Runs whatever the last reply has queued, so that a wrongly accepted answer would be visible
    // to the checks below.
    QCoreApplication::processEvents();
    QVERIFY(m.friendResultList().has_value() && m.friendResultList()->isEmpty());
    QVERIFY(m.groupResultList().isEmpty());
    QVERIFY(m.msgResultList().isEmpty());
    // Still 1: a dropped answer sends no signal either.
    QCOMPARE(changed.count(), 1);

    // A search started afterwards is answered as usual.
    await(m.searchFriendByKey(QStringLiteral("kiwi")));
    QCOMPARE(friendIDs(m.friendResultList()), QStringList{QStringLiteral("se_alice")});
}

// Both kinds of result are filled first. initSearch() empties the overall history hits with one
// signal and leaves the list of the single conversation alone.
void SearchModelTest::initSearchKeepsTheConversationHits() {
    m_session->createUser(kMeSearchModel);
    QVERIFY(m_session->signIn(kMeSearchModel));
    receiveTexts(QStringLiteral("se_gina"), {QStringLiteral("plum")});
    KUISearchViewModel& m = model();
    await(m.searchMsgByKey(QStringLiteral("plum"), true));
    await(m.getMsgForConversation(QStringLiteral("plum"), QStringLiteral("c2c_se_gina"), 0));
    QCOMPARE(m.msgResultList().size(), 1);

    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    m.initSearch();
    QCOMPARE(changed.count(), 1);
    QVERIFY(m.msgResultList().isEmpty());
    QCOMPARE(m.totalMsgCount(), 0);
    QCOMPARE(m.conversationMsgList().size(), 1);
}

// The messages are sent before the sign-in, so the three conversations already wait on the server
// and the model has to load them.
void SearchModelTest::firstConversationPage() {
    m_session->createUser(kMeSearchModel);
    for (int i = 0; i < 3; ++i) {
        const QString peer = QStringLiteral("se_c%1").arg(i);
        m_session->createUser(peer);
        QVERIFY(chat().sendTextAs(peer, kMeSearchModel, QString(), QStringLiteral("hi")).ok());
    }
    QVERIFY(m_session->signIn(kMeSearchModel));
    KUISearchViewModel& m = model();
    QSignalSpy changed(&m, &KUISearchViewModel::changed);
    const QList<ChatConversation> answered = await(m.initConversationMsg());
    QCOMPARE(answered.size(), 3);
    QCOMPARE(m.conversationList(), answered);
    QCOMPARE(changed.count(), 1);

    // A failed load stores an empty list.
    chat().failNext(QStringLiteral("conversation.getConversationList"), 90008,
                    QStringLiteral("网络错误"));
    QVERIFY(await(m.initConversationMsg()).isEmpty());
    QVERIFY(m.conversationList().isEmpty());
}

// Supplies main() for the test class. The moc file is included below because the Q_OBJECT class is
// declared in a source file, not in a header.
LUMORA_TEST_GUILESS_MAIN(SearchModelTest)
#include "tst_search_model.moc"
