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

    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;

private:
    int m_iterations;
};

}  // namespace lumora::server
