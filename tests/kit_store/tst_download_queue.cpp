// The media download queue against a scripted chat client: order, progress arithmetic, finished
// and failed downloads, refusals, and records of downloads that are not the queue's.

#include "business_logic/kui_media_download_queue.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Lets the nested list serve as a test data column. The macro specializes a Qt template, so it has
// to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<QList<qint64>>)

namespace {

// Stands in for the chat client: records the downloads started and answers lookups.
class ScriptedClient {
public:
    QStringList started;
    QHash<QString, int> refusals;  // msgID -> code of a refused start
    QHash<QString, ChatMessage> messages;
    QStringList replaced;
    QStringList logLines;

    // The ID is recorded before the refusal is looked up, so `started` lists refused attempts too.
    // msgID is taken by value so that the coroutine frame owns its copy.
    QCoro::Task<ChatResult> start(QString msgID) {
        started.append(msgID);
        if (refusals.contains(msgID)) co_return makeResult(refusals.value(msgID));
        co_return ChatResult{};
    }

    QCoro::Task<std::optional<ChatMessage>> find(QString msgID) {
        if (!messages.contains(msgID)) co_return std::nullopt;
        co_return messages.value(msgID);
    }

    // The lambdas capture this client by raw pointer, so it must outlive every queue built from
    // the backend.
    KUIMediaDownloadQueue::Backend backend() {
        KUIMediaDownloadQueue::Backend b;
        b.startDownload = [this](const QString& msgID) { return start(msgID); };
        b.findMessage = [this](const QString& msgID) { return find(msgID); };
        b.replaceStoredMessage = [this](const ChatMessage& m) { replaced.append(m.msgID); };
        b.log = [this](const QString& line) { logLines.append(line); };
        return b;
    }
};

ChatMessage mediaMessage(const QString& msgID, ElemType type) {
    ChatMessage m;
    m.msgID = msgID;
    m.userID = QStringLiteral("bob");
    m.elemType = toInt(type);
    return m;
}

// Leaves the finish, error and snapshot fields at their defaults, which makes this a plain running
// record; the two builders below start from it.
MediaDownloadProgress progress(const QString& msgID, qint64 current, qint64 total) {
    MediaDownloadProgress p;
    p.msgID = msgID;
    p.currentSize = current;
    p.totalSize = total;
    return p;
}

// The path is derived from the ID, so finished("A") reports /data/media/A. With the default type
// and no snapshot flag, the record is one the queue takes as its own download.
MediaDownloadProgress finished(const QString& msgID, int type = 0, bool snapshot = false) {
    MediaDownloadProgress p = progress(msgID, 100, 100);
    p.isFinish = true;
    p.type = type;
    p.isSnapshot = snapshot;
    p.path = QStringLiteral("/data/media/") + msgID;
    return p;
}

// Carries 0 of 100 bytes, so a percent that was reached before has to be reset because of the
// error flag and not because of a higher size.
MediaDownloadProgress failed(const QString& msgID, int type = 0) {
    MediaDownloadProgress p = progress(msgID, 0, 100);
    p.isError = true;
    p.errorCode = 90006;
    p.errorDesc = QStringLiteral("download file failed");
    p.type = type;
    return p;
}

}  // namespace

// Qt Test runs init and cleanup around every test function and every data row, so percents,
// locations and the client's records start empty each time.
class TestDownloadQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void waitingListKeepsOneEntryPerMessage();
    void progressArithmetic_data();
    void progressArithmetic();
    void uncomputableProgressIsLogged();
    void queueRunsOneAtATimeInOrder();
    void failedDownloadMovesOn();
    void refusedStartNeverStallsTheQueue();
    void finishedEntriesAreSkipped();
    void finishedImageIsReReadOneSecondLater_data();
    void finishedImageIsReReadOneSecondLater();
    void otherVariantsNeverTouchTheQueue();
    void duplicateFinishedRecordIsHandledOnce();
    void resetOfAnotherMessageKeepsTheQueueBusy();
    void clearForgetsTheQueue();

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ScriptedClient> m_client;
    std::unique_ptr<KUIMediaDownloadQueue> m_queue;
};

void TestDownloadQueue::init() {
    // The clock is set up before the queue, since the tests drive the queue's delayed re-read by
    // advancing it.
    m_clock = std::make_unique<ManualClock>();
    m_client = std::make_unique<ScriptedClient>();
    m_queue = std::make_unique<KUIMediaDownloadQueue>(m_client->backend());
    // All three IDs are known as plain files by default. Tests that need an image or a video
    // insert the same ID again, which replaces the entry in the hash.
    for (const QString& id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        m_client->messages.insert(id, mediaMessage(id, ElemType::kFile));
    }
}

