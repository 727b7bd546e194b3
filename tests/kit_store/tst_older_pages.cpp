// An older history page put after a stored list without rebuilding it must leave the store
// exactly as storing the whole combined list (less what it already holds) would: the same stored
// list, the same display list (dividers at the join, filters), the same counts and
// notifications, and every later write (arrivals, recalls, edits, send results, leaving the
// chat) lands the same way.

#include "business_logic/kui_chat_global_model.h"
#include "manual_clock.h"
#include "store_test_support.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace StoreTest;

namespace {

// The sender's ID is also the key the list is stored under, so a text made with textFrom for this
// peer belongs to the list the checks read.
const QString kPeerOlderPages = QStringLiteral("peer");
// Timestamps are in seconds. With the default step, message i lies at this value plus 20 * i: m100
// at +2000, m129 at +2580.
constexpr qint64 kStartOlderPages = 1767225600;

// Messages first..first+count-1, `step` seconds apart, newest first.
QList<ChatMessage> pageOf(int first, int count, qint64 step = 20, qint64 start = kStartOlderPages) {
    // Counting down puts the highest number first, the order stored lists use, so an older page
    // joins by being appended at the end. Calling it again with the same numbers rebuilds equal
    // messages, which lets a test edit one field of a stored message without looking it up.
    QList<ChatMessage> list;
    for (int i = first + count - 1; i >= first; --i) {
        ChatMessage m = textFrom(kPeerOlderPages, QStringLiteral("m%1").arg(i), start + i * step,
                                 QStringLiteral("text %1").arg(i));
        m.seq = QString::number(i + 1);
        // Every third message is the user's own (m81, m84, m120), so pages and held lists both
        // contain messages that a peer's read receipt can concern.
        m.isSelf = i % 3 == 0;
        list.append(m);
    }
    return list;
}

enum class PageFilters { none, visible, list };

// Each call returns a fresh set of filters, so two stores and a direct buildDisplay can be given
// equal ones. With none, no filter is set at all.
ChatLifeCycle lifeCycleWith(PageFilters filters) {
    ChatLifeCycle lifeCycle;
    if (filters == PageFilters::visible) {
        // Messages whose number ends in 5 are hidden.
        lifeCycle.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
            // Returning false hides the message; nullopt leaves the decision to the store.
            if (m.msgID.endsWith(QLatin1Char('5'))) return false;
            return std::nullopt;
        };
    } else if (filters == PageFilters::list) {
        lifeCycle.messageListFilter =
            [](const QList<ChatMessage>& oldestFirst) -> std::optional<QList<ChatMessage>> {
            // Drops the oldest entry of whatever list it is given, so its result depends on the
            // whole list. Once older messages are put in front, the entry it dropped before has to
            // come back and another one goes.
            return oldestFirst.mid(1);
        };
    }
    return lifeCycle;
}

using PagedStoreStep = std::function<void(KUIChatGlobalModel&)>;

// The store built in one go is the reference for the paged one. A failed check returns from this
// helper only, so the calling test still runs on to its next statement.
void expectSameStore(KUIChatGlobalModel& paged, KUIChatGlobalModel& whole) {
    QCOMPARE(storedIDs(paged, kPeerOlderPages), storedIDs(whole, kPeerOlderPages));
    const QList<ChatMessage>* pagedList = paged.storedMessageList(kPeerOlderPages);
    const QList<ChatMessage>* wholeList = whole.storedMessageList(kPeerOlderPages);
    // Having no list and having an empty one are different states. Comparing the null pointers
    // first also means that both can be dereferenced below.
    QCOMPARE(pagedList == nullptr, wholeList == nullptr);
    // Equal IDs are not enough: this also catches a text, status or read mark that differs between
    // the two.
    if (pagedList != nullptr) QVERIFY(*pagedList == *wholeList);
    const QList<ChatMessage> shown = whole.getMessageList(kPeerOlderPages);
    QCOMPARE(msgIDs(paged.getMessageList(kPeerOlderPages)), msgIDs(shown));
    // Both ways of reading the paged display are held against the same reference, so they have to
    // agree with each other as well.
    QVERIFY(paged.displayList(kPeerOlderPages) == shown);
    QCOMPARE(paged.receivedNewMessageCount(), whole.receivedNewMessageCount());
    QCOMPARE(paged.unreadCountForTongue(), whole.unreadCountForTongue());
}

}  // namespace

