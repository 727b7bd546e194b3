// The device store's writer thread: jobs gathered into shared commits, and handed out at once to
// whoever waits for them.
#include "device_store_writer.h"
#include "sql_statements.h"
#include "test_main.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Longer than any test runs: only a flush or the shutdown can get such a writer's jobs out.
constexpr std::chrono::milliseconds kNeverByItself = 1h;
// A bound on what must finish, only against a hang; nothing here should come near it.
constexpr int kHangGuardMs = 60000;

// Job `n` of a run: its number appended to the log.
DeviceStoreWriter::Job logged(int n) {
    return [n](QSqlDatabase& db, SqlStatements& statements) {
        auto query = statements.use(db, QStringLiteral("INSERT INTO log(n) VALUES(?)"));
        query->bindValue(0, n);
        if (!query->exec()) qWarning() << "logging" << n << "failed:" << query->lastError();
    };
}

// `work` on a thread of its own; true once it has returned, false when it has not within the
// hang guard (the thread is then left to its fate, with whatever it uses).
bool returns(std::function<void()> work) {
    auto finished = std::make_shared<std::atomic_bool>(false);
    std::thread([work = std::move(work), finished] {
        work();
        *finished = true;
    }).detach();
    return QTest::qWaitFor([&] { return finished->load(); }, kHangGuardMs);
}

}  // namespace

class TestDeviceStoreWriter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    const QString m_reader = QStringLiteral("writer-test-reader");

    // What another connection to the file sees committed: the log in the order it was written.
    QList<int> committed() const {
        QList<int> numbers;
        QSqlQuery query(QSqlDatabase::database(m_reader, false));
        if (!query.exec(QStringLiteral("SELECT n FROM log ORDER BY rowid"))) return {-1};
        while (query.next()) numbers << query.value(0).toInt();
        return numbers;
    }

    // Whether the writer's flush returned; a writer whose flush hangs is let go, not destroyed
    // under it.
    static bool flushed(std::unique_ptr<DeviceStoreWriter>& writer) {
        if (returns([w = writer.get()] { w->flush(); })) return true;
        writer.release();
        return false;
    }

    static QList<int> upTo(int count) {
        QList<int> numbers;
        for (int n = 0; n < count; ++n) numbers << n;
        return numbers;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("writer.sqlite"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_reader);
        db.setDatabaseName(m_path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE log(n INTEGER NOT NULL)")));
    }
    void cleanup() {
        QSqlDatabase::database(m_reader, false).close();
        QSqlDatabase::removeDatabase(m_reader);
        m_dir.reset();
    }

    // A flush takes what waits for company at once, and returns with it committed: from one job
    // alone to a run of them, and after jobs that went out with an earlier flush.
    void flushCommitsWhatWaits_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("count");
        QTest::newRow("one job") << 0 << 1;
        QTest::newRow("a run") << 0 << 40;
        QTest::newRow("after an earlier flush") << 5 << 3;
    }
    void flushCommitsWhatWaits() {
        QFETCH(int, before);
        QFETCH(int, count);
        auto writer = DeviceStoreWriter::start(m_path, nullptr, kNeverByItself);
        QVERIFY(writer);
        for (int n = 0; n < before; ++n) writer->post(logged(n));
        if (before > 0) {
            QVERIFY2(flushed(writer), "the first flush waited for more jobs");
            QCOMPARE(committed(), upTo(before));
        }
        for (int n = before; n < before + count; ++n) writer->post(logged(n));
        QVERIFY2(flushed(writer), "the flush waited for more jobs");
        QCOMPARE(committed(), upTo(before + count));
    }

    // A flush that comes while the worker is in the middle of a job, nothing else waiting,
    // returns once that job is committed, not before.
    void flushWaitsForTheJobInHand() {
        auto writer = DeviceStoreWriter::start(m_path, nullptr);
        QVERIFY(writer);
        auto started = std::make_shared<std::atomic_bool>(false);
        auto goOn = std::make_shared<std::atomic_bool>(false);
        writer->post([started, goOn](QSqlDatabase& db, SqlStatements& statements) {
            *started = true;
            for (int waited = 0; !*goOn && waited < kHangGuardMs; ++waited)
                std::this_thread::sleep_for(1ms);
            logged(0)(db, statements);
        });
        QTRY_VERIFY_WITH_TIMEOUT(started->load(), kHangGuardMs);
        auto flushed = std::make_shared<std::atomic_bool>(false);
        auto beforeTheJob = std::make_shared<std::atomic_bool>(false);
        std::thread([w = writer.get(), goOn, flushed, beforeTheJob] {
            w->flush();
            *beforeTheJob = !*goOn;
            *flushed = true;
        }).detach();
        // Time for a flush that does not wait to return; one that waits is not hurried by it.
        QTest::qWait(200);
        *goOn = true;
        if (!QTest::qWaitFor([&] { return flushed->load(); }, kHangGuardMs)) writer.release();
        QVERIFY2(writer, "the flush did not return");
        QVERIFY2(!*beforeTheJob, "the flush returned while the job was being written");
        QCOMPARE(committed(), upTo(1));
    }

    // A job nobody waits for is committed all the same, once it has waited for company.
    void aJobAloneIsCommittedByItself() {
        auto writer = DeviceStoreWriter::start(m_path, nullptr);
        QVERIFY(writer);
        writer->post(logged(0));
        QTRY_COMPARE_WITH_TIMEOUT(committed(), upTo(1), kHangGuardMs);
        writer->post(logged(1));
        writer->post(logged(2));
        QTRY_COMPARE_WITH_TIMEOUT(committed(), upTo(3), kHangGuardMs);
    }

    // Jobs run in the order they were handed over, whether they go out by their delay, by a
    // flush between them, or by both.
    void jobsKeepTheirOrder_data() {
        QTest::addColumn<bool>("gathering");
        QTest::addColumn<int>("flushEvery");
        QTest::newRow("by their delay") << true << 0;
        QTest::newRow("by flushes") << false << 37;
        QTest::newRow("by both") << true << 53;
    }
    void jobsKeepTheirOrder() {
        QFETCH(bool, gathering);
        QFETCH(int, flushEvery);
        constexpr int kCount = 500;
        auto writer = DeviceStoreWriter::start(
            m_path, nullptr, gathering ? DeviceStoreWriter::kGatherDelay : kNeverByItself);
        QVERIFY(writer);
        for (int n = 0; n < kCount; ++n) {
            writer->post(logged(n));
            if (flushEvery > 0 && n % flushEvery == flushEvery - 1) QVERIFY(flushed(writer));
            // Some of them come in a while apart, as a stream does.
            if (gathering && n % 100 == 99) QTest::qWait(150);
        }
        QVERIFY(flushed(writer));
        QCOMPARE(committed(), upTo(kCount));
    }

    // A writer going away commits every job still waiting, without waiting for more.
    void shutdownCommitsWhatWaits() {
        auto writer = DeviceStoreWriter::start(m_path, nullptr, kNeverByItself);
        QVERIFY(writer);
        for (int n = 0; n < 25; ++n) writer->post(logged(n));
        DeviceStoreWriter* w = writer.release();
        QVERIFY2(returns([w] { delete w; }), "the shutdown waited for more jobs");
        QCOMPARE(committed(), upTo(25));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestDeviceStoreWriter)
#include "tst_device_store_writer.moc"
