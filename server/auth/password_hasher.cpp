/*
 * Creates and checks self-describing password hashes. hash() writes the scheme, iteration count,
 * salt and key into one string, and verify() derives again with the count and salt read from that
 * string. Both go through derive(), which also counts the work done.
 */
#include "password_hasher.h"

#include "auth/crypto_util.h"

#include <QStringList>

namespace lumora::server {

namespace {
// First field of each stored hash; verify() rejects any other value, so changing it would
// invalidate existing passwords.
const QString kScheme = QStringLiteral("pbkdf2_sha256");
// Limits the time a damaged stored count could make verify() spend.
constexpr int kMaxIterations = 10000000;
}  // namespace

// The decoy's initialiser calls hash(), which reads m_iterations and increments m_derivations, so
// both must stay declared before m_decoy. derivations() is therefore 1 after construction.
PasswordHasher::PasswordHasher(int iterations)
    : m_iterations(iterations),
      // Made at once, so that even the first log-in without an account costs one derivation.
      m_decoy(hash(QString::fromLatin1(crypto::randomBytes(24).toBase64()))) {}

QString PasswordHasher::hash(const QString& password) const {
    const QByteArray salt = crypto::randomBytes(kSaltBytes);
    const QByteArray derived = derive(password, salt, m_iterations);
    // Base64 never contains "$", so verify() can split the string into exactly four parts.
    return QStringList{kScheme, QString::number(m_iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derived.toBase64())}
        .join(QLatin1Char('$'));
}

bool PasswordHasher::verify(const QString& password, const QString& stored) const {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations) return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    // Requiring the full hash length also means that an empty result from a failed derivation
    // can't match.
    if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() != kHashBytes)
        return false;
    const QByteArray derived = derive(password, salt.decoded, iterations);
    return crypto::constantTimeEquals(derived, expected.decoded);
}

bool PasswordHasher::verifyAgainstNone(const QString& password) const {
    // The result is dropped on purpose; only the time spent matters.
    verify(password, m_decoy);
    return false;
}

QByteArray PasswordHasher::derive(const QString& password, const QByteArray& salt,
                                  int iterations) const {
    ++m_derivations;
    return crypto::pbkdf2Sha256(password.toUtf8(), salt, iterations, kHashBytes);
}

}  // namespace lumora::server
