#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::server {

// The request/reply body encryption shared with the client: AES-256-ECB with PKCS#7 padding,
// carried as standard Base64 ("=" padded, no line breaks). It hides bodies from casual eyes on
// the wire; it is neither authentication nor a replacement for TLS.
class BodyCipher {
public:
    // nullopt unless the text is 44 characters of Base64 holding exactly 32 bytes.
    static std::optional<BodyCipher> fromBase64Key(const QString& keyBase64);
    explicit BodyCipher(const QByteArray& key);  // 32 bytes

    QByteArray encrypt(const QByteArray& plain) const;
    std::optional<QByteArray> decrypt(const QByteArray& cipher) const;

    QByteArray encryptToBase64(const QByteArray& plain) const;
    // nullopt when the text is not strict Base64 or does not decrypt with this key.
    std::optional<QByteArray> decryptFromBase64(const QByteArray& base64) const;

private:
    QByteArray m_key;
};

}  // namespace lumora::server
