#include "aes_utils.h"

#include "config.h"

#include <QLoggingCategory>

#include <openssl/evp.h>

#include <memory>

Q_LOGGING_CATEGORY(lcAes, "lumora.app.aes")

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One pass of AES-256-ECB with PKCS#7 padding; nullopt when OpenSSL refuses (for decryption:
// a length that is not a whole number of blocks, or padding that does not check out).
std::optional<QByteArray> runCipher(const QByteArray& input, const QByteArray& key, bool encrypt) {
    if (key.size() != AesUtils::kKeyBytes) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, keyBytes, nullptr,
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    QByteArray out(input.size() + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    out.resize(written + finalWritten);
    return out;
}

}  // namespace

std::optional<QByteArray> AesUtils::decodeKey(const QString& base64, QString* error) {
    const QString trimmed = base64.trimmed();
    if (trimmed.isEmpty()) {
        if (error) *error = QStringLiteral("API_BODY_KEY is not set");
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        if (error) *error = QStringLiteral("API_BODY_KEY is not valid Base64");
        return std::nullopt;
    }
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
    const std::optional<QByteArray> cipher = runCipher(text.toUtf8(), key, true);
    if (!cipher) {
        if (error) *error = QStringLiteral("the cipher refused the input");
        return std::nullopt;
    }
    return QString::fromLatin1(cipher->toBase64());
}

std::optional<QString> AesUtils::decryptWithKey(const QString& text, const QByteArray& key) {
    // Servers may end a bare Base64 body with a line break; nothing else is forgiven.
    const QByteArray ascii = text.trimmed().toLatin1();
    if (ascii.isEmpty()) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> plain = runCipher(decoded.decoded, key, false);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

QString AesUtils::encrypt(const QString& text) {
    QString error;
    std::optional<QString> cipher;
    try {
        if (const auto key = configuredKey(&error)) cipher = encryptWithKey(text, *key, &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!cipher) {
        qCWarning(lcAes).noquote() << "AES Encrypt Error: " + error;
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
