#pragma once

#include "http/body_cipher.h"
#include "protocol/records_json.h"

#include <QByteArray>

#include <variant>

namespace lumora::server {

struct ServerConfig;

// Why a JSON route refuses a body: it is not one JSON object (or, encrypted, not a {"text":
// string} wrapper around one), or its text does not decrypt with the server's key.
enum class BodyRefusal { Malformed, Undecryptable };

// The JSON limits of a request body: the route's byte limit, the server's depth and key counts.
JsonLimits requestJsonLimits(const ServerConfig& config, qint64 bodyLimit);

// The request object of a JSON route: the body itself, or for an X-Encrypt request the object
// inside its {"text": Base64 cipher text} wrapper. A body of white space alone is an empty object.
std::variant<ordered_json, BodyRefusal> readRequestObject(const QByteArray& body, bool encrypted,
                                                          const BodyCipher& cipher,
                                                          const JsonLimits& limits);

}  // namespace lumora::server
