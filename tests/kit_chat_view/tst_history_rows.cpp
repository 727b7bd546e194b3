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

const QString kPeerHistoryRows = QStringLiteral("peer");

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
    QList<ChatMessage> list;
    for (int i = first + count - 1; i >= first; --i)
        list.append(rowMessage(i, 1767225600 + qint64(i) * 20));
    return list;
}

using StoreStep = std::function<void(KUIChatGlobalModel*)>;

}  // namespace

Q_DECLARE_METATYPE(StoreStep)

class TestHistoryRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setupServiceLocator(); }
    void cleanupTestCase() { resetServiceLocator(); }

    void stepwiseRowsEqualAFreshList_data();
    void stepwiseRowsEqualAFreshList();
    void olderPageWhileHoldingBack();
    void sharedDisplayListEqualsThePlainOne_data();
    void sharedDisplayListEqualsThePlainOne();
};

void TestHistoryRows::stepwiseRowsEqualAFreshList_data() {
    QTest::addColumn<QList<ChatMessage>>("initial");
    QTest::addColumn<StoreStep>("step");
    QTest::addColumn<bool>("keepsRows");  // no reset: the view keeps its place and layouts

    const QList<ChatMessage> base = rowHistory(100, 50);
    const QString key = kPeerHistoryRows;

    QTest::newRow("older page") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        list.append(rowHistory(80, 20));
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("older page after a gap") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        for (int i = 79; i >= 60; --i) list.append(rowMessage(i, 1767000000 + i * 20));
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("new message") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
        list.prepend(rowMessage(150, 1767225600 + 150 * 20));
        store->setMessageList(key, list);
    }) << true;
    QTest::newRow("new message after a gap") << base << StoreStep([key](KUIChatGlobalModel* store) {
        QList<ChatMessage> list = *store->storedMessageList(key);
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
        list[7].textElem->text = QStringLiteral("edited");
        store->setMessageList(key, list, false, false);
    }) << true;
    QTest::newRow("recall") << base << StoreStep([](KUIChatGlobalModel* store) {
        store->onMessageRevoked(QStringLiteral("msg-120"), kPeerHistoryRows);
    }) << true;
    QTest::newRow("empty to full")
        << QList<ChatMessage>{} << StoreStep([key](KUIChatGlobalModel* store) {
               store->setMessageList(key, rowHistory(0, 30));
           })
        << true;
    QTest::newRow("cleared") << base << StoreStep([key](KUIChatGlobalModel* store) {
        store->setMessageList(key, {});
    }) << false;
    // Two records of one message: their keys carry positions, so a full pass places them.
    QList<ChatMessage> twice = base;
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
        store->addOlderPage(key, rowHistory(60, 20));
    }) << true;
    QTest::newRow("older page added repeating loaded messages")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(99, 3));  // msg-100, msg-101 again
               store->addOlderPage(key, rowHistory(97, 3));  // msg-99 again
           })
        << true;
    QTest::newRow("repeated record, older page added")
        << twice << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(80, 20));
           })
        << true;
    QTest::newRow("older page added, then a recall inside it")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(80, 20));
               store->onMessageRevoked(QStringLiteral("msg-85"), key);
           })
        << true;
    QTest::newRow("older page added, then an edit inside it")
        << base << StoreStep([key](KUIChatGlobalModel* store) {
               store->addOlderPage(key, rowHistory(80, 20));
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
               store->addOlderPage(key, rowHistory(80, 20));
           })
        << true;
}

