// Request bodies of the server's JSON routes, read as the REST front reads them: the object
// itself, or with X-Encrypt the object inside a {"text": Base64 cipher text} wrapper. A body is
// one object or refused; sent encrypted with the server's key, it reads as it reads in the clear.
#include "http/request_body.h"
#include "server_config.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace lumora::server;

// The server's body_key setting for this run, bytes 0..31. The encrypted seeds in
// corpus/rest_body/ are made with it: openssl enc -aes-256-ecb -K 000102…1f -base64 -A.
const QString kBodyKeySetting = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

void checkRead(const std::variant<ordered_json, BodyRefusal>& read) {
    if (const auto* object = std::get_if<ordered_json>(&read); object && !object->is_object())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const BodyCipher cipher = BodyCipher::fromBase64Key(kBodyKeySetting).value();
    // A route without a limit of its own, under the default configuration.
    static const ServerConfig config;
    static const JsonLimits limits = requestJsonLimits(config, config.maxRequestBytes);

    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto encrypted = readRequestObject(body, true, cipher, limits);
    const auto plain = readRequestObject(body, false, cipher, limits);
    checkRead(encrypted);
    checkRead(plain);
    // Whatever decrypts came in a wrapper that reads in the clear as an object with a text.
    if (std::holds_alternative<ordered_json>(encrypted) && !body.trimmed().isEmpty()) {
        const auto* wrapper = std::get_if<ordered_json>(&plain);
        if (!wrapper || !wrapper->contains("text") || !wrapper->at("text").is_string())
            std::abort();
    }

    // The input as the clear text of an encrypted body.
    if (body.trimmed().isEmpty()) return 0;
    ordered_json wrapper;
    wrapper["text"] = cipher.encryptToBase64(body).toStdString();
    const QByteArray sent = QByteArray::fromStdString(wrapper.dump());
    if (sent.size() > limits.maxBytes) return 0;
    const auto wrapped = readRequestObject(sent, true, cipher, limits);
    if (wrapped != plain) std::abort();
    return 0;
}
