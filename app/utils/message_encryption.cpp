#include "message_encryption.h"

#include "aes_ecb.h"
#include "config.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>

#include <openssl/crypto.h>

#include <memory>
#include <optional>

namespace app {
namespace {

constexpr int kKeyBytes = 16;
constexpr int kKeyTextLength = 24;
constexpr int kMinCipherTextLength = 16;

// Anchored at both ends of the whole text (a "$" would also match before a final line break).
const QRegularExpression& base64Regex() {
    static const QRegularExpression regex(QStringLiteral("\\A[A-Za-z0-9+/]+=*\\z"));
    return regex;
}

// Standard Base64 with at most two "=" of padding, in whole quads.
std::optional<QByteArray> decodeBase64(const QString& text) {
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    if (!base64Regex().match(text).hasMatch()) return std::nullopt;
    if (text.endsWith(QLatin1String("==="))) return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
}

struct State {
    // OpenSSL frees its providers at exit; initialising it first makes that happen after this
    // stateMessageEncryption (and its cipher) is gone, not before.
    State() { OPENSSL_init_crypto(0, nullptr); }

    void forgetKey() {
        cipher.reset();
        keyText.clear();
    }

    QString keyText;                 // the setting the key came from
    std::unique_ptr<AesEcb> cipher;  // null when the setting is unusable
    QHash<QString, QString> cache;
};

State& stateMessageEncryption() {
    static State s;
    return s;
}

// The key of the installation, picked up on first use and again whenever the setting changes
// (a reloaded configuration must not keep decrypting with the old key).
bool ensureKey(State& s) {
    QString setting;
    try {
        setting = IMDemoConfig::messageTextKey();
    } catch (const ConfigNotLoadedError&) {
        return false;
    }
    if (setting == s.keyText && !s.keyText.isEmpty()) return s.cipher != nullptr;
    s.forgetKey();
    s.cache.clear();
    s.keyText = setting;
    if (setting.size() != kKeyTextLength) return false;
    auto bytes = decodeBase64(setting);
    if (!bytes || bytes->size() != kKeyBytes) return false;
    s.cipher = AesEcb::create(*bytes);
    OPENSSL_cleanse(bytes->data(), static_cast<size_t>(bytes->size()));
    return s.cipher != nullptr;
}

}  // namespace

QString MessageEncryption::decrypt(const QString& text) {
    State& s = stateMessageEncryption();
    const bool haveKey = ensureKey(s);
    if (const auto hit = s.cache.constFind(text); hit != s.cache.constEnd()) return hit.value();
    if (!haveKey) return text;
    const auto bytes = decodeBase64(text);
    if (!bytes) return text;
    const auto plain = s.cipher->decrypt(*bytes);
    if (!plain) return text;
    // Invalid UTF-8 becomes U+FFFD rather than an error.
    const QString result = QString::fromUtf8(*plain);
    if (s.cache.size() >= kCacheLimit) s.cache.clear();
    s.cache.insert(text, result);
    return result;
}

bool MessageEncryption::isEncrypted(const QString& text) {
    if (text.isEmpty() || text.size() % 4 != 0 || text.size() < kMinCipherTextLength) return false;
    return base64Regex().match(text).hasMatch();
}

int MessageEncryption::cachedCount() {
    return static_cast<int>(stateMessageEncryption().cache.size());
}

void MessageEncryption::clearCache() {
    stateMessageEncryption().cache.clear();
}

}  // namespace app