void TestDownloadQueue::cleanup() {
    // The queue goes first because its backend points into the client, and the clock goes last.
    m_queue.reset();
    m_client.reset();
    m_clock.reset();
}

void TestDownloadQueue::waitingListKeepsOneEntryPerMessage() {
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("A"));
    // The repeated A and the empty ID both leave the list unchanged, so the four calls end as A,
    // B.
    m_queue->addWaitingList(QString());
    m_queue->addWaitingList(QStringLiteral("B"));
    QCOMPARE(m_queue->downloadWaitingList(), QList<QString>({"A", "B"}));
    QVERIFY(m_queue->isWaiting(QStringLiteral("A")));
    QVERIFY(!m_queue->isWaiting(QString()));
    QVERIFY(!m_queue->isWaiting(QStringLiteral("C")));
}

void TestDownloadQueue::progressArithmetic_data() {
    QTest::addColumn<QList<QList<qint64>>>("records");  // {currentSize, totalSize}, in order
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << QList<QList<qint64>>{{50, 100}} << 50;
    // Progress only rises while a download runs: 40 after 50 still reads 50.
    QTest::newRow("a lower record later is ignored")
        << QList<QList<qint64>>{{50, 100}, {40, 100}} << 50;
    // 2 of 3 is 66.67 percent, and the fraction is cut off, not rounded to 67.
    QTest::newRow("rounds down") << QList<QList<qint64>>{{2, 3}} << 66;
    // 100 is kept for the finished record. Full sizes alone, or sizes above the total as in the
    // next row, stop at 99.
    QTest::newRow("complete but not finished stays below 100")
        << QList<QList<qint64>>{{100, 100}} << 99;
    QTest::newRow("more than the total") << QList<QList<qint64>>{{150, 100}} << 99;
    // A computed value of 1 is dropped and reads back as 0, while 2 in the next row is stored; the
    // pair pins the threshold from both sides.
    QTest::newRow("one percent is not stored") << QList<QList<qint64>>{{1, 100}} << 0;
    QTest::newRow("two percent is") << QList<QList<qint64>>{{2, 100}} << 2;
    // A negative total gives 0 without a log line, unlike the zero total in
    // uncomputableProgressIsLogged.
    QTest::newRow("unknown total") << QList<QList<qint64>>{{50, -1}} << 0;
    // Both sizes exceed the 32-bit range, so arithmetic in int would not arrive at 75.
    QTest::newRow("large files") << QList<QList<qint64>>{{3'000'000'000LL, 4'000'000'000LL}} << 75;
}

void TestDownloadQueue::progressArithmetic() {
    QFETCH(QList<QList<qint64>>, records);
    QFETCH(int, percent);
    for (const QList<qint64>& r : records) {
        m_queue->onMessageDownloadProgressCallback(progress(QStringLiteral("A"), r[0], r[1]));
    }
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), percent);
    // Holds for every row, so ignored and capped records must also pass silently.
    QVERIFY(m_client->logLines.isEmpty());
}

void TestDownloadQueue::uncomputableProgressIsLogged() {
    // A total of zero leaves nothing to divide by: the percent stays 0 and exactly one line is
    // logged, with the record written out as JSON.
    m_queue->onMessageDownloadProgressCallback(progress(QStringLiteral("A"), 10, 0));
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 0);
    QCOMPARE(m_client->logLines.size(), 1);
    QVERIFY(m_client->logLines.first().startsWith(QStringLiteral("calculate error: {")));
    QVERIFY(m_client->logLines.first().contains(QStringLiteral("\"msgID\":\"A\"")));
}

