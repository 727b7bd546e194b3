/*
 * Builds chat messages and the JSON payloads inside them, plus a rendering context for showing a
 * single message. The payload helpers return strings that go into customMessage as data or
 * extension, and the call helpers chain the steps: an inner record is wrapped by callData and then
 * passed to customMessage. Values are pasted into the JSON templates as they are, so callers must
 * pass text without quotes or backslashes. Messages share a fixed timestamp of 1000, so a list
 * that depends on order has to set its own times.
 */
#include "chat_widgets_test_support.h"

#include "records/chat_enums.h"

namespace chat_widgets_test {

ChatMessage customMessage(const QString& data, const QString& extension,
                          const std::optional<QString>& groupID, bool isSelf) {
    ChatMessage m;
    // The ID depends only on the payload: two messages with equal data and extension get the same
    // ID, even if their sender or group differs.
    m.msgID = QStringLiteral("m-") + QString::number(qHash(data + extension));
    m.elemType = static_cast<int>(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, extension};
    m.groupID = groupID;
    if (!groupID) m.userID = QStringLiteral("bob");
    m.sender = isSelf ? QStringLiteral("me") : QStringLiteral("bob");
    m.isSelf = isSelf;
    m.timestamp = 1000;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    return m;
}

QString cardData(const QString& nickname, const QString& userID, const QString& businessID) {
    return QStringLiteral(
               "{\"businessID\":\"%1\",\"faceUrl\":\"\",\"nickname\":\"%2\","
               "\"userID\":\"%3\"}")
        .arg(businessID, nickname, userID);
}

QString noticeData(const QString& opUser) {
    return QStringLiteral(
               "{\"businessID\":\"group_create\",\"version\":4,\"opUser\":\"%1\","
               "\"content\":\"创建群组\",\"cmd\":0}")
        .arg(opUser);
}

QString linkData(const QString& text, const QString& link) {
    return QStringLiteral("{\"businessID\":\"text_link\",\"text\":\"%1\",\"link\":\"%2\"}")
        .arg(text, link);
}

QString webLinkExtension(const QString& title, const QString& key, const QString& value,
                         const QString& description) {
    // The placeholders follow the JSON order, not the parameter order: description is the last
    // parameter but fills %2.
    return QStringLiteral(
               "{\"title\":\"%1\",\"description\":\"%2\",\"hyperlinks_text\":"
               "{\"key\":\"%3\",\"value\":\"%4\"}}")
        .arg(title, description, key, value);
}

QString callData(int actionType, const QString& inner, const QString& extraOuter) {
    QString escaped = inner;
    // Escapes the quotes so the inner record can sit inside a JSON string: {"a":1} becomes
    // {\"a\":1}. Backslashes are left alone, so the inner record must not contain escapes of its
    // own.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // The extra text lands directly before the closing brace, so it must be empty or start with a
    // comma, as the group call's does.
    return QStringLiteral(
               "{\"inviteID\":\"i1\",\"actionType\":%1,\"businessID\":1,"
               "\"data\":\"%2\",\"marker\":{\"businessID\":\"av_call\"}%3}")
        .arg(actionType)
        .arg(escaped, extraOuter);
}

ChatMessage oneToOneCall(bool video, const QString& inviter, bool isSelf) {
    const QString cmd = video ? QStringLiteral("videoCall") : QStringLiteral("audioCall");
    // With no inviter the whole field is left out, comma included, rather than written as an empty
    // string.
    const QString inviterPart =
        inviter.isEmpty() ? QString() : QStringLiteral(",\"inviter\":\"%1\"").arg(inviter);
    // An audio call from bob yields call_type 1 and a data object with cmd audioCall and inviter
    // bob; a video call yields call_type 2 and videoCall.
    const QString inner =
        QStringLiteral("{\"businessID\":\"av_call\",\"call_type\":%1,\"data\":{\"cmd\":\"%2\"%3}}")
            .arg(video ? 2 : 1)
            .arg(cmd, inviterPart);
    return customMessage(callData(1, inner), {}, std::nullopt, isSelf);
}

// Always an audio call from bob that invites me, so the message keeps the default of not being the
// user's own.
ChatMessage groupCall(const QString& groupID) {
    const QString inner = QStringLiteral(
        "{\"businessID\":\"av_call\",\"call_type\":1,\"data\":{\"cmd\":\"audioCall\","
        "\"inviter\":\"bob\"}}");
    ChatMessage m = customMessage(
        callData(1, inner,
                 QStringLiteral(",\"groupID\":\"%1\",\"inviteeList\":[\"me\"]").arg(groupID)),
        {}, groupID);
    m.nickName = QStringLiteral("Bob");
    return m;
}

ChatMessage textMessage(const QString& msgID, const QString& text, bool isSelf) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    m.isSelf = isSelf;
    m.sender = isSelf ? QStringLiteral("me") : QStringLiteral("bob");
    m.userID = QStringLiteral("bob");
    m.timestamp = 1000;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    return m;
}

ElementContextHolder::ElementContextHolder(const ChatMessage& m, bool isSelf)
    : message(m), theme(KUITheme::defaultTheme()) {
    // The context points at this holder's own message and theme, so it is valid only while the
    // holder lives. A copied context would still point into the first holder, which is why copying
    // is deleted.
    context.message = &message;
    context.isSelf = isSelf;
    context.theme = &theme;
    QFont font;
    font.setPixelSize(14);
    context.textFont = font;
    context.showReactions = false;
}

}  // namespace chat_widgets_test
