#pragma once

#include <QString>

namespace lumora::server {

// PBKDF2-HMAC-SHA256 with a fresh 16-byte salt per password, stored as
// "pbkdf2_sha256$<iterations>$<salt>$<hash>" (Base64), so the iteration count can grow later
// without invalidating stored passwords.
class PasswordHasher {
public:
    explicit PasswordHasher(int iterations);

    QString hash(const QString& password) const;
    bool verify(const QString& password, const QString& stored) const;
    // The same work as verify() against a stored hash of this hasher's strength, for a log-in
    // without an account, so that its time does not tell that the account does not exist.
    // Always false.
    bool verifyAgainstNone(const QString& password) const;

    // Key derivations done so far (hash and verify alike).
    qint64 derivations() const { return m_derivations; }

    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;

private:
    QByteArray derive(const QString& password, const QByteArray& salt, int iterations) const;

    int m_iterations;
    mutable qint64 m_derivations = 0;
    QString m_decoy;  // a hash of a random password
};

}  // namespace lumora::server
