#pragma once

#include <QString>

namespace app {

// The application's own copy of the message-text cipher (AES-128-ECB, PKCS#7, Base64), for the
// texts its pages show outside the kit: decryption and the form test only, never encryption.
// The key is the installation's MESSAGE_TEXT_KEY, read on first use (and again when the setting
// changes); its cache (at most 1,000 entries) shares nothing with the kit's.
class MessageEncryption {
public:
    MessageEncryption() = delete;

    static constexpr int kCacheLimit = 1000;

    // The plain text, or `text` unchanged when it is not a cipher text of the key (or there is
    // no key). Successful results are cached; a full cache is emptied before the next entry.
    static QString decrypt(const QString& text);
    // A test of form only: at least 16 characters, a multiple of 4, Base64 characters followed by
    // optional "=".
    static bool isEncrypted(const QString& text);

    static int cachedCount();
    static void clearCache();
};

}  // namespace app
