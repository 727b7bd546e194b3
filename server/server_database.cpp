/*
 * Owns one SQLite connection and runs work on it in nestable units. open() must succeed before
 * migrate() brings a module's tables up to date; callers then work through db(), transaction() and
 * savepoint(). Those last two share a depth counter, which tells an outermost call from a nested
 * one, and a flag through which a failed nested transaction() makes the unit around it roll back.
 */
#include "server_database.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcDatabase, "lumora.server.db")

namespace {
QAtomicInteger<quint64> s_connectionCounter;
}

// Only the name is chosen here: "lumora-server-0" for the first instance, then "lumora-server-1".
// The counter is atomic, so instances built on different threads still get distinct names.
ServerDatabase::ServerDatabase(const QString& path)
    : m_path(path),
      m_connectionName(
          QStringLiteral("lumora-server-%1").arg(s_connectionCounter.fetchAndAddRelaxed(1))) {}

ServerDatabase::~ServerDatabase() {
    // Prepared queries and the local handle below refer to the connection, and Qt expects none of
    // them left when removeDatabase() runs. Hence the clear first and the inner block that ends
    // the handle's life.
    m_prepared.clear();
    {
        QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
        if (database.isValid()) database.close();
    }
    if (QSqlDatabase::contains(m_connectionName)) QSqlDatabase::removeDatabase(m_connectionName);
}

bool ServerDatabase::open(QString* error) {
    if (isOpen()) return true;
    if (m_path != QLatin1String(":memory:")) {
        const QFileInfo info(m_path);
        if (!QDir().mkpath(info.absolutePath())) {
            if (error) *error = QStringLiteral("cannot create the folder of %1").arg(m_path);
            return false;
        }
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(m_path);
    if (!database.open()) {
        if (error) *error = database.lastError().text();
        return false;
    }
    QSqlQuery query(database);
    // SQLite ignores foreign_keys inside a transaction, so it is set before one can start. The
    // busy timeout waits up to five seconds for a lock.
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                               "PRAGMA synchronous = NORMAL", "PRAGMA busy_timeout = 5000"}) {
        // journal_mode answers "memory" for :memory: databases; that is fine.
        if (!query.exec(QString::fromLatin1(pragma)))
            qCWarning(lcDatabase) << "pragma failed:" << pragma << query.lastError().text();
    }
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                                   "module TEXT PRIMARY KEY, step INTEGER NOT NULL)"))) {
        if (error) *error = query.lastError().text();
        return false;
    }
    return true;
}