// Test columns travel through Qt's meta-type system, which needs these declarations at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PageFilters)
Q_DECLARE_METATYPE(PagedStoreStep)

class TestOlderPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row, so no row inherits time that another has advanced. The stores are
    // locals of the test functions and are gone before cleanup destroys the clock.
    void init() { m_clock = std::make_unique<ManualClock>(); }
    void cleanup() { m_clock.reset(); }

    void pageEqualsTheCombinedList_data();
    void pageEqualsTheCombinedList();
    void laterWritesLandAlike_data();
    void laterWritesLandAlike();
    void oldestStoredMessageFollowsThePages();
    void pagesSurviveTheReadersOfThePlainList();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void TestOlderPages::pageEqualsTheCombinedList_data() {
    QTest::addColumn<QList<ChatMessage>>("stored");
    QTest::addColumn<QList<ChatMessage>>("page");
    QTest::addColumn<PageFilters>("filters");
    QTest::addColumn<bool>("shownBefore");  // the display list was built before the page came

    // m129 down to m100. The usual page, m99 down to m80, ends at +1980, so the join to m100 at
    // +2000 is 20 seconds wide like every other step.
    const QList<ChatMessage> base = pageOf(100, 30);
    QList<ChatMessage> untimed = pageOf(80, 20);
    // The first entry is m99, the one that meets m100 at the join, so there is no time difference
    // to work out there.
    untimed.first().timestamp.reset();
    QList<ChatMessage> repeating = pageOf(98, 5);  // m100..m102 are held already

    QTest::newRow("join within the gap") << base << pageOf(80, 20) << PageFilters::none << true;
    // Moving the page back an hour puts m99 at -1620, which leaves 3620 seconds before m100 at
    // +2000.
    QTest::newRow("join after a gap")
        << base << pageOf(80, 20, 20, kStartOlderPages - 3600) << PageFilters::none << true;
    // m80 lies at -8000 and m99 at -400: 400 seconds between neighbours and 2400 across the join.
    QTest::newRow("gaps inside the page")
        << base << pageOf(80, 20, 400, kStartOlderPages - 40000) << PageFilters::none << true;
    QTest::newRow("page newest without a time") << base << untimed << PageFilters::none << true;
    QTest::newRow("page repeating held messages") << base << repeating << PageFilters::none << true;
    QTest::newRow("empty page") << base << QList<ChatMessage>{} << PageFilters::none << true;
    // With an empty stored list the test never calls setMessageList, so the page arrives at a
    // store that has no list for this key.
    QTest::newRow("nothing stored")
        << QList<ChatMessage>{} << pageOf(80, 20) << PageFilters::none << true;
    QTest::newRow("display not built yet") << base << pageOf(80, 20) << PageFilters::none << false;
    QTest::newRow("message filter") << base << pageOf(80, 20) << PageFilters::visible << true;
    // The page is m85 alone, which the filter hides: the stored list grows by one message while no
    // message is added to those shown.
    QTest::newRow("message filter hides the page")
        << base << pageOf(85, 1) << PageFilters::visible << true;
    // m105 is the oldest held message but is hidden, so the oldest one on display is m106 and the
    // join does not touch the end of the stored list.
    QTest::newRow("message filter hides the oldest held")
        << pageOf(105, 20) << pageOf(80, 20) << PageFilters::visible << true;
    QTest::newRow("list filter") << base << pageOf(80, 20) << PageFilters::list << true;
}

