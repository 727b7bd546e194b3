// The conversation view model inside a signed-in kit, against the in-process server with other
// chat clients as peers: paging, the client's conversation events, total unread, delete, pin,
// drafts (also of community topics) and clearing history, with refusals injected by the server.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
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

const QString kMe = QStringLiteral("conv_me");

QStringList idsOf(const QList<ChatConversation>& list) {
    QStringList ids;
    for (const ChatConversation& c : list) ids.append(c.conversationID);
    return ids;
}

}  // namespace

class ConversationModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstPageAndPaging_data();
    void firstPageAndPaging();
    void failedPageKeepsTheListAndLosesTheCursor();
    void refreshStartsFromTheFirstPage();
    void peerMessagesArriveAsNewAndChangedConversations();
    void deleteConversation_data();
    void deleteConversation();
    void pinConversation_data();
    void pinConversation();
    void conversationDraft_data();
    void conversationDraft();
    void topicDraft_data();
    void topicDraft();
    void clearHistoryMessage_data();
    void clearHistoryMessage();

private:
    // Signs the kit in and waits until the first page that the login starts is in.
    bool signInAndSettle();
    // `count` users each send the kit user one message, oldest first.
    void seedConversations(int count);
    // Looked up on each call because the model belongs to the kit and is replaced with it; a
    // reference must not be kept beyond cleanup().
    KUIConversationViewModel& model() { return *serviceLocator.get<KUIConversationViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }

    // Declared before the session and therefore destroyed after it, the same order that cleanup()
    // uses.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_session;
};

void ConversationModelTest::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<KitFixture>();
    // The kit user must exist before signing in, since the tests first let other users send
    // messages to it.
    m_session->createUser(kMe);
}

void ConversationModelTest::cleanup() {
    // The session is taken down while the clock is still there, the reverse of init().
    m_session.reset();
    m_clock.reset();
}

// Call it after seeding when the conversations should come with the first page; what is sent later
// arrives as events. Returns false when signing in fails or no load ends before the wait runs out.
bool ConversationModelTest::signInAndSettle() {
    m_session->core();  // sets the kit up, so the spy sees the load that the login starts
    // Has to listen before signIn(), or a load that finishes during the call would go unnoticed
    // and the wait would time out.
    QSignalSpy loaded(&model(), &KUIConversationViewModel::totalUnreadCountChanged);
    if (!m_session->signIn(kMe)) return false;
    // Each load ends by refreshing the total unread count.
    return QTest::qWaitFor([&]() { return loaded.count() >= 1; });
}

void ConversationModelTest::seedConversations(int count) {
    for (int i = 0; i < count; ++i) {
        // Padded to three digits, so the first user is peer000 and the conversation with it is
        // c2c_peer000, the ID that later tests use.
        const QString peer = QStringLiteral("peer%1").arg(i, 3, 10, QLatin1Char('0'));
        m_session->createUser(peer);
        // The service sends in the peer's name, so no client has to sign in for it. A higher
        // number means a later message.
        QVERIFY(chat().sendTextAs(peer, kMe, QString(), QStringLiteral("hello")).ok());
    }
}

// The rows sit around a page of 40: nothing, one below, exactly full, and five above.
// `afterSecond` is the total after another load, not the size of the second page.
void ConversationModelTest::firstPageAndPaging_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<bool>("moreAfterFirst");
    QTest::addColumn<int>("afterSecond");
    QTest::addColumn<bool>("moreAfterSecond");

    QTest::newRow("none") << 0 << 0 << false << 0 << false;
    QTest::newRow("a short first page") << 39 << 39 << false << 39 << false;
    // A full page does not show whether anything follows, so more data is still assumed; the next
    // load adds nothing and settles it.
    QTest::newRow("exactly one full page") << 40 << 40 << true << 40 << false;
    QTest::newRow("a second, short page") << 45 << 40 << true << 45 << false;
}

void ConversationModelTest::firstPageAndPaging() {
    QFETCH(int, stored);
    QFETCH(int, firstPage);
    QFETCH(bool, moreAfterFirst);
    QFETCH(int, afterSecond);
    QFETCH(bool, moreAfterSecond);

    seedConversations(stored);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    QCOMPARE(m.conversationCount(), firstPage);
    QCOMPARE(m.haveMoreData(), moreAfterFirst);
    // The total covers conversations that are not loaded yet: with 45 stored it is 45 while the
    // list holds 40.
    QCOMPARE(m.totalUnreadCount(), qint64(stored));
    // Without stored conversations there is no newest peer to look for; with 45 it is c2c_peer044.
    if (stored > 0) {
        // The first page holds the most recent conversations (messages sent within one
        // millisecond share a key, so the newest one's place among its ties is not fixed).
        QVERIFY(m.getConversation(
            QStringLiteral("c2c_peer%1").arg(stored - 1, 3, 10, QLatin1Char('0'))));
    }

    // Runs even when the model reports no more data, as with 39 stored: the extra load must then
    // neither add nor repeat anything.
    await(m.loadData(KUIConversationViewModel::kPageSize));
    QCOMPARE(m.conversationCount(), afterSecond);
    QCOMPARE(m.haveMoreData(), moreAfterSecond);
    const QStringList ids = idsOf(m.conversationList());
    // A conversation delivered by both pages would make the set smaller than the list.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), afterSecond);
    const QList<ChatConversation>& list = m.conversationList();
    for (qsizetype i = 1; i < list.size(); ++i) {
        QVERIFY(list.at(i - 1).orderKey >= list.at(i).orderKey);
    }
}

