/*
 * Wraps OpenSSL's HMAC, digest, key derivation, random and comparison calls for QByteArray. The
 * hash functions report failure as an empty array, so callers that need a result must check its
 * size; randomBytes() ends the process instead.
 */
#include "crypto_util.h"

#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace lumora::server::crypto {

// The buffer starts at the largest digest size OpenSSL has and is cut to the length reported, 32
// bytes for SHA-256.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
              reinterpret_cast<unsigned char*>(out.data()), &length)) {
        return {};
    }
    out.resize(int(length));
    return out;
}

QByteArray sha256(const QByteArray& data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!EVP_Digest(data.constData(), size_t(data.size()),
                    reinterpret_cast<unsigned char*>(out.data()), &length, EVP_sha256(), nullptr)) {
        return {};
    }
    out.resize(int(length));
    return out;
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length) {
    // Rejects counts that make no sense before a buffer is allocated for them.
    if (iterations < 1 || length < 1) return {};
    QByteArray out(length, Qt::Uninitialized);
    if (!PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.constData()),
                           int(salt.size()), iterations, EVP_sha256(), length,
                           reinterpret_cast<unsigned char*>(out.data()))) {
        return {};
    }
    return out;
}

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // A failing system random source leaves nothing safe to hand out.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        qFatal("the system random source failed");
    return out;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // CRYPTO_memcmp needs equal lengths. This early return reveals only that the lengths differ,
    // which doesn't matter for values of fixed size such as hashes.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace lumora::server::crypto