void TestOlderPages::pageEqualsTheCombinedList() {
    QFETCH(QList<ChatMessage>, stored);
    QFETCH(QList<ChatMessage>, page);
    QFETCH(PageFilters, filters);
    QFETCH(bool, shownBefore);

    KUIChatGlobalModel paged;
    KUIChatGlobalModel whole;
    for (KUIChatGlobalModel* store : {&paged, &whole}) {
        store->setLifeCycle(lifeCycleWith(filters));
        if (!stored.isEmpty()) store->setMessageList(kPeerOlderPages, stored);
        store->setReceivedNewMessageCount(4);  // a page leaves the count alone
        if (shownBefore) store->displayList(kPeerOlderPages);
    }
    QSignalSpy pagedChanges(&paged, &KUIChatGlobalModel::messageListChanged);

    // What the list holds already joins no second time.
    QList<ChatMessage> joining = page;
    // Only the reference needs this. The paged store gets the page unreduced and has to drop
    // repeats itself: for m102..m98 against a list ending at m100, just m99 and m98 may join.
    joining.removeIf([&](const ChatMessage& m) {
        return std::any_of(stored.cbegin(), stored.cend(),
                           [&](const ChatMessage& held) { return held.msgID == m.msgID; });
    });
    paged.addOlderPage(kPeerOlderPages, page);
    whole.setMessageList(kPeerOlderPages, stored + joining, false, false);

    // Exactly one notification per page, and that holds for the empty page too. The spy was
    // attached after the setup, so earlier writes are not counted.
    QCOMPARE(pagedChanges.size(), 1);
    QCOMPARE(pagedChanges.first().first().toString(), kPeerOlderPages);
    expectSameStore(paged, whole);
    // The display list is the one a build from the combined list gives, also after the cache
    // time has passed.
    const ChatLifeCycle lifeCycle = lifeCycleWith(filters);
    const KUIChatDisplayList built = KUIChatGlobalModel::buildDisplay(stored + joining, &lifeCycle);
    QVERIFY(paged.displayList(kPeerOlderPages) == built);
    m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
    QVERIFY(paged.displayList(kPeerOlderPages) == built);
}

void TestOlderPages::laterWritesLandAlike_data() {
    QTest::addColumn<PagedStoreStep>("step");
    QTest::addColumn<int>("held");  // messages stored before the page

    const QString key = kPeerOlderPages;
    QTest::newRow("message arrives") << PagedStoreStep([](KUIChatGlobalModel& s) {
        s.messageListener()->onNewMessage(
            textFrom(kPeerOlderPages, QStringLiteral("new1"), kStartOlderPages + 9000));
    }) << 30;
    // Captures the test object and not the clock, because init makes a new clock for each row
    // after this table has been built. The step runs once per store, so time moves on twice.
    QTest::newRow("burst arrives and flushes") << PagedStoreStep([this](KUIChatGlobalModel& s) {
        for (int i = 0; i < 4; ++i) {
            s.messageListener()->onNewMessage(textFrom(
                kPeerOlderPages, QStringLiteral("new%1").arg(i), kStartOlderPages + 9000 + i));
        }
        m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    }) << 30;
    QTest::newRow("recall inside the page") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        s.onMessageRevoked(QStringLiteral("m85"), key);
    }) << 30;
    QTest::newRow("recall of a held message") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        s.onMessageRevoked(QStringLiteral("m120"), key);
    }) << 30;
    QTest::newRow("edit inside the page") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        // Rebuilds m90 exactly as the page holds it, so the text is the only difference.
        ChatMessage edited = pageOf(90, 1).first();
        edited.textElem->text = QStringLiteral("edited");
        s.updateAsyncMessage(edited, key);
    }) << 30;
    QTest::newRow("modified inside the page") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        ChatMessage edited = pageOf(81, 1).first();
        edited.cloudCustomData = QStringLiteral("{\"k\":1}");
        s.onMessageModified(edited, key);
    }) << 30;
    QTest::newRow("peer read everything") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        MessageReceipt receipt;
        receipt.userID = key;
        s.messageListener()->onC2CReadReceipts({receipt});
    }) << 30;
    QTest::newRow("send result") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        s.updateMessage(ChatValueResult<ChatMessage>::success(ownText(key, QStringLiteral("sent"))),
                        key, QString());
    }) << 30;
    QTest::newRow("leaving the chat")
        << PagedStoreStep([](KUIChatGlobalModel& s) { s.clearCurrentConversation(); }) << 30;
    // m79 lies at -2020 and m80 at +1600, so the second page joins the first across a gap of 3620
    // seconds.
    QTest::newRow("another older page") << PagedStoreStep([key](KUIChatGlobalModel& s) {
        s.addOlderPage(key, pageOf(60, 20, 20, kStartOlderPages - 3600));
    }) << 30;
    QTest::newRow("whole list replaced")
        << PagedStoreStep([key](KUIChatGlobalModel& s) { s.setMessageList(key, pageOf(0, 5)); })
        << 30;
    QTest::newRow("conversation removed")
        << PagedStoreStep([key](KUIChatGlobalModel& s) { s.removeMessageList(key); }) << 30;
    // The store holds 24 messages here (3, the early arrival and a page of 20) against 51 in the
    // longer row, so leaving is tried at two lengths.
    QTest::newRow("leaving the chat, short list")
        << PagedStoreStep([](KUIChatGlobalModel& s) { s.clearCurrentConversation(); }) << 3;
}

