#pragma once

#include "records/chat_records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// JSON form of the chat records, used on the wire between the library and the chat service.
//
// Keys are the record field names, written in field order. An absent optional is left out on
// write; a missing or null key reads as absent (optional) or as the field's default. Unknown keys
// are ignored. Types are checked strictly: a wrong JSON type throws nlohmann::json::exception
// (callers catch it where a frame is taken apart, or use decodeJson()). Texts are carried as
// JSON strings of their exact UTF-8 bytes and are never parsed as JSON themselves.

using ordered_json = nlohmann::ordered_json;

// ---- scalars (strict: 1.5 is no int, 1 is no bool, "1" is no number) --------------------------

void jsonWrite(ordered_json& j, bool value);
void jsonWrite(ordered_json& j, int value);
void jsonWrite(ordered_json& j, qint64 value);
void jsonWrite(ordered_json& j, double value);
void jsonWrite(ordered_json& j, const QString& value);
void jsonWrite(ordered_json& j, const char* value);  // else a literal would pick the bool overload
void jsonWrite(ordered_json& j, const ordered_json& value);

void jsonRead(const ordered_json& j, bool& value);
void jsonRead(const ordered_json& j, int& value);
void jsonRead(const ordered_json& j, qint64& value);
void jsonRead(const ordered_json& j, double& value);
void jsonRead(const ordered_json& j, QString& value);
void jsonRead(const ordered_json& j, ordered_json& value);

template <class E>
requires std::is_enum_v<E>
void jsonWrite(ordered_json& j, E value);
template <class E>
requires std::is_enum_v<E>
void jsonRead(const ordered_json& j, E& value);
// Other integer types (long, quint16, size_t ...): range-checked against the target type.
template <std::integral I>
requires(!std::same_as<I, bool>) void jsonWrite(ordered_json& j, I value);
template <std::integral I>
requires(!std::same_as<I, bool>) void jsonRead(const ordered_json& j, I& value);

// ---- containers ---------------------------------------------------------------------------------

template <class T>
void jsonWrite(ordered_json& j, const QList<T>& value);
template <class T>
void jsonRead(const ordered_json& j, QList<T>& value);
template <class T>
void jsonWrite(ordered_json& j, const std::optional<T>& value);  // nullopt: null
template <class T>
void jsonRead(const ordered_json& j, std::optional<T>& value);  // null: nullopt
template <class T>
void jsonWrite(ordered_json& j, const SharedOptional<T>& value);  // as std::optional
template <class T>
void jsonRead(const ordered_json& j, SharedOptional<T>& value);
// Text keys become a JSON object in insertion order; other keys an array of [key, value] pairs.
template <class K, class V>
void jsonWrite(ordered_json& j, const OrderedMap<K, V>& value);
template <class K, class V>
void jsonRead(const ordered_json& j, OrderedMap<K, V>& value);

// ---- object members -----------------------------------------------------------------------------

// Sets obj[key]; an absent optional leaves the key out.
template <class T>
void writeKey(ordered_json& obj, const char* key, const T& value);
// Reads obj[key] into value when present and not null; otherwise value gets its default.
// obj must be an object.
template <class T>
void readKey(const ordered_json& obj, const char* key, T& value);
// The same as a value: readKeyOr<int>(args, "count", 20).
template <class T>
T readKeyOr(const ordered_json& obj, const char* key, T defaultValue = T{});

// ---- records ------------------------------------------------------------------------------------

#define LUMORA_DECLARE_RECORD_JSON(Type)                \
    void to_json(ordered_json& j, const Type& value);   \
    void from_json(const ordered_json& j, Type& value); \
    void jsonWrite(ordered_json& j, const Type& value); \
    void jsonRead(const ordered_json& j, Type& value);

