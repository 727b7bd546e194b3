// The message store on its own: receive path and bursts, display lists, send results, revokes,
// modifications, receipts and leaving a chat. The chat client's callbacks are fed straight into
// the store's listener; time is a manual clock.

#include "business_logic/kui_chat_global_model.h"
#include "manual_clock.h"
#include "message_listener.h"
#include "store_test_support.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace StoreTest;

// The timestamps column of displayDividers_data() carries this list type through QVariant, so the
// meta-type system has to know it. The macro specializes a Qt template and therefore stands
// outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Most tests open kPeer and use kOther as the chat that must stay untouched, so a write that lands
// under the wrong key shows up.
const QString kPeer = QStringLiteral("bob");
const QString kOther = QStringLiteral("carol");
// "0123456789abcdef" as the installation's message key.
const QString kTestKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

// Counts down because stored lists run newest first: a count of 3 gives h3, h2, h1, and a count of
// 0 gives an empty list. The highest number is thus the newest message, which the trimming test
// relies on.
QList<ChatMessage> storedNewestFirst(int count, const QString& peer = kPeer) {
    QList<ChatMessage> list;
    for (int i = count; i >= 1; --i) list.append(textFrom(peer, QStringLiteral("h%1").arg(i)));
    return list;
}

// The display list written oldest first: "D" for a time divider, else the msgID.
QString layout(const QList<ChatMessage>& display) {
    QStringList parts;
    // The display list is newest first too, and a divider sits right after the message it heads.
    // Walking it backwards turns [m1, m0, divider] into "D m0 m1", the order a reader sees on
    // screen.
    for (auto it = display.crbegin(); it != display.crend(); ++it) {
        // Dividers are told by their element type and not by msgID, since their ids carry a
        // timestamp and would differ from row to row.
        parts.append(it->elemType == KUIChatGlobalModel::kTimeDividerElemType ? QStringLiteral("D")
                                                                              : it->msgID);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Each test works on a fresh store whose time moves only when the test advances the manual clock.
// Messages go in through receive() or the listener, and the result is read back from the stored
// list (newest first), the waiting messages (in order of arrival) and the display list. Signal
// spies are set up after the preparation, so they count just the notifications of the step under
// test.
class TestMessageStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row, so the rows of one table don't share a store.
    void init();
    void cleanup();

    void messagesOfOtherChatsAreNotStored();
    void threeMessagesFiftyMsApart();
    void elevenMessagesInOneBurst();
    void notShowLatestStoresNothingOfABurst();
    void arrivalsAwayFromBottomAreCounted();
    void revokeOfCountedMessageLowersCounts();
    void messageRecalledWhileWaitingIsNotCounted();
    void freeMemoryGoesBackOnceABurstIsShown_data();
    void freeMemoryGoesBackOnceABurstIsShown();
    void textsAreDecrypted();
    void typingNoticeIsNeverStored();
    void hookDropsMessage();
    void hookKeepsMessageInItsOwnChat();
    void clearDataForgetsTheSession();

    void displayDividers_data();
    void displayDividers();
    void dividerRecord();
    void displayFilters();
    void displayCacheReusedWithinWindow();
    void everyWriteReachesTheDisplayList_data();
    void everyWriteReachesTheDisplayList();

    void sendResultPlacement_data();
    void sendResultPlacement();
    void sendResultKeepsLocalFields();
    void sendResultReceiptPlaceholder();
    void asyncUpdateNotifiesOnlyOpenChat();
    void modifiedMessageGoesThroughHook();

    void leavingTrimsTheList_data();
    void leavingTrimsTheList();
    void setMessageListRules_data();
    void setMessageListRules();

    void peerReadReceiptsMarkOwnMessages();
    void groupReadReceiptsReplaceEarlierOnes();

private:
    // Goes through the listener, not a store method, so that a test message takes the path of a
    // real arrival, with decryption, hook, burst handling and counting.
    void receive(const ChatMessage& message) { m_store->messageListener()->onNewMessage(message); }

    // Declared before the store because members are destroyed in reverse order: even without
    // cleanup() the clock would outlive the store that runs on it.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KUIChatGlobalModel> m_store;
};

void TestMessageStore::init() {
    // The clock comes first, so that the store lives on manual time from its construction on.
    m_clock = std::make_unique<ManualClock>();
    m_store = std::make_unique<KUIChatGlobalModel>();
}

void TestMessageStore::cleanup() {
    // The reverse of init(): the store goes while its clock still exists.
    m_store.reset();
    m_clock.reset();
}

// ---- receive path ------------------------------------------------------------------------------

void TestMessageStore::messagesOfOtherChatsAreNotStored() {
    // Gives the other chat a list that could take the message. Without it the check could not tell
    // "not open" from "nothing stored for this key".
    m_store->setMessageList(kOther, storedNewestFirst(2, kOther));
    openChat(*m_store, kPeer);
    receive(textFrom(kOther, QStringLiteral("x1")));
    // Far longer than the wait of a burst, so a message that had merely been put aside would have
    // reached the list by now.
    m_clock->advance(1000);
    QCOMPARE(storedIDs(*m_store, kOther), QStringList({"h2", "h1"}));
    // A null pointer means that no list exists for the key, which is not the same as an empty one.
    // Opening a chat alone creates no list.
    QVERIFY(m_store->storedMessageList(kPeer) == nullptr);
    QVERIFY(m_store->bufferedMessages(kOther).isEmpty());
}

void TestMessageStore::threeMessagesFiftyMsApart() {
    openChat(*m_store, kPeer);
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::messageListChanged);
    // The first message of a burst is stored at once; those that follow closely wait and join the
    // list together.
    receive(textFrom(kPeer, QStringLiteral("m1")));
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"m1"}));
    m_clock->advance(50);
    receive(textFrom(kPeer, QStringLiteral("m2")));
    m_clock->advance(50);
    receive(textFrom(kPeer, QStringLiteral("m3")));
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"m1"}));
    QCOMPARE(msgIDs(m_store->bufferedMessages(kPeer)), QStringList({"m2", "m3"}));
    // m3 came at 100 ms, so this stops at 299 ms and the next step reaches 300 ms, exactly 200 ms
    // after the last arrival. m2, which came at 50 ms, has waited 250 ms by then.
    m_clock->advance(199);
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"m1"}));
    m_clock->advance(1);
    // The waiting messages are held in order of arrival and the list is newest first, so m2, m3 go
    // on top of m1 in reverse.
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"m3", "m2", "m1"}));
    QCOMPARE(spy.count(), 2);  // the first message, then the batch in one step
    // No position was set for this chat, so it counts as being at the bottom, where arrivals are
    // seen and need no count.
    QCOMPARE(m_store->unreadCountForTongue(), 0);
}