void TestOlderPages::laterWritesLandAlike() {
    QFETCH(PagedStoreStep, step);
    QFETCH(int, held);

    const QList<ChatMessage> base = pageOf(100, held);
    const QList<ChatMessage> page = pageOf(80, 20);
    KUIChatGlobalModel paged;
    KUIChatGlobalModel whole;
    for (KUIChatGlobalModel* store : {&paged, &whole}) {
        openChat(*store, kPeerOlderPages);
        store->setMessageList(kPeerOlderPages, base);
        store->displayList(kPeerOlderPages);
    }
    // A message arrives (shown at once, starting a burst window) while the page is on its way.
    for (KUIChatGlobalModel* store : {&paged, &whole}) {
        store->messageListener()->onNewMessage(
            textFrom(kPeerOlderPages, QStringLiteral("first"), kStartOlderPages + 8000));
    }
    paged.addOlderPage(kPeerOlderPages, page);
    whole.setMessageList(kPeerOlderPages, *whole.storedMessageList(kPeerOlderPages) + page, false,
                         false);
    // The stores must match before the step, so that a difference found afterwards comes from the
    // step itself.
    expectSameStore(paged, whole);

    step(paged);
    step(whole);
    expectSameStore(paged, whole);
}

// The oldest message is null both for an unknown key and for an empty list; hasStoredMessageList
// tells the two apart.
void TestOlderPages::oldestStoredMessageFollowsThePages() {
    KUIChatGlobalModel store;
    QVERIFY(store.oldestStoredMessage(kPeerOlderPages) == nullptr);
    store.setMessageList(kPeerOlderPages, {});
    QVERIFY(store.oldestStoredMessage(kPeerOlderPages) == nullptr);
    QVERIFY(store.hasStoredMessageList(kPeerOlderPages));

    store.setMessageList(kPeerOlderPages, pageOf(100, 30));
    QCOMPARE(store.oldestStoredMessage(kPeerOlderPages)->msgID, QStringLiteral("m100"));
    store.addOlderPage(kPeerOlderPages, pageOf(80, 20));
    QCOMPARE(store.oldestStoredMessage(kPeerOlderPages)->msgID, QStringLiteral("m80"));
    store.addOlderPage(kPeerOlderPages, {});
    QCOMPARE(store.oldestStoredMessage(kPeerOlderPages)->msgID, QStringLiteral("m80"));
    QCOMPARE(store.storedMessageList(kPeerOlderPages)->constLast().msgID, QStringLiteral("m80"));
    // 30 held and 20 from the page; the empty page adds nothing.
    QCOMPARE(store.storedMessageList(kPeerOlderPages)->size(), qsizetype(50));
}

void TestOlderPages::pagesSurviveTheReadersOfThePlainList() {
    // A display list taken before the pages is not changed by them, nor by their joining the
    // stored list when the plain list is read.
    KUIChatGlobalModel store;
    store.setMessageList(kPeerOlderPages, pageOf(100, 30));
    const KUIChatDisplayList before = store.displayList(kPeerOlderPages);
    // A plain copy taken now, to compare the earlier display list with after all the writes.
    const QList<ChatMessage> beforePlain = before.toList();
    store.addOlderPage(kPeerOlderPages, pageOf(80, 20));
    store.addOlderPage(kPeerOlderPages, pageOf(60, 20));
    const KUIChatDisplayList afterPages = store.displayList(kPeerOlderPages);
    // All 70 messages are 20 seconds apart, so one divider is enough: the one above m100 goes, 40
    // messages come, and a new one stands above m60.
    QCOMPARE(afterPages.size(), before.size() - 1 + 40 + 1);
    QCOMPARE(store.messageListMap().value(kPeerOlderPages).size(), qsizetype(70));
    // Recalled after both display lists were taken, so neither of them may show it.
    store.onMessageRevoked(QStringLiteral("m100"), kPeerOlderPages);
    QVERIFY(before == beforePlain);
    QVERIFY(afterPages == KUIChatGlobalModel::buildDisplay(pageOf(60, 70), nullptr));
    // Newest first, m129 has index 0 and m100 therefore index 29.
    QCOMPARE(store.storedMessageList(kPeerOlderPages)->at(29).uiStatus,
             std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
}

LUMORA_TEST_MAIN(TestOlderPages)
#include "tst_older_pages.moc"