void TestDownloadQueue::queueRunsOneAtATimeInOrder() {
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    // The second call finds A running and must not start B beside it, hence a single entry in
    // `started`.
    m_queue->downloadFile();
    QCOMPARE(m_client->started, QStringList({"A"}));
    QVERIFY(m_queue->isDownloading());
    QVERIFY(m_queue->isWaiting(QStringLiteral("A")));  // the running entry stays queued

    m_queue->onMessageDownloadProgressCallback(progress(QStringLiteral("A"), 30, 100));
    // Created just before the finished record, so the count of 1 below belongs to that record and
    // not to the progress record sent earlier.
    QSignalSpy located(m_queue.get(), &KUIMediaDownloadQueue::fileMessageLocationChanged);
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A")));
    // Keeps the event loop turning until B has started, so the check also holds when the queue
    // moves on from a queued continuation.
    QTRY_COMPARE(m_client->started, QStringList({"A", "B"}));
    QCOMPARE(located.count(), 1);
    QCOMPARE(m_queue->getFileMessageLocation(QStringLiteral("A")), QStringLiteral("/data/media/A"));
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 100);
    QVERIFY(!m_queue->isWaiting(QStringLiteral("A")));
    QVERIFY(m_client->replaced.isEmpty());  // files are not re-read into the lists

    // B is the last entry, so finishing it must leave the queue idle and the waiting list empty,
    // with no further start.
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("B")));
    QTRY_VERIFY(!m_queue->isDownloading());
    QVERIFY(m_queue->downloadWaitingList().isEmpty());
}

void TestDownloadQueue::failedDownloadMovesOn() {
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    // Puts A at 60 first, so the 0 checked below proves a reset. A failure may lower the percent,
    // although an ordinary lower record is ignored.
    m_queue->onMessageDownloadProgressCallback(progress(QStringLiteral("A"), 60, 100));
    m_queue->onMessageDownloadProgressCallback(failed(QStringLiteral("A")));
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 0);
    QVERIFY(!m_queue->isWaiting(QStringLiteral("A")));
    // A plain compare is enough here: after a failure the next entry starts before the callback
    // returns.
    QCOMPARE(m_client->started, QStringList({"A", "B"}));
    QVERIFY(m_queue->getFileMessageLocation(QStringLiteral("A")).isEmpty());
}

void TestDownloadQueue::refusedStartNeverStallsTheQueue() {
    // Two refusals in a row check that the queue steps on after each one, not just once. The
    // client gets no finish or failure record for them, so the refused result itself must move the
    // queue.
    m_client->refusals.insert(QStringLiteral("A"), 90003);
    m_client->refusals.insert(QStringLiteral("B"), 90002);
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->addWaitingList(QStringLiteral("C"));
    m_queue->downloadFile();
    QTRY_COMPARE(m_client->started, QStringList({"A", "B", "C"}));
    // The refused A and B have left the list; C is still in it because a running entry stays
    // queued until it ends.
    QCOMPARE(m_queue->downloadWaitingList(), QList<QString>({"C"}));
    QVERIFY(m_queue->isDownloading());

    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("C")));
    QTRY_VERIFY(!m_queue->isDownloading());
    // A later request for a refused message starts again.
    m_client->refusals.clear();
    // `started` held A, B, C, so its last entry becomes A again only if the refusal did not mark
    // the message as done.
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->downloadFile();
    QCOMPARE(m_client->started.last(), QStringLiteral("A"));
}

void TestDownloadQueue::finishedEntriesAreSkipped() {
    // A percent of 100 is what marks a message as finished, even when set by hand. A is then gone
    // from the waiting list without a request to the client, and B starts in its place.
    m_queue->setMessageProgress(QStringLiteral("A"), 100);
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    QCOMPARE(m_client->started, QStringList({"B"}));
    QVERIFY(!m_queue->isWaiting(QStringLiteral("A")));
}

// Images and videos are looked up again after the download and replaced in the stored lists; files
// and sounds skip both the re-read and its delay.
void TestDownloadQueue::finishedImageIsReReadOneSecondLater_data() {
    QTest::addColumn<int>("elemType");
    QTest::addColumn<bool>("reRead");
    QTest::newRow("image") << toInt(ElemType::kImage) << true;
    QTest::newRow("video") << toInt(ElemType::kVideo) << true;
    QTest::newRow("file") << toInt(ElemType::kFile) << false;
    QTest::newRow("sound") << toInt(ElemType::kSound) << false;
}

void TestDownloadQueue::finishedImageIsReReadOneSecondLater() {
    QFETCH(int, elemType);
    QFETCH(bool, reRead);
    // Replaces the file entry that init stored for A, so the queue's lookup finds the element type
    // of this row.
    m_client->messages.insert(QStringLiteral("A"),
                              mediaMessage(QStringLiteral("A"), ElemType(elemType)));
    m_queue->addWaitingList(QStringLiteral("A"));
    // B waits behind A to show when the queue moves on, which for images and videos is only after
    // the re-read.
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A")));
    if (reRead) {
        // One millisecond short of the delay nothing has happened: no replacement, no location,
        // and B not started. The next millisecond completes 1000 and releases all three.
        m_clock->advance(999);
        QVERIFY(m_client->replaced.isEmpty());
        QVERIFY(m_queue->getFileMessageLocation(QStringLiteral("A")).isEmpty());
        QCOMPARE(m_client->started, QStringList({"A"}));
        m_clock->advance(1);
        QCOMPARE(m_client->replaced, QStringList({"A"}));
    } else {
        // The clock is not advanced in this branch, so B can start only if files and sounds wait
        // for no timer.
        QTRY_COMPARE(m_client->started.size(), 2);
        QVERIFY(m_client->replaced.isEmpty());
    }
    QCOMPARE(m_queue->getFileMessageLocation(QStringLiteral("A")), QStringLiteral("/data/media/A"));
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 100);
    QCOMPARE(m_client->started, QStringList({"A", "B"}));
}

