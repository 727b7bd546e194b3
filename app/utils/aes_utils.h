#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The cipher of request and reply bodies exchanged with the application server: AES-256, ECB,
// PKCS#7 padding, no IV; cipher text travels as standard Base64. The key is the installation's
// API_BODY_KEY (44 Base64 characters = 32 bytes), shared with the server.
class AesUtils {
public:
    static constexpr int kKeyBytes = 32;

    // Base64 cipher text of the UTF-8 text under the configured key; the empty text on any failure
    // (no or malformed key), which is logged.
    static QString encrypt(const QString& text);
    // The plain text, or nullopt on any failure (bad Base64, wrong length, bad padding, no key).
    // Bytes that are not valid UTF-8 become replacement characters.
    static std::optional<QString> decryptOrNull(const QString& text);

    // The same with an explicit raw key (32 bytes).
    static std::optional<QString> encryptWithKey(const QString& text, const QByteArray& key,
                                                 QString* error = nullptr);
    static std::optional<QString> decryptWithKey(const QString& text, const QByteArray& key);

    // The configured key as raw bytes, or nullopt (with `error`) when it is missing or malformed.
    static std::optional<QByteArray> configuredKey(QString* error = nullptr);
    // Decodes a Base64 key text and checks its length.
    static std::optional<QByteArray> decodeKey(const QString& base64, QString* error = nullptr);
};
