/*
 * Encrypts and decrypts byte arrays with a fixed 32-byte key through OpenSSL's EVP interface. Both
 * directions share run(), and the Base64 variants only wrap the raw ones. Decryption reports
 * failure as nullopt, encryption as an empty array.
 */
#include "body_cipher.h"

#include <QtGlobal>

#include <openssl/evp.h>

#include <memory>

namespace lumora::server {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kBlockBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<QByteArray> run(const QByteArray& key, const QByteArray& input, bool encrypt) {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    // ECB takes no IV, hence the last nullptr. Padding stays at OpenSSL's default, which is on.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, keyBytes, nullptr,
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Padding adds 1 to 16 bytes, so the output may outgrow the input by a full block: 16 plain
    // bytes become 32.
    QByteArray out(input.size() + kBlockBytes, Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1) {
        return std::nullopt;
    }
    int tail = 0;
    // Fails on a wrong key or damaged cipher text: the padding does not check out.
    if (EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                           &tail) != 1) {
        return std::nullopt;
    }
    // Cuts off the uninitialized rest: 20 plain bytes give 16 written plus a tail of 16, out of 36
    // reserved.
    out.resize(written + tail);
    return out;
}

}  // namespace

std::optional<BodyCipher> BodyCipher::fromBase64Key(const QString& keyBase64) {
    // 32 bytes make 44 characters, but 44 characters can also hold 31 or 33 bytes, so the decoded
    // size is checked too.
    if (keyBase64.size() != 44) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(keyBase64.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeyBytes) return std::nullopt;
    return BodyCipher(decoded.decoded);
}

BodyCipher::BodyCipher(const QByteArray& key) : m_key(key) {
    // Q_ASSERT is normally compiled out of release builds, so callers must ensure the length
    // themselves; OpenSSL reads 32 bytes through a bare pointer.
    Q_ASSERT(m_key.size() == kKeyBytes);
}

QByteArray BodyCipher::encrypt(const QByteArray& plain) const {
    // Even empty input encrypts to one padding block, so an empty result can only mean failure.
    return run(m_key, plain, true).value_or(QByteArray());
}

std::optional<QByteArray> BodyCipher::decrypt(const QByteArray& cipher) const {
    if (cipher.isEmpty() || cipher.size() % kBlockBytes != 0) return std::nullopt;
    return run(m_key, cipher, false);
}

QByteArray BodyCipher::encryptToBase64(const QByteArray& plain) const {
    return encrypt(plain).toBase64();
}

std::optional<QByteArray> BodyCipher::decryptFromBase64(const QByteArray& base64) const {
    if (base64.isEmpty() || base64.size() % 4 != 0) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decrypt(decoded.decoded);
}

}  // namespace lumora::server
