/*
 * Converts between the JSON texts kept with messages, the JSON of custom emoji faces, and typed
 * records. A stored text is first parsed to a JSON object, then the record readers check the type
 * of each field they know; writing runs the other way and ends in a compact dump. The static
 * helpers that change a text take the old one and return a new one, so nothing is saved until the
 * caller stores the result. No state is shared between calls.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include "protocol/records_json.h"

using nlohmann::ordered_json;

namespace {

std::string toStd(const QString& text) {
    return text.toStdString();
}

// The value must already be known to be a string: get_ref throws on any other type, so callers
// test is_string() first.
QString fromStd(const ordered_json& stringValue) {
    return QString::fromStdString(stringValue.get_ref<const std::string&>());
}

// Reaction keys are code points in decimal, so "128513" (0x1F601) passes while "", "-1" and
// "1f601" fail.
bool isDecimalKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

QString dumpText(const ordered_json& json) {
    return QString::fromUtf8(dumpCompact(json));
}

// A stored text read as an object: missing or empty as {}, nullopt when it is something else.
std::optional<ordered_json> readObjectText(const QString& text) {
    if (text.isEmpty()) return ordered_json::object();
    auto json = parseJson(text.toUtf8());
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

// Keeps unset and empty apart: an unset value becomes null, an empty text stays "".
ordered_json textOrNull(const std::optional<QString>& value) {
    return value ? ordered_json(toStd(*value)) : ordered_json(nullptr);
}

// False means only that the value has the wrong type. A missing or null key returns true and
// leaves `out` as it was.
bool readOptionalText(const ordered_json& obj, const char* key, std::optional<QString>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = fromStd(*it);
    return true;
}

}  // namespace

// ---- CloudCustomData ----------------------------------------------------------------------------

std::optional<CloudCustomData> CloudCustomData::fromJson(const ordered_json& map) {
    // A reply or reaction block of the wrong type rejects the whole record, whereas a bad entry
    // inside the reactions is merely skipped.
    if (!map.is_object()) return std::nullopt;
    CloudCustomData data;
    if (auto it = map.find("messageReply"); it != map.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        // The reply stays raw JSON, so fields unknown to this code survive when toMap() writes it
        // back.
        data.messageReply = *it;
    }
    if (auto it = map.find("messageReaction"); it != map.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            if (!isDecimalKey(entry.key()) || !entry.value().is_array()) continue;
            QStringList users;
            for (const auto& user : entry.value()) {
                // Drops a user that is not a string but keeps the rest: ["a", 5, "b"] reads as a,
                // b.
                if (user.is_string()) users.append(fromStd(user));
            }
            data.messageReaction.insert(QString::fromStdString(entry.key()), users);
        }
    }
    return data;
}

// Unreadable text and a rejected record both end as an empty record, so a caller cannot tell them
// from a message without custom data.
CloudCustomData CloudCustomData::fromText(const QString& cloudCustomData) {
    auto json = readObjectText(cloudCustomData);
    if (!json) return {};
    return fromJson(*json).value_or(CloudCustomData{});
}

ordered_json CloudCustomData::toMap() const {
    ordered_json map = ordered_json::object();
    if (messageReply) map["messageReply"] = *messageReply;
    ordered_json reactions = ordered_json::object();
    for (const auto& [key, users] : messageReaction) {
        ordered_json list = ordered_json::array();
        for (const QString& user : users) list.push_back(toStd(user));
        reactions[toStd(key)] = std::move(list);
    }
    // Written even when there are no reactions, as {}, while messageReply is left out when unset.
    map["messageReaction"] = std::move(reactions);
    return map;
}

QString CloudCustomData::toJsonText() const {
    return dumpText(toMap());
}

// Adds or removes the user and returns true when the reaction was added. With users [b], toggling
// a gives [a, b] and true; toggling a again gives [b] and false. Removing the last user leaves the
// key with an empty list.
bool CloudCustomData::toggleReaction(int codePoint, const QString& userID) {
    const QString key = QString::number(codePoint);
    QStringList users = messageReaction.value(key);
    const bool removing = users.contains(userID);
    if (removing) {
        users.removeOne(userID);
    } else {
        users.prepend(userID);
    }
    // `users` is a copy, so the change takes effect only through this write.
    messageReaction.insert(key, users);
    return !removing;
}

QString CloudCustomData::withToggledReaction(const QString& cloudCustomData, int codePoint,
                                             const QString& userID) {
    // Other writers' keys (the recall marks above all, the typing marker, keys of newer
    // clients) are kept: only the reactions are replaced. Text that is no JSON object is
    // replaced by a clean one.
    const std::optional<ordered_json> stored = readObjectText(cloudCustomData);
    CloudCustomData data;
    if (stored) {
        if (std::optional<CloudCustomData> read = fromJson(*stored)) {
            data = std::move(*read);
        } else if (auto it = stored->find("messageReply"); it != stored->end() && it->is_object()) {
            data.messageReply = *it;  // only the reactions were unreadable
        }
    }
    data.toggleReaction(codePoint, userID);
    ordered_json map = data.toMap();
    if (stored) {
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            // These two keys already come from `data`; copying the stored ones would undo the
            // toggle. For example, {"isRevoke":true} toggled with 128513 by u1 becomes
            // {"messageReaction":{"128513":["u1"]},"isRevoke":true}.
            if (it.key() == "messageReaction" || it.key() == "messageReply") continue;
            map[it.key()] = it.value();
        }
    }
    return dumpText(map);
}

QString CloudCustomData::typingFeatureText() {
    ordered_json feature = ordered_json::object();
    feature["needTyping"] = 1;
    feature["version"] = 1;
    ordered_json map = ordered_json::object();
    map["messageFeature"] = std::move(feature);
    return dumpText(map);
}

// Both marks must be JSON booleans, since revokeMarks() does not count 1 or "true".
QString CloudCustomData::adminRevokeText() {
    ordered_json map = ordered_json::object();
    map["isRevoke"] = true;
    map["revokeByAdmin"] = true;
    return dumpText(map);
}

// Builds a text that holds only the reply block, which fromJson() later reads back as it is. An
// empty message ID is written as null, and the sender's ID stands in when the nickname is unset or
// empty.
QString CloudCustomData::replyText(const ChatMessage& quoted, const QString& messageAbstract) {
    ordered_json reply = ordered_json::object();
    reply["messageID"] =
        quoted.msgID.isEmpty() ? ordered_json(nullptr) : ordered_json(toStd(quoted.msgID));
    reply["messageAbstract"] = toStd(messageAbstract);
    const bool hasNick = quoted.nickName && !quoted.nickName->isEmpty();
    reply["messageSender"] = toStd(hasNick ? *quoted.nickName : quoted.sender);
    reply["messageType"] = quoted.elemType;
    reply["version"] = 1;
    ordered_json map = ordered_json::object();
    map["messageReply"] = std::move(reply);
    return dumpText(map);
}

// Reads the two marks straight from the JSON rather than through fromJson(), so a malformed reply
// or reaction block does not hide a recall.
CloudCustomData::RevokeMarks CloudCustomData::revokeMarks(const QString& cloudCustomData) {
    RevokeMarks marks;
    auto json = readObjectText(cloudCustomData);
    if (!json) return marks;
    const auto isTrue = [&](const char* key) {
        auto it = json->find(key);
        return it != json->end() && it->is_boolean() && it->get<bool>();
    };
    marks.isRevoke = isTrue("isRevoke");
    marks.revokeByAdmin = isTrue("revokeByAdmin");
    return marks;
}

// ---- LocalCustomDataModel -----------------------------------------------------------------------

std::optional<LocalCustomDataModel> LocalCustomDataModel::fromMap(const ordered_json& map) {
    // One field of the wrong type rejects the whole record; missing and null fields just stay
    // unset.
    if (!map.is_object()) return std::nullopt;
    LocalCustomDataModel model;
    if (!readOptionalText(map, "description", model.description) ||
        !readOptionalText(map, "image", model.image) || !readOptionalText(map, "url", model.url) ||
        !readOptionalText(map, "translatedText", model.translatedText) ||
        !readOptionalText(map, "title", model.title)) {
        return std::nullopt;
    }
    return model;
}

// Empty text gives a record with no fields set, not nullopt, which is kept for text that cannot be
// read.
std::optional<LocalCustomDataModel> LocalCustomDataModel::fromText(const QString& localCustomData) {
    auto json = readObjectText(localCustomData);
    if (!json) return std::nullopt;
    return fromMap(*json);
}

// All five keys are written, with null for unset ones; fromMap() reads null as unset, so the
// record survives the round trip.
ordered_json LocalCustomDataModel::toMap() const {
    ordered_json map = ordered_json::object();
    map["url"] = textOrNull(url);
    map["image"] = textOrNull(image);
    map["title"] = textOrNull(title);
    map["description"] = textOrNull(description);
    map["translatedText"] = textOrNull(translatedText);
    return map;
}

QString LocalCustomDataModel::toString() const {
    return dumpText(toMap());
}

// The url does not count: a record with only a url, or only a translation, has no preview to show.
bool LocalCustomDataModel::isLinkPreviewEmpty() const {
    const auto blank = [](const std::optional<QString>& v) { return !v || v->isEmpty(); };
    return blank(image) && blank(title) && blank(description);
}

std::optional<QString> LocalCustomDataModel::withTranslation(const QString& localCustomData,
                                                             const QString& translatedText) {
    auto model = fromText(localCustomData);
    // Stops here on unreadable text instead of returning a record that holds the translation
    // alone.
    if (!model) return std::nullopt;
    model->translatedText = translatedText;
    return model->toString();
}

std::optional<QString> LocalCustomDataModel::withLinkPreview(const QString& localCustomData,
                                                             const LocalCustomDataModel& preview) {
    // With nothing stored, starts a new record from the four preview fields; a translation carried
    // in `preview` is not taken over.
    if (localCustomData.isEmpty()) {
        LocalCustomDataModel model;
        model.url = preview.url;
        model.image = preview.image;
        model.title = preview.title;
        model.description = preview.description;
        return model.toString();
    }
    auto json = readObjectText(localCustomData);
    // From here the stored object is edited in place, so its other keys, such as translatedText
    // and imgAR, are kept. Unset preview fields overwrite the old values with null.
    if (!json) return std::nullopt;
    (*json)["url"] = textOrNull(preview.url);
    (*json)["image"] = textOrNull(preview.image);
    (*json)["title"] = textOrNull(preview.title);
    (*json)["description"] = textOrNull(preview.description);
    return dumpText(*json);
}

QString LocalCustomDataModel::withImageAspectRatio(const QString& localCustomData,
                                                   double aspectRatio) {
    // Text that is no JSON object is replaced by a fresh one, so there is no failure result: both
    // "" and "[1]" with 1.5 give {"imgAR":1.5}.
    ordered_json json = readObjectText(localCustomData).value_or(ordered_json::object());
    json["imgAR"] = aspectRatio;
    return dumpText(json);
}

std::optional<double> LocalCustomDataModel::imageAspectRatio(const QString& localCustomData) {
    auto json = readObjectText(localCustomData);
    if (!json) return std::nullopt;
    auto it = json->find("imgAR");
    // Whole numbers count too: a stored 2 is returned as 2.0.
    if (it == json->end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// ---- CustomEmojiFaceData ------------------------------------------------------------------------

ordered_json CustomEmojiFaceData::toJson() const {
    ordered_json json = ordered_json::object();
    json["name"] = toStd(name);
    json["icon"] = toStd(icon);
    ordered_json entries = ordered_json::array();
    for (const QString& entry : list) entries.push_back(toStd(entry));
    json["list"] = std::move(entries);
    json["isEmoji"] = isEmoji;
    return json;
}

// Missing or null fields keep their defaults, so {} is a valid face set, but a field of the wrong
// type rejects it.
std::optional<CustomEmojiFaceData> CustomEmojiFaceData::fromJson(const ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    CustomEmojiFaceData data;
    const auto text = [&](const char* key, QString& out) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = fromStd(*it);
        return true;
    };
    if (!text("name", data.name) || !text("icon", data.icon)) return std::nullopt;
    if (auto it = json.find("list"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& entry : *it) {
            // Stricter than the reaction users: one entry that is not a string rejects the whole
            // set instead of being skipped.
            if (!entry.is_string()) return std::nullopt;
            data.list.append(fromStd(entry));
        }
    }
    if (auto it = json.find("isEmoji"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        data.isEmoji = it->get<bool>();
    }
    return data;
}
