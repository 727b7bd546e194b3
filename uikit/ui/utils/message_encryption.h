#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// Cipher for the text of text, @ and reply messages: AES-128-ECB with PKCS#7 padding, written as
// standard Base64. Every client that talks to this one must share the format and the key, so the
// key is a setting of the installation (24 Base64 characters decoding to 16 bytes) handed to
// configure() by whoever starts the kit; there is no built-in key.
//
// encrypt/decrypt/isEncrypted and the decryption cache belong to the UI thread; batchDecrypt is
// the worker entry for whole history pages and shares nothing with the UI thread but its lists.
class MessageEncryption {
public:
    MessageEncryption() = delete;

    // Installs the message key. A malformed key (not 24 Base64 characters, not 16 bytes) leaves
    // no key at all, so that nothing can be encrypted with a half-understood setting; the
    // decryption cache is emptied whenever the key changes.
    static bool configure(const QString& base64Key);
    static bool isConfigured();

    // The wire form of `text`, or nullopt when it cannot be encrypted (no key, cipher failure).
    // Callers refuse to send on nullopt: a text meant to be encrypted never goes out in the clear.
    static std::optional<QString> encrypt(const QString& text);

    // The plain text of a wire-form text, or the input unchanged when it is no cipher text of
    // this key (not Base64, not whole blocks, bad padding, no key). Successful results are
    // cached (at most 1,000 entries; a full cache is emptied before the next entry).
    static QString decrypt(const QString& text);

    // A test of form only: at least 16 characters, a multiple of 4, and only Base64 characters
    // followed by optional "=" padding.
    static bool isEncrypted(const QString& text);

    // Decrypts a page of texts with a cipher of its own, without the cache; runs on any thread.
    // Same length and order as the input; texts shorter than 16 characters, of a length that is
    // not a multiple of 4, or that fail to decrypt come back unchanged; without a usable key the
    // whole list comes back unchanged.
    static QStringList batchDecrypt(const QStringList& texts);
    // batchDecrypt with the key given as its Base64 text (what a worker job carries).
    static QStringList batchDecrypt(const QStringList& texts, const QString& base64Key);
    // Runs batchDecrypt on the global thread pool with a copy of the current key text.
    static QCoro::Task<QStringList> batchDecryptAsync(QStringList texts);

    // Number of cached decryptions (diagnostics and tests).
    static int cachedCount();
    static void clearCache();
};
