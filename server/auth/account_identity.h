#pragma once

#include <QString>

#include <optional>

namespace lumora::server {

enum class AccountType { Phone, Email };

// A phone number or e-mail address in the one form used for every lookup and for storage:
// phone numbers as their digits, e-mail addresses trimmed and in lower case.
struct AccountIdentity {
    AccountType type = AccountType::Phone;
    QString value;

    // "phone:13800000000" / "email:ann@example.com": the key codes and limits are bound to.
    QString key() const;
    bool operator==(const AccountIdentity&) const = default;

    static std::optional<AccountType> parseType(const QString& accountType);
    static std::optional<QString> normalisePhone(const QString& typed);
    static std::optional<QString> normaliseEmail(const QString& typed);
    static std::optional<AccountIdentity> fromTyped(AccountType type, const QString& typed);
};

}  // namespace lumora::server
