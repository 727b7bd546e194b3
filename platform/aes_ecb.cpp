/*
 * Turns whole byte arrays into AES ciphertext and back with one reusable OpenSSL context. create()
 * checks the key length and allocates the context before an object exists, so run() can count on
 * having both. Both directions end in run(), which sets the context up from the stored key for
 * each text, so nothing carries over from one text to the next. The static forms build an object
 * for a single call and wipe its key copy on return.
 */
#include "aes_ecb.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

// A nullptr result marks a length AES does not have; create() relies on it to turn the key away.
const EVP_CIPHER* cipherFor(qsizetype keyBytes) {
    switch (keyBytes) {
        case 16:
            return EVP_aes_128_ecb();
        case 24:
            return EVP_aes_192_ecb();
        case 32:
            return EVP_aes_256_ecb();
        default:
            return nullptr;
    }
}

}  // namespace

void AesEcb::CtxDeleter::operator()(evp_cipher_ctx_st* ctx) const {
    EVP_CIPHER_CTX_free(ctx);
}

std::unique_ptr<AesEcb> AesEcb::create(const QByteArray& key) {
    if (!cipherFor(key.size())) return nullptr;
    std::unique_ptr<evp_cipher_ctx_st, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return nullptr;
    return std::unique_ptr<AesEcb>(new AesEcb(key, std::move(ctx)));
}

AesEcb::AesEcb(QByteArray key, std::unique_ptr<evp_cipher_ctx_st, CtxDeleter> ctx)
    : m_key(std::move(key)), m_ctx(std::move(ctx)) {
    // A private copy, so that wiping it cannot touch a buffer the caller shares.
    m_key.detach();
}

AesEcb::~AesEcb() {
    // OPENSSL_cleanse is not optimised away as a plain memset before destruction can be. The array
    // must stay unshared: data() would detach a shared one, and the wipe would hit the new copy.
    OPENSSL_cleanse(m_key.data(), static_cast<size_t>(m_key.size()));
}

std::optional<QByteArray> AesEcb::encrypt(const QByteArray& plain) {
    return run(plain, true);
}

std::optional<QByteArray> AesEcb::decrypt(const QByteArray& cipher) {
    // Padded ciphertext is at least one block long, so 0 and 20 bytes are refused here, while 16
    // and 32 go on.
    if (cipher.isEmpty() || cipher.size() % kBlockBytes != 0) return std::nullopt;
    return run(cipher, false);
}

std::optional<QByteArray> AesEcb::encrypt(const QByteArray& key, const QByteArray& plain) {
    const std::unique_ptr<AesEcb> cipher = create(key);
    if (!cipher) return std::nullopt;
    return cipher->encrypt(plain);
}

std::optional<QByteArray> AesEcb::decrypt(const QByteArray& key, const QByteArray& cipher) {
    const std::unique_ptr<AesEcb> aes = create(key);
    if (!aes) return std::nullopt;
    return aes->decrypt(cipher);
}

std::optional<QByteArray> AesEcb::run(const QByteArray& input, bool encrypting) {
    EVP_CIPHER_CTX* ctx = m_ctx.get();
    const auto* key = reinterpret_cast<const unsigned char*>(m_key.constData());
    if (EVP_CipherInit_ex(ctx, cipherFor(m_key.size()), nullptr, key, nullptr,
                          encrypting ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // PKCS#7 is OpenSSL's default padding; say so, the wire formats depend on it.
    EVP_CIPHER_CTX_set_padding(ctx, 1);
    // Padding adds 1 to 16 bytes, so 5 bytes become 16 and 16 become 32; one spare block covers
    // the largest case.
    QByteArray out(input.size() + kBlockBytes, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx, outBytes, &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx, outBytes + written, &finalWritten) != 1) return std::nullopt;
    // Decrypting one block that holds 5 bytes of text leaves 5 of the 32 bytes allocated.
    out.truncate(written + finalWritten);
    return out;
}
