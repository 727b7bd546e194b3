#pragma once

#include "ui/utils/replied_message_abstract.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The reply reference read from the "messageReply" object of a message's cloud custom data.
struct MessageRepliedData {
    QString messageAbstract;  // JSON text of a RepliedMessageAbstract
    QString messageSender;    // "" when the record has none
    QString messageID;

    // nullopt (the message counts as no reply) unless `json` is an object whose
    // "messageAbstract" and "messageID" are texts; "messageSender" may be missing or null.
    static std::optional<MessageRepliedData> fromJson(const nlohmann::ordered_json& json);
    // Reads the reference out of a whole cloud custom data text.
    static std::optional<MessageRepliedData> fromCloudCustomData(const QString& cloudCustomData);

    // The decoded abstract; nullopt when the text is unreadable.
    std::optional<RepliedMessageAbstract> abstract() const;

    bool operator==(const MessageRepliedData&) const = default;
};
