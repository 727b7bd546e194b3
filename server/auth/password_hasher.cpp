#include "password_hasher.h"

#include "auth/crypto_util.h"

#include <QStringList>

namespace lumora::server {

namespace {
const QString kScheme = QStringLiteral("pbkdf2_sha256");
constexpr int kMaxIterations = 10000000;
}  // namespace

PasswordHasher::PasswordHasher(int iterations) : m_iterations(iterations) {}

QString PasswordHasher::hash(const QString& password) const {
    const QByteArray salt = crypto::randomBytes(kSaltBytes);
    const QByteArray derived =
        crypto::pbkdf2Sha256(password.toUtf8(), salt, m_iterations, kHashBytes);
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
    if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() != kHashBytes)
        return false;
    const QByteArray derived =
        crypto::pbkdf2Sha256(password.toUtf8(), salt.decoded, iterations, kHashBytes);
    return crypto::constantTimeEquals(derived, expected.decoded);
}

}  // namespace lumora::server
