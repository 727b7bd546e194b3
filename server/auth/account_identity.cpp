/*
 * Turns typed phone numbers and e-mail addresses into one normal form, so that comparisons,
 * look-ups and code keys agree however the text was entered.
 */
#include "account_identity.h"

#include <QRegularExpression>

namespace lumora::server {

QString AccountIdentity::key() const {
    return (type == AccountType::Phone ? QStringLiteral("phone:") : QStringLiteral("email:")) +
           value;
}

// The match is exact and case-sensitive: "Phone" gives no type.
std::optional<AccountType> AccountIdentity::parseType(const QString& accountType) {
    if (accountType == QLatin1String("phone")) return AccountType::Phone;
    if (accountType == QLatin1String("email")) return AccountType::Email;
    return std::nullopt;
}

// Everything but ASCII digits is dropped before matching: "138-0000-0000" becomes 13800000000,
// while "+86 13800000000" keeps the 86 and is refused at 13 digits.
std::optional<QString> AccountIdentity::normalisePhone(const QString& typed) {
    static const QRegularExpression kPattern(QStringLiteral("^1[3-9][0-9]{9}$"));
    QString digits;
    for (const QChar c : typed) {
        // Only ASCII digits count: other scripts' digits are not part of a phone number here.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    if (!kPattern.match(digits).hasMatch()) return std::nullopt;
    return digits;
}

std::optional<QString> AccountIdentity::normaliseEmail(const QString& typed) {
    static const QRegularExpression kPattern(
        QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    const QString trimmed = typed.trimmed();
    // Length and pattern are tested after trimming, so surrounding spaces neither count nor cause
    // a refusal.
    if (trimmed.size() > 254 || !kPattern.match(trimmed).hasMatch()) return std::nullopt;
    return trimmed.toLower();
}

std::optional<AccountIdentity> AccountIdentity::fromTyped(AccountType type, const QString& typed) {
    const auto value = type == AccountType::Phone ? normalisePhone(typed) : normaliseEmail(typed);
    // Returns nothing for malformed text, so an identity made here holds a valid, non-empty value.
    if (!value) return std::nullopt;
    return AccountIdentity{type, *value};
}

}  // namespace lumora::server