void TestMessageStore::elevenMessagesInOneBurst() {
    openChat(*m_store, kPeer);
    // m1 is stored at once, and m2 to m10 are the nine that wait.
    for (int i = 1; i <= 10; ++i) receive(textFrom(kPeer, QStringLiteral("m%1").arg(i)));
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"m1"}));
    QCOMPARE(m_store->bufferedMessages(kPeer).size(), 9);
    // The tenth waiting message empties the buffer right away. The clock is never advanced in this
    // test, so it is the number of messages and not the time that brings them into the list.
    receive(textFrom(kPeer, QStringLiteral("m11")));
    const QStringList expected = {"m11", "m10", "m9", "m8", "m7", "m6",
                                  "m5",  "m4",  "m3", "m2", "m1"};
    QCOMPARE(storedIDs(*m_store, kPeer), expected);
    QVERIFY(m_store->bufferedMessages(kPeer).isEmpty());
    // The early flush must also call off the timed one, or that would still be due with nothing
    // left to store.
    QVERIFY(!m_store->isFlushPending());
    // The next message opens a new burst and shows at once.
    receive(textFrom(kPeer, QStringLiteral("m12")));
    QCOMPARE(storedIDs(*m_store, kPeer).first(), QStringLiteral("m12"));
}

void TestMessageStore::notShowLatestStoresNothingOfABurst() {
    openChat(*m_store, kPeer);
    m_store->setMessageList(kPeer, storedNewestFirst(3));
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::notShowLatest);
    // Even n1, which as the first of a burst would normally be stored at once, has to stay out. n2
    // and n3 cover the waiting path, whose time is over after the 300 ms below.
    receive(textFrom(kPeer, QStringLiteral("n1")));
    receive(textFrom(kPeer, QStringLiteral("n2")));
    receive(textFrom(kPeer, QStringLiteral("n3")));
    m_clock->advance(300);
    // The list shows an older window of history: nothing goes on top of it, or the newer pages
    // would later leave a gap and duplicates.
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"h3", "h2", "h1"}));
    // Messages kept out of the list are not counted for the bubble either.
    QCOMPARE(m_store->unreadCountForTongue(), 0);
    QVERIFY(m_store->newMessageList().isEmpty());
}

void TestMessageStore::arrivalsAwayFromBottomAreCounted() {
    openChat(*m_store, kPeer);
    // Being within two screens of the bottom is already far enough for arrivals to be counted.
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::inTwoScreen);
    receive(textFrom(kPeer, QStringLiteral("a1")));
    QCOMPARE(m_store->unreadCountForTongue(), 1);
    QCOMPARE(m_store->receivedNewMessageCount(), 1);
    receive(textFrom(kPeer, QStringLiteral("a2")));
    receive(textFrom(kPeer, QStringLiteral("a3")));
    // a1 was counted on arrival. a2 and a3 belong to the same burst, so their count is checked
    // only once the wait is over.
    m_clock->advance(300);
    QCOMPARE(m_store->unreadCountForTongue(), 3);
    QCOMPARE(m_store->receivedNewMessageCount(), 3);
    // The counted messages are kept in order of arrival, the opposite of the stored list checked
    // next.
    QCOMPARE(msgIDs(m_store->newMessageList()), QStringList({"a1", "a2", "a3"}));
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"a3", "a2", "a1"}));

    // Back at the bottom with the bubble cleared, arrivals count nothing.
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::bottom);
    m_store->setUnreadCountForTongue(0);
    // Leaves time for the burst to end, so that a4 is handled on arrival. Otherwise the zero
    // counts below might only mean that a4 is still waiting.
    m_clock->advance(300);
    receive(textFrom(kPeer, QStringLiteral("a4")));
    QCOMPARE(m_store->unreadCountForTongue(), 0);
    // Only the bubble count was cleared by hand above; this one stood at 3 and has to be back at
    // zero as well.
    QCOMPARE(m_store->receivedNewMessageCount(), 0);
}

void TestMessageStore::revokeOfCountedMessageLowersCounts() {
    openChat(*m_store, kPeer);
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::awayTwoScreen);
    receive(textFrom(kPeer, QStringLiteral("r1")));
    QCOMPARE(m_store->unreadCountForTongue(), 1);
    // Set up after the arrival, so it counts the notifications of the recalls alone.
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);
    m_store->messageListener()->onMessageRecalled(QStringLiteral("r1"));
    QCOMPARE(m_store->unreadCountForTongue(), 0);
    QCOMPARE(m_store->receivedNewMessageCount(), 0);
    QVERIFY(m_store->newMessageList().isEmpty());
    // A recalled message keeps its place in the list and only changes its status. What goes down
    // is the two counts and the list of new messages.
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(m_store->storedMessageList(kPeer)->first()),
             std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
    QCOMPARE(spy.count(), 1);
    // A recall of something not in the list changes nothing but still notifies.
    m_store->messageListener()->onMessageRecalled(QStringLiteral("unknown"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_store->unreadCountForTongue(), 0);
}

