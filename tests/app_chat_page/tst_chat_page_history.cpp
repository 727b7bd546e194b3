// The chat page's display hooks on a long history: an older page of 20 joins the history rows
// as new rows at the oldest end only (no reset, no row of the held history touched, the filter
// asked for the page's messages alone), with texts decrypted and hidden call records left out
// just as a list built afresh shows them; a message that arrives is one new row on top.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "config.h"
#include "data_services/service_locator.h"
#include "records/chat_enums.h"
#include "src/logic/chat_logic.h"
#include "test_env.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The same text goes into the env file and to MessageEncryption::configure, so the config and the
// cipher helper hold one key.
const QString kKeyChatHistory = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");
const QString kPeerChatHistory = QStringLiteral("peer");
constexpr qint64 kStartChatHistory = 1767225600;

// Decides only how the body is stored; the readable text is "plain <i>" for both kinds, so one
// check on the shown text serves either.
enum class PageKind { plain, cipher };

// Everything follows from the index i. For i = 999 this is msg-999 with seq "1000", an own message
// since 999 divides by 3; msg-1000 comes from the peer.
ChatMessage textChatHistory(int i, qint64 timestamp, PageKind kind) {
    ChatMessage m;
    m.msgID = QStringLiteral("msg-%1").arg(i);
    m.seq = QString::number(i + 1);
    m.timestamp = timestamp;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = i % 3 == 0;
    m.sender = m.isSelf.value() ? QStringLiteral("me") : kPeerChatHistory;
    m.userID = kPeerChatHistory;
    m.elemType = static_cast<int>(ElemType::kText);
    const QString plain = QStringLiteral("plain %1").arg(i);
    // QtTest runs initTestCase before any data function, so the key is configured by the time
    // encrypt is called here.
    m.textElem =
        TextContent{kind == PageKind::cipher ? MessageEncryption::encrypt(plain).value() : plain};
    return m;
}

// A call record as other clients write it; a hidden one is kept out of the history.
ChatMessage callChatHistory(int i, qint64 timestamp, bool hidden) {
    ChatMessage m;
    // The prefix lets a test recognise a hidden record among the rows by its ID alone.
    m.msgID = (hidden ? QStringLiteral("hidden-") : QStringLiteral("call-")) + QString::number(i);
    m.seq = QString::number(i + 1);
    m.timestamp = timestamp;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = false;
    m.sender = kPeerChatHistory;
    m.userID = kPeerChatHistory;
    m.elemType = static_cast<int>(ElemType::kCustom);
    // The "data" member is JSON held in a string, hence the double escaping; av_call stands there
    // and again under "marker".
    m.customElem =
        CustomContent{QStringLiteral("{\"inviteID\":\"i1\",\"actionType\":1,\"businessID\":1,"
                                     "\"data\":\"{\\\"businessID\\\":\\\"av_call\\\"}\",\"marker\":"
                                     "{\"businessID\":\"av_call\"}}"),
                      {},
                      {}};
    // Apart from the ID, these two flags are all that separates a hidden record from a shown one.
    m.isExcludedFromLastMessage = hidden;
    m.isExcludedFromUnreadCount = hidden;
    return m;
}

// Messages first..first+count-1, 20 s apart from `start`, newest first; cipher texts when asked.
QList<ChatMessage> historyChatHistory(int first, int count, PageKind kind,
                                      qint64 start = kStartChatHistory) {
    QList<ChatMessage> list;
    // Counting down puts the newest at position 0: with 980 and 20, position 0 is msg-999 and
    // position 19 is msg-980.
    for (int i = first + count - 1; i >= first; --i)
        list.append(textChatHistory(i, start + qint64(i) * 20, kind));
    return list;
}

