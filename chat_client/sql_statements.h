#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>

// The prepared statements of one connection, kept by their SQL text: SQLite parses a statement
// once, not on every run. Every use finishes its statement when it ends, so no read stays open
// (and no snapshot holds) between uses. The statements belong to the connection: clear() them
// before it closes (a query must not outlive its connection's removal).
class SqlStatements {
public:
    // Past this many shapes (statements of many chunk sizes, say) all are forgotten and prepared
    // again as they come.
    static constexpr qsizetype kMaxKept = 16;

    // One use of a statement; its query is finished when the use ends.
    class Use {
    public:
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();

        // False when preparing failed: query().lastError() says why; nothing was kept.
        bool isPrepared() const { return m_prepared; }
        QSqlQuery& query() { return m_kept ? *m_kept : *m_own; }
        QSqlQuery* operator->() { return &query(); }

    private:
        friend class SqlStatements;
        explicit Use(std::shared_ptr<QSqlQuery> kept) : m_kept(std::move(kept)), m_prepared(true) {}
        Use(const QSqlDatabase& db, const QString& sql) : m_own(db) {
            m_prepared = m_own->prepare(sql);
        }
        explicit Use(QSqlQuery&& failed) : m_own(std::move(failed)) {}

        // Shared with the table: a statement forgotten during its use stays whole until it ends.
        std::shared_ptr<QSqlQuery> m_kept;
        std::optional<QSqlQuery> m_own;  // a statement not kept: failed, or already in use
        bool m_prepared = false;
    };

    SqlStatements() = default;
    ~SqlStatements() = default;
    SqlStatements(const SqlStatements&) = delete;
    SqlStatements& operator=(const SqlStatements&) = delete;

    // The statement of `sql` on `db`, prepared the first time. Every use until clear() must be
    // on the same connection.
    Use use(const QSqlDatabase& db, const QString& sql);
    void clear();

private:
    QHash<QString, std::shared_ptr<QSqlQuery>> m_kept;
};