void ConversationModelTest::failedPageKeepsTheListAndLosesTheCursor() {
    seedConversations(3);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    QCOMPARE(m.conversationCount(), 3);

    m_session->createUser(QStringLiteral("late"));
    QVERIFY(chat().sendTextAs(QStringLiteral("late"), kMe, QString(), QStringLiteral("x")).ok());
    // Waits for the late message's unread update to pass, so that the spy created below counts the
    // refresh of the failed load and not this one.
    QTRY_COMPARE(m.totalUnreadCount(), qint64(4));

    // Set up just before the load, because the refusal hits the next call of that name, whoever
    // makes it.
    chat().failNext(QStringLiteral("conversation.getConversationList"), 90008,
                    QStringLiteral("网络错误"));
    QSignalSpy unread(&m, &KUIConversationViewModel::totalUnreadCountChanged);
    // A snapshot taken right before the load, so the check does not depend on how the late message
    // changed the list.
    const QStringList before = idsOf(m.conversationList());
    await(m.loadData(KUIConversationViewModel::kPageSize));
    QCOMPARE(idsOf(m.conversationList()), before);
    // Three conversations are a short page, after which the model expects no more. The failure
    // turns that back to true.
    QVERIFY(m.haveMoreData());
    // The cursor is neither kept nor set to the "0" that clearData() leaves.
    QCOMPARE(m.nextSeq(), QString());
    // The unread count is refreshed all the same.
    QCOMPARE(unread.count(), 1);
}

void ConversationModelTest::refreshStartsFromTheFirstPage() {
    // Five more than the first page holds, so the list is incomplete after signing in.
    seedConversations(45);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    QCOMPARE(m.conversationCount(), 40);

    // Created once the login's load is over, so the reset it counts comes from refresh().
    QSignalSpy reset(&m, &KUIConversationViewModel::conversationsReset);
    // Returns without anything to await, so the reset signal is what tells that the new list is
    // in.
    m.refresh();
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(m.conversationCount(), 45);
    QVERIFY(!m.haveMoreData());
}

void ConversationModelTest::peerMessagesArriveAsNewAndChangedConversations() {
    // Signed in before anyone writes, so the conversations below can reach the model only through
    // client events and not with a page.
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    ChatClient* anna = m_session->addPeer(QStringLiteral("anna"));
    ChatClient* ben = m_session->addPeer(QStringLiteral("ben"));
    // addPeer() hands out a pointer, which is checked here because both are dereferenced below.
    QVERIFY(anna && ben);
    QCOMPARE(m.conversationCount(), 0);

    QVERIFY(KitFixture::sendText(*anna, kMe, QString(), QStringLiteral("one")));
    // The event arrives through the event loop some time after the send returns, hence the
    // repeated compare.
    QTRY_COMPARE(idsOf(m.conversationList()), QStringList{QStringLiteral("c2c_anna")});
    QTRY_COMPARE(m.totalUnreadCount(), qint64(1));
    // Needs no wait of its own: onTotalUnreadChanged() updates the model and the store in the same
    // call.
    QCOMPARE(serviceLocator.get<KUIChatGlobalModel>()->totalUnReadCount(), 1);

    QVERIFY(KitFixture::sendText(*ben, kMe, QString(), QStringLiteral("two")));
    QTRY_COMPARE(idsOf(m.conversationList()),
                 (QStringList{QStringLiteral("c2c_ben"), QStringLiteral("c2c_anna")}));

    // A newer message moves an older conversation back to the top and updates its record.
    QVERIFY(KitFixture::sendText(*anna, kMe, QString(), QStringLiteral("three")));
    QTRY_COMPARE(idsOf(m.conversationList()),
                 (QStringList{QStringLiteral("c2c_anna"), QStringLiteral("c2c_ben")}));
    // "one" and "three" are both unread, which makes 2 here; together with ben's "two" the total
    // below is 3.
    QTRY_COMPARE(m.getConversation(QStringLiteral("c2c_anna"))->unreadCount, 2);
    QTRY_COMPARE(m.totalUnreadCount(), qint64(3));
    QCOMPARE(serviceLocator.get<KUIChatGlobalModel>()->totalUnReadCount(), 3);
}