void TestMessageStore::messageRecalledWhileWaitingIsNotCounted() {
    openChat(*m_store, kPeer);
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::awayTwoScreen);
    // w1 opens the burst and is counted at once, while w2 and w3 wait. The recall of w2 therefore
    // comes before there is any count to lower, and the flush has to leave w2 out when it counts.
    receive(textFrom(kPeer, QStringLiteral("w1")));
    receive(textFrom(kPeer, QStringLiteral("w2")));
    receive(textFrom(kPeer, QStringLiteral("w3")));
    m_store->messageListener()->onMessageRecalled(QStringLiteral("w2"));
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    // As if it had been counted and then recalled: only w1 and w3 are new to the user.
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"w3", "w2", "w1"}));
    // Three arrivals less the recalled one. w2 is still in the stored list, so the counts and the
    // list length differ on purpose.
    QCOMPARE(m_store->unreadCountForTongue(), 2);
    QCOMPARE(m_store->receivedNewMessageCount(), 2);
    QCOMPARE(msgIDs(m_store->newMessageList()), QStringList({"w1", "w3"}));
}

void TestMessageStore::freeMemoryGoesBackOnceABurstIsShown_data() {
    QTest::addColumn<int>("arrivals");
    QTest::addColumn<qint64>("apartMs");
    QTest::addColumn<int>("released");  // times, a quiet second after the last arrival

    // The rows fix only that 400 arrivals bring one release and 100 bring none; the limit itself
    // lies in the store somewhere between them.
    QTest::newRow("a burst") << 400 << qint64(0) << 1;
    // At 50 ms apart the messages keep coming for 20 seconds, but each gap is shorter than the
    // flush wait, so the whole stream has to count as one burst with a single release.
    QTest::newRow("a stream, 20 a second") << 400 << qint64(50) << 1;
    QTest::newRow("a few") << 100 << qint64(0) << 0;
}

void TestMessageStore::freeMemoryGoesBackOnceABurstIsShown() {
    QFETCH(int, arrivals);
    QFETCH(qint64, apartMs);
    QFETCH(int, released);
    int releases = 0;
    // Stands in for the real release of memory, so that the test can count how often the store
    // asks for it.
    m_store->setFreeMemoryRelease([&releases]() { ++releases; });
    openChat(*m_store, kPeer);
    for (int i = 0; i < arrivals; ++i) {
        receive(textFrom(kPeer, QStringLiteral("b%1").arg(i)));
        m_clock->advance(apartMs);
    }
    // Nothing while the messages keep coming.
    QCOMPARE(releases, 0);
    // Ends the wait of the last messages. The ids b0, b1 and so on are all different, so the
    // stored size must equal the number of arrivals, with none lost between the batches.
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    QCOMPARE(m_store->storedMessageList(kPeer)->size(), arrivals);
    // The release is due only after a quiet time that follows the flush, so that memory isn't
    // handed back while more messages may still need it.
    m_clock->advance(KUIChatGlobalModel::kReleaseQuietMs);
    QCOMPARE(releases, released);
    // Once per burst.
    m_clock->advance(10 * KUIChatGlobalModel::kReleaseQuietMs);
    QCOMPARE(releases, released);
}

void TestMessageStore::textsAreDecrypted() {
    // The key has to be set before encrypt() is called, and a refused key ends the test here
    // instead of in a confusing comparison further down.
    QVERIFY(MessageEncryption::configure(kTestKey));
    // The text mixes Chinese and ASCII characters, so a wrong conversion between QString and bytes
    // would show as well.
    const std::optional<QString> cipher = MessageEncryption::encrypt(QStringLiteral("你好, Bob"));
    QVERIFY(cipher.has_value());
    openChat(*m_store, kPeer);
    receive(textFrom(kPeer, QStringLiteral("e1"), 1700000000, *cipher));
    // The stored copy already holds the plain text, so whoever reads the list has no decryption to
    // do.
    QCOMPARE(m_store->storedMessageList(kPeer)->first().textElem->text,
             QStringLiteral("你好, Bob"));
}

void TestMessageStore::typingNoticeIsNeverStored() {
    openChat(*m_store, kPeer);
    ChatMessage notice;
    notice.msgID = QStringLiteral("t1");
    notice.userID = kPeer;
    notice.sender = kPeer;
    notice.isSelf = false;
    notice.elemType = toInt(ElemType::kCustom);
    // The notice arrives as an ordinary custom message; only its JSON content tells it from one
    // that should be shown.
    notice.customElem = CustomContent{
        QStringLiteral(R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14,)"
                       R"("version":0,"actionParam":"EIMAMSG_InputStatus_Ing"})"),
        {},
        {}};
    receive(notice);
    m_clock->advance(1000);
    // As the first arrival it would have been stored at once, and the second on the clock rules
    // out that it was waiting. No list may have been created for it either.
    QVERIFY(m_store->storedMessageList(kPeer) == nullptr);
    // The notice still takes effect: its typingStatus of 1 is kept as the edit status under the
    // peer's id.
    QCOMPARE(m_store->getC2cMessageEditStatus(kPeer), 1);
}

void TestMessageStore::hookDropsMessage() {
    ChatLifeCycle hooks;
    // An empty answer drops the message, and a returned message is the one that gets stored. This
    // hook never suspends, so both answers are there before receive() returns.
    hooks.incomingMessageHook = [](ChatMessage message) -> QCoro::Task<std::optional<ChatMessage>> {
        if (message.msgID == QLatin1String("drop")) co_return std::nullopt;
        co_return message;
    };
    openChat(*m_store, kPeer);
    m_store->setLifeCycle(hooks);
    receive(textFrom(kPeer, QStringLiteral("drop")));
    // The clock stands still here, so "keep" can be in the list only if the dropped message didn't
    // open a burst. Had it done so, "keep" would be waiting.
    receive(textFrom(kPeer, QStringLiteral("keep")));
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"keep"}));
}

