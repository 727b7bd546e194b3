/*
 * Turns a raw request body into one JSON object, unwrapping and decrypting it first when the
 * request is encrypted. Both the outer and the inner text pass through parseRequestObject() with
 * the same limits.
 */
#include "request_body.h"

#include "server_config.h"

namespace lumora::server {

namespace {

std::optional<ordered_json> parseRequestObject(const QByteArray& bytes, const JsonLimits& limits) {
    auto value = parseJson(bytes, limits);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace

JsonLimits requestJsonLimits(const ServerConfig& config, qint64 bodyLimit) {
    JsonLimits limits;
    limits.maxBytes = bodyLimit;
    limits.maxDepth = config.jsonMaxDepth;
    limits.maxKeysPerObject = config.jsonMaxKeysPerObject;
    return limits;
}

std::variant<ordered_json, BodyRefusal> readRequestObject(const QByteArray& body, bool encrypted,
                                                          const BodyCipher& cipher,
                                                          const JsonLimits& limits) {
    // Comes before the encryption check, so a blank body needs no wrapper even on an encrypted
    // request.
    if (body.trimmed().isEmpty()) return ordered_json::object();
    auto outer = parseRequestObject(body, limits);
    if (!outer) return BodyRefusal::Malformed;
    if (!encrypted) return std::move(*outer);
    const auto text = outer->find("text");
    if (text == outer->end() || !text->is_string()) return BodyRefusal::Malformed;
    const auto plain =
        cipher.decryptFromBase64(QByteArray::fromStdString(text->get<std::string>()));
    // Covers bad Base64 as well as a failed decryption.
    if (!plain) return BodyRefusal::Undecryptable;
    // Decrypted text is still client input and may be an array or no JSON at all, so it is checked
    // like the outer body.
    auto inner = parseRequestObject(*plain, limits);
    if (!inner) return BodyRefusal::Malformed;
    return std::move(*inner);
}

}  // namespace lumora::server
