/*
 * Keeps the list of selectable services in one table and answers from it on each call, with no
 * cache. migrate() must have run before isKnown() or list() can find anything.
 */
#include "service_directory.h"

#include "server_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

ServiceDirectory::ServiceDirectory(ServerDatabase& db) : m_db(db) {}

bool ServiceDirectory::migrate() {
    // The order of the two statements matters: the rows can only go in once the table exists.
    return m_db.migrate(
        QStringLiteral("services"),
        {QStringLiteral("CREATE TABLE services (id TEXT PRIMARY KEY, remark TEXT NOT NULL, "
                        "is_default INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL)"),
         QStringLiteral("INSERT INTO services (id, remark, is_default, position) VALUES "
                        "('18', '默认服务', 1, 0), ('21', '备用服务', 0, 1)")});
}

bool ServiceDirectory::isKnown(const QString& serviceID) const {
    if (serviceID.isEmpty()) return false;
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT 1 FROM services WHERE id = ?"));
    query.addBindValue(serviceID);
    // A query that fails reads the same as an unknown ID.
    return query.exec() && query.next();
}

QList<ServiceEntry> ServiceDirectory::list() const {
    QList<ServiceEntry> entries;
    QSqlQuery query(m_db.db());
    if (!query.exec(
            QStringLiteral("SELECT id, remark, is_default FROM services ORDER BY position, id"))) {
        // A failed query gives an empty list, which callers cannot tell from an empty table.
        return entries;
    }
    while (query.next()) {
        entries.append(ServiceEntry{query.value(0).toString(), query.value(1).toString(),
                                    query.value(2).toInt() != 0});
    }
    return entries;
}

}  // namespace lumora::server