void TestMessageStore::hookKeepsMessageInItsOwnChat() {
    // A hook that takes a while: the user opens another chat before it answers.
    ChatLifeCycle hooks;
    // The message is taken by value, so the coroutine owns its copy while it sleeps. A reference
    // could outlive the caller's object.
    hooks.incomingMessageHook = [](ChatMessage message) -> QCoro::Task<std::optional<ChatMessage>> {
        co_await Clock::sleep(50);
        co_return message;
    };
    openChat(*m_store, kPeer);
    m_store->setMessageList(kPeer, storedNewestFirst(2));
    m_store->setLifeCycle(hooks);
    receive(textFrom(kPeer, QStringLiteral("late")));
    // Leaving happens while the hook still sleeps. It also trims the stored list from h2, h1 to
    // h2, which is why h1 is missing from the result below.
    m_store->clearCurrentConversation();
    openChat(*m_store, kOther);
    m_store->setUnreadCountForTongue(2);  // the chat now open has its own bubble count
    m_store->setReceivedNewMessageCount(2);
    m_clock->advance(50);
    // The hook has answered, but the chat of the message is no longer open, so the message waits
    // under its own key instead of being stored at once.
    QCOMPARE(msgIDs(m_store->bufferedMessages(kPeer)), QStringList({"late"}));
    m_clock->advance(300);
    QCOMPARE(storedIDs(*m_store, kPeer), QStringList({"late", "h2"}));
    QVERIFY(m_store->storedMessageList(kOther) == nullptr);
    // Another chat's late message neither counts for nor clears the open chat's bubble.
    QCOMPARE(m_store->unreadCountForTongue(), 2);
    QCOMPARE(m_store->receivedNewMessageCount(), 2);
    QVERIFY(m_store->newMessageList().isEmpty());
}

void TestMessageStore::clearDataForgetsTheSession() {
    openChat(*m_store, kPeer);
    // Each value set from here on differs from its default, so the checks after clearData() can
    // tell a reset from a value that was never set.
    m_store->setMessageListPosition(kOther, HistoryMessagePosition::notShowLatest);
    receive(textFrom(kPeer, QStringLiteral("s1")));
    // s1 is already stored and s2 is still waiting with a flush due, so clearing has to deal with
    // the list, the buffer and the timer.
    receive(textFrom(kPeer, QStringLiteral("s2")));
    m_store->setC2cMessageEditStatus(kPeer, 1);
    m_store->addWaitingList(QStringLiteral("file-1"));
    m_store->setMessageProgress(QStringLiteral("file-2"), 40);
    m_store->setTotalUnReadCount(7);

    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);
    m_store->clearData();
    // Many things are reset, but listeners are told once, when a redraw finds everything cleared.
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_store->messageListMap().isEmpty());
    QVERIFY(m_store->currentConversationList().isEmpty());
    QVERIFY(m_store->bufferedMessages(kPeer).isEmpty());
    QVERIFY(!m_store->isFlushPending());
    QCOMPARE(m_store->getC2cMessageEditStatus(kPeer), 0);
    QVERIFY(!m_store->isWaiting(QStringLiteral("file-1")));
    QCOMPARE(m_store->getMessageProgress(QStringLiteral("file-2")), 0);
    QCOMPARE(m_store->totalUnReadCount(), 0);
    QCOMPARE(m_store->getMessageListPosition(kOther), HistoryMessagePosition::bottom);

    // The previous account's flush never runs into the next one.
    openChat(*m_store, kPeer);
    // Opens the same chat again and runs far past the flush wait: if s2 or its timer had survived,
    // s2 would now turn up in the new session.
    m_clock->advance(5000);
    QVERIFY(m_store->storedMessageList(kPeer) == nullptr);
}

// ---- display list ------------------------------------------------------------------------------

void TestMessageStore::displayDividers_data() {
    QTest::addColumn<QList<qint64>>("timestamps");  // oldest first; -1 = no timestamp
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QList<qint64>{} << QString();
    QTest::newRow("one message") << QList<qint64>{1000} << "D m0";
    // A divider needs a gap of more than 300 s: 1300 - 1000 = 300 gives none, and 1601 - 1300 =
    // 301 gives one. The oldest message has its divider in any case.
    QTest::newRow("gaps 300 and 301") << QList<qint64>{1000, 1300, 1601} << "D m0 m1 D m2";
    QTest::newRow("long gaps") << QList<qint64>{1000, 5000, 9000} << "D m0 D m1 D m2";
    // Each message is compared with its direct neighbour. m1 has no time, so m2 gets no divider
    // although it is 8000 s after m0.
    QTest::newRow("no timestamp in between") << QList<qint64>{1000, -1, 9000} << "D m0 m1 m2";
    // The divider above the oldest message does not depend on a timestamp.
    QTest::newRow("oldest without timestamp") << QList<qint64>{-1, 9000} << "D m0 m1";
    // The difference keeps its sign: 1000 - 5000 = -4000 is not above 300, so the jump back gives
    // no divider.
    QTest::newRow("clock going backwards") << QList<qint64>{5000, 1000} << "D m0 m1";
}

void TestMessageStore::displayDividers() {
    QFETCH(QList<qint64>, timestamps);
    QFETCH(QString, expected);
    QList<ChatMessage> stored;
    for (int i = 0; i < timestamps.size(); ++i) {
        const std::optional<qint64> ts =
            timestamps[i] < 0 ? std::nullopt : std::optional<qint64>(timestamps[i]);
        // The column is written oldest first, and prepending turns it into the newest-first order
        // that the store expects.
        stored.prepend(textFrom(kPeer, QStringLiteral("m%1").arg(i), ts));
    }
    m_store->setMessageList(kPeer, stored);
    QCOMPARE(layout(m_store->getMessageList(kPeer)), expected);
    // Without filters and with a filter that hides nothing, the list is the same.
    ChatLifeCycle hooks;
    // The empty optional is "no answer", which shows the message just as true does.
    hooks.messageVisibleFilter = [](const ChatMessage&) { return std::optional<bool>(); };
    m_store->setLifeCycle(hooks);
    QCOMPARE(layout(m_store->getMessageList(kPeer)), expected);
}

