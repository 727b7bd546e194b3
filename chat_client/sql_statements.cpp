#include "sql_statements.h"

SqlStatements::Use::~Use() {
    query().finish();
}

SqlStatements::Use SqlStatements::use(const QSqlDatabase& db, const QString& sql) {
    if (const auto it = m_kept.constFind(sql); it != m_kept.cend()) {
        // A statement cannot run twice at once: a use within a use of the same SQL gets one of
        // its own.
        if (it->use_count() > 1) return Use(db, sql);
        return Use(*it);
    }
    auto query = std::make_shared<QSqlQuery>(db);
    if (!query->prepare(sql)) return Use(std::move(*query));
    if (m_kept.size() >= kMaxKept) m_kept.clear();
    m_kept.insert(sql, query);
    return Use(std::move(query));
}

void SqlStatements::clear() {
    m_kept.clear();
}
