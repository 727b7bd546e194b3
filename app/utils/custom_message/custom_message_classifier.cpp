/*
 * Sorts a custom message into the one kind a chat bubble draws, and separately words the line a
 * conversation list shows for it. classifyCustomMessage tries its tests in a fixed order and the
 * first match wins, so data that fits two kinds takes the earlier one. customMessageLineText has
 * an order of its own and reads two messages, the last one and the newest shown one. The shorter
 * overloads fill in the signed-in user's ID for the call parser.
 */
#include "custom_message_classifier.h"

#include "protocol/records_json.h"
#include "ui/utils/message_utils.h"

using nlohmann::ordered_json;

namespace {

const QString kCustomPlaceholder = QStringLiteral("[自定义]");

QString dataOf(const ChatMessage& message) {
    return message.customElem ? message.customElem->data : QString();
}

// Missing or null reads as the empty text; another type fails the card.
std::optional<QString> cardText(const ordered_json& card, const char* key) {
    const auto it = card.find(key);
    if (it == card.end() || it->is_null()) return QString();
    if (!it->is_string()) return std::nullopt;
    return toQString(*it);
}

QString cardLine(const BusinessCard& card) {
    return QStringLiteral("[名片消息] ") + card.nickname + QStringLiteral("的名片");
}

}  // namespace

std::optional<BusinessCard> readBusinessCard(const QString& data, bool acceptCamelCase) {
    if (!data.contains(QLatin1String("user_card"))) return std::nullopt;
    const std::optional<ordered_json> json = parseJson(data.toUtf8());
    if (!json || !json->is_object()) return std::nullopt;
    const auto id = json->find("businessID");
    // The type test must come before get_ref below, which throws when the JSON value is not a
    // string.
    if (id == json->end() || !id->is_string()) return std::nullopt;
    const std::string& value = id->get_ref<const std::string&>();
    if (value != "user_card" && !(acceptCamelCase && value == "userCard")) return std::nullopt;
    const std::optional<QString> faceUrl = cardText(*json, "faceUrl");
    const std::optional<QString> nickname = cardText(*json, "nickname");
    const std::optional<QString> userID = cardText(*json, "userID");
    // Absent fields pass as empty text, so {"businessID":"user_card","nickname":"A"} still gives a
    // card, while "nickname":5 rejects the whole card.
    if (!faceUrl || !nickname || !userID) return std::nullopt;
    return BusinessCard{*faceUrl, *nickname, *userID};
}

CustomMessageClassification classifyCustomMessage(const ChatMessage& message) {
    return classifyCustomMessage(message, CallingMessageDataProvider::signedInUserID());
}

CustomMessageClassification classifyCustomMessage(const ChatMessage& message,
                                                  const QString& currentUserID) {
    CustomMessageClassification result;
    CallingMessageDataProvider call(message, currentUserID);
    // Both link readers run before the kind is known, so these fields can be filled even when a
    // card or notice wins; readers must go by `kind`.
    result.link = getLinkMessage(message.customElem);
    result.webLink = getWebLinkMessage(message.customElem);
    const QString data = dataOf(message);

    if ((result.card = readBusinessCard(data, false))) {
        result.kind = CustomMessageKind::businessCard;
    } else if (data == QLatin1String("group_create")) {
        result.kind = CustomMessageKind::groupCreatedMarker;
        result.groupCreatedText = QStringLiteral("群聊创建成功！");
    } else if (const QString notice = MessageUtils::getCustomGroupCreatedOrDismissedString(message);
               !notice.isEmpty()) {
        result.kind = CustomMessageKind::groupCreatedNotice;
        result.groupCreatedText = notice;
    } else if (result.link) {
        result.kind = CustomMessageKind::link;
    } else if (result.webLink) {
        result.kind = CustomMessageKind::webLink;
    } else if (call.isCallingSignal && !call.excludeFromHistory) {
        result.kind = CustomMessageKind::call;
    }
    // Moved last because the chain above still reads `call`; the field is filled for every kind,
    // not just calls.
    result.call = std::move(call);
    return result;
}

QString customMessageLineText(const ChatMessage& last,
                              const std::optional<ChatMessage>& newestShown) {
    return customMessageLineText(last, newestShown, CallingMessageDataProvider::signedInUserID());
}

QString customMessageLineText(const ChatMessage& last,
                              const std::optional<ChatMessage>& newestShown,
                              const QString& currentUserID) {
    if (const std::optional<BusinessCard> card = readBusinessCard(dataOf(last), true)) {
        return cardLine(*card);
    }
    if (!newestShown) return kCustomPlaceholder;
    const QString newestData = dataOf(*newestShown);
    if (newestData == QLatin1String("group_create")) return QStringLiteral("群聊创建成功！");
    // Once the newest shown message mentions a card, the answer ends here: an unreadable card
    // gives the placeholder, not the notice or call text.
    if (newestData.contains(QLatin1String("user_card"))) {
        const std::optional<BusinessCard> card = readBusinessCard(newestData, true);
        return card ? cardLine(*card) : kCustomPlaceholder;
    }
    // From here on the text comes from `last` again.
    const QString notice = MessageUtils::getCustomGroupCreatedOrDismissedString(last);
    if (!notice.isEmpty()) return notice;
    const CallingMessageDataProvider call(last, currentUserID);
    // Unlike classifyCustomMessage, this does not look at excludeFromHistory, so a hidden record
    // still gives its content.
    if (call.isCallingSignal) return call.content;
    return kCustomPlaceholder;
}
