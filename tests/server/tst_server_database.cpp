/*
 * Checks how ServerDatabase applies migrations and how its transactions and savepoints nest, using
 * real SQLite databases. The tests build their own databases, in memory or in a temporary
 * directory, so nothing carries over from one to the next. They call open() first, then migrate()
 * to create tables, and only then run work through transaction() and savepoint(). Results are read
 * back with plain SQL, so the tests judge what is stored as well as what the methods return.
 */
#include "server_database.h"
#include "test_main.h"

#include <QSqlQuery>
#include <QtTest>

#include <stdexcept>

using lumora::server::ServerDatabase;

namespace {

// Returns -1 when the query fails, so that an error cannot pass for an empty table where a test
// expects 0.
int count(ServerDatabase& db, const QString& sql) {
    QSqlQuery query(db.db());
    if (!query.exec(sql) || !query.next()) return -1;
    return query.value(0).toInt();
}

// Asks SQLite's own catalogue, where a table name occurs at most once. A query that fails also
// gives false.
bool tableExists(ServerDatabase& db, const QString& name) {
    QSqlQuery query(db.db());
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

}  // namespace

class TestServerDatabase : public QObject {
    Q_OBJECT

private slots:
    void migrationsRunOnceAndGrow();
    void failedMigrationLeavesNothing();
    void migrationsSurviveReopening();
    void instancesAreSeparate();
    void nestedTransactions_data();
    void nestedTransactions();
    void savepointsUndoOnlyTheirOwnPart_data();
    void savepointsUndoOnlyTheirOwnPart();
};

// The list grows from two statements to three and the row count follows: 1 after the first run,
// still 1 after the repeat, 2 after the longer list.
void TestServerDatabase::migrationsRunOnceAndGrow() {
    ServerDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    const QStringList v1{QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"),
                         QStringLiteral("INSERT INTO notes (text) VALUES ('first')")};
    QVERIFY(db.migrate(QStringLiteral("notes"), v1));
    // Again: nothing re-runs (a re-run would fail on CREATE TABLE or duplicate the row).
    QVERIFY(db.migrate(QStringLiteral("notes"), v1));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM notes")), 1);

    // A list may grow only at its end, since what has been applied is known by position. Two
    // statements are already done, so just the third runs; starting over would fail on CREATE
    // TABLE.
    QStringList v2 = v1;
    v2.append(QStringLiteral("INSERT INTO notes (text) VALUES ('second')"));
    QVERIFY(db.migrate(QStringLiteral("notes"), v2));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM notes")), 2);

    // Another module keeps its own count.
    QVERIFY(db.migrate(QStringLiteral("other"), {QStringLiteral("CREATE TABLE other (x)")}));
    QVERIFY(tableExists(db, QStringLiteral("other")));
    // A program older than the database refuses instead of guessing.
    QVERIFY(!db.migrate(QStringLiteral("notes"), v1.mid(0, 1)));
}

// The first statement is valid and the second is not. SQLite can roll back CREATE TABLE, so the
// whole list can be undone together.
void TestServerDatabase::failedMigrationLeavesNothing() {
    ServerDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QVERIFY(!db.migrate(QStringLiteral("broken"), {QStringLiteral("CREATE TABLE half (x)"),
                                                   QStringLiteral("NOT SQL AT ALL")}));
    // If the table stayed behind, the corrected list below would fail on its first statement.
    QVERIFY(!tableExists(db, QStringLiteral("half")));
    // Fixed later, the whole list runs.
    QVERIFY(db.migrate(QStringLiteral("broken"), {QStringLiteral("CREATE TABLE half (x)"),
                                                  QStringLiteral("CREATE TABLE rest (y)")}));
    QVERIFY(tableExists(db, QStringLiteral("half")));
    QVERIFY(tableExists(db, QStringLiteral("rest")));
}

void TestServerDatabase::migrationsSurviveReopening() {
    // Declared before the databases, so it is destroyed after they have closed their file.
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so open() has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/server.db"));
    const QStringList ddl{QStringLiteral("CREATE TABLE kept (v TEXT)"),
                          QStringLiteral("INSERT INTO kept VALUES ('x')")};
    {
        // The inner scope closes this database before the file is opened again, as a restart of
        // the program would.
        ServerDatabase db(path);
        QVERIFY(db.open());
        QVERIFY(db.migrate(QStringLiteral("kept"), ddl));
    }
    ServerDatabase again(path);
    QVERIFY(again.open());
    // Succeeds only if the record of applied statements was kept in the file; otherwise CREATE
    // TABLE would meet the existing table.
    QVERIFY(again.migrate(QStringLiteral("kept"), ddl));
    QCOMPARE(count(again, QStringLiteral("SELECT COUNT(*) FROM kept")), 1);
}

// QSqlDatabase finds its connections by name. Two objects using one name would share a connection,
// and the table made through a would then show up in b.
void TestServerDatabase::instancesAreSeparate() {
    ServerDatabase a(QStringLiteral(":memory:"));
    ServerDatabase b(QStringLiteral(":memory:"));
    QVERIFY(a.open());
    QVERIFY(b.open());
    QVERIFY(a.migrate(QStringLiteral("m"), {QStringLiteral("CREATE TABLE only_in_a (x)")}));
    QVERIFY(tableExists(a, QStringLiteral("only_in_a")));
    QVERIFY(!tableExists(b, QStringLiteral("only_in_a")));
}

void TestServerDatabase::nestedTransactions_data() {
    QTest::addColumn<bool>("outerOk");
    QTest::addColumn<bool>("innerOk");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("both succeed") << true << true << 2;
    // The outer function returns true and still nothing may be kept: a failed inner transaction
    // brings down the whole of it.
    QTest::newRow("inner fails") << true << false << 0;
    QTest::newRow("outer fails") << false << true << 0;
}

void TestServerDatabase::nestedTransactions() {
    QFETCH(bool, outerOk);
    QFETCH(bool, innerOk);
    QFETCH(int, rowsAfter);
    ServerDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QVERIFY(db.migrate(QStringLiteral("t"), {QStringLiteral("CREATE TABLE t (x)")}));
    const bool committed = db.transaction([&] {
        QSqlQuery(db.db()).exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        // The result is dropped on purpose, so the outer function does not pass the failure on.
        // The database object itself has to remember it: with innerOk false, both rows go and the
        // outer call returns false.
        db.transaction([&] {
            QSqlQuery(db.db()).exec(QStringLiteral("INSERT INTO t VALUES (2)"));
            return innerOk;
        });
        return outerOk;
    });
    QCOMPARE(committed, outerOk && innerOk);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM t")), rowsAfter);
}

void TestServerDatabase::savepointsUndoOnlyTheirOwnPart_data() {
    QTest::addColumn<QString>("unit");  // how the middle unit ends: "ok", "false", "inner", "throw"
    QTest::addColumn<QString>("rowsAfter");
    QTest::newRow("kept") << "ok"
                          << "1,2,3";
    QTest::newRow("returns false") << "false"
                                   << "1,3";
    QTest::newRow("inner transaction fails") << "inner"
                                             << "1,3";
    QTest::newRow("throws") << "throw"
                            << "1,3";
}

// Contrast with nestedTransactions: a failing savepoint takes back its own rows only, and the
// transaction around it can still commit.
void TestServerDatabase::savepointsUndoOnlyTheirOwnPart() {
    QFETCH(QString, unit);
    QFETCH(QString, rowsAfter);
    ServerDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QVERIFY(db.migrate(QStringLiteral("t"), {QStringLiteral("CREATE TABLE t (x)")}));
    const auto insert = [&db](int x) {
        QSqlQuery(db.db()).exec(QStringLiteral("INSERT INTO t VALUES (%1)").arg(x));
    };
    // Three units in one transaction, as the chat service runs the frames of one batch.
    const bool committed = db.transaction([&] {
        db.savepoint([&] {
            insert(1);
            return true;
        });
        // Caught inside the outer transaction, so the outer function carries on to the third unit
        // instead of being left by the exception.
        try {
            db.savepoint([&] {
                insert(2);
                if (unit == QLatin1String("throw")) throw std::runtime_error("half-way");
                // The unit itself still returns true here. Its savepoint must be undone because of
                // the failed inner transaction, yet that failure must stop there and not reach the
                // outer transaction.
                if (unit == QLatin1String("inner")) db.transaction([] { return false; });
                return unit != QLatin1String("false");
            });
        } catch (const std::runtime_error&) {
        }
        // Shows that the transaction is still usable after the middle unit was undone.
        db.savepoint([&] {
            insert(3);
            return true;
        });
        return true;
    });
    QVERIFY(committed);
    QSqlQuery query(db.db());
    // The inner query sorts the rows before they are joined, so the text reads "1,3" when the
    // middle unit was undone.
    QVERIFY(query.exec(QStringLiteral("SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY x)")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), rowsAfter);
}

LUMORA_TEST_GUILESS_MAIN(TestServerDatabase)
#include "tst_server_database.moc"