void TestMessageStore::dividerRecord() {
    m_store->setMessageList(kPeer, {textFrom(kPeer, QStringLiteral("m1"), 1601)});
    const QList<ChatMessage> display = m_store->getMessageList(kPeer);
    QCOMPARE(display.size(), 2);
    // With one message the list is [m1, divider], because in newest-first order the divider comes
    // after the message it heads.
    const ChatMessage& divider = display.last();
    QCOMPARE(divider.elemType, 11);
    // The id is built from the time of the message below the divider, so it stays the same when
    // the list is built again.
    QCOMPARE(divider.msgID, QStringLiteral("time-divider-1601"));
    QCOMPARE(divider.timestamp, std::optional<qint64>(1601));
    // The user id is set but empty, which is not the same as having none; the same goes for
    // isSelf, which is false and not unset.
    QCOMPARE(divider.userID, std::optional<QString>(QString()));
    QCOMPARE(divider.isSelf, std::optional<bool>(false));
}

void TestMessageStore::displayFilters() {
    QList<ChatMessage> stored;
    for (int i = 0; i < 4; ++i) {
        stored.prepend(textFrom(kPeer, QStringLiteral("m%1").arg(i), 1000 + i));
    }
    m_store->setMessageList(kPeer, stored);
    ChatLifeCycle hooks;
    hooks.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
        if (m.msgID == QLatin1String("m1")) return false;
        if (m.msgID == QLatin1String("m2")) return std::nullopt;  // no answer shows it
        return true;
    };
    QList<QStringList> seenByListFilter;
    // Runs after the per-message filter and gets what that left, oldest first and without
    // dividers: m0, m2, m3. An empty optional would leave the list as it is.
    hooks.messageListFilter =
        [&seenByListFilter](const QList<ChatMessage>& list) -> std::optional<QList<ChatMessage>> {
        seenByListFilter.append(msgIDs(list));
        if (list.size() > 2) return list.mid(1);  // drop the oldest
        return std::nullopt;
    };
    m_store->setLifeCycle(hooks);
    // The list filter took m0 away, so m2 is now the oldest and gets the divider. This works only
    // because dividers are added after both filters.
    QCOMPARE(layout(m_store->getMessageList(kPeer)), QStringLiteral("D m2 m3"));
    // The outer list has a single entry, which also proves that one build of the display list asks
    // the list filter once.
    QCOMPARE(seenByListFilter, QList<QStringList>({{"m0", "m2", "m3"}}));
}

void TestMessageStore::displayCacheReusedWithinWindow() {
    m_store->setMessageList(kPeer, storedNewestFirst(3));
    const QList<ChatMessage> first = m_store->getMessageList(kPeer);
    m_clock->advance(99);
    const QList<ChatMessage> second = m_store->getMessageList(kPeer);
    // Compares the addresses of the data and not the contents: QList shares its buffer between
    // copies, so the same address means the cached list was handed out and not an equal one built
    // again.
    QCOMPARE(second.constData(), first.constData());
    // 99 + 1 = 100 ms, the first moment at which the cached list is too old.
    m_clock->advance(1);
    const QList<ChatMessage> third = m_store->getMessageList(kPeer);
    // "first" still holds the old buffer, so a list built anew cannot happen to lie at the same
    // address.
    QVERIFY(third.constData() != first.constData());
    QCOMPARE(layout(third), layout(first));
    // A key without a stored list gives an empty list.
    QVERIFY(m_store->getMessageList(kOther).isEmpty());
}

void TestMessageStore::everyWriteReachesTheDisplayList_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("expectedNewest");
    // Only "receive" and "send" put a new message on top. The other writes change h3 where it
    // stands, so its id stays and the final comparison has to find the difference in its fields.
    QTest::newRow("received message") << "receive"
                                      << "new";
    QTest::newRow("revoke") << "revoke"
                            << "h3";
    QTest::newRow("peer read receipt") << "receipt"
                                       << "h3";
    QTest::newRow("send result") << "send"
                                 << "sent";
    QTest::newRow("async update") << "async"
                                  << "h3";
}

void TestMessageStore::everyWriteReachesTheDisplayList() {
    QFETCH(QString, write);
    QFETCH(QString, expectedNewest);
    openChat(*m_store, kPeer);
    QList<ChatMessage> stored = storedNewestFirst(3);
    // A read receipt marks own messages only, so without this the receipt row would have nothing
    // to change.
    stored.first().isSelf = true;
    m_store->setMessageList(kPeer, stored);
    // This call fills the cache. Without it there would be no outdated list for the write to
    // replace.
    const QList<ChatMessage> before = m_store->getMessageList(kPeer);
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);

    m_clock->advance(10);  // inside the 100 ms window of the list just built
    if (write == QLatin1String("receive")) {
        receive(textFrom(kPeer, QStringLiteral("new")));
    } else if (write == QLatin1String("revoke")) {
        m_store->onMessageRevoked(QStringLiteral("h3"));
    } else if (write == QLatin1String("receipt")) {
        MessageReceipt receipt;
        receipt.userID = kPeer;
        m_store->messageListener()->onC2CReadReceipts({receipt});
    } else if (write == QLatin1String("send")) {
        ChatMessage sent = ownText(kPeer, QStringLiteral("sent"), 77);
        // The creation id is empty and nothing stored matches the result, so it goes on top as the
        // newest message.
        m_store->updateMessage(ChatValueResult<ChatMessage>::success(sent), kPeer, QString());
    } else if (write == QLatin1String("async")) {
        ChatMessage changedCopy = stored.first();
        changedCopy.localCustomInt = 1;
        m_store->updateAsyncMessage(changedCopy, kPeer);
    }
    // The writes may notify a different number of times; what counts here is that none of them
    // stays silent.
    QVERIFY(spy.count() >= 1);

    // Whoever redraws on that notification sees the write, not the list cached before it.
    const QList<ChatMessage> after = m_store->getMessageList(kPeer);
    QCOMPARE(after.first().msgID, expectedNewest);
    QVERIFY(after != before);
}

