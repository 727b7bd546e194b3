/*
 * Keeps accounts in one SQL table and hands them out as Account values. The find methods all go
 * through findWhere, and most single-field changes through setColumn. Uniqueness is left to the
 * table's constraints, so a create or a change can fail even after a search found nothing. migrate
 * must have run before anything else is called.
 */
#include "account_store.h"

#include "server_database.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcAccounts, "lumora.server.accounts")

namespace {

// findWhere reads these by position, 0 to 9, so a change in the order here needs the same change
// there. im_acc_key is left out because it only serves searches.
const QString kColumnsAccountStore = QStringLiteral(
    "id, chat_id, phone, email, password_hash, username, face_url, im_acc, service_id, "
    "created_at");

// An empty text becomes NULL. A UNIQUE column accepts many NULLs but only one empty string, so
// without this a second account with no e-mail would be refused.
QVariant nullableText(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

}  // namespace

AccountStore::AccountStore(ServerDatabase& db) : m_db(db) {}

bool AccountStore::migrate() {
    // im_acc keeps the spelling the user chose and has no constraint; im_acc_key holds the form
    // used for comparing and carries the UNIQUE rule.
    return m_db.migrate(
        QStringLiteral("accounts"),
        {QStringLiteral("CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "chat_id TEXT NOT NULL UNIQUE, phone TEXT UNIQUE, email TEXT UNIQUE, "
                        "password_hash TEXT NOT NULL, username TEXT NOT NULL DEFAULT '', "
                        "face_url TEXT NOT NULL DEFAULT '', im_acc TEXT, im_acc_key TEXT UNIQUE, "
                        "service_id TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)")});
}

// The condition is a column name placed straight into the SQL text, so it must be a fixed name
// from the code; only the value is bound. A failed query and a missing row both give an empty
// result, and the log tells them apart.
std::optional<Account> AccountStore::findWhere(const QString& condition,
                                               const QVariant& value) const {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE %2 = ?")
                      .arg(kColumnsAccountStore, condition));
    query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcAccounts) << "account lookup failed:" << query.lastError().text();
        return std::nullopt;
    }
    if (!query.next()) return std::nullopt;
    Account account;
    account.id = query.value(0).toLongLong();
    account.chatID = query.value(1).toString();
    account.phone = query.value(2).toString();
    account.email = query.value(3).toString();
    account.passwordHash = query.value(4).toString();
    account.username = query.value(5).toString();
    account.faceUrl = query.value(6).toString();
    // Only im_acc keeps NULL apart from text. A NULL phone or e-mail turns into an empty string,
    // which callers test with isEmpty.
    if (!query.value(7).isNull()) account.imAcc = query.value(7).toString();
    account.serviceID = query.value(8).toString();
    account.createdAt = query.value(9).toLongLong();
    return account;
}

std::optional<Account> AccountStore::find(const AccountIdentity& identity) const {
    return findWhere(
        identity.type == AccountType::Phone ? QStringLiteral("phone") : QStringLiteral("email"),
        identity.value);
}

std::optional<Account> AccountStore::findById(qint64 id) const {
    return findWhere(QStringLiteral("id"), id);
}

std::optional<Account> AccountStore::findByChatID(const QString& chatID) const {
    return findWhere(QStringLiteral("chat_id"), chatID);
}

bool AccountStore::chatIDTaken(const QString& chatID) const {
    return findByChatID(chatID).has_value();
}

std::optional<Account> AccountStore::create(const NewAccount& account, qint64 now) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "INSERT INTO accounts (chat_id, phone, email, password_hash, username, service_id, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(account.chatID);
    query.addBindValue(nullableText(account.phone));
    query.addBindValue(nullableText(account.email));
    query.addBindValue(account.passwordHash);
    // username and service_id are NOT NULL columns, so nullableText would not do for them.
    query.addBindValue(ServerDatabase::text(account.username));
    query.addBindValue(ServerDatabase::text(account.serviceID));
    query.addBindValue(now);
    if (!query.exec()) {
        // A unique constraint: somebody registered the same account in the meantime.
        qCInfo(lcAccounts) << "account not created:" << query.lastError().text();
        return std::nullopt;
    }
    // The row is read back so that the caller gets the new id and the table's default values as
    // well.
    return findById(query.lastInsertId().toLongLong());
}

bool AccountStore::setPasswordHash(qint64 id, const QString& passwordHash) {
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"));
    query.addBindValue(passwordHash);
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() == 1;
}

// The column name becomes part of the statement and must be a literal from this class, never user
// input.
bool AccountStore::setColumn(qint64 id, const char* column, const QVariant& value) {
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("UPDATE accounts SET %1 = ? WHERE id = ?").arg(QLatin1String(column)));
    query.addBindValue(value);
    query.addBindValue(id);
    if (!query.exec()) {
        // A unique constraint: the value belongs to another account.
        qCInfo(lcAccounts) << "account not changed:" << query.lastError().text();
        return false;
    }
    // An update that matches no row still succeeds as a query, so an unknown id is recognised by
    // the count and reported as false.
    return query.numRowsAffected() == 1;
}

bool AccountStore::setPhone(qint64 id, const QString& phone) {
    return setColumn(id, "phone", nullableText(phone));
}

bool AccountStore::setEmail(qint64 id, const QString& email) {
    return setColumn(id, "email", nullableText(email));
}

bool AccountStore::setUsername(qint64 id, const QString& username) {
    return setColumn(id, "username", ServerDatabase::text(username));
}

bool AccountStore::setFaceUrl(qint64 id, const QString& faceUrl) {
    return setColumn(id, "face_url", ServerDatabase::text(faceUrl));
}

bool AccountStore::setImAcc(qint64 id, const QString& imAcc) {
    // Both columns change in one transaction, so search key and spelling stay in step. The key
    // goes first: if another account holds it, the UNIQUE rule fails that update and the second
    // one is skipped.
    return m_db.transaction([&] {
        return setColumn(id, "im_acc_key", nullableText(imAccKey(imAcc))) &&
               setColumn(id, "im_acc", nullableText(imAcc));
    });
}

std::optional<Account> AccountStore::findByImAcc(const QString& imAcc) const {
    // An account without a custom name has a NULL key, so an empty search text could name nobody
    // and is answered without a query.
    if (imAcc.isEmpty()) return std::nullopt;
    return findWhere(QStringLiteral("im_acc_key"), imAccKey(imAcc));
}

}  // namespace lumora::server
