// The history list's rows kept up to date step by step (an older page, a new message, a delete,
// an edit, a recall) must be the rows a list built afresh from the same store has, with row
// signals a view can follow; and the store's shared display list must equal the plain one.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Both the peer's user ID and the key the stores file the conversation under, so the lists the
// tests store and the rows they read back meet in one conversation.
const QString kPeerHistoryRows = QStringLiteral("peer");

// Builds message i wholly from its number and time: the same two arguments give an equal message,
// which is what lets a test write down an expected list instead of copying one out of the store.
// Every third message is the user's own: msg-150 is (150 % 3 == 0), msg-151 is the peer's. Status
// is "sent" unless a case overwrites it.
ChatMessage rowMessage(int i, qint64 timestamp) {
    ChatMessage m;
    m.msgID = QStringLiteral("msg-%1").arg(i);
    m.seq = QString::number(i + 1);
    m.timestamp = timestamp;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = i % 3 == 0;
    m.sender = m.isSelf.value() ? QStringLiteral("me") : kPeerHistoryRows;
    m.userID = kPeerHistoryRows;
    m.elemType = static_cast<int>(ElemType::kText);
    TextContent text;
    text.text = QStringLiteral("message %1").arg(i);
    m.textElem = text;
    return m;
}

// Messages first..first+count-1, 20 s apart, newest first.
QList<ChatMessage> rowHistory(int first, int count) {
    // Counts down because the store's lists run newest first. Adjoining ranges therefore join by
    // plain concatenation: rowHistory(100, 50) + rowHistory(80, 20) equals rowHistory(80, 70). A
    // count of 0 gives an empty list.
    QList<ChatMessage> list;
    for (int i = first + count - 1; i >= first; --i)
        list.append(rowMessage(i, 1767225600 + qint64(i) * 20));
    return list;
}

using StoreStep = std::function<void(KUIChatGlobalModel*)>;

}  // namespace

// Lets a std::function travel through QVariant, as the data columns and QFETCH need. The macro
// specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(StoreStep)

class TestHistoryRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once for the whole class. The tests below still build a store of their own, so no rows
    // are carried from one case into the next.
    void initTestCase() { setupServiceLocator(); }
    void cleanupTestCase() { resetServiceLocator(); }

    void stepwiseRowsEqualAFreshList_data();
    void stepwiseRowsEqualAFreshList();
    void olderPageWhileHoldingBack();
    void sharedDisplayListEqualsThePlainOne_data();
    void sharedDisplayListEqualsThePlainOne();
    void overlappingPagesAddNoRow_data();
    void overlappingPagesAddNoRow();
};

