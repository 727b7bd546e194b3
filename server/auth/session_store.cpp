/*
 * Issues, checks and revokes sign-in tokens, one table row per session. issue() returns the plain
 * token to the caller and stores its hash; lookup() and revokeOthers() hash what they are given
 * and match on that. Expiry is judged against the shared clock at each read, so an expired row may
 * stay in the table until the account's next issue().
 */
#include "session_store.h"

#include "auth/crypto_util.h"
#include "server_clock.h"
#include "server_database.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcSessions, "lumora.server.sessions")

namespace {

constexpr int kTokenBytes = 32;

// Unsalted on purpose of the lookup: the same token must give the same hash so that it can be
// found by primary key. The token's 256 random bits make guessing from the hash hopeless without a
// salt.
QString tokenHash(const QString& token) {
    return QString::fromLatin1(crypto::sha256(token.toLatin1()).toHex());
}

}  // namespace

SessionStore::SessionStore(ServerDatabase& db, const ServerClock& clock, qint64 lifetimeSecs)
    : m_db(db), m_clock(clock), m_lifetimeSecs(lifetimeSecs) {}

bool SessionStore::migrate() {
    return m_db.migrate(
        QStringLiteral("sessions"),
        {QStringLiteral("CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, "
                        "account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, "
                        "device_code TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL, "
                        "expires_at INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX sessions_by_account ON sessions(account_id)")});
}

std::optional<IssuedToken> SessionStore::issue(qint64 accountID, const QString& deviceCode) {
    const qint64 now = m_clock.now();
    IssuedToken issued;
    // 32 bytes become 43 URL-safe characters once the padding is left off, all of them Latin-1, so
    // tokenHash() loses nothing.
    issued.token = QString::fromLatin1(
        crypto::randomBytes(kTokenBytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    issued.expiresAt = now + m_lifetimeSecs;
    QSqlQuery query(m_db.db());
    // Expired sessions of this account are of no use to anybody; drop them on the way.
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE account_id = ? AND expires_at <= ?"));
    query.addBindValue(accountID);
    query.addBindValue(now);
    // The result is not checked because this is only housekeeping; lookup() and activeCount()
    // disregard expired rows by themselves.
    query.exec();
    query.prepare(
        QStringLiteral("INSERT INTO sessions (token_hash, account_id, device_code, "
                       "created_at, expires_at) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(tokenHash(issued.token));
    query.addBindValue(accountID);
    query.addBindValue(ServerDatabase::text(deviceCode.left(200)));
    query.addBindValue(now);
    query.addBindValue(issued.expiresAt);
    if (!query.exec()) {
        qCWarning(lcSessions) << "cannot store a session:" << query.lastError().text();
        // The token is withheld when its row could not be written, since lookup() would refuse it
        // anyway.
        return std::nullopt;
    }
    return issued;
}

std::optional<SessionInfo> SessionStore::lookup(const QString& token) const {
    if (token.isEmpty()) return std::nullopt;
    QSqlQuery query(m_db.db());
    // The join means a session counts only while its account exists, and the chat ID is the
    // account's present one.
    query.prepare(
        QStringLiteral("SELECT s.account_id, a.chat_id, s.expires_at FROM sessions s "
                       "JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ?"));
    query.addBindValue(tokenHash(token));
    if (!query.exec() || !query.next()) return std::nullopt;
    SessionInfo info;
    info.accountID = query.value(0).toLongLong();
    info.chatID = query.value(1).toString();
    info.expiresAt = query.value(2).toLongLong();
    // A session ending exactly now is already over, in line with the <= in issue() and the > in
    // activeCount().
    if (info.expiresAt <= m_clock.now()) return std::nullopt;
    return info;
}

void SessionStore::revokeAll(qint64 accountID) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE account_id = ?"));
    query.addBindValue(accountID);
    if (!query.exec())
        qCWarning(lcSessions) << "cannot revoke sessions:" << query.lastError().text();
}

// If keepToken belongs to no session of the account, no row is spared and all its sessions go.
void SessionStore::revokeOthers(qint64 accountID, const QString& keepToken) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE account_id = ? AND token_hash <> ?"));
    query.addBindValue(accountID);
    query.addBindValue(tokenHash(keepToken));
    if (!query.exec())
        qCWarning(lcSessions) << "cannot revoke sessions:" << query.lastError().text();
}

int SessionStore::activeCount(qint64 accountID) const {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM sessions WHERE account_id = ? AND expires_at > ?"));
    query.addBindValue(accountID);
    query.addBindValue(m_clock.now());
    // A failed query counts as no active sessions.
    if (!query.exec() || !query.next()) return 0;
    return query.value(0).toInt();
}

}  // namespace lumora::server
