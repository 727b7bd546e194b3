#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

// AES in ECB mode with PKCS#7 padding and no IV, over OpenSSL's EVP interface: the block cipher
// of the application server's request bodies (AES-256) and of message texts (AES-128). The key
// length picks the variant: 16, 24 or 32 bytes. An object keeps one OpenSSL context for every
// text it handles, so it belongs to one thread at a time; its copy of the key is wiped when it
// goes.
class AesEcb {
public:
    // nullptr when the key has no AES length or OpenSSL refuses.
    static std::unique_ptr<AesEcb> create(const QByteArray& key);
    ~AesEcb();
    AesEcb(const AesEcb&) = delete;
    AesEcb& operator=(const AesEcb&) = delete;

    // nullopt only when OpenSSL refuses (an empty input gives one block of padding).
    std::optional<QByteArray> encrypt(const QByteArray& plain);
    // nullopt for an empty input, one that is not whole blocks, or padding that does not check
    // out.
    std::optional<QByteArray> decrypt(const QByteArray& cipher);

    // One text under `key`, with a context of its own; nullopt also for a key of no AES length.
    static std::optional<QByteArray> encrypt(const QByteArray& key, const QByteArray& plain);
    static std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& cipher);

    static constexpr int kBlockBytes = 16;

private:
    struct CtxDeleter {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };

    AesEcb(QByteArray key, std::unique_ptr<evp_cipher_ctx_st, CtxDeleter> ctx);
    std::optional<QByteArray> run(const QByteArray& input, bool encrypting);

    QByteArray m_key;
    std::unique_ptr<evp_cipher_ctx_st, CtxDeleter> m_ctx;
};
