/*
 * Reads link cards out of the JSON text that a custom message carries. Each getter takes its own
 * part of the message, `data` for a LinkMessage and `extension` for a WebLinkMessage, parses it
 * into an object and hands that to the type's fromJSON. The fromJSON functions throw on a member
 * of the wrong type, and the getters turn that into nullopt.
 */
#include "link_message.h"

#include "protocol/records_json.h"

using nlohmann::ordered_json;

namespace {

// A member that must be a text when present; null counts as absent.
std::optional<QString> optionalText(const ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throwJsonTypeError(std::string(key) + " is not a text");
    return toQString(*it);
}

// Custom data comes from other users: parsed within the wire's limits.
std::optional<ordered_json> parseObjectText(const QString& text) {
    std::optional<ordered_json> json = parseJson(text.toUtf8());
    // A top-level array, number or text is valid JSON but has no members to look up, so it ends
    // here too.
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

}  // namespace

LinkMessage LinkMessage::fromJSON(const ordered_json& map) {
    LinkMessage message;
    message.link = optionalText(map, "link");
    message.text = optionalText(map, "text");
    // Only the type of businessID is checked, never its value.
    optionalText(map, "businessID");
    return message;
}

WebLinkMessage WebLinkMessage::fromJSON(const ordered_json& map) {
    WebLinkMessage message;
    message.title = optionalText(map, "title");
    message.description = optionalText(map, "description");
    // Null counts as absent, while an array or text rejects the whole card. The object is copied
    // without looking at its members.
    const auto it = map.find("hyperlinks_text");
    if (it != map.end() && !it->is_null()) {
        if (!it->is_object()) throwJsonTypeError("hyperlinks_text is not an object");
        message.hyperlinksText = *it;
    }
    return message;
}

std::optional<LinkMessage> getLinkMessage(const std::optional<CustomContent>& element) {
    if (!element) return std::nullopt;
    const std::optional<ordered_json> map = parseObjectText(element->data);
    if (!map) return std::nullopt;
    try {
        // One wrongly typed member rejects the card: {"link": 5} gives nullopt, but {} gives a
        // LinkMessage with both texts unset.
        return LinkMessage::fromJSON(*map);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<WebLinkMessage> getWebLinkMessage(const std::optional<CustomContent>& element) {
    if (!element) return std::nullopt;
    const std::optional<ordered_json> map = parseObjectText(element->extension);
    if (!map) return std::nullopt;
    try {
        return WebLinkMessage::fromJSON(*map);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