// Each row gives the stored history, one change to the store, and whether the change must pass
// without a model reset. A false in the last column permits a reset but does not demand one.
void TestHistoryRows::stepwiseRowsEqualAFreshList_data() {
    QTest::addColumn<QList<ChatMessage>>("initial");
    QTest::addColumn<StoreStep>("step");
    QTest::addColumn<bool>("keepsRows");  // no reset: the view keeps its place and layouts

    // Holds msg-149 down to msg-100, so index n is msg-(149 - n). The indexes in the steps below
    // are read that way: 10 is msg-139, 7 is msg-142.
    const QList<ChatMessage> base = rowHistory(100, 50);
    const QString key = kPeerHistoryRows;

    QTest::newRow("older page") << base << StoreStep([key](KUIChatGlobalModel* store) {
        // Works on a copy; the store, and through it the rows, learn of the change only when the
        // whole list is set again.
        QList<ChatMessage> list = *store->storedMessageList(key);
        list.append(rowHistory(80, 20));
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("older page after a gap") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        // msg-79 lands at 1767001580 while msg-100 stands at 1767227600, a gap of 226020 s, more
        // than two and a half days. Within the page the messages stay 20 s apart, so the seam is
        // the only new gap.
        for (int i = 79; i >= 60; --i) list.append(rowMessage(i, 1767000000 + i * 20));
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("new message") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        // msg-150 comes 20 s after msg-149, so it follows on without a gap and goes to the front,
        // the newest end.
        list.prepend(rowMessage(150, 1767225600 + 150 * 20));
        store->setMessageList(key, list);
    }) << true;
    QTest::newRow("new message after a gap") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        // Two arrivals in one step, 3640 s after msg-149 (number 150 is skipped). msg-151 is
        // prepended first so that msg-152 ends up in front of it, keeping the list newest first.
        list.prepend(rowMessage(151, 1767225600 + 151 * 20 + 3600));
        list.prepend(rowMessage(152, 1767225600 + 152 * 20 + 3600));
        store->setMessageList(key, list);
    }) << true;
    QTest::newRow("delete") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        list.removeAt(10);
        store->setMessageList(key, list, true);
    }) << false;
    QTest::newRow("modify") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        // Only the text of msg-142 changes; its ID, time and place stay. The row count and keys
        // cannot show a missed update here, the message comparison in the test does.
        list[7].textElem->text = QStringLiteral("edited");
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("recall") << base << StoreStep([](KUIChatGlobalModel* store) {
        store->onMessageRevoked(QStringLiteral("msg-120"), kPeerHistoryRows);
    }) << true;
    QTest::newRow("empty to full")
        << QList<ChatMessage>{} << StoreStep([key](KUIChatGlobalModel* store) {
               // Even a list that starts with no rows has to fill by row insertions: a reset fails
               // this case too.
               store->setMessageList(key, rowHistory(0, 30));
           })
        << true;
    QTest::newRow("cleared") << base << StoreStep([key](KUIChatGlobalModel* store) {
        store->setMessageList(key, {});
    }) << false;
    // Two records of one message: their keys carry positions, so a full pass places them.
    QList<ChatMessage> twice = base;
    // msg-144 now stands at indexes 5 and 6, with equal contents and an equal msgID.
    twice.insert(5, twice.at(5));
    QTest::newRow("repeated record, older page")
        << twice << StoreStep([key](KUIChatGlobalModel* store) {
               QList<ChatMessage> list = *store->storedMessageList(key);
               list.append(rowHistory(80, 20));
               store->setMessageList(key, list, false, false);
           })
        << false;
    QTest::newRow("older page repeating a loaded message")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               QList<ChatMessage> list = *store->storedMessageList(key);
               list.append(rowHistory(99, 2));  // msg-100 again, then msg-99
               store->setMessageList(key, list, false, false);
           })
        << false;
    // Older pages as the paging code stores them: only the rows at the oldest end change.
    QTest::newRow("older page added") << base << StoreStep([key](KUIChatGlobalModel* store) {
        // Hands over the page alone, where the cases above set the full list again. The rows have
        // to come out the same by either road.
        store->addOlderPage(key, rowHistory(80, 20));
    }) << true;
    QTest::newRow("older page added after a gap")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               QList<ChatMessage> page;
               for (int i = 79; i >= 60; --i) page.append(rowMessage(i, 1767000000 + i * 20));
               store->addOlderPage(key, page);
           })
        << true;
    QTest::newRow("two older pages added") << base << StoreStep([key](KUIChatGlobalModel* store) {
        store->addOlderPage(key, rowHistory(80, 20));
        // Continues from the end of the page just added (msg-79 follows msg-80), so the rows at
        // the oldest end are rewritten twice before anything is compared.
        store->addOlderPage(key, rowHistory(60, 20));
    }) << true;
    QTest::newRow("older page added repeating loaded messages")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               // The page is msg-101, msg-100, msg-99, of which one message is new; the next
               // brings msg-99 again with msg-98 and msg-97. The fresh list reads the same store,
               // so this case checks the rows against the store; what the store itself should hold
               // after an overlap is pinned in overlappingPagesAddNoRow.
               store->addOlderPage(key, rowHistory(99, 3));  // msg-100, msg-101 again
               store->addOlderPage(key, rowHistory(97, 3));  // msg-99 again
           })
        << true;
    QTest::newRow("repeated record, older page added")
        << twice << StoreStep([key](KUIChatGlobalModel* store) {
               // Unlike the same history set as a full list above, a page added at the old end
               // must not reset the rows, although msg-144 is held twice.
               store->addOlderPage(key, rowHistory(80, 20));
           })
        << true;
    QTest::newRow("older page added, then a recall inside it")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(80, 20));
               // msg-85 came with the page one line earlier, so its row can be found only if the
               // lookup from message to row already covers the added rows.
               store->onMessageRevoked(QStringLiteral("msg-85"), key);
           })
        << true;
    QTest::newRow("older page added, then an edit inside it")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(80, 20));
               // Rebuilt with the number and time of the stored msg-90, so nothing but the text
               // differs and the row keeps its place.
               ChatMessage edited = rowMessage(90, 1767225600 + 90 * 20);
               edited.textElem->text = QStringLiteral("edited");
               store->onMessageModified(edited, key);
           })
        << true;
    QTest::newRow("new message, then an older page added")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               QList<ChatMessage> list = *store->storedMessageList(key);
               list.prepend(rowMessage(150, 1767225600 + 150 * 20));
               store->setMessageList(key, list);
               // The arrival has moved each older row by one position before the page is joined
               // on, so positions remembered from before the step would be off by one here.
               store->addOlderPage(key, rowHistory(80, 20));
           })
        << true;
}

