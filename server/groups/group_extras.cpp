/*
 * Stores per-group switches, member limits and VIP records in three SQL tables keyed by group ID.
 * Each getter and setter runs one prepared statement on the connection that the shared
 * ServerDatabase hands out, and nothing is cached here. Writes are upserts, so a second write
 * replaces the first. Reads give a failed query the same answer as a missing row. The tables come
 * from migrate(), which has to succeed before the other calls can work.
 */
#include "group_extras.h"

#include "server_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. A switch name missing here is refused by setSetting().
const QStringList& GroupExtras::settingTypes() {
    static const QStringList kTypes = {QStringLiteral("announcement_alert"),
                                       QStringLiteral("recall_permission"),
                                       QStringLiteral("member_add_forbidden")};
    return kTypes;
}

bool GroupExtras::isKnownSetting(const QString& settingType) {
    return settingTypes().contains(settingType);
}

GroupExtras::GroupExtras(ServerDatabase& db) : m_db(db) {}

bool GroupExtras::migrate() {
    // The setters' ON CONFLICT clauses rely on these primary keys; without a matching key the
    // upserts fail.
    return m_db.migrate(
        QStringLiteral("group_extras"),
        {QStringLiteral("CREATE TABLE group_settings (group_id TEXT NOT NULL, "
                        "setting_type TEXT NOT NULL, value INTEGER NOT NULL, "
                        "PRIMARY KEY (group_id, setting_type))"),
         QStringLiteral("CREATE TABLE group_limits (group_id TEXT PRIMARY KEY, "
                        "max_members INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE group_vip (group_id TEXT PRIMARY KEY, "
                        "vip_level INTEGER NOT NULL, expires_at INTEGER NOT NULL DEFAULT 0)")});
}

int GroupExtras::setting(const QString& groupID, const QString& settingType) const {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("SELECT value FROM group_settings WHERE group_id = ? AND setting_type = ?"));
    query.addBindValue(groupID);
    query.addBindValue(settingType);
    // The whole && chain is the condition: a failed query, a missing row, an unknown type or a
    // stored value other than 1 all give 0.
    return query.exec() && query.next() && query.value(0).toInt() == 1 ? 1 : 0;
}

bool GroupExtras::setSetting(const QString& groupID, const QString& settingType, int value) {
    // False here means a bad argument, but the same false comes back when the statement fails, so
    // callers cannot tell the two apart.
    if (!isKnownSetting(settingType) || (value != 0 && value != 1)) return false;
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "INSERT INTO group_settings (group_id, setting_type, value) VALUES (?, ?, ?) "
        "ON CONFLICT(group_id, setting_type) DO UPDATE SET value = excluded.value"));
    query.addBindValue(groupID);
    query.addBindValue(settingType);
    query.addBindValue(value);
    return query.exec();
}

std::optional<int> GroupExtras::memberLimit(const QString& groupID) const {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT max_members FROM group_limits WHERE group_id = ?"));
    query.addBindValue(groupID);
    // A failed query also reads as "no limit stored", so the caller has to supply its own default.
    if (!query.exec() || !query.next()) return std::nullopt;
    return query.value(0).toInt();
}

bool GroupExtras::setMemberLimit(const QString& groupID, int limit) {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("INSERT INTO group_limits (group_id, max_members) VALUES (?, ?) "
                       "ON CONFLICT(group_id) DO UPDATE SET max_members = excluded.max_members"));
    query.addBindValue(groupID);
    // The limit is stored as given; range checks are up to the caller.
    query.addBindValue(limit);
    return query.exec();
}

GroupVip GroupExtras::vip(const QString& groupID, qint64 now) const {
    GroupVip vip;
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT vip_level, expires_at FROM group_vip WHERE group_id = ?"));
    query.addBindValue(groupID);
    if (!query.exec() || !query.next()) return vip;
    vip.isVip = true;
    vip.level = query.value(0).toInt();
    const qint64 expiresAt = query.value(1).toLongLong();
    // Expiry is inclusive: with expires_at 1000, now 999 is still valid and now 1000 is expired.
    // Both values must use the same unit. isVip stays true after expiry, so callers have to look
    // at isExpired as well.
    vip.isExpired = expiresAt > 0 && expiresAt <= now;
    return vip;
}

bool GroupExtras::setVip(const QString& groupID, int level, qint64 expiresAt) {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("INSERT INTO group_vip (group_id, vip_level, expires_at) VALUES (?, ?, ?) "
                       "ON CONFLICT(group_id) DO UPDATE SET vip_level = excluded.vip_level, "
                       "expires_at = excluded.expires_at"));
    query.addBindValue(groupID);
    query.addBindValue(level);
    query.addBindValue(expiresAt);
    return query.exec();
}

}  // namespace lumora::server
