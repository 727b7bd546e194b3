/*
 * Keeps collected messages in one SQL table, where each row belongs to an account. Reads, updates
 * and deletes all filter on account_id, so a row ID alone never reaches another user's data. The
 * writing methods run inside ServerDatabase::transaction, whose lambda returns false to give up;
 * remove and updateSorts call owns there before their first change. The table comes from migrate,
 * which has to run before the rest.
 */
#include "collection_store.h"

#include "server_database.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcCollections, "lumora.server.collections")

namespace {

// rowOf reads these columns by position, so a column added or moved here needs the same change in
// its indexes.
const QString kColumns =
    QStringLiteral("id, type, content, media_url, source_type, source_msg_id, sort, create_time");

CollectionRow rowOf(const QSqlQuery& query) {
    CollectionRow row;
    row.id = query.value(0).toLongLong();
    row.type = query.value(1).toInt();
    row.content = query.value(2).toString();
    row.mediaUrl = query.value(3).toString();
    row.sourceType = query.value(4).toString();
    row.sourceMsgID = query.value(5).toString();
    row.sort = query.value(6).toLongLong();
    row.createTime = query.value(7).toLongLong();
    return row;
}

}  // namespace

CollectionStore::CollectionStore(ServerDatabase& db) : m_db(db) {}

bool CollectionStore::migrate() {
    return m_db.migrate(
        QStringLiteral("collections"),
        {QStringLiteral("CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, "
                        "type INTEGER NOT NULL, content TEXT NOT NULL, media_url TEXT NOT NULL, "
                        "source_type TEXT NOT NULL, source_msg_id TEXT NOT NULL, "
                        "sort INTEGER NOT NULL, create_time INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX collections_by_owner ON collections(account_id, sort)")});
}

CollectionPage CollectionStore::list(qint64 accountID, int type, int page, int pageSize) const {
    CollectionPage result;
    // The count and the page share this filter, so the total speaks of the same rows that are
    // being paged. Each query binds the account first, then the type only when it is above zero.
    const QString filter =
        type > 0 ? QStringLiteral("account_id = ? AND type = ?") : QStringLiteral("account_id = ?");
    QSqlQuery count(m_db.db());
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM collections WHERE ") + filter);
    count.addBindValue(accountID);
    if (type > 0) count.addBindValue(type);
    if (count.exec() && count.next()) result.total = count.value(0).toLongLong();

    QSqlQuery query(m_db.db());
    // updateSorts may give two rows the same sort, so id breaks the tie; without it such rows
    // could swap places between pages and be shown twice or missed.
    query.prepare(QStringLiteral("SELECT %1 FROM collections WHERE %2 ORDER BY sort, id "
                                 "LIMIT ? OFFSET ?")
                      .arg(kColumns, filter));
    query.addBindValue(accountID);
    if (type > 0) query.addBindValue(type);
    query.addBindValue(pageSize);
    // Page 3 of 20 skips (3 - 1) * 20 = 40 rows. Widening to qint64 before multiplying keeps a
    // large page number from overflowing int.
    query.addBindValue(qint64(page - 1) * pageSize);
    if (!query.exec()) {
        qCWarning(lcCollections) << "cannot list collections:" << query.lastError().text();
        return result;
    }
    while (query.next()) result.rows.append(rowOf(query));
    return result;
}

// The row is a copy: whatever id, sort and createTime the caller put in it are overwritten.
std::optional<CollectionRow> CollectionStore::add(qint64 accountID, CollectionRow row, qint64 now) {
    bool ok = m_db.transaction([&] {
        QSqlQuery last(m_db.db());
        // MAX over no rows is NULL, which COALESCE turns into 0, so an owner's first row gets sort
        // 1; after a highest sort of 7 the new row gets 8.
        last.prepare(
            QStringLiteral("SELECT COALESCE(MAX(sort), 0) FROM collections WHERE account_id = ?"));
        last.addBindValue(accountID);
        if (!last.exec() || !last.next()) return false;
        row.sort = last.value(0).toLongLong() + 1;
        row.createTime = now;
        QSqlQuery insert(m_db.db());
        insert.prepare(QStringLiteral(
            "INSERT INTO collections (account_id, type, content, media_url, source_type, "
            "source_msg_id, sort, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(accountID);
        insert.addBindValue(row.type);
        // Qt binds a null QString as SQL NULL, which these NOT NULL columns would refuse, so all
        // four strings pass through ServerDatabase::text first.
        insert.addBindValue(ServerDatabase::text(row.content));
        insert.addBindValue(ServerDatabase::text(row.mediaUrl));
        insert.addBindValue(ServerDatabase::text(row.sourceType));
        insert.addBindValue(ServerDatabase::text(row.sourceMsgID));
        insert.addBindValue(row.sort);
        insert.addBindValue(row.createTime);
        if (!insert.exec()) {
            qCWarning(lcCollections) << "cannot add a collection:" << insert.lastError().text();
            return false;
        }
        row.id = insert.lastInsertId().toLongLong();
        return true;
    });
    if (!ok) return std::nullopt;
    return row;
}

// Looks up each distinct ID once and stops with false at the first that is unknown, someone else's
// or fails to query. An empty list yields true.
bool CollectionStore::owns(qint64 accountID, const QList<qint64>& ids) const {
    const QSet<qint64> unique(ids.begin(), ids.end());
    for (const qint64 id : unique) {
        QSqlQuery query(m_db.db());
        query.prepare(QStringLiteral("SELECT 1 FROM collections WHERE id = ? AND account_id = ?"));
        query.addBindValue(id);
        query.addBindValue(accountID);
        if (!query.exec() || !query.next()) return false;
    }
    return true;
}

bool CollectionStore::remove(qint64 accountID, const QList<qint64>& ids) {
    return m_db.transaction([&] {
        // A DELETE that matches no row still succeeds in SQL, so a foreign ID has to be caught up
        // front. A repeated ID is no error: its second DELETE finds nothing.
        if (!owns(accountID, ids)) return false;
        for (const qint64 id : ids) {
            QSqlQuery query(m_db.db());
            query.prepare(
                QStringLiteral("DELETE FROM collections WHERE id = ? AND account_id = ?"));
            query.addBindValue(id);
            query.addBindValue(accountID);
            if (!query.exec()) return false;
        }
        return true;
    });
}

bool CollectionStore::updateSorts(qint64 accountID, const QList<QPair<qint64, qint64>>& idAndSort) {
    QList<qint64> ids;
    for (const auto& [id, sort] : idAndSort) ids.append(id);
    return m_db.transaction([&] {
        if (!owns(accountID, ids)) return false;
        // Pairs are applied in list order, so an ID given twice keeps its last sort.
        for (const auto& [id, sort] : idAndSort) {
            QSqlQuery query(m_db.db());
            query.prepare(
                QStringLiteral("UPDATE collections SET sort = ? WHERE id = ? AND account_id = ?"));
            query.addBindValue(sort);
            query.addBindValue(id);
            query.addBindValue(accountID);
            if (!query.exec()) return false;
        }
        return true;
    });
}

}  // namespace lumora::server
