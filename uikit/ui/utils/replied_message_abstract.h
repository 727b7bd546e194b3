#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Summary of a replied-to message, carried as JSON text in the "messageAbstract" member of a
// reply record. Every member is optional.
struct RepliedMessageAbstract {
    std::optional<QString> summary;
    std::optional<int> elemType;
    std::optional<QString> msgID;
    std::optional<qint64> timestamp;  // seconds
    std::optional<QString> seq;

    // Keys in the order summary, elemType, msgID, timestamp, seq; absent values as null.
    nlohmann::ordered_json toJson() const;
    QString toJsonText() const;

    // nullopt when `json` is no object or a member has the wrong type (null counts as absent).
    static std::optional<RepliedMessageAbstract> fromJson(const nlohmann::ordered_json& json);
    // The same from the JSON text; nullopt for text that is not JSON.
    static std::optional<RepliedMessageAbstract> fromJsonText(const QString& text);

    // The quote can be located: both msgID and seq are non-empty.
    bool isNotEmpty() const;

    bool operator==(const RepliedMessageAbstract&) const = default;
};
