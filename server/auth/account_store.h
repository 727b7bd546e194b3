#pragma once

#include "auth/account_identity.h"

#include <QString>

#include <optional>

namespace lumora::server {

class ServerDatabase;

struct Account {
    qint64 id = 0;
    QString chatID;
    QString phone;  // normalised, "" when none
    QString email;  // normalised, "" when none
    QString passwordHash;
    QString username;
    QString faceUrl;
    std::optional<QString> imAcc;
    QString serviceID;
    qint64 createdAt = 0;
};

struct NewAccount {
    QString chatID;
    QString phone;
    QString email;
    QString passwordHash;
    QString username;
    QString serviceID;
};

// The application accounts (sign-in identities) and the chat user each one maps to.
class AccountStore {
public:
    explicit AccountStore(ServerDatabase& db);

    bool migrate();

    std::optional<Account> find(const AccountIdentity& identity) const;
    std::optional<Account> findById(qint64 id) const;
    std::optional<Account> findByChatID(const QString& chatID) const;
    bool chatIDTaken(const QString& chatID) const;

    // nullopt when the phone, e-mail or chat ID is already used.
    std::optional<Account> create(const NewAccount& account, qint64 now);
    bool setPasswordHash(qint64 id, const QString& passwordHash);
    // false when the new phone or address is taken by someone (unique columns).
    bool setPhone(qint64 id, const QString& phone);
    bool setEmail(qint64 id, const QString& email);
    bool setUsername(qint64 id, const QString& username);
    bool setFaceUrl(qint64 id, const QString& faceUrl);
    // The custom account; unique without regard to letter case (false when taken).
    bool setImAcc(qint64 id, const QString& imAcc);
    std::optional<Account> findByImAcc(const QString& imAcc) const;
    static QString imAccKey(const QString& imAcc) { return imAcc.toLower(); }

private:
    std::optional<Account> findWhere(const QString& condition, const QVariant& value) const;
    bool setColumn(qint64 id, const char* column, const QVariant& value);

    ServerDatabase& m_db;
};

}  // namespace lumora::server
