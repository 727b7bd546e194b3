#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace lumora::server {

// One SQLite connection per instance (under a unique connection name, so several servers can
// live in one process), with per-module schema migrations and nestable transactions.
class ServerDatabase {
public:
    explicit ServerDatabase(const QString& path);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    bool open(QString* error = nullptr);
    // A connection that only reads (another thread's view of the same file): it makes and
    // migrates nothing, and SQLite refuses any write through it.
    bool openForReading(QString* error = nullptr);
    // Commits are in the write-ahead log before they return either way, so they survive the
    // server being killed; `full` also waits for the disk at each commit, so they survive the
    // machine going down as well.
    bool setSynchronousFull(bool full);
    bool isOpen() const;
    QSqlDatabase db() const;
    QString path() const { return m_path; }

    // Applies the statements of `ddl` that this database has not seen yet for `module`; the list
    // only ever grows (statement i is migration step i). All or nothing per call.
    bool migrate(const QString& module, const QStringList& ddl);
    // Runs body inside a transaction: committed when it returns true, rolled back otherwise.
    // Nested calls join the outer transaction (an inner false rolls the whole thing back).
    bool transaction(const std::function<bool()>& body);
    // Runs body as a unit of its own inside the open transaction (a transaction of its own when
    // none is open): when it returns false, throws or an inner transaction fails, what it wrote
    // is rolled back and what the outer transaction wrote before stays.
    bool savepoint(const std::function<bool()>& body);

    // Counts rollbacks, so that caches of what was read can tell that a write they saw is gone.
    quint64 rollbacks() const { return m_rollbacks; }

    // Qt binds a null QString as SQL NULL; text columns declared NOT NULL want "" instead.
    static QVariant text(const QString& value) {
        return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
    }

private:
    // Runs a statement kept prepared (savepoints are opened and closed for every operation).
    bool execPrepared(const QString& sql);

    QString m_path;
    QString m_connectionName;
    int m_transactionDepth = 0;
    bool m_innerFailed = false;
    quint64 m_rollbacks = 0;
    QHash<QString, QSqlQuery> m_prepared;
};

}  // namespace lumora::server
