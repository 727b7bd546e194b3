// Members of a request body as the server's endpoints read them: the body is outside JSON, each
// member read without trusting its type. A refusal is a 400, never a crash or a wrong value.
#include "http/request_fields.h"
#include "protocol/records_json.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ordered_json> body =
        parseJson(std::string_view(reinterpret_cast<const char*>(data), size), JsonLimits{});
    if (!body || !body->is_object()) return 0;
    using namespace lumora::server;
    for (const char* key : {"userID", "page", "content", "", "\\u0000"}) {
        QString text;
        if (readText(*body, key, text) == Field::Ok && !body->at(key).is_string()) std::abort();
        qint64 number = 0;
        if (readInteger(*body, key, number) == Field::Ok && body->at(key) != number) std::abort();
    }
    BodyReader reader{*body};
    (void)reader.text("userID");
    (void)reader.integer("page", 1, false);
    (void)reader.text("nickName", false);
    if (reader.error && reader.error->status != 400) std::abort();
    return 0;
}
