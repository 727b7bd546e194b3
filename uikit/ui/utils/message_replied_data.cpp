/*
 * Turns the "messageReply" object inside cloud custom data into a reply reference; unreadable
 * input or a missing required member gives nullopt, never a half-filled record. The abstract stays
 * JSON text until abstract() decodes it, afresh on each call.
 */
#include "ui/utils/message_replied_data.h"

#include "protocol/records_json.h"

using nlohmann::ordered_json;

std::optional<MessageRepliedData> MessageRepliedData::fromJson(const ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    auto abstractIt = json.find("messageAbstract");
    auto idIt = json.find("messageID");
    // The type checks must precede get_ref, which throws on a value of another type.
    if (abstractIt == json.end() || !abstractIt->is_string()) return std::nullopt;
    if (idIt == json.end() || !idIt->is_string()) return std::nullopt;
    MessageRepliedData result;
    result.messageAbstract = QString::fromStdString(abstractIt->get_ref<const std::string&>());
    result.messageID = QString::fromStdString(idIt->get_ref<const std::string&>());
    // A missing or null sender leaves messageSender empty, while a number or an object there
    // rejects the whole record.
    if (auto senderIt = json.find("messageSender"); senderIt != json.end()) {
        if (senderIt->is_string()) {
            result.messageSender = QString::fromStdString(senderIt->get_ref<const std::string&>());
        } else if (!senderIt->is_null()) {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<MessageRepliedData> MessageRepliedData::fromCloudCustomData(
    const QString& cloudCustomData) {
    if (cloudCustomData.isEmpty()) return std::nullopt;
    auto json = parseJson(cloudCustomData.toUtf8());
    if (!json || !json->is_object()) return std::nullopt;
    auto it = json->find("messageReply");
    if (it == json->end()) return std::nullopt;
    return fromJson(*it);
}

std::optional<RepliedMessageAbstract> MessageRepliedData::abstract() const {
    return RepliedMessageAbstract::fromJsonText(messageAbstract);
}