// ---- send results and replacements -------------------------------------------------------------

void TestMessageStore::sendResultPlacement_data() {
    QTest::addColumn<QString>("creationID");
    QTest::addColumn<QString>("resultMsgID");
    QTest::addColumn<int>("resultRandom");
    QTest::addColumn<QStringList>("expected");  // newest first; "S" = the send result

    // Stored (newest first): a sending copy "c-1" (creation id c-1, random 11), a sent "m-2"
    // (random 22), and a received "m-3" with random 11 too.
    QTest::newRow("by creation id") << "c-1"
                                    << "srv-9" << 0 << QStringList{"S", "m-2", "m-3"};
    // A match by msgID puts the result where that message was, here in second place, and not on
    // top.
    QTest::newRow("by msgID") << ""
                              << "m-2" << 0 << QStringList{"c-1", "S", "m-3"};
    // Both c-1 and m-3 have random 11, but m-3 was received. Only the own copy that is still being
    // sent may be replaced.
    QTest::newRow("by random of an own sending copy")
        << ""
        << "srv-9" << 11 << QStringList{"S", "m-2", "m-3"};
    // m-2 has the same random but is already sent, so the result doesn't take its place. It goes
    // on top, and m-2 is removed as a duplicate.
    QTest::newRow("random of a sent copy is no match: duplicates go")
        << ""
        << "srv-9" << 22 << QStringList{"S", "c-1", "m-3"};
    // Nothing matches the id, and a random of 0 finds no copy, so the three stored messages stay
    // and the result joins them as the newest.
    QTest::newRow("no match: on top") << ""
                                      << "srv-9" << 0 << QStringList{"S", "c-1", "m-2", "m-3"};
}

void TestMessageStore::sendResultPlacement() {
    QFETCH(QString, creationID);
    QFETCH(QString, resultMsgID);
    QFETCH(int, resultRandom);
    QFETCH(QStringList, expected);

    ChatMessage sending = ownText(kPeer, QString(), 11);
    sending.msgID = QStringLiteral("c-1");  // shown under its creation id until sent
    sending.id = QStringLiteral("c-1");
    sending.status.reset();
    // With the status cleared, this field alone marks the copy as being sent, which the match by
    // random depends on.
    sending.uiStatus = KUIChatGlobalModel::kSendingStatus;
    ChatMessage sent = ownText(kPeer, QStringLiteral("m-2"), 22);
    ChatMessage received = textFrom(kPeer, QStringLiteral("m-3"));
    received.random = 11;
    m_store->setMessageList(kPeer, {sending, sent, received});

    ChatMessage result = ownText(kPeer, resultMsgID, resultRandom);
    // The text marks the result, so the test can find it in the list whatever msgID the row gives
    // it.
    result.textElem = TextContent{QStringLiteral("S")};
    m_store->updateMessage(ChatValueResult<ChatMessage>::success(result), kPeer, creationID);

    QStringList shape;
    for (const ChatMessage& m : *m_store->storedMessageList(kPeer)) {
        shape.append(m.textElem && m.textElem->text == QLatin1String("S") ? QStringLiteral("S")
                                                                          : m.msgID);
    }
    QCOMPARE(shape, expected);
}

void TestMessageStore::sendResultKeepsLocalFields() {
    ChatMessage shown = ownText(kPeer, QString(), 5);
    shown.id = QStringLiteral("c-7");
    shown.elemType = toInt(ElemType::kImage);
    shown.textElem.reset();
    shown.localCustomData = QStringLiteral(R"({"imgAR":1.5})");
    // The local copy knows variants 0 and 2 only, while the result below brings 0, 1 and 2. Local
    // paths must therefore be matched by variant and not by position in the list.
    shown.imageElem = ImageContent{QStringLiteral("/home/me/cat.png"),
                                   {ImageVariant{0, "u0", "", 0, 0, 0, QStringLiteral("/l/0")},
                                    ImageVariant{2, "u2", "", 0, 0, 0, QStringLiteral("/l/2")}}};
    m_store->setMessageList(kPeer, {shown});

    // The result has no random of its own (0), no local data and no local path. None of these gaps
    // may wipe out what the shown copy holds.
    ChatMessage result = ownText(kPeer, QStringLiteral("srv-1"), 0);
    result.elemType = toInt(ElemType::kImage);
    result.textElem.reset();
    result.imageElem =
        ImageContent{QString(),
                     {ImageVariant{0, "u0", "https://m/0", 10, 10, 1, std::nullopt},
                      ImageVariant{1, "u1", "https://m/1", 5, 5, 1, std::nullopt},
                      ImageVariant{2, "u2", "https://m/2", 2, 2, 1, QStringLiteral("")}}};
    m_store->updateMessage(ChatValueResult<ChatMessage>::success(result), kPeer,
                           QStringLiteral("c-7"));

    const ChatMessage stored = m_store->storedMessageList(kPeer)->first();
    QCOMPARE(stored.msgID, QStringLiteral("srv-1"));
    QCOMPARE(stored.id, std::optional<QString>(QStringLiteral("c-7")));
    // The 0 of the result does not replace the 5 of the shown copy.
    QCOMPARE(stored.random, 5);
    QCOMPARE(stored.localCustomData, shown.localCustomData);
    QCOMPARE(stored.imageElem->path, QStringLiteral("/home/me/cat.png"));
    QCOMPARE(stored.imageElem->imageList[0].localUrl, std::optional<QString>("/l/0"));
    // The shown copy had no variant 1, so there is no path to carry over. By position it would
    // have wrongly received the path of variant 2.
    QCOMPARE(stored.imageElem->imageList[1].localUrl, std::nullopt);
    // An empty local path in the result counts as missing, so the known path is filled in here
    // too.
    QCOMPARE(stored.imageElem->imageList[2].localUrl, std::optional<QString>("/l/2"));
    // What the result does bring, such as the remote address, wins over the local copy.
    QCOMPARE(stored.imageElem->imageList[0].url, QStringLiteral("https://m/0"));
}