// Checks that growth at the oldest end leaves messages held back at the newest end alone. The
// sequence matters: scroll up, let a message arrive, add the page, then return to the bottom,
// which releases what was held and must leave the rows a fresh list has.
void TestHistoryRows::olderPageWhileHoldingBack() {
    KUIChatGlobalModel store;
    store.setCurrentConversation(CurrentConversation{kPeerHistoryRows});
    store.setMessageList(kPeerHistoryRows, rowHistory(100, 50));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerHistoryRows);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    // Inspects the model at its signals and reports an inconsistent insert, remove or layout
    // change as a failure of this test. It has to exist before the first change to see them all.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    // The user reads 200 px up; a message from the peer arrives and is held back.
    rows.setViewState(200, false);
    // msg-151 is the peer's by its number already (151 % 3 is 1); the next line states it
    // outright, so the case does not hang on how rowMessage shares out the senders.
    ChatMessage arrived = rowMessage(151, 1767225600 + 151 * 20);
    arrived.isSelf = false;
    QList<ChatMessage> list = *store.storedMessageList(kPeerHistoryRows);
    list.prepend(arrived);
    store.setMessageList(kPeerHistoryRows, list);
    QVERIFY(rows.isHoldingBack());
    // Counts are taken after the arrival and compared later, rather than written as numbers,
    // because rows other than messages are counted too.
    const int held = rows.heldBackCount();
    const int before = rows.rowCount();

    store.addOlderPage(kPeerHistoryRows, rowHistory(80, 20));
    QVERIFY(rows.isHoldingBack());
    QCOMPARE(rows.heldBackCount(), held);
    // Twenty messages must give exactly twenty rows: msg-99 is 20 s older than msg-100, so no
    // divider may appear at the seam. The last row is not the oldest message itself, which is why
    // msg-80 is looked for one before the end.
    QCOMPARE(rows.rowCount(), before + 20);
    QCOMPARE(rows.messageAt(rows.rowCount() - 2).msgID, QStringLiteral("msg-80"));
    // Goes from row to key and back for every row. A lookup that was not brought up to date for
    // the new rows would return another row number or none.
    for (int r = 0; r < rows.rowCount(); ++r) QCOMPARE(rows.rowOfKey(rows.keyAt(r)), r);

    // Back at the bottom, the held message has to join the rows. Only now can they be compared
    // with a fresh list, which has no reading position and holds nothing back.
    rows.setViewState(0, false);
    QVERIFY(!rows.isHoldingBack());
    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r) QCOMPARE(rows.keyAt(r), fresh.keyAt(r));
    // Covers the whole sequence, the release included: a reset at any point would have been
    // recorded.
    QVERIFY(resets.isEmpty());
}