void ConversationModelTest::deleteConversation_data() {
    // Serves both as the code the server is told to refuse with and as the code expected from the
    // call; 0 means that no refusal is injected.
    QTest::addColumn<int>("refusal");

    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << 10007;
}

void ConversationModelTest::deleteConversation() {
    QFETCH(int, refusal);

    seedConversations(2);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    const QString id = QStringLiteral("c2c_peer000");
    QVERIFY(m.getConversation(id));
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    ChatMessage shown;
    shown.msgID = QStringLiteral("shown");
    // Puts a message under the peer's bare ID by hand, so that there is something for the deletion
    // to drop or, when refused, to keep.
    store->setMessageList(QStringLiteral("peer000"), {shown});

    if (refusal != 0) {
        chat().failNext(QStringLiteral("conversation.deleteConversation"), refusal,
                        QStringLiteral("拒绝"));
    }
    const ChatResult result = await(m.deleteConversation(id));
    QCOMPARE(result.code, refusal);
    if (refusal != 0) {
        // A refusal must leave both sides untouched, the conversation in the list and its message
        // in the store.
        QVERIFY(m.getConversation(id));
        QCOMPARE(store->storedMessageList(QStringLiteral("peer000"))->size(), 1);
        return;
    }
    // Compared at once: the conversation is gone when the call ends, without waiting for the
    // client's event.
    QCOMPARE(m.getConversation(id), std::nullopt);
    QCOMPARE(idsOf(m.conversationList()), QStringList{QStringLiteral("c2c_peer001")});
    // The client's deletion event follows and drops the stored messages under the bare ID.
    QTRY_VERIFY(store->storedMessageList(QStringLiteral("peer000")) == nullptr ||
                store->storedMessageList(QStringLiteral("peer000"))->isEmpty());
    // The deletion event names a conversation the model has already removed, and it must not cost
    // the list another row.
    QCOMPARE(m.conversationCount(), 1);
}

void ConversationModelTest::pinConversation_data() {
    QTest::addColumn<int>("refusal");

    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << 10007;
}

void ConversationModelTest::pinConversation() {
    QFETCH(int, refusal);

    seedConversations(2);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    const QString id = QStringLiteral("c2c_peer000");
    // Checks the starting state, since the accepted case would prove nothing if the conversation
    // were pinned already.
    QCOMPARE(m.getConversation(id)->isPinned, false);

    if (refusal != 0) {
        chat().failNext(QStringLiteral("conversation.pinConversation"), refusal,
                        QStringLiteral("拒绝"));
    }
    const ChatResult result = await(m.pinConversation(id, true));
    QCOMPARE(result.code, refusal);
    // The record shows the result as soon as the call ends; a refused pin must not appear even for
    // a moment.
    QCOMPARE(m.getConversation(id)->isPinned, refusal == 0);

    // Let every event of the server reach the model: a draft change comes after any pin event.
    QVERIFY(await(m.setConversationDraft(id, QStringLiteral("later"))).ok());
    QTRY_COMPARE(m.getConversation(id)->draftText, std::optional<QString>(QStringLiteral("later")));
    // Checked again after the events, which could have overwritten the flag with an older record
    // or brought a refused pin after all.
    QCOMPARE(m.getConversation(id)->isPinned, refusal == 0);
    // Pinning gives no precedence in the order.
    QCOMPARE(m.conversationList().first().conversationID, QStringLiteral("c2c_peer001"));
}

void ConversationModelTest::conversationDraft_data() {
    QTest::addColumn<int>("refusal");

    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << 10007;
}

void ConversationModelTest::conversationDraft() {
    QFETCH(int, refusal);

    seedConversations(1);
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    const QString id = QStringLiteral("c2c_peer000");
    if (refusal != 0) {
        chat().failNext(QStringLiteral("conversation.setDraft"), refusal, QStringLiteral("拒绝"));
    }
    const ChatResult result = await(m.setConversationDraft(id, QStringLiteral("草稿")));
    QCOMPARE(result.code, refusal);
    // Asks the service through the kit's client, so the check does not depend on what the model
    // believes it has saved.
    const auto onService = await(m_session->kitClient().conversationManager().getConversation(id));
    QVERIFY(onService.ok() && onService.data);
    if (refusal != 0) {
        // An absent draft and an empty one both pass as "nothing stored".
        QVERIFY(onService.data->draftText.value_or(QString()).isEmpty());
        return;
    }
    QCOMPARE(onService.data->draftText, std::optional<QString>(QStringLiteral("草稿")));
    // The call does not promise that the model's own record is current when it returns, so this
    // one is waited for.
    QTRY_COMPARE(m.getConversation(id)->draftText, std::optional<QString>(QStringLiteral("草稿")));
}

