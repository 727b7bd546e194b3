/*
 * Issues and checks short numeric codes, with one row per account and scene holding the salted
 * hash, the times, the failed tries and a used mark. issue() overwrites that row, check() reads it
 * and counts failures in it, and consume() marks it used. Callers are expected to ask resendWait()
 * first, because issue() itself does not enforce the pause.
 */
#include "verification_codes.h"

#include "auth/crypto_util.h"
#include "server_clock.h"
#include "server_database.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcCodes, "lumora.server.codes")

namespace {

// The salt makes equal codes hash differently from row to row; check() must use the salt stored
// beside the hash.
QByteArray codeHash(const QByteArray& salt, const QString& code) {
    return crypto::sha256(salt + code.toLatin1());
}

}  // namespace

VerificationCodes::VerificationCodes(ServerDatabase& db, const ServerClock& clock)
    : m_db(db), m_clock(clock) {}

bool VerificationCodes::migrate() {
    // The primary key allows one row per account and scene, and it is the conflict target that the
    // upsert in issue() relies on.
    return m_db.migrate(
        QStringLiteral("verification_codes"),
        {QStringLiteral("CREATE TABLE verification_codes (account TEXT NOT NULL, "
                        "scene TEXT NOT NULL, salt BLOB NOT NULL, code_hash BLOB NOT NULL, "
                        "created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, "
                        "attempts INTEGER NOT NULL DEFAULT 0, used INTEGER NOT NULL DEFAULT 0, "
                        "PRIMARY KEY (account, scene))")});
}

qint64 VerificationCodes::resendWait(const QString& accountKey, const QString& scene) const {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "SELECT created_at FROM verification_codes WHERE account = ? AND scene = ?"));
    query.addBindValue(accountKey);
    query.addBindValue(scene);
    if (!query.exec() || !query.next()) return 0;
    // A code created at 1000 and asked about at 1045 leaves 1000 + 60 - 1045 = 15 seconds. No row,
    // or a failed query, means no wait.
    const qint64 wait = query.value(0).toLongLong() + kResendGuardSecs - m_clock.now();
    return wait > 0 ? wait : 0;
}

QString VerificationCodes::issue(const QString& accountKey, const QString& scene) {
    // QRandomGenerator::system() draws from the operating system's cryptographic source.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6,
                                                  10, QLatin1Char('0'));
    const QByteArray salt = crypto::randomBytes(16);
    const qint64 now = m_clock.now();
    QSqlQuery query(m_db.db());
    // Replacing the row also clears the tries and the used mark, so the new code starts with a
    // full allowance and the old one stops working at once.
    query.prepare(QStringLiteral(
        "INSERT INTO verification_codes (account, scene, salt, code_hash, created_at, "
        "expires_at, attempts, used) VALUES (?, ?, ?, ?, ?, ?, 0, 0) "
        "ON CONFLICT(account, scene) DO UPDATE SET salt = excluded.salt, "
        "code_hash = excluded.code_hash, created_at = excluded.created_at, "
        "expires_at = excluded.expires_at, attempts = 0, used = 0"));
    query.addBindValue(accountKey);
    query.addBindValue(scene);
    query.addBindValue(salt);
    query.addBindValue(codeHash(salt, code));
    query.addBindValue(now);
    query.addBindValue(now + kValiditySecs);
    if (!query.exec()) {
        qCWarning(lcCodes) << "cannot store a verification code:" << query.lastError().text();
        // An empty string tells the caller that nothing was stored, so there is no code to
        // deliver.
        return {};
    }
    return code;
}

CodeCheck VerificationCodes::check(const QString& accountKey, const QString& scene,
                                   const QString& typed, bool consumeOnSuccess) {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("SELECT salt, code_hash, expires_at, attempts, used FROM verification_codes "
                       "WHERE account = ? AND scene = ?"));
    query.addBindValue(accountKey);
    query.addBindValue(scene);
    if (!query.exec() || !query.next()) return CodeCheck::Missing;
    const QByteArray salt = query.value(0).toByteArray();
    const QByteArray expected = query.value(1).toByteArray();
    const qint64 expiresAt = query.value(2).toLongLong();
    const int attempts = query.value(3).toInt();
    const bool used = query.value(4).toInt() != 0;
    // A used code is reported like one that never existed. This and the next two tests come before
    // the typed text is looked at, so a dead code answers the same whether the guess was right or
    // wrong.
    if (used) return CodeCheck::Missing;
    if (attempts >= kMaxAttempts) return CodeCheck::TooManyAttempts;
    if (expiresAt <= m_clock.now()) return CodeCheck::Expired;

    const QString code = typed.trimmed();
    const bool wellFormed = code.size() == 6 && std::all_of(code.begin(), code.end(), [](QChar c) {
                                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                            });
    // Malformed input costs a try just like a wrong code; the hash is computed only for six ASCII
    // digits.
    if (!wellFormed || !crypto::constantTimeEquals(codeHash(salt, code), expected)) {
        QSqlQuery update(m_db.db());
        update.prepare(
            QStringLiteral("UPDATE verification_codes SET attempts = attempts + 1 "
                           "WHERE account = ? AND scene = ?"));
        update.addBindValue(accountKey);
        update.addBindValue(scene);
        update.exec();
        // The value read before the update is one behind. On the fifth wrong try it holds 4, and 4
        // + 1 reaches the limit, so that answer is already TooManyAttempts.
        return attempts + 1 >= kMaxAttempts ? CodeCheck::TooManyAttempts : CodeCheck::Wrong;
    }
    // Without this the code stays valid, which lets a caller check it first and call consume()
    // once the rest of its work is done.
    if (consumeOnSuccess) consume(accountKey, scene);
    return CodeCheck::Ok;
}

// The row is kept, not deleted, so resendWait() still counts from the time the used code was
// created.
void VerificationCodes::consume(const QString& accountKey, const QString& scene) {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("UPDATE verification_codes SET used = 1 WHERE account = ? AND scene = ?"));
    query.addBindValue(accountKey);
    query.addBindValue(scene);
    if (!query.exec()) qCWarning(lcCodes) << "cannot mark a code used:" << query.lastError().text();
}

}  // namespace lumora::server