LUMORA_DECLARE_RECORD_JSON(PushInfo)
LUMORA_DECLARE_RECORD_JSON(TextContent)
LUMORA_DECLARE_RECORD_JSON(CustomContent)
LUMORA_DECLARE_RECORD_JSON(FaceContent)
LUMORA_DECLARE_RECORD_JSON(ImageVariant)
LUMORA_DECLARE_RECORD_JSON(ImageContent)
LUMORA_DECLARE_RECORD_JSON(SoundContent)
LUMORA_DECLARE_RECORD_JSON(VideoContent)
LUMORA_DECLARE_RECORD_JSON(FileContent)
LUMORA_DECLARE_RECORD_JSON(LocationContent)
LUMORA_DECLARE_RECORD_JSON(MergerContent)
LUMORA_DECLARE_RECORD_JSON(GroupChangeInfo)
LUMORA_DECLARE_RECORD_JSON(GroupMemberChangeInfo)
LUMORA_DECLARE_RECORD_JSON(GroupTipsContent)
LUMORA_DECLARE_RECORD_JSON(ChatMessage)
LUMORA_DECLARE_RECORD_JSON(GroupAtInfo)
LUMORA_DECLARE_RECORD_JSON(ChatConversation)
LUMORA_DECLARE_RECORD_JSON(ConversationPage)
LUMORA_DECLARE_RECORD_JSON(UserInfo)
LUMORA_DECLARE_RECORD_JSON(UserStatus)
LUMORA_DECLARE_RECORD_JSON(FriendInfo)
LUMORA_DECLARE_RECORD_JSON(FriendInfoResult)
LUMORA_DECLARE_RECORD_JSON(FriendOperationResult)
LUMORA_DECLARE_RECORD_JSON(FriendCheckResult)
LUMORA_DECLARE_RECORD_JSON(FriendApplication)
LUMORA_DECLARE_RECORD_JSON(FriendApplicationList)
LUMORA_DECLARE_RECORD_JSON(FriendSearchParam)
LUMORA_DECLARE_RECORD_JSON(GroupInfo)
LUMORA_DECLARE_RECORD_JSON(GroupInfoResult)
LUMORA_DECLARE_RECORD_JSON(GroupMemberInfo)
LUMORA_DECLARE_RECORD_JSON(GroupMemberPage)
LUMORA_DECLARE_RECORD_JSON(NewGroupMember)
LUMORA_DECLARE_RECORD_JSON(GroupApplication)
LUMORA_DECLARE_RECORD_JSON(GroupApplicationList)
LUMORA_DECLARE_RECORD_JSON(GroupSearchParam)
LUMORA_DECLARE_RECORD_JSON(GroupSearchResult)
LUMORA_DECLARE_RECORD_JSON(GroupMemberSearchParam)
LUMORA_DECLARE_RECORD_JSON(GroupMemberSearchResult)
LUMORA_DECLARE_RECORD_JSON(TopicInfo)
LUMORA_DECLARE_RECORD_JSON(TopicInfoResult)
LUMORA_DECLARE_RECORD_JSON(MessageCreateResult)
LUMORA_DECLARE_RECORD_JSON(MessageListResult)
LUMORA_DECLARE_RECORD_JSON(MessageChangeInfo)
LUMORA_DECLARE_RECORD_JSON(MessageOnlineUrl)
LUMORA_DECLARE_RECORD_JSON(MessageReceipt)
LUMORA_DECLARE_RECORD_JSON(MediaDownloadProgress)
LUMORA_DECLARE_RECORD_JSON(MessageSearchParam)
LUMORA_DECLARE_RECORD_JSON(MessageSearchResultItem)
LUMORA_DECLARE_RECORD_JSON(MessageSearchResult)

#undef LUMORA_DECLARE_RECORD_JSON

// ADL hooks so that ordered_json j = value / j.get<T>() work for the Qt types as well.
void to_json(ordered_json& j, const QString& value);
void from_json(const ordered_json& j, QString& value);
template <class T>
void to_json(ordered_json& j, const QList<T>& value) {
    jsonWrite(j, value);
}
template <class T>
void from_json(const ordered_json& j, QList<T>& value) {
    jsonRead(j, value);
}
template <class K, class V>
void to_json(ordered_json& j, const OrderedMap<K, V>& value) {
    jsonWrite(j, value);
}
template <class K, class V>
void from_json(const ordered_json& j, OrderedMap<K, V>& value) {
    jsonRead(j, value);
}

namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
    template <class BasicJson>
    static void to_json(BasicJson& j, const std::optional<T>& value) {
        if constexpr (std::same_as<BasicJson, ordered_json>) {
            jsonWrite(j, value);
        } else if (value) {
            j = *value;
        } else {
            j = nullptr;
        }
    }
    template <class BasicJson>
    static void from_json(const BasicJson& j, std::optional<T>& value) {
        if constexpr (std::same_as<BasicJson, ordered_json>) {
            jsonRead(j, value);
        } else if (j.is_null()) {
            value.reset();
        } else {
            value = j.template get<T>();
        }
    }
};
}  // namespace nlohmann