// Swaps in call records by list position and keeps the index and time of each replaced message, so
// order and time gaps stay the same. The page is taken by value, which lets several pages be
// derived from one list.
QList<ChatMessage> withCallsChatHistory(QList<ChatMessage> page, const QList<int>& positions,
                                        bool hidden) {
    for (const int p : positions) {
        const ChatMessage& at = page.at(p);
        // seq is one above the index, so position 3 of msg-999 to msg-980 has seq "997" and gives
        // record 996. The right side is evaluated first, so `at` is read before page[p] can detach
        // the shared list.
        page[p] = callChatHistory(at.seq.toInt() - 1, *at.timestamp, hidden);
    }
    return page;
}

}  // namespace

// Each test builds its own store, view model and row model, feeds the store and then checks the
// signals and rows of the model. Config, key and service locator are set up once and shared.
class TestChatPageHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(IMDemoConfig::loadFile(
            writeEnvFile(m_dir.filePath(QStringLiteral("t.env")),
                         "SDK_APP_ID=1\nMESSAGE_TEXT_KEY=" + kKeyChatHistory + "\n")));
        QVERIFY(MessageEncryption::configure(kKeyChatHistory));
        setupServiceLocator();
    }
    void cleanupTestCase() { resetServiceLocator(); }

    void olderPageAddsOnlyItsRows_data();
    void olderPageAddsOnlyItsRows();
    void arrivalAddsOneRowOnTop();

private:
    QTemporaryDir m_dir;
};

void TestChatPageHistory::olderPageAddsOnlyItsRows_data() {
    QTest::addColumn<QList<ChatMessage>>("page");  // older than msg-1000, newest first
    QTest::addColumn<int>("shownOfPage");          // page messages the page shows

    const QList<ChatMessage> plain = historyChatHistory(980, 20, PageKind::plain);
    const QList<ChatMessage> cipher = historyChatHistory(980, 20, PageKind::cipher);
    QTest::newRow("plain texts") << plain << 20;
    QTest::newRow("cipher texts") << cipher << 20;
    // Moving the page back by 7200 s puts msg-999 7220 s before msg-1000 instead of 20 s.
    QTest::newRow("after a gap") << historyChatHistory(980, 20, PageKind::cipher,
                                                       kStartChatHistory - 7200)
                                 << 20;
    // Position 0 is msg-999, the direct neighbour of the held history, so the join falls on a
    // message that is not shown.
    QTest::newRow("hidden call record as the newest")
        << withCallsChatHistory(cipher, {0}, true) << 19;
    // Shown call records count like texts; only positions 3 and 9 drop out, so 20 - 2 = 18.
    QTest::newRow("hidden and shown call records")
        << withCallsChatHistory(withCallsChatHistory(cipher, {3, 9}, true), {5, 12}, false) << 18;
    QTest::newRow("only hidden call records")
        << withCallsChatHistory(historyChatHistory(995, 5, PageKind::cipher), {0, 1, 2, 3, 4}, true)
        << 0;
}

