/*
 * Converts the summary of a replied-to message to JSON and back. The text functions only wrap the
 * object functions: toJsonText() dumps what toJson() builds, and fromJsonText() parses and hands
 * the result to fromJson(). Reading is all or nothing: one member of the wrong type discards the
 * whole record, while a missing or null member just stays unset.
 */
#include "ui/utils/replied_message_abstract.h"

#include "protocol/records_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace {

using nlohmann::ordered_json;

ordered_json textOrNull(const std::optional<QString>& value) {
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

template <class T>
ordered_json numberOrNull(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Reads an optional member; false when it is present with another type.
bool readText(const ordered_json& obj, const char* key, std::optional<QString>& out) {
    auto it = obj.find(key);
    // toJson() writes null for an unset value, so null has to read back as unset for a record to
    // survive the round trip.
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get_ref<const std::string&>());
    return true;
}

template <class T>
bool readInteger(const ordered_json& obj, const char* key, std::optional<T>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    // Values beyond T's range are no valid element type or time.
    if (it->is_number_unsigned()) {
        // Compared as unsigned first, because a value above the int64 maximum would turn negative
        // in a signed read and could slip through the range check. For T = int, 2147483648 is
        // refused here.
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
    return true;
}

}  // namespace

ordered_json RepliedMessageAbstract::toJson() const {
    // An ordered_json keeps insertion order, so the order of these assignments is the key order in
    // the text.
    ordered_json json = ordered_json::object();
    json["summary"] = textOrNull(summary);
    json["elemType"] = numberOrNull(elemType);
    json["msgID"] = textOrNull(msgID);
    json["timestamp"] = numberOrNull(timestamp);
    json["seq"] = textOrNull(seq);
    return json;
}

QString RepliedMessageAbstract::toJsonText() const {
    return QString::fromUtf8(dumpCompact(toJson()));
}

std::optional<RepliedMessageAbstract> RepliedMessageAbstract::fromJson(const ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    RepliedMessageAbstract result;
    // The first failing member ends the chain, and the partly filled result is dropped.
    if (!readText(json, "summary", result.summary) ||
        !readInteger(json, "elemType", result.elemType) || !readText(json, "msgID", result.msgID) ||
        !readInteger(json, "timestamp", result.timestamp) || !readText(json, "seq", result.seq)) {
        return std::nullopt;
    }
    return result;
}

std::optional<RepliedMessageAbstract> RepliedMessageAbstract::fromJsonText(const QString& text) {
    auto json = parseJson(text.toUtf8());
    if (!json) return std::nullopt;
    return fromJson(*json);
}

bool RepliedMessageAbstract::isNotEmpty() const {
    return msgID && !msgID->isEmpty() && seq && !seq->isEmpty();
}