void TestDownloadQueue::otherVariantsNeverTouchTheQueue() {
    m_client->messages.insert(QStringLiteral("A"),
                              mediaMessage(QStringLiteral("A"), ElemType::kImage));
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    // The chat view fetches thumbnails and snapshots itself, alongside the queue.
    m_queue->onMessageDownloadProgressCallback(failed(QStringLiteral("A"), 2));
    // Type 1 with full sizes and the finish flag would set A to 100 and end its download if the
    // type were not checked; the failure of type 2 above would likewise drop A from the list.
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A"), 1));
    MediaDownloadProgress snapshot = progress(QStringLiteral("A"), 80, 100);
    // The type is left at its default, so the snapshot flag alone must keep this 80 percent away
    // from A's progress.
    snapshot.isSnapshot = true;
    m_queue->onMessageDownloadProgressCallback(snapshot);
    // Twice the re-read delay, so a re-read scheduled by mistake would have run before the checks.
    m_clock->advance(2000);
    QVERIFY(m_queue->isWaiting(QStringLiteral("A")));
    QVERIFY(m_queue->isDownloading());
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 0);
    QCOMPARE(m_client->started, QStringList({"A"}));
    QVERIFY(m_client->replaced.isEmpty());
}

void TestDownloadQueue::duplicateFinishedRecordIsHandledOnce() {
    m_client->messages.insert(QStringLiteral("A"),
                              mediaMessage(QStringLiteral("A"), ElemType::kImage));
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A")));
    // Arrives while the re-read of the first record is still pending. Handled again, it would put
    // A into `replaced` twice.
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A")));
    m_clock->advance(1000);
    QCOMPARE(m_client->replaced, QStringList({"A"}));
    QCOMPARE(m_client->started, QStringList({"A", "B"}));
    // Once at 100, a finished record changes nothing.
    m_queue->onMessageDownloadProgressCallback(finished(QStringLiteral("A")));
    // Gives a re-read scheduled by the late record time to run, so the unchanged list shows that
    // none was.
    m_clock->advance(1000);
    QCOMPARE(m_client->replaced, QStringList({"A"}));
}

void TestDownloadQueue::resetOfAnotherMessageKeepsTheQueueBusy() {
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    // A file card of another message finds no local copy and resets its own percent.
    m_queue->setMessageProgress(QStringLiteral("X"), 0);
    QVERIFY(m_queue->isDownloading());
    // If the reset of X had marked the queue idle, this call would start another download;
    // `started` staying at A shows it did not.
    m_queue->downloadFile();
    QCOMPARE(m_client->started, QStringList({"A"}));
}

void TestDownloadQueue::clearForgetsTheQueue() {
    m_queue->addWaitingList(QStringLiteral("A"));
    m_queue->addWaitingList(QStringLiteral("B"));
    m_queue->downloadFile();
    m_queue->onMessageDownloadProgressCallback(progress(QStringLiteral("A"), 50, 100));
    // C was never queued, so its location vanishing shows that clear() also drops what was stored
    // outside the waiting list.
    m_queue->setFileMessageLocation(QStringLiteral("C"), QStringLiteral("/data/media/C"));
    m_queue->clear();
    QVERIFY(m_queue->downloadWaitingList().isEmpty());
    QVERIFY(!m_queue->isDownloading());
    QCOMPARE(m_queue->getMessageProgress(QStringLiteral("A")), 0);
    QVERIFY(m_queue->getFileMessageLocation(QStringLiteral("C")).isEmpty());
    // Nothing is waiting after clear(), so this call starts nothing. `started` still shows A
    // because it belongs to the client, which clear() does not touch.
    m_queue->downloadFile();
    QCOMPARE(m_client->started, QStringList({"A"}));
}

LUMORA_TEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_download_queue.moc"