void TestChatPageHistory::olderPageAddsOnlyItsRows() {
    QFETCH(QList<ChatMessage>, page);
    QFETCH(int, shownOfPage);

    KUIChatGlobalModel store;
    store.setLifeCycle(ChatLogic::buildLifeCycle());
    // 10,000 held messages, a few cipher texts and call records among them.
    QList<ChatMessage> held = historyChatHistory(1000, 10000, PageKind::plain);
    held = withCallsChatHistory(held, {10, 500, 9000}, true);
    held = withCallsChatHistory(held, {20, 600}, false);
    // Position 9999 is msg-1000, so the held message next to the incoming page is a cipher text.
    for (const int p : {5, 50, 9999})
        held[p] =
            textChatHistory(held.at(p).seq.toInt() - 1, *held.at(p).timestamp, PageKind::cipher);
    store.setMessageList(kPeerChatHistory, held);
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerChatHistory);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    // Checks the model's signals against its contents on every change and reports a breach as a
    // test failure, so it must live through addOlderPage.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int before = rows.rowCount();
    QCOMPARE(before, 10000 - 3 + 1);  // three hidden, one divider above the oldest
    // A running total, read after the rows are built so that the later difference covers the page
    // alone.
    const qint64 askedBefore = store.messageFilterCache(kPeerChatHistory)->askedCount();

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    // No event loop runs between this call and the checks, so the rows must be up to date when it
    // returns.
    store.addOlderPage(kPeerChatHistory, page);

    QVERIFY(resets.isEmpty());
    QVERIFY(changes.isEmpty());
    QVERIFY(layouts.isEmpty());
    // At most the divider above the old oldest message goes; then the page's rows come below.
    int kept = before;
    QVERIFY(removed.size() <= 1);
    if (!removed.isEmpty()) {
        // Arguments 1 and 2 of rowsRemoved are the first and last row; both being before - 1 means
        // just the oldest row went.
        QCOMPARE(removed.first().at(1).toInt(), before - 1);
        QCOMPARE(removed.first().at(2).toInt(), before - 1);
        kept = before - 1;
    }
    const int after = rows.rowCount();
    if (shownOfPage == 0) {
        QVERIFY(inserted.isEmpty());
        // With nothing inserted, an equal count also rules out a removal, so the old divider
        // stayed.
        QCOMPARE(after, before);
    } else {
        QCOMPARE(inserted.size(), 1);
        // One block must run from the first free row to the end; 20 shown messages need at least
        // 21 new rows.
        QCOMPARE(inserted.first().at(1).toInt(), kept);
        QCOMPARE(inserted.first().at(2).toInt(), after - 1);
        QVERIFY(after - kept >= shownOfPage + 1);  // its messages and a divider at least
    }
    // Only the page's messages were filtered.
    QCOMPARE(store.messageFilterCache(kPeerChatHistory)->askedCount() - askedBefore,
             qint64(page.size()));

    // The rows a list built afresh shows: texts decrypted, hidden call records left out.
    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    // Must hold before the loop, which reads both models up to the row count of the fresh one.
    QCOMPARE(rows.rowCount(), fresh.rowCount());
    int pageRows = 0;
    for (int r = 0; r < fresh.rowCount(); ++r) {
        QCOMPARE(rows.keyAt(r), fresh.keyAt(r));
        const ChatMessage& m = rows.messageAt(r);
        QVERIFY2(m == fresh.messageAt(r), qPrintable(fresh.keyAt(r)));
        QVERIFY2(!m.msgID.startsWith(u"hidden"), qPrintable(m.msgID));
        if (m.textElem) QVERIFY2(m.textElem->text.startsWith(u"plain "), qPrintable(m.msgID));
        // Dividers are skipped, so the total is comparable with shownOfPage.
        if (r >= kept && m.elemType != static_cast<int>(ElemType::kTimeDivider)) ++pageRows;
    }
    QCOMPARE(pageRows, shownOfPage);
}

void TestChatPageHistory::arrivalAddsOneRowOnTop() {
    KUIChatGlobalModel store;
    store.setLifeCycle(ChatLogic::buildLifeCycle());
    store.setCurrentConversation(CurrentConversation{kPeerChatHistory});
    store.setMessageList(kPeerChatHistory, historyChatHistory(1000, 2000, PageKind::cipher));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerChatHistory);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int before = rows.rowCount();
    const qint64 askedBefore = store.messageFilterCache(kPeerChatHistory)->askedCount();
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);

    // Index 3000 follows the newest held message, msg-2999, by 20 s, so no divider is due and
    // exactly one row is expected.
    store.messageListener()->onNewMessage(
        textChatHistory(3000, kStartChatHistory + 3000 * 20, PageKind::cipher));
    // Lets work queued in the event loop finish before the rows are counted.
    QCoreApplication::processEvents();

    QCOMPARE(rows.rowCount(), before + 1);
    QVERIFY(resets.isEmpty());
    QVERIFY(changes.isEmpty());
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 0);
    QCOMPARE(rows.messageAt(0).textElem->text, QStringLiteral("plain 3000"));
    // A difference of 1 shows that the 2000 held messages were not filtered again.
    QCOMPARE(store.messageFilterCache(kPeerChatHistory)->askedCount() - askedBefore, qint64(1));
}

LUMORA_TEST_MAIN(TestChatPageHistory)
#include "tst_chat_page_history.moc"