void TestHistoryRows::olderPageWhileHoldingBack() {
    KUIChatGlobalModel store;
    store.setCurrentConversation(CurrentConversation{kPeerHistoryRows});
    store.setMessageList(kPeerHistoryRows, rowHistory(100, 50));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerHistoryRows);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    // The user reads 200 px up; a message from the peer arrives and is held back.
    rows.setViewState(200, false);
    ChatMessage arrived = rowMessage(151, 1767225600 + 151 * 20);
    arrived.isSelf = false;
    QList<ChatMessage> list = *store.storedMessageList(kPeerHistoryRows);
    list.prepend(arrived);
    store.setMessageList(kPeerHistoryRows, list);
    QVERIFY(rows.isHoldingBack());
    const int held = rows.heldBackCount();
    const int before = rows.rowCount();

    store.addOlderPage(kPeerHistoryRows, rowHistory(80, 20));
    QVERIFY(rows.isHoldingBack());
    QCOMPARE(rows.heldBackCount(), held);
    QCOMPARE(rows.rowCount(), before + 20);
    QCOMPARE(rows.messageAt(rows.rowCount() - 2).msgID, QStringLiteral("msg-80"));
    for (int r = 0; r < rows.rowCount(); ++r) QCOMPARE(rows.rowOfKey(rows.keyAt(r)), r);

    rows.setViewState(0, false);
    QVERIFY(!rows.isHoldingBack());
    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r) QCOMPARE(rows.keyAt(r), fresh.keyAt(r));
    QVERIFY(resets.isEmpty());
}

void TestHistoryRows::stepwiseRowsEqualAFreshList() {
    QFETCH(QList<ChatMessage>, initial);
    QFETCH(StoreStep, step);
    QFETCH(bool, keepsRows);

    KUIChatGlobalModel store;
    store.setMessageList(kPeerHistoryRows, initial);
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerHistoryRows);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    step(&store);

    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r) {
        QCOMPARE(rows.keyAt(r), fresh.keyAt(r));
        QVERIFY2(rows.messageAt(r) == fresh.messageAt(r), qPrintable(fresh.keyAt(r)));
        QCOMPARE(rows.rowOfKey(fresh.keyAt(r)), r);
    }
    QCOMPARE(rows.rowOfKey(QStringLiteral("msg_no-such-message")), -1);
    if (keepsRows) QVERIFY(resets.isEmpty());
}

void TestHistoryRows::sharedDisplayListEqualsThePlainOne_data() {
    QTest::addColumn<QList<ChatMessage>>("stored");
    QTest::addColumn<bool>("visibleFilter");
    QTest::addColumn<bool>("listFilter");

    QList<ChatMessage> gaps = rowHistory(0, 12);
    gaps[3].timestamp = *gaps[3].timestamp + 1000;  // out of order: no divider either side
    gaps[6].timestamp.reset();
    for (int i = 0; i < 6; ++i) gaps[i].timestamp = *gaps[i].timestamp + 5000;
    QTest::newRow("empty") << QList<ChatMessage>{} << false << false;
    QTest::newRow("plain") << rowHistory(0, 30) << false << false;
    QTest::newRow("gaps") << gaps << false << false;
    QTest::newRow("message filter") << gaps << true << false;
    QTest::newRow("list filter") << gaps << false << true;
    QTest::newRow("both filters") << gaps << true << true;
}

void TestHistoryRows::sharedDisplayListEqualsThePlainOne() {
    QFETCH(QList<ChatMessage>, stored);
    QFETCH(bool, visibleFilter);
    QFETCH(bool, listFilter);

    ChatLifeCycle lifeCycle;
    if (visibleFilter) {
        // Every second message (by its number) is hidden.
        lifeCycle.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
            return m.seq.toInt() % 2 == 0;
        };
    }
    if (listFilter) {
        lifeCycle.messageListFilter =
            [](const QList<ChatMessage>& oldestFirst) -> std::optional<QList<ChatMessage>> {
            return oldestFirst.mid(1);
        };
    }
    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycle);
    store.setMessageList(kPeerHistoryRows, stored);

    const KUIChatDisplayList shared = store.displayList(kPeerHistoryRows);
    const QList<ChatMessage> plain = store.getMessageList(kPeerHistoryRows);
    QVERIFY(shared == plain);
    QVERIFY(shared == KUIChatDisplayList::fromList(plain));
    int walked = 0;
    for (const ChatMessage& m : shared) QVERIFY(m == plain.at(walked++));
    QCOMPARE(qsizetype(walked), plain.size());
    if (!shared.isEmpty()) {
        QVERIFY(shared.mid(1).toList() == plain.mid(1));
        QVERIFY(shared.constLast() == plain.constLast());
    }
}

LUMORA_TEST_MAIN(TestHistoryRows)
#include "tst_history_rows.moc"
