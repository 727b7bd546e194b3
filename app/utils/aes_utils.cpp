/*
 * Encrypts and decrypts body text under the configured key, with Base64 around the cipher.
 * encrypt() and decryptOrNull() fetch the key through configuredKey() and decodeKey() at each
 * call, then hand over to the explicit-key variants. Inner steps report failure as nullopt;
 * encrypt() turns that into a logged warning and an empty string, while decryptOrNull() stays
 * silent.
 */
#include "aes_utils.h"

#include "aes_ecb.h"
#include "config.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcAes, "lumora.app.aes")

std::optional<QByteArray> AesUtils::decodeKey(const QString& base64, QString* error) {
    const QString trimmed = base64.trimmed();
    // A key of nothing but whitespace counts as not set, rather than as bad Base64.
    if (trimmed.isEmpty()) {
        if (error) *error = QStringLiteral("API_BODY_KEY is not set");
        return std::nullopt;
    }
    // The abort option makes a stray character an error; the default would skip it and yield a
    // different key.
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        if (error) *error = QStringLiteral("API_BODY_KEY is not valid Base64");
        return std::nullopt;
    }
    // Valid Base64 can still have the wrong length: 24 characters without padding decode to 18
    // bytes and are refused.
    if (decoded.decoded.size() != kKeyBytes) {
        if (error) {
            *error = QStringLiteral("API_BODY_KEY must hold %1 bytes, not %2")
                         .arg(kKeyBytes)
                         .arg(decoded.decoded.size());
        }
        return std::nullopt;
    }
    return decoded.decoded;
}

std::optional<QByteArray> AesUtils::configuredKey(QString* error) {
    return decodeKey(IMDemoConfig::apiBodyKey(), error);
}

std::optional<QString> AesUtils::encryptWithKey(const QString& text, const QByteArray& key,
                                                QString* error) {
    if (key.size() != kKeyBytes) {
        if (error) *error = QStringLiteral("the key must hold %1 bytes").arg(kKeyBytes);
        return std::nullopt;
    }
    const std::optional<QByteArray> cipher = AesEcb::encrypt(key, text.toUtf8());
    if (!cipher) {
        if (error) *error = QStringLiteral("the cipher refused the input");
        return std::nullopt;
    }
    return QString::fromLatin1(cipher->toBase64());
}

std::optional<QString> AesUtils::decryptWithKey(const QString& text, const QByteArray& key) {
    if (key.size() != kKeyBytes) return std::nullopt;
    // Servers may end a bare Base64 body with a line break; nothing else is forgiven.
    const QByteArray ascii = text.trimmed().toLatin1();
    if (ascii.isEmpty()) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Text that decodes to no bytes is refused before it gets to the cipher.
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> plain = AesEcb::decrypt(key, decoded.decoded);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

QString AesUtils::encrypt(const QString& text) {
    QString error;
    std::optional<QString> cipher;
    try {
        // Without a key, cipher stays empty and error already holds the reason from decodeKey().
        if (const auto key = configuredKey(&error)) cipher = encryptWithKey(text, *key, &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!cipher) {
        qCWarning(lcAes).noquote() << "AES Encrypt Error: " + error;
        // Callers have to check for this empty result, as the failure shows only in the log.
        return QString();
    }
    return *cipher;
}

std::optional<QString> AesUtils::decryptOrNull(const QString& text) {
    try {
        const auto key = configuredKey();
        if (!key) return std::nullopt;
        return decryptWithKey(text, *key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
