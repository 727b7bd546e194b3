#include "ui/utils/message_encryption.h"

#include "aes_ecb.h"
#include "business_logic/korvane_cloud_chat_log.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <openssl/crypto.h>

#include <memory>

namespace {

constexpr int kKeyBytes = 16;
constexpr int kKeyTextLength = 24;
constexpr int kCacheLimit = 1000;
constexpr int kMinCipherTextLength = 16;

bool isBase64Char(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

// Standard Base64 with "=" padding: whole quads, the alphabet, at most two trailing "=".
bool isStrictBase64(QStringView text) {
    if (text.isEmpty() || text.size() % 4 != 0) return false;
    qsizetype end = text.size();
    int padding = 0;
    while (end > 0 && text[end - 1] == u'=' && padding < 2) {
        --end;
        ++padding;
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Char(text[i].unicode())) return false;
    }
    return true;
}

std::optional<QByteArray> decodeBase64(QStringView text) {
    if (!isStrictBase64(text)) return std::nullopt;
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QByteArray> decodeKey(const QString& base64Key) {
    if (base64Key.size() != kKeyTextLength) return std::nullopt;
    auto bytes = decodeBase64(base64Key);
    if (!bytes || bytes->size() != kKeyBytes) return std::nullopt;
    return bytes;
}

std::optional<QString> decryptWith(AesEcb& cipher, const QString& text) {
    auto bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    auto plain = cipher.decrypt(*bytes);
    if (!plain) return std::nullopt;
    // Invalid UTF-8 becomes U+FFFD: a wrong key rarely passes the padding check, and when it
    // does the reader sees replacement characters rather than an error.
    return QString::fromUtf8(*plain);
}

// The UI thread's key, cipher and cache. A mutex keeps a stray call from another thread from
// corrupting them; the intended use is single-threaded.
struct State {
    // OpenSSL frees its providers at exit; initialising it first makes that happen after this
    // state (and its cipher) is gone, not before.
    State() { OPENSSL_init_crypto(0, nullptr); }

    QMutex mutex;
    QString keyText;
    std::unique_ptr<AesEcb> cipher;
    QHash<QString, QString> cache;
};

State& state() {
    static State s;
    return s;
}

QStringList decryptJob(QStringList texts, QString keyText) {
    return MessageEncryption::batchDecrypt(texts, keyText);
}

}  // namespace

bool MessageEncryption::configure(const QString& base64Key) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.cache.clear();
    s.cipher.reset();
    s.keyText.clear();
    auto key = decodeKey(base64Key);
    if (!key) {
        outputLogger.i(
            QStringLiteral("message key rejected: expected 24 Base64 characters (16 bytes)"));
        return false;
    }
    s.cipher = AesEcb::create(*key);
    OPENSSL_cleanse(key->data(), static_cast<size_t>(key->size()));
    if (!s.cipher) {
        outputLogger.i(QStringLiteral("message cipher could not be created"));
        return false;
    }
    s.keyText = base64Key;
    return true;
}

bool MessageEncryption::isConfigured() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.cipher != nullptr;
}

std::optional<QString> MessageEncryption::encrypt(const QString& text) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.cipher) return std::nullopt;
    auto bytes = s.cipher->encrypt(text.toUtf8());
    if (!bytes) return std::nullopt;
    return QString::fromLatin1(bytes->toBase64());
}

QString MessageEncryption::decrypt(const QString& text) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (auto hit = s.cache.constFind(text); hit != s.cache.constEnd()) return hit.value();
    if (!s.cipher) return text;
    auto plain = decryptWith(*s.cipher, text);
    if (!plain) return text;
    if (s.cache.size() >= kCacheLimit) s.cache.clear();
    s.cache.insert(text, *plain);
    return *plain;
}

bool MessageEncryption::isEncrypted(const QString& text) {
    if (text.isEmpty() || text.size() % 4 != 0 || text.size() < kMinCipherTextLength) {
        return false;
    }
    // Same as matching ^[A-Za-z0-9+/]+=*$ against the whole text, without the regex engine's
    // habit of letting "$" match before a final line break.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'=') --end;
    if (end == 0) return false;
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Char(text[i].unicode())) return false;
    }
    return true;
}

QStringList MessageEncryption::batchDecrypt(const QStringList& texts) {
    QString keyText;
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        keyText = s.keyText;
    }
    return batchDecrypt(texts, keyText);
}

QStringList MessageEncryption::batchDecrypt(const QStringList& texts, const QString& base64Key) {
    auto key = decodeKey(base64Key);
    if (!key) return texts;
    auto cipher = AesEcb::create(*key);
    OPENSSL_cleanse(key->data(), static_cast<size_t>(key->size()));
    if (!cipher) return texts;

    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts) {
        if (text.isEmpty() || text.size() % 4 != 0 || text.size() < kMinCipherTextLength) {
            result.append(text);
            continue;
        }
        auto plain = decryptWith(*cipher, text);
        result.append(plain ? *plain : text);
    }
    return result;
}

QCoro::Task<QStringList> MessageEncryption::batchDecryptAsync(QStringList texts) {
    QString keyText;
    {
        State& s = state();
        QMutexLocker lock(&s.mutex);
        keyText = s.keyText;
    }
    // Only copies cross to the worker: the page and the key text.
    // GCC 12: named locals before co_await (see README, Contributing)
    QFuture<QStringList> future =
        QtConcurrent::run(&decryptJob, std::move(texts), std::move(keyText));
    QStringList result = co_await future;
    co_return result;
}

int MessageEncryption::cachedCount() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return static_cast<int>(s.cache.size());
}

void MessageEncryption::clearCache() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.cache.clear();
}
