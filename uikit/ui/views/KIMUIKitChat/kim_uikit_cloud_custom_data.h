#pragma once

#include "records/chat_message.h"
#include "records/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The JSON objects the kit keeps in a message's cloudCustomData (shared with every client of the
// chat, so a wire format) and localCustomData (this device only). Texts are compact JSON with
// keys in the order written here.

// The reply reference and reactions of a message's cloud custom data.
class CloudCustomData {
public:
    // The "messageReply" object, kept as it was read (the reaction writer must not change it).
    std::optional<nlohmann::ordered_json> messageReply;
    // Decimal code point -> reacting user IDs, most recent first; the key order is the order of
    // the reaction pills.
    OrderedMap<QString, QStringList> messageReaction;

    // nullopt when `map` is no object, "messageReply" is present but no object, or
    // "messageReaction" is present but no object (null counts as absent). Inside the reactions,
    // keys that are no decimal integers, values that are no arrays and entries that are no texts
    // are skipped.
    static std::optional<CloudCustomData> fromJson(const nlohmann::ordered_json& map);
    // A missing or empty text reads as "{}"; an unreadable one as no reply and no reactions.
    static CloudCustomData fromText(const QString& cloudCustomData);

    // "messageReply" (only when present), then "messageReaction" (always); nothing else.
    nlohmann::ordered_json toMap() const;
    QString toJsonText() const;

    // Removes `userID` from the emoji's list (first occurrence) or inserts it at the front; a
    // list that becomes empty stays, as []. Returns true when the user now reacts with it.
    bool toggleReaction(int codePoint, const QString& userID);

    // The reaction writer's whole step: the new cloud custom data text after `userID` toggled the
    // emoji `codePoint` on a message whose text is `cloudCustomData`. Only "messageReaction" is
    // replaced; the reply comes first, then the reactions, then every other key as stored (recall
    // marks, typing marker). A text that is no JSON object gives a clean one.
    static QString withToggledReaction(const QString& cloudCustomData, int codePoint,
                                       const QString& userID);

    // Writers of the other keys (each replaces the whole text).
    // {"messageFeature":{"needTyping":1,"version":1}}
    static QString typingFeatureText();
    // {"isRevoke":true,"revokeByAdmin":true}
    static QString adminRevokeText();
    // {"messageReply":{"messageID":..,"messageAbstract":..,"messageSender":..,"messageType":..,
    // "version":1}} for a reply to `quoted`; `messageAbstract` is the quoted message's abstract
    // JSON text. An empty msgID is written as null.
    static QString replyText(const ChatMessage& quoted, const QString& messageAbstract);

    // The recall marks; each counts only as the JSON boolean true.
    struct RevokeMarks {
        bool isRevoke = false;
        bool revokeByAdmin = false;
    };
    static RevokeMarks revokeMarks(const QString& cloudCustomData);

    bool operator==(const CloudCustomData&) const = default;
};

// The link preview and translation kept in a message's local custom data.
class LocalCustomDataModel {
public:
    std::optional<QString> description;
    std::optional<QString> image;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> translatedText;

    // nullopt when `map` is no object or one of the five keys holds something other than a text
    // or null; other keys are ignored.
    static std::optional<LocalCustomDataModel> fromMap(const nlohmann::ordered_json& map);
    // A missing or empty text reads as an empty model; nullopt for text that cannot be read.
    static std::optional<LocalCustomDataModel> fromText(const QString& localCustomData);

    // Exactly "url", "image", "title", "description", "translatedText", absent values as null.
    nlohmann::ordered_json toMap() const;
    // The JSON text of toMap().
    QString toString() const;

    // No preview to show: image, title and description are each absent or empty (url does not
    // count).
    bool isLinkPreviewEmpty() const;

    // The translation writer: the stored text (missing or empty as "{}") with translatedText set,
    // rebuilt as the five keys (anything else, such as "imgAR", is dropped). nullopt when the
    // stored text is unreadable, so nothing is written over it.
    static std::optional<QString> withTranslation(const QString& localCustomData,
                                                  const QString& translatedText);
    // The link preview writer: sets only url, image, title and description inside the stored
    // object and keeps every other key; a missing or empty text becomes the five keys. nullopt
    // when the stored text is not a JSON object.
    static std::optional<QString> withLinkPreview(const QString& localCustomData,
                                                  const LocalCustomDataModel& preview);
    // The aspect-ratio writer (memory only): sets "imgAR" in the stored object, starting from an
    // empty object when the text is not one.
    static QString withImageAspectRatio(const QString& localCustomData, double aspectRatio);
    // "imgAR" when the text holds it as a number.
    static std::optional<double> imageAspectRatio(const QString& localCustomData);

    bool operator==(const LocalCustomDataModel&) const = default;
};

// One sticker package of the input box's sticker panel, as the chat screen hands it over.
struct CustomEmojiFaceData {
    QString name;
    QString icon;  // image name inside the package; "" when none
    QStringList list;
    bool isEmoji = false;

    // Keys "name", "icon", "list", "isEmoji" in this order.
    nlohmann::ordered_json toJson() const;
    // nullopt when `json` is no object or a member has the wrong type.
    static std::optional<CustomEmojiFaceData> fromJson(const nlohmann::ordered_json& json);

    bool operator==(const CustomEmojiFaceData&) const = default;
};