void ConversationModelTest::topicDraft_data() {
    QTest::addColumn<QString>("topicSuffix");
    QTest::addColumn<int>("lookupRefusal");
    QTest::addColumn<bool>("stored");

    QTest::newRow("a topic of the group") << "@TOPIC#news" << 0 << true;
    QTest::newRow("the topic record cannot be read") << "@TOPIC#news" << 10015 << false;
    QTest::newRow("not a topic of the group") << "" << 0 << false;
}

void ConversationModelTest::topicDraft() {
    QFETCH(QString, topicSuffix);
    QFETCH(int, lookupRefusal);
    QFETCH(bool, stored);

    m_session->createUser(QStringLiteral("owner"));
    const auto group = chat().createGroupAs(QStringLiteral("owner"), QStringLiteral("Community"),
                                            QStringLiteral("社群"), {NewGroupMember{kMe, 200}});
    QVERIFY(group.ok() && group.data);
    const QString groupID = *group.data;
    QVERIFY(signInAndSettle());
    KUIConversationViewModel& m = model();
    // For a group G the first row gives the topic "G@TOPIC#news" and the conversation
    // "group_G@TOPIC#news".
    const QString topicID = groupID + topicSuffix;
    const QString conversationID = QStringLiteral("group_") + topicID;

    // The refusal is put on reading the topic, not on saving the draft, so the draft call has to
    // pass on the error of its lookup.
    if (lookupRefusal != 0) {
        chat().failNext(QStringLiteral("group.getTopicInfoList"), lookupRefusal,
                        QStringLiteral("群组不存在"));
    }
    const ChatResult result =
        await(m.setConversationDraft(conversationID, QStringLiteral("话题草稿"), groupID, true));
    // Only success is compared for each row, because the row that is not a topic expects a failure
    // without fixing its code.
    QCOMPARE(result.ok(), stored);
    if (lookupRefusal != 0) QCOMPARE(result.code, lookupRefusal);
    if (!stored) return;

    const QList<QString> topicIDs{conversationID};
    const auto topics =
        await(m_session->kitClient().groupManager().getTopicInfoList(groupID, topicIDs));
    QVERIFY(topics.ok() && topics.data && !topics.data->isEmpty());
    QCOMPARE(topics.data->first().topicInfo->draftText,
             std::optional<QString>(QStringLiteral("话题草稿")));
}

void ConversationModelTest::clearHistoryMessage_data() {
    QTest::addColumn<bool>("group");

    QTest::newRow("one-to-one") << false;
    QTest::newRow("group") << true;
}

void ConversationModelTest::clearHistoryMessage() {
    QFETCH(bool, group);

    m_session->createUser(QStringLiteral("pat"));
    // The bare user or group ID, without a conversation prefix, is what both the store and
    // clearHistoryMessage() are keyed by.
    QString key = QStringLiteral("pat");
    if (group) {
        const auto created = chat().createGroupAs(QStringLiteral("pat"), QStringLiteral("Work"),
                                                  QStringLiteral("组"), {NewGroupMember{kMe, 200}});
        QVERIFY(created.ok() && created.data);
        key = *created.data;
        QVERIFY(
            chat().sendTextAs(QStringLiteral("pat"), QString(), key, QStringLiteral("hi")).ok());
    } else {
        QVERIFY(
            chat().sendTextAs(QStringLiteral("pat"), kMe, QString(), QStringLiteral("hi")).ok());
    }
    // The message was sent before this, so it is already history on the service when the kit comes
    // online.
    QVERIFY(signInAndSettle());
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    ChatMessage shown;
    shown.msgID = QStringLiteral("shown");
    store->setMessageList(key, {shown});

    // The type tells how to read the key: 2 for a group ID, 1 for a user ID.
    const ChatResult result = await(model().clearHistoryMessage(key, group ? 2 : 1));
    QVERIFY(result.ok());
    // The store must keep an entry for the chat and just empty it, whereas after deleting a
    // conversation a missing entry is accepted too.
    QVERIFY(store->storedMessageList(key) != nullptr);
    QVERIFY(store->storedMessageList(key)->isEmpty());
    // Reads the history back from the service, since an empty store proves nothing about what is
    // kept there. Exactly one of the group ID and the user ID is set.
    const auto history = await(m_session->kitClient().messageManager().getHistoryMessageList(
        20, HistoryFetchType::kCloudOlder, group ? std::optional<QString>(key) : std::nullopt, -1,
        group ? std::nullopt : std::optional<QString>(key), std::nullopt));
    QVERIFY(history.ok() && history.data);
    QVERIFY(history.data->messageList.isEmpty());
}

LUMORA_TEST_GUILESS_MAIN(ConversationModelTest)
#include "tst_conversation_model.moc"
