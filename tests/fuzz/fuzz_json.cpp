// The bounded JSON reader of everything that comes from the network. Where it takes a text,
// nlohmann's own parser takes it too and reads the same value; tighter limits never take more.
#include "protocol/records_json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<ordered_json> parsed = parseJson(text, JsonLimits{});
    JsonLimits tight;
    tight.maxDepth = 4;
    tight.maxKeysPerObject = 4;
    tight.maxBytes = 256;
    const std::optional<ordered_json> bounded = parseJson(text, tight);
    if (bounded && (!parsed || *bounded != *parsed)) std::abort();
    if (!parsed) return 0;

    const ordered_json reference = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (reference.is_discarded() || reference != *parsed) std::abort();

    // What the writer gives back reads as the same value.
    const std::optional<ordered_json> again = parseJson(dumpCompactString(*parsed));
    if (!again || *again != *parsed) std::abort();
    return 0;
}
