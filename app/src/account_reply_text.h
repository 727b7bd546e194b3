#pragma once

#include "utils/server_reply.h"

#include <QString>

// The text the account-security pages show for a reply: `data.message`, else `message`, else
// (when asked for) `errorMessage`, else `fallback`. Only non-empty texts count, so a reply of an
// unexpected shape gives the page's own fixed text.
inline QString accountReplyText(const ServerReply& reply, bool withErrorMessage,
                                const QString& fallback) {
    const auto textAt = [](const nlohmann::ordered_json& object, const char* key) -> QString {
        if (!object.is_object()) return {};
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return {};
        return QString::fromStdString(it->get<std::string>());
    };
    const auto dataIt = reply.body.find("data");
    if (dataIt != reply.body.end()) {
        if (QString text = textAt(*dataIt, "message"); !text.isEmpty()) return text;
    }
    if (QString text = textAt(reply.body, "message"); !text.isEmpty()) return text;
    if (withErrorMessage) {
        if (QString text = textAt(reply.body, "errorMessage"); !text.isEmpty()) return text;
    }
    return fallback;
}
