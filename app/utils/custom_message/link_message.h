#pragma once

#include "records/message_elements.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A custom message whose data is a link card: `link` opened from the card, `text` its caption.
struct LinkMessage {
    std::optional<QString> link;
    std::optional<QString> text;

    // Throws nlohmann::json::type_error when a member has another type than text.
    static LinkMessage fromJSON(const nlohmann::ordered_json& map);

    bool operator==(const LinkMessage&) const = default;
};

// A custom message whose extension is a web-link card.
struct WebLinkMessage {
    std::optional<QString> title;
    std::optional<QString> description;
    // `key` is the text shown as the link, `value` the address opened; absent when not given.
    std::optional<nlohmann::ordered_json> hyperlinksText;

    // Throws nlohmann::json::type_error when a member has another type than stated.
    static WebLinkMessage fromJSON(const nlohmann::ordered_json& map);

    bool operator==(const WebLinkMessage&) const = default;
};

// Both never throw: anything that is not such a card gives nullopt.
std::optional<LinkMessage> getLinkMessage(const std::optional<CustomContent>& element);
std::optional<WebLinkMessage> getWebLinkMessage(const std::optional<CustomContent>& element);