// Runs one store change against a live model, then builds a second model from the changed store
// and compares the two row by row: count, key, message and the lookup from key to row.
void TestHistoryRows::stepwiseRowsEqualAFreshList() {
    QFETCH(QList<ChatMessage>, initial);
    QFETCH(StoreStep, step);
    QFETCH(bool, keepsRows);

    KUIChatGlobalModel store;
    // Stored before the model is built, so the rows start out from the initial history and the
    // step alone reaches them as a change.
    store.setMessageList(kPeerHistoryRows, initial);
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerHistoryRows);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    step(&store);

    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    // Compared first because the loop runs over the fresh list's rows; surplus rows in the stepped
    // model would otherwise go unnoticed.
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r) {
        QCOMPARE(rows.keyAt(r), fresh.keyAt(r));
        QVERIFY2(rows.messageAt(r) == fresh.messageAt(r), qPrintable(fresh.keyAt(r)));
        QCOMPARE(rows.rowOfKey(fresh.keyAt(r)), r);
    }
    // A key that belongs to no row gives -1, not the nearest row or row 0.
    QCOMPARE(rows.rowOfKey(QStringLiteral("msg_no-such-message")), -1);
    if (keepsRows) QVERIFY(resets.isEmpty());
}

void TestHistoryRows::sharedDisplayListEqualsThePlainOne_data() {
    QTest::addColumn<QList<ChatMessage>>("stored");
    QTest::addColumn<bool>("visibleFilter");
    QTest::addColumn<bool>("listFilter");

    QList<ChatMessage> gaps = rowHistory(0, 12);
    // gaps[3] is msg-8. With the 5000 s added below it stands at +6160 from the start, between
    // msg-9 at +5180 and msg-7 at +5140, so it is newer than the message that follows it.
    gaps[3].timestamp = *gaps[3].timestamp + 1000;  // out of order: no divider either side
    gaps[6].timestamp.reset();
    // Stops before index 6, whose timestamp was just cleared and must not be dereferenced. The
    // shift leaves msg-6 at +5120 and msg-4 at +80, with the message that has no time between
    // them.
    for (int i = 0; i < 6; ++i) gaps[i].timestamp = *gaps[i].timestamp + 5000;
    QTest::newRow("empty") << QList<ChatMessage>{} << false << false;
    QTest::newRow("plain") << rowHistory(0, 30) << false << false;
    QTest::newRow("gaps") << gaps << false << false;
    QTest::newRow("message filter") << gaps << true << false;
    QTest::newRow("list filter") << gaps << false << true;
    QTest::newRow("both filters") << gaps << true << true;
}

// Asks one store for the same conversation in both forms and compares them by equality, by
// conversion, by iteration and by slicing, with the filters switched on as the row says.
void TestHistoryRows::sharedDisplayListEqualsThePlainOne() {
    QFETCH(QList<ChatMessage>, stored);
    QFETCH(bool, visibleFilter);
    QFETCH(bool, listFilter);

    ChatLifeCycle lifeCycle;
    if (visibleFilter) {
        // Every second message (by its number) is hidden.
        lifeCycle.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
            // seq is the message number plus one, so msg-1 (seq 2) gives true and msg-0 (seq 1)
            // gives false.
            return m.seq.toInt() % 2 == 0;
        };
    }
    if (listFilter) {
        lifeCycle.messageListFilter =
            [](const QList<ChatMessage>& oldestFirst) -> std::optional<QList<ChatMessage>> {
            // Drops the first entry of what it is given. With both filters on, the two results
            // combine, so the shared list has to apply them in the same order as the plain one.
            return oldestFirst.mid(1);
        };
    }
    KUIChatGlobalModel store;
    // The filters go in before the messages, so neither list can have been formed without them.
    store.setLifeCycle(lifeCycle);
    store.setMessageList(kPeerHistoryRows, stored);

    const KUIChatDisplayList shared = store.displayList(kPeerHistoryRows);
    const QList<ChatMessage> plain = store.getMessageList(kPeerHistoryRows);
    QVERIFY(shared == plain);
    QVERIFY(shared == KUIChatDisplayList::fromList(plain));
    int walked = 0;
    // Walks the iterators against plain indexing. The count check after the loop catches an
    // iteration that ends early, which the loop alone would pass.
    for (const ChatMessage& m : shared) QVERIFY(m == plain.at(walked++));
    QCOMPARE(qsizetype(walked), plain.size());
    // The last element exists only in a list that is not empty; the "empty" row ends with the
    // checks above.
    if (!shared.isEmpty()) {
        QVERIFY(shared.mid(1).toList() == plain.mid(1));
        QVERIFY(shared.constLast() == plain.constLast());
    }
}