bool ServerDatabase::openForReading(QString* error) {
    if (isOpen()) return true;
    // The file must exist already, since SQLite cannot create one in read-only mode. Connect
    // options count only when set before open().
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(m_path);
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!database.open()) {
        if (error) *error = database.lastError().text();
        return false;
    }
    QSqlQuery query(database);
    for (const char* pragma : {"PRAGMA query_only = ON", "PRAGMA busy_timeout = 5000"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            if (error) *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// SQLite refuses to change this level inside a transaction, so call it between transactions.
bool ServerDatabase::setSynchronousFull(bool full) {
    QSqlQuery query(db());
    return query.exec(full ? QStringLiteral("PRAGMA synchronous = FULL")
                           : QStringLiteral("PRAGMA synchronous = NORMAL"));
}

bool ServerDatabase::isOpen() const {
    const QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    return database.isValid() && database.isOpen();
}

QSqlDatabase ServerDatabase::db() const {
    return QSqlDatabase::database(m_connectionName, false);
}

// The stored step is the number of statements applied. With 2 stored and 5 in ddl, statements 2, 3
// and 4 run and 5 is stored; a module without a row starts at 0. Only counts are compared, so an
// edit to an applied statement goes unnoticed.
bool ServerDatabase::migrate(const QString& module, const QStringList& ddl) {
    if (!isOpen()) return false;
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT step FROM schema_migrations WHERE module = ?"));
    query.addBindValue(module);
    if (!query.exec()) {
        qCWarning(lcDatabase) << "cannot read migrations of" << module << query.lastError().text();
        return false;
    }
    const int applied = query.next() ? query.value(0).toInt() : 0;
    if (applied > ddl.size()) {
        qCWarning(lcDatabase) << "database of" << module << "is newer than this program";
        return false;
    }
    if (applied == ddl.size()) return true;
    // Statements and new count share one transaction, so a failing step also undoes the steps
    // before it in this call and the old count stays.
    return transaction([&] {
        QSqlQuery step(db());
        for (int i = applied; i < ddl.size(); ++i) {
            if (!step.exec(ddl.at(i))) {
                qCWarning(lcDatabase)
                    << "migration" << module << i << "failed:" << step.lastError().text();
                return false;
            }
        }
        step.prepare(
            QStringLiteral("INSERT INTO schema_migrations (module, step) VALUES (?, ?) "
                           "ON CONFLICT(module) DO UPDATE SET step = excluded.step"));
        step.addBindValue(module);
        step.addBindValue(ddl.size());
        if (!step.exec()) {
            qCWarning(lcDatabase) << "cannot record migration of" << module
                                  << step.lastError().text();
            return false;
        }
        return true;
    });
}

// Queries are cached by SQL text. Savepoint names depend only on the depth, so the same few texts
// recur. A statement that fails to prepare is not cached and is tried again next time.
bool ServerDatabase::execPrepared(const QString& sql) {
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        QSqlQuery query(db());
        if (!query.prepare(sql)) {
            qCWarning(lcDatabase) << "cannot prepare" << sql << query.lastError().text();
            return false;
        }
        it = m_prepared.insert(sql, query);
    }
    if (it->exec()) return true;
    qCWarning(lcDatabase) << sql << "failed:" << it->lastError().text();
    return false;
}

bool ServerDatabase::savepoint(const std::function<bool()>& body) {
    if (m_transactionDepth == 0) return transaction(body);
    const QString name = QStringLiteral("unit%1").arg(m_transactionDepth);
    if (!execPrepared(QStringLiteral("SAVEPOINT ") + name)) return false;
    // The flag is cleared for this unit and put back by finish(): a nested failure in here undoes
    // just this unit, while an earlier one still dooms the outer transaction.
    const bool outerFailed = std::exchange(m_innerFailed, false);
    const auto finish = [&](bool keep) {
        if (!keep) {
            // ROLLBACK TO undoes the writes but leaves the savepoint on SQLite's stack, so RELEASE
            // follows in both cases.
            execPrepared(QStringLiteral("ROLLBACK TO ") + name);
            ++m_rollbacks;
        }
        execPrepared(QStringLiteral("RELEASE ") + name);
        m_innerFailed = outerFailed;
    };
    ++m_transactionDepth;
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        --m_transactionDepth;
        finish(false);
        throw;
    }
    --m_transactionDepth;
    // A body may return true although a nested transaction() failed; the unit is undone all the
    // same. The outer flag is not set, so the outer body decides whether to go on.
    ok = ok && !m_innerFailed;
    finish(ok);
    return ok;
}

bool ServerDatabase::transaction(const std::function<bool()>& body) {
    // SQLite has no nested BEGIN, so an inner call just runs its body one level deeper and leaves
    // any failure in the flag for the enclosing unit.
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        const bool ok = body();
        --m_transactionDepth;
        if (!ok) m_innerFailed = true;
        return ok;
    }
    QSqlDatabase database = db();
    if (!database.transaction()) {
        qCWarning(lcDatabase) << "cannot begin a transaction:" << database.lastError().text();
        return false;
    }
    m_transactionDepth = 1;
    m_innerFailed = false;
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        m_transactionDepth = 0;
        database.rollback();
        ++m_rollbacks;
        throw;
    }
    m_transactionDepth = 0;
    if (ok && !m_innerFailed) {
        // A failed commit falls through to the rollback below and is counted like a failed body.
        if (database.commit()) return true;
        qCWarning(lcDatabase) << "commit failed:" << database.lastError().text();
    }
    database.rollback();
    ++m_rollbacks;
    m_innerFailed = false;
    return false;
}

}  // namespace lumora::server