void TestMessageStore::sendResultReceiptPlaceholder() {
    // Nothing is stored for the chat yet, so the send result also has to create the list.
    m_store->updateMessage(
        ChatValueResult<ChatMessage>::success(ownText(kPeer, QStringLiteral("r-1"))), kPeer, {});
    // The receipt is there before anyone has read the message, with a count of 0, so a reader of
    // the map finds an entry from the start.
    QVERIFY(m_store->getMessageReadReceipt(QStringLiteral("r-1")).has_value());
    QCOMPARE(m_store->getMessageReadReceipt(QStringLiteral("r-1"))->readCount, 0);

    KIMUIKitChatConfig noReceipts;
    noReceipts.enableReadReceipt = false;
    m_store->setChatConfig(noReceipts);
    m_store->updateMessage(
        ChatValueResult<ChatMessage>::success(ownText(kPeer, QStringLiteral("r-2"))), kPeer, {});
    QVERIFY(!m_store->getMessageReadReceipt(QStringLiteral("r-2")).has_value());

    // A failed send without a message changes nothing.
    m_store->updateMessage(ChatValueResult<ChatMessage>::failure(ChatCode::kNetwork), kPeer, {});
    // r-1 and r-2 are both stored, whatever the receipt setting, and the failed send has added
    // nothing.
    QCOMPARE(m_store->storedMessageList(kPeer)->size(), 2);
}

void TestMessageStore::asyncUpdateNotifiesOnlyOpenChat() {
    m_store->setMessageList(kPeer, storedNewestFirst(2));
    m_store->setMessageList(kOther, storedNewestFirst(2, kOther));
    openChat(*m_store, kPeer);
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);

    ChatMessage other = textFrom(kOther, QStringLiteral("h2"));
    other.localCustomInt = 1;
    m_store->updateAsyncMessage(other, kOther);
    // The chat on screen has not changed, so no redraw is asked for, though the next check shows
    // that the stored copy was updated.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_store->storedMessageList(kOther)->first().localCustomInt, 1);

    ChatMessage mine = textFrom(kPeer, QStringLiteral("h1"));
    mine.localCustomInt = 1;
    m_store->updateAsyncMessage(mine, kPeer);
    QCOMPARE(spy.count(), 1);
    // The update replaces the message with the same msgID where it stands: h1 is still the oldest.
    QCOMPARE(m_store->storedMessageList(kPeer)->last().localCustomInt, 1);

    // Nothing stored for the key: nothing happens.
    m_store->updateAsyncMessage(textFrom("dave", QStringLiteral("h1")), QStringLiteral("dave"));
    QVERIFY(m_store->storedMessageList(QStringLiteral("dave")) == nullptr);
}

void TestMessageStore::modifiedMessageGoesThroughHook() {
    QVERIFY(MessageEncryption::configure(kTestKey));
    m_store->setMessageList(kPeer, storedNewestFirst(2));
    ChatLifeCycle hooks;
    hooks.modifiedMessageHook = [](ChatMessage message) -> QCoro::Task<ChatMessage> {
        // The pause gives the test a moment between the arrival of the change and the hook's
        // answer.
        co_await Clock::sleep(10);
        message.localCustomData = QStringLiteral("seen by hook");
        co_return message;
    };
    m_store->setLifeCycle(hooks);

    ChatMessage modified = textFrom(kPeer, QStringLiteral("h1"), 1700000000,
                                    *MessageEncryption::encrypt(QStringLiteral("plain")));
    modified.cloudCustomData = QStringLiteral(R"({"messageReaction":{"128077":["bob"]}})");
    m_store->messageListener()->onMessageModified(modified);
    // Until the hook has answered, the stored message stays as it was, so no half-applied change
    // can be seen.
    QVERIFY(m_store->storedMessageList(kPeer)->last().cloudCustomData.isEmpty());
    m_clock->advance(10);
    const ChatMessage stored = m_store->storedMessageList(kPeer)->last();
    // These three checks bring together what came with the change, what the hook added and the
    // decrypted text; losing any of them would mean a step was left out.
    QCOMPARE(stored.cloudCustomData, modified.cloudCustomData);
    QCOMPARE(stored.localCustomData, QStringLiteral("seen by hook"));
    QCOMPARE(stored.textElem->text, QStringLiteral("plain"));

    // A chat without a stored list takes nothing.
    m_store->messageListener()->onMessageModified(textFrom(kOther, QStringLiteral("x")));
    m_clock->advance(10);
    QVERIFY(m_store->storedMessageList(kOther) == nullptr);
}

// ---- leaving a chat and whole-list writes ------------------------------------------------------

void TestMessageStore::leavingTrimsTheList_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("kept");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one") << 1 << 0;
    // Leaving drops the oldest message and keeps ten at most: 5 gives 4, 11 gives 10, 50 gives 10,
    // and a single message leaves none.
    QTest::newRow("five") << 5 << 4;
    QTest::newRow("eleven") << 11 << 10;
    QTest::newRow("fifty") << 50 << 10;
}