// Here the expected history is written out by hand in the third column, so a message kept twice,
// lost or put in the wrong place shows up, which a fresh list over the same store could not
// reveal.
void TestHistoryRows::overlappingPagesAddNoRow_data() {
    QTest::addColumn<QList<ChatMessage>>("initial");
    QTest::addColumn<StoreStep>("step");
    // The history the list should show, as if stored at once.
    QTest::addColumn<QList<ChatMessage>>("atOnce");

    const QString key = kPeerHistoryRows;
    const QList<ChatMessage> base = rowHistory(100, 50);  // msg-149 .. msg-100
    const auto older = [key](QList<ChatMessage> page) {
        // The page is captured by value because the step runs later, in the test, after this
        // function has returned.
        return StoreStep([key, page](KUIChatGlobalModel* s) { s->addOlderPage(key, page); });
    };
    const auto newer = [key](QList<ChatMessage> page) {
        return StoreStep([key, page](KUIChatGlobalModel* s) { s->addNewerPage(key, page); });
    };
    // msg-first .. msg-(first+count-1), an hour before (or after) the others: a time divider
    // stands between them and the held rows.
    const auto shifted = [](int first, int count, qint64 shift) {
        QList<ChatMessage> page = rowHistory(first, count);
        for (ChatMessage& m : page) m.timestamp = *m.timestamp + shift;
        return page;
    };

    QTest::newRow("older page, no overlap")
        << base << older(rowHistory(80, 20)) << rowHistory(80, 70);
    QTest::newRow("older page overlapping the oldest row by 1")
        << base << older(rowHistory(80, 21)) << rowHistory(80, 70);
    // The page is msg-119 to msg-100, held in full already, so the store must come out exactly as
    // it went in.
    QTest::newRow("older page overlapping by all") << base << older(rowHistory(100, 20)) << base;
    QTest::newRow("the same older page twice") << base << StoreStep([key](KUIChatGlobalModel* s) {
        s->addOlderPage(key, rowHistory(80, 20));
        s->addOlderPage(key, rowHistory(80, 20));
    }) << rowHistory(80, 70);
    QList<ChatMessage> olderAfterGap = shifted(80, 20, -3600);
    // Taken before the next line puts msg-100 at the front of the page, so the expected list holds
    // msg-100 once. Swapping the two lines would expect it twice.
    QList<ChatMessage> withOlderGap = base + olderAfterGap;
    olderAfterGap.prepend(base.last());
    QTest::newRow("older page after a gap overlapping by 1")
        << base << older(olderAfterGap) << withOlderGap;

    QTest::newRow("newer page, no overlap")
        << base << newer(rowHistory(150, 10)) << rowHistory(100, 60);
    QTest::newRow("newer page overlapping the newest row by 1")
        << base << newer(rowHistory(149, 11)) << rowHistory(100, 60);
    QTest::newRow("newer page overlapping by all") << base << newer(rowHistory(130, 20)) << base;
    QList<ChatMessage> newerAfterGap = shifted(150, 10, 3600);
    const QList<ChatMessage> withNewerGap = newerAfterGap + base;
    // The overlap of a newer page sits at its oldest end: msg-149 is appended with its own,
    // unshifted time, after the expected list was formed.
    newerAfterGap.append(base.first());
    QTest::newRow("newer page after a gap overlapping by 1")
        << base << newer(newerAfterGap) << withNewerGap;
    QTest::newRow("a page repeating a message within itself")
        << base << older(rowHistory(99, 1) + rowHistory(99, 1)) << rowHistory(99, 51);

    // A jump to msg-79: its page with the unread divider (which carries msg-79's msgID), then
    // the pages the list asks for on both sides, each repeating the row it starts from.
    QList<ChatMessage> jumped = rowHistory(60, 20);
    ChatMessage divider;
    divider.elemType = static_cast<int>(ElemType::kUnreadDivider);
    divider.userID = QString();
    divider.isSelf = false;
    divider.msgID = jumped.first().msgID;
    divider.seq = jumped.first().seq;
    divider.timestamp = 9999;
    // Goes in just after msg-79, on its older side. Two entries now share one msgID, and both must
    // survive: matching by msgID alone would take one for a repeat of the other.
    jumped.insert(1, divider);
    QTest::newRow("after a jump, pages on both sides overlapping by 1")
        << jumped << StoreStep([key](KUIChatGlobalModel* s) {
               // The pages are msg-88 to msg-79 and, twice, msg-60 to msg-50. Taking out the
               // repeats leaves 9 newer messages, the 21 entries of the jump with its divider, and
               // 10 older ones: 40 in all.
               s->addNewerPage(key, rowHistory(79, 10));
               s->addOlderPage(key, rowHistory(50, 11));
               s->addOlderPage(key, rowHistory(50, 11));
           })
        << rowHistory(80, 9) + jumped + rowHistory(50, 10);

    // The held copy meets the page's copy of the same message.
    QList<ChatMessage> sending = base;
    sending[0].status = static_cast<int>(MessageStatus::kSending);
    sending[0].localCustomData = QStringLiteral("{\"seen\":1}");
    QList<ChatMessage> sent = rowHistory(149, 5);
    QList<ChatMessage> sentAtOnce = rowHistory(150, 4) + base;
    // Index 4 is msg-149. The expected copy has the page's "sent" status and still the held copy's
    // local data: replacing a message must carry over what exists only on this side.
    sentAtOnce[4].localCustomData = sending[0].localCustomData;
    QTest::newRow("a page's copy further in status replaces the held one")
        << sending << newer(sent) << sentAtOnce;
    QList<ChatMessage> recalledPage = rowHistory(95, 6);
    recalledPage[0].status = static_cast<int>(MessageStatus::kRecalled);
    QList<ChatMessage> recalledAtOnce = base + rowHistory(95, 5);
    // Index 49 is msg-100, the last of the held fifty, which is also the first message of the
    // page.
    recalledAtOnce[49].status = static_cast<int>(MessageStatus::kRecalled);
    QTest::newRow("a recall in the page replaces the held copy")
        << base << older(recalledPage) << recalledAtOnce;
    QList<ChatMessage> revokedAtOnce = base + rowHistory(95, 5);
    revokedAtOnce[49].uiStatus = KUIChatGlobalModel::kRevokedStatus;
    QTest::newRow("a held recall stays") << base << StoreStep([key](KUIChatGlobalModel* s) {
        s->onMessageRevoked(QStringLiteral("msg-100"), key);
        // The page brings msg-100 without the recall mark. Taking over the page's copy would make
        // the recalled message readable again.
        s->addOlderPage(key, rowHistory(95, 6));
    }) << revokedAtOnce;
    QList<ChatMessage> editedAtOnce = base + rowHistory(95, 5);
    editedAtOnce[49].textElem->text = QStringLiteral("edited");
    QTest::newRow("a held edit stays") << base << StoreStep([key](KUIChatGlobalModel* s) {
        ChatMessage edited = rowMessage(100, 1767225600 + 100 * 20);
        edited.textElem->text = QStringLiteral("edited");
        s->onMessageModified(edited, key);
        // The page's msg-100 still has the old text with an equal status, so the held, edited copy
        // has to win.
        s->addOlderPage(key, rowHistory(95, 6));
    }) << editedAtOnce;
}

// Applies the step under a live model and compares it with a model over a second store that was
// given the expected history in one go.
void TestHistoryRows::overlappingPagesAddNoRow() {
    QFETCH(QList<ChatMessage>, initial);
    QFETCH(StoreStep, step);
    QFETCH(QList<ChatMessage>, atOnce);

    KUIChatGlobalModel store;
    store.setMessageList(kPeerHistoryRows, initial);
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerHistoryRows);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    step(&store);

    KUIChatGlobalModel whole;
    whole.setMessageList(kPeerHistoryRows, atOnce);
    KIMUIKitHistoryMessageListModel expected(&whole, &chat);
    QCOMPARE(rows.rowCount(), expected.rowCount());
    for (int r = 0; r < expected.rowCount(); ++r) {
        QCOMPARE(rows.keyAt(r), expected.keyAt(r));
        QVERIFY2(rows.messageAt(r) == expected.messageAt(r), qPrintable(expected.keyAt(r)));
    }
    // Compares the stored list as well, in full and in order, so a repeat the rows happen not to
    // show still fails.
    QVERIFY(*store.storedMessageList(kPeerHistoryRows) == atOnce);
}

LUMORA_TEST_MAIN(TestHistoryRows)
#include "tst_history_rows.moc"
