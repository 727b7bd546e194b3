// Prepared statements kept by their SQL text on one connection.
#include "sql_statements.h"
#include "test_main.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// Each test gets its own in-memory SQLite database: init() opens it under one fixed connection
// name and cleanup() removes it, so tables made in one test are gone in the next. The
// SqlStatements object is a local of each test and is destroyed before cleanup() runs.
class TestSqlStatements : public QObject {
    Q_OBJECT

private:
    const QString m_name = QStringLiteral("sql-statements-test");

    // Passing false returns the connection without trying to open it. The handle is fetched per
    // call and not stored, because a stored one would still be in use at removeDatabase().
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Returns the first column of every row. A failed prepare or exec gives the same empty list as
    // a query without rows, so callers compare against non-empty lists. The use ends on return.
    QStringList namesFrom(SqlStatements& statements, const QString& sql) {
        auto use = statements.use(db(), sql);
        QStringList names;
        if (!use.isPrepared() || !use->exec()) return names;
        while (use->next()) names << use->value(0).toString();
        return names;
    }

private Q_SLOTS:
    void init() {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        connection.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(connection.open());
        QSqlQuery query(connection);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE names(name TEXT)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO names VALUES('amy'), ('ben')")));
    }
    void cleanup() {
        // Closing through a temporary leaves no handle alive when removeDatabase() runs on the
        // next line.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // A statement that cannot be prepared yet tells why, and is prepared afresh once it can.
    void aFailedPrepareIsNotKept() {
        SqlStatements statements;
        const QString sql = QStringLiteral("SELECT name FROM later");
        {
            // The block ends this failed use before the same SQL is requested again below, so the
            // second request is not a nested one.
            auto use = statements.use(db(), sql);
            QVERIFY(!use.isPrepared());
            QVERIFY(use->lastError().text().contains(QLatin1String("no such table")));
        }
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("CREATE TABLE later(name TEXT)")));
        QVERIFY(QSqlQuery(db()).exec(QStringLiteral("INSERT INTO later VALUES('cat')")));
        QCOMPARE(namesFrom(statements, sql), QStringList{QStringLiteral("cat")});
    }

    // A use inside a use of the same statement runs on its own: neither cuts the other's rows.
    void nestedUsesOfOneStatement() {
        SqlStatements statements;
        const QString sql = QStringLiteral("SELECT name FROM names ORDER BY name");
        QStringList pairs;
        auto outer = statements.use(db(), sql);
        QVERIFY(outer->exec());
        // namesFrom() finishes before outer->value(0) is read. With one shared query, the inner
        // loop would have moved it past the last row, and outer->next() would stop after "amy".
        while (outer->next()) {
            for (const QString& inner : namesFrom(statements, sql))
                pairs << outer->value(0).toString() + inner;
        }
        QCOMPARE(pairs, QStringList({QStringLiteral("amyamy"), QStringLiteral("amyben"),
                                     QStringLiteral("benamy"), QStringLiteral("benben")}));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestSqlStatements)
#include "tst_sql_statements.moc"
