// Two users: the kit signed in as alice through its core service, bob on a chat client of his
// own. Alice opens the chat with bob the way the per-chat view model does; bob writes three
// texts 50 ms apart and then a burst of eleven. The open list shows the first message at once
// and the rest in batches (after 300 ms, or at once when ten are waiting), every text decrypted,
// while the conversation list and the unread counts follow.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "data_services/service_locator.h"
#include "kit_session.h"
#include "manual_clock.h"
#include "store_test_support.h"
#include "test_main.h"

#include <QTest>

#include <memory>

using namespace StoreTest;

namespace {

const QString kConversation = QStringLiteral("c2c_bob");

QStringList texts(const KUIChatGlobalModel& store) {
    QStringList result;
    const QList<ChatMessage>* list = store.storedMessageList(QStringLiteral("bob"));
    if (list == nullptr) return result;
    for (const ChatMessage& m : *list) result.append(m.textElem ? m.textElem->text : QString());
    return result;
}

QStringList expectedTexts(const QStringList& sentOldestFirst) {
    QStringList newestFirst = sentOldestFirst;
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

int unreadOfStoreIntegration(const KUIConversationViewModel& conversations) {
    const std::optional<ChatConversation> c = conversations.getConversation(kConversation);
    return c ? c->unreadCount : -1;
}

QString lastMessageOf(const KUIConversationViewModel& conversations) {
    const std::optional<ChatConversation> c = conversations.getConversation(kConversation);
    if (!c || !c->lastMessage) return QString();
    return c->lastMessage->msgID;
}

}  // namespace

class TestStoreIntegration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstsReachTheOpenChat();
};

void TestStoreIntegration::burstsReachTheOpenChat() {
    ManualClock clock(QDateTime::currentMSecsSinceEpoch());
    KitSession session;
    QVERIFY(session.signIn(QStringLiteral("alice"), QStringLiteral("bob")));
    KUIChatGlobalModel& store = session.store();
    KUIConversationViewModel& conversations = *serviceLocator.get<KUIConversationViewModel>();

    // What the per-chat view model does when alice opens the chat with bob.
    KIMUIKitChatConfig config;
    store.setCurrentConversation(CurrentConversation{QStringLiteral("bob")});
    store.setLifeCycle(std::nullopt);
    store.setChatConfig(config);
    store.setMessageListPosition(QStringLiteral("bob"), HistoryMessagePosition::bottom);
    store.clearReceivedNewMessageCount();

    QStringList sent;
    auto send = [&](const QString& text) {
        const std::optional<ChatMessage> message =
            KitSession::sendText(session.peer(), QStringLiteral("alice"), {}, text);
        if (message) sent.append(text);
        return message;
    };

    // Three texts 50 ms apart: the first at once, the other two together 300 ms after it.
    const auto first = send(QStringLiteral("第一条"));
    QVERIFY(first.has_value());
    QTRY_COMPARE(texts(store), QStringList({"第一条"}));
    QTRY_COMPARE(unreadOfStoreIntegration(conversations), 1);
    clock.advance(50);
    QVERIFY(send(QStringLiteral("second, 50 ms later")));
    QTRY_COMPARE(store.bufferedMessages(QStringLiteral("bob")).size(), 1);
    clock.advance(50);
    QVERIFY(send(QStringLiteral("third ✓")));
    QTRY_COMPARE(store.bufferedMessages(QStringLiteral("bob")).size(), 2);
    QCOMPARE(texts(store), QStringList({"第一条"}));
    clock.advance(199);
    QCOMPARE(texts(store), QStringList({"第一条"}));
    clock.advance(1);
    QCOMPARE(texts(store), expectedTexts(sent));
    QCOMPARE(store.unreadCountForTongue(), 0);

    // A burst of eleven: the first shows at once, nine wait, the eleventh flushes all ten.
    for (int i = 1; i <= 10; ++i) QVERIFY(send(QStringLiteral("burst %1").arg(i)));
    QTRY_COMPARE(store.bufferedMessages(QStringLiteral("bob")).size(), 9);
    QCOMPARE(texts(store).size(), 4);
    QCOMPARE(texts(store).first(), QStringLiteral("burst 1"));
    const auto last = send(QStringLiteral("burst 11"));
    QVERIFY(last.has_value());
    QTRY_COMPARE(texts(store).size(), 14);
    QCOMPARE(texts(store), expectedTexts(sent));
    QVERIFY(store.bufferedMessages(QStringLiteral("bob")).isEmpty());
    QVERIFY(!store.isFlushPending());

    // The display list shows all of them, newest first, under one time divider.
    const QList<ChatMessage> display = store.getMessageList(QStringLiteral("bob"));
    QCOMPARE(display.size(), 15);
    QCOMPARE(display.first().msgID, last->msgID);
    QCOMPARE(display.last().elemType, KUIChatGlobalModel::kTimeDividerElemType);

    // The conversation list follows; the open chat is marked read a second after the first.
    QTRY_COMPARE(lastMessageOf(conversations), last->msgID);
    QTRY_COMPARE(unreadOfStoreIntegration(conversations), 14);
    QCOMPARE(conversations.conversationList().first().conversationID, kConversation);
    clock.advance(1000 - 300);
    QTRY_COMPARE(unreadOfStoreIntegration(conversations), 0);
    QTRY_COMPARE(conversations.totalUnreadCount(), qint64(0));
    QCOMPARE(store.totalUnReadCount(), 0);
}

LUMORA_TEST_GUILESS_MAIN(TestStoreIntegration)
#include "tst_store_integration.moc"