void TestMessageStore::leavingTrimsTheList() {
    QFETCH(int, stored);
    QFETCH(int, kept);
    // Opened first so that kPeer lies on top of it. Leaving kPeer must then return to this chat,
    // as checked at the end.
    m_store->setCurrentConversation(CurrentConversation{kOther});
    openChat(*m_store, kPeer);
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition::inTwoScreen);
    receive(textFrom(kPeer, QStringLiteral("n")));  // counted: the list is not at the bottom
    QCOMPARE(m_store->newMessageList().size(), 1);
    // Replaces the whole list, including "n", so its size is exactly the value from the table. "n"
    // stays among the counted messages, which leaving has to clear.
    m_store->setMessageList(kPeer, storedNewestFirst(stored));

    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);
    m_store->clearCurrentConversation();
    QCOMPARE(spy.count(), 0);
    // The pointer is followed even when nothing is kept: a trimmed list may be empty but still
    // exists for its key.
    QCOMPARE(m_store->storedMessageList(kPeer)->size(), kept);
    if (kept > 0) {
        // The newest ones stay.
        QCOMPARE(m_store->storedMessageList(kPeer)->first().msgID,
                 QStringLiteral("h%1").arg(stored));
    }
    QCOMPARE(m_store->currentSelectedConv(), kOther);
    QVERIFY(m_store->newMessageList().isEmpty());
}

void TestMessageStore::setMessageListRules_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("isDeleteMsg");
    QTest::addColumn<bool>("resetCount");
    QTest::addColumn<int>("expectedPosition");
    QTest::addColumn<int>("expectedCount");
    // Positions travel as plain ints, so the table needs no meta-type for the enum; the test
    // converts them back.
    const int bottom = int(HistoryMessagePosition::bottom);
    const int away = int(HistoryMessagePosition::awayTwoScreen);
    const int inTwo = int(HistoryMessagePosition::inTwoScreen);
    const int notShow = int(HistoryMessagePosition::notShowLatest);
    QTest::newRow("history page keeps the count") << bottom << false << false << bottom << 2;
    QTest::newRow("plain write resets the count") << bottom << false << true << bottom << 0;
    // A delete while more than two screens from the bottom moves the position on to notShowLatest,
    // after which arrivals are no longer put on top of the list. The two rows after it show that
    // both the delete and the distance are needed.
    QTest::newRow("delete far from the bottom") << away << true << true << notShow << 0;
    QTest::newRow("delete near the bottom") << inTwo << true << true << inTwo << 0;
    QTest::newRow("no delete far away") << away << false << false << away << 2;
}

void TestMessageStore::setMessageListRules() {
    QFETCH(int, position);
    QFETCH(bool, isDeleteMsg);
    QFETCH(bool, resetCount);
    QFETCH(int, expectedPosition);
    QFETCH(int, expectedCount);
    m_store->setMessageListPosition(kPeer, HistoryMessagePosition(position));
    // Starts from a value other than zero, so that a kept count (2) and a reset one (0) can be
    // told apart.
    m_store->setReceivedNewMessageCount(2);
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::messageListChanged);
    m_store->setMessageList(kPeer, storedNewestFirst(3), isDeleteMsg, resetCount);
    QCOMPARE(int(m_store->getMessageListPosition(kPeer)), expectedPosition);
    QCOMPARE(m_store->receivedNewMessageCount(), expectedCount);
    QCOMPARE(spy.count(), 1);
    // The signal names the chat whose list was written, so listeners can pass over the others.
    QCOMPARE(spy.first().first().toString(), kPeer);
}

// ---- receipts ----------------------------------------------------------------------------------

void TestMessageStore::peerReadReceiptsMarkOwnMessages() {
    ChatMessage own = ownText(kPeer, QStringLiteral("o1"));
    ChatMessage unsetSelf = ownText(kPeer, QStringLiteral("o2"));
    // Without a value for isSelf the message must still be treated as own and marked as read.
    unsetSelf.isSelf.reset();
    ChatMessage theirs = textFrom(kPeer, QStringLiteral("t1"));
    ChatMessage otherChat = ownText(kOther, QStringLiteral("o3"));
    m_store->setMessageList(kPeer, {own, unsetSelf, theirs});
    m_store->setMessageList(kOther, {otherChat});

    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);
    MessageReceipt receipt;
    receipt.userID = kPeer;
    receipt.timestamp = 1;  // whatever the time, every own message counts as read
    MessageReceipt unknown;
    // A receipt for a chat without a stored list is passed over and must not keep the other one
    // from being applied.
    unknown.userID = QStringLiteral("nobody");
    m_store->messageListener()->onC2CReadReceipts({receipt, unknown});
    // One notification for the whole batch of receipts, not one for each.
    QCOMPARE(spy.count(), 1);
    const QList<ChatMessage>& list = *m_store->storedMessageList(kPeer);
    QCOMPARE(list[0].isPeerRead, std::optional<bool>(true));
    QCOMPARE(list[1].isPeerRead, std::optional<bool>(true));
    // The peer's own message keeps an unset flag, since a read receipt speaks only about messages
    // sent to the peer.
    QCOMPARE(list[2].isPeerRead, std::nullopt);
    QCOMPARE(m_store->storedMessageList(kOther)->first().isPeerRead, std::nullopt);
}

void TestMessageStore::groupReadReceiptsReplaceEarlierOnes() {
    MessageReceipt first;
    first.msgID = QStringLiteral("g1");
    first.readCount = 1;
    first.unreadCount = 4;
    MessageReceipt later = first;
    later.readCount = 3;
    later.unreadCount = 2;
    // Without a msgID the receipt has no key to be stored under, so it is skipped and the map ends
    // up with one entry.
    MessageReceipt noID;
    noID.readCount = 9;
    QSignalSpy spy(m_store.get(), &KUIChatGlobalModel::changed);
    m_store->messageListener()->onGroupReadReceipts({first, noID});
    m_store->messageListener()->onGroupReadReceipts({later});
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_store->messageReadReceiptMap().size(), 1);
    // The later receipt replaces the earlier one: the count is 3 and not the sum 1 + 3 = 4.
    QCOMPARE(m_store->getMessageReadReceipt(QStringLiteral("g1"))->readCount, 3);
    QCOMPARE(m_store->getMessageReadReceipt(QStringLiteral("g1"))->unreadCount, 2);
}

LUMORA_TEST_GUILESS_MAIN(TestMessageStore)
#include "tst_message_store.moc"
