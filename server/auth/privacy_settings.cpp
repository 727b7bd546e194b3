/*
 * Stores per-account privacy switches and the one device an account may be bound to. The two are
 * independent: binding a device doesn't turn on the bind-device switch, and login() enforces a
 * binding only when that switch is open. Reads fold "no row" and "query failed" into one default,
 * while writes report whether the statement ran.
 */
#include "privacy_settings.h"

#include "server_database.h"

#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

// The closed list of types that setOpen() accepts, built once on first use. A new setting must be
// added here before it can be stored.
const QStringList& PrivacySettings::settingTypes() {
    static const QStringList kTypes = {
        QStringLiteral("privacy.phone_search"),         QStringLiteral("privacy.app_search"),
        QStringLiteral("privacy.bind_current_device"),  QStringLiteral("privacy.qr_code_search"),
        QStringLiteral("privacy.business_card_search"), QStringLiteral("privacy.sms_code_only"),
        QStringLiteral("privacy.new_message_alert"),
    };
    return kTypes;
}

bool PrivacySettings::isKnownType(const QString& settingType) {
    return settingTypes().contains(settingType);
}

PrivacySettings::PrivacySettings(ServerDatabase& db) : m_db(db) {}

// The composite key allows one row per account and setting, and the upsert in setOpen() relies on
// it. account_id alone is the key of device_bindings, so an account has at most one device. Both
// tables declare that their rows go with the account.
bool PrivacySettings::migrate() {
    return m_db.migrate(
        QStringLiteral("privacy"),
        {QStringLiteral("CREATE TABLE privacy_settings (account_id INTEGER NOT NULL "
                        "REFERENCES accounts(id) ON DELETE CASCADE, setting_type TEXT NOT NULL, "
                        "is_open INTEGER NOT NULL, PRIMARY KEY (account_id, setting_type))"),
         QStringLiteral("CREATE TABLE device_bindings (account_id INTEGER PRIMARY KEY "
                        "REFERENCES accounts(id) ON DELETE CASCADE, device_code TEXT NOT NULL, "
                        "bound_at INTEGER NOT NULL)")});
}

// A switch that was never set has no row and reads as off, as does an unknown type, which isn't
// checked here.
bool PrivacySettings::isOpen(qint64 accountID, const QString& settingType) const {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "SELECT is_open FROM privacy_settings WHERE account_id = ? AND setting_type = ?"));
    query.addBindValue(accountID);
    query.addBindValue(settingType);
    // The order is needed: next() is valid only after exec() succeeds, and value() only once
    // next() has found a row.
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

// Returns false for an unknown type without touching the database.
bool PrivacySettings::setOpen(qint64 accountID, const QString& settingType, bool open) {
    if (!isKnownType(settingType)) return false;
    QSqlQuery query(m_db.db());
    // Inserts the first time and updates after that, so setting the same switch twice leaves one
    // row holding the last value.
    query.prepare(QStringLiteral(
        "INSERT INTO privacy_settings (account_id, setting_type, is_open) VALUES (?, ?, ?) "
        "ON CONFLICT(account_id, setting_type) DO UPDATE SET is_open = excluded.is_open"));
    query.addBindValue(accountID);
    query.addBindValue(settingType);
    query.addBindValue(open ? 1 : 0);
    return query.exec();
}

// nullopt stands for both no binding and a failed query; login() treats it as not bound.
std::optional<QString> PrivacySettings::boundDevice(qint64 accountID) const {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT device_code FROM device_bindings WHERE account_id = ?"));
    query.addBindValue(accountID);
    if (!query.exec() || !query.next()) return std::nullopt;
    return query.value(0).toString();
}

// Binding again replaces the earlier device and its time, so the last device bound wins.
bool PrivacySettings::bindDevice(qint64 accountID, const QString& deviceCode, qint64 now) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "INSERT INTO device_bindings (account_id, device_code, bound_at) VALUES (?, ?, ?) "
        "ON CONFLICT(account_id) DO UPDATE SET device_code = excluded.device_code, "
        "bound_at = excluded.bound_at"));
    query.addBindValue(accountID);
    // A null QString bound directly would become SQL NULL, which this NOT NULL column refuses.
    query.addBindValue(ServerDatabase::text(deviceCode));
    query.addBindValue(now);
    return query.exec();
}

// Also true when the account had no binding, since deleting no rows is still a successful
// statement.
bool PrivacySettings::unbindDevice(qint64 accountID) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("DELETE FROM device_bindings WHERE account_id = ?"));
    query.addBindValue(accountID);
    return query.exec();
}

}  // namespace lumora::server