// ---- whole values -------------------------------------------------------------------------------

template <class T>
ordered_json encodeJson(const T& value) {
    ordered_json j;
    jsonWrite(j, value);
    return j;
}

// Decodes with the strict rules above; nullopt (and the reason in *error) when j does not fit T.
template <class T>
std::optional<T> decodeJson(const ordered_json& j, QString* error = nullptr) {
    try {
        T value{};
        jsonRead(j, value);
        return value;
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// Compact UTF-8 text (no white space, non-ASCII written as is); never throws.
QByteArray dumpCompact(const ordered_json& j);
std::string dumpCompactString(const ordered_json& j);

// Bounds on outside input. The parse itself is linear in the text; the bounds also keep what a
// parsed value costs afterwards small: recursive walks (depth) and member lookups, which are
// linear in an ordered object (keys per object).
inline constexpr int kMaxJsonDepth = 128;
inline constexpr int kMaxJsonKeysPerObject = 1000;
inline constexpr qint64 kMaxJsonBytes = 32 * 1024 * 1024;
struct JsonLimits {
    qint64 maxBytes = kMaxJsonBytes;
    int maxDepth = kMaxJsonDepth;
    int maxKeysPerObject = kMaxJsonKeysPerObject;
};

// Parses outside input: nullopt for anything that is not one JSON value within the limits (the
// size is checked before anything is parsed). Member order is kept; of a key given twice the
// first position and the last value stay.
std::optional<ordered_json> parseJson(std::string_view text, const JsonLimits& limits);
std::optional<ordered_json> parseJson(const QByteArray& text, const JsonLimits& limits = {});
std::optional<ordered_json> parseJson(const std::string& text, const JsonLimits& limits = {});

// UTF-8 to QString keeping a leading U+FEFF (QString::fromUtf8 drops it).
QString utf8ToQString(std::string_view utf8);
QString toQString(const ordered_json& j);  // a JSON string's text; throws for other types
ordered_json fromQString(const QString& text);

// Throws nlohmann::json::type_error; for validation code that wants the same failure path.
[[noreturn]] void throwJsonTypeError(const std::string& message);

// ---- template definitions -----------------------------------------------------------------------

namespace records_json_detail {
// Reads an integral JSON number (never a float or a text) within [min, max].
qint64 readInteger(const ordered_json& j, qint64 min, qint64 max);
}  // namespace records_json_detail

template <std::integral I>
requires(!std::same_as<I, bool>) void jsonWrite(ordered_json& j, I value) {
    j = value;
}

template <std::integral I>
requires(!std::same_as<I, bool>) void jsonRead(const ordered_json& j, I& value) {
    using Limits = std::numeric_limits<I>;
    constexpr qint64 kMin = std::is_signed_v<I> ? static_cast<qint64>(Limits::min()) : 0;
    constexpr qint64 kMax = Limits::max() > static_cast<std::make_unsigned_t<qint64>>(
                                                std::numeric_limits<qint64>::max())
                                ? std::numeric_limits<qint64>::max()
                                : static_cast<qint64>(Limits::max());
    value = static_cast<I>(records_json_detail::readInteger(j, kMin, kMax));
}

template <class E>
requires std::is_enum_v<E>
void jsonWrite(ordered_json& j, E value) {
    j = static_cast<qint64>(static_cast<std::underlying_type_t<E>>(value));
}

template <class E>
requires std::is_enum_v<E>
void jsonRead(const ordered_json& j, E& value) {
    int number = 0;
    jsonRead(j, number);
    value = static_cast<E>(number);
}

template <class T>
void jsonWrite(ordered_json& j, const QList<T>& value) {
    j = ordered_json::array();
    for (const T& item : value) {
        ordered_json element;
        jsonWrite(element, item);
        j.push_back(std::move(element));
    }
}

template <class T>
void jsonRead(const ordered_json& j, QList<T>& value) {
    if (!j.is_array())
        throwJsonTypeError(std::string("type must be array, but is ") + j.type_name());
    QList<T> result;
    result.reserve(static_cast<qsizetype>(j.size()));
    for (const ordered_json& element : j) {
        T item{};
        jsonRead(element, item);
        result.append(std::move(item));
    }
    value = std::move(result);
}

template <class T>
void jsonWrite(ordered_json& j, const std::optional<T>& value) {
    if (value)
        jsonWrite(j, *value);
    else
        j = nullptr;
}

template <class T>
void jsonRead(const ordered_json& j, std::optional<T>& value) {
    if (j.is_null()) {
        value.reset();
        return;
    }
    T item{};
    jsonRead(j, item);
    value = std::move(item);
}

template <class T>
void jsonWrite(ordered_json& j, const SharedOptional<T>& value) {
    if (value)
        jsonWrite(j, *value);
    else
        j = nullptr;
}

template <class T>
void jsonRead(const ordered_json& j, SharedOptional<T>& value) {
    std::optional<T> item;
    jsonRead(j, item);
    value = std::move(item);
}

template <class K, class V>
void jsonWrite(ordered_json& j, const OrderedMap<K, V>& value) {
    if constexpr (std::same_as<K, QString>) {
        j = ordered_json::object();
        for (const auto& [key, item] : value) {
            ordered_json element;
            jsonWrite(element, item);
            j[key.toStdString()] = std::move(element);
        }
    } else {
        j = ordered_json::array();
        for (const auto& [key, item] : value) {
            ordered_json pair = ordered_json::array();
            ordered_json k;
            ordered_json v;
            jsonWrite(k, key);
            jsonWrite(v, item);
            pair.push_back(std::move(k));
            pair.push_back(std::move(v));
            j.push_back(std::move(pair));
        }
    }
}

template <class K, class V>
void jsonRead(const ordered_json& j, OrderedMap<K, V>& value) {
    OrderedMap<K, V> result;
    if constexpr (std::same_as<K, QString>) {
        if (!j.is_object())
            throwJsonTypeError(std::string("type must be object, but is ") + j.type_name());
        for (auto it = j.begin(); it != j.end(); ++it) {
            V item{};
            jsonRead(it.value(), item);
            result.insert(QString::fromStdString(it.key()), item);
        }
    } else {
        if (!j.is_array())
            throwJsonTypeError(std::string("type must be array, but is ") + j.type_name());
        for (const ordered_json& pair : j) {
            if (!pair.is_array() || pair.size() != 2)
                throwJsonTypeError("map entries must be [key, value] pairs");
            K key{};
            V item{};
            jsonRead(pair.at(0), key);
            jsonRead(pair.at(1), item);
            result.insert(key, item);
        }
    }
    value = std::move(result);
}

namespace records_json_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<SharedOptional<T>> : std::true_type {};

// Puts the member name in front of a nested failure so that a refused frame says where.
[[noreturn]] void rethrowWithKey(const char* key, const nlohmann::json::exception& e);
[[noreturn]] void throwNotAnObject(const ordered_json& j);
}  // namespace records_json_detail

template <class T>
void writeKey(ordered_json& obj, const char* key, const T& value) {
    if constexpr (records_json_detail::IsOptional<T>::value) {
        if (!value) return;
        jsonWrite(obj[key], *value);
    } else {
        jsonWrite(obj[key], value);
    }
}

namespace records_json_detail {
// Reads the member found for `key` (null when the object has none): absent and null give T{}.
template <class T>
void readMember(const char* key, const ordered_json* member, T& value) {
    if (!member || member->is_null()) {
        value = T{};
        return;
    }
    try {
        jsonRead(*member, value);
    } catch (const nlohmann::json::exception& e) {
        rethrowWithKey(key, e);
    }
}
}  // namespace records_json_detail

template <class T>
void readKey(const ordered_json& obj, const char* key, T& value) {
    if (!obj.is_object()) records_json_detail::throwNotAnObject(obj);
    const auto it = obj.find(key);
    records_json_detail::readMember(key, it == obj.end() ? nullptr : &*it, value);
}

template <class T>
T readKeyOr(const ordered_json& obj, const char* key, T defaultValue) {
    if (!obj.is_object()) records_json_detail::throwNotAnObject(obj);
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return defaultValue;
    T value{};
    try {
        jsonRead(*it, value);
    } catch (const nlohmann::json::exception& e) {
        records_json_detail::rethrowWithKey(key, e);
    }
    return value;
}
