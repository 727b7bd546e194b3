#pragma once

#include "records/chat_message.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"

#include <QFont>
#include <QMetaType>
#include <QString>

#include <optional>

// Custom messages in the forms other clients write them.
namespace chat_widgets_test {

ChatMessage customMessage(const QString& data, const QString& extension = {},
                          const std::optional<QString>& groupID = std::nullopt,
                          bool isSelf = false);
QString cardData(const QString& nickname, const QString& userID,
                 const QString& businessID = QStringLiteral("user_card"));
QString noticeData(const QString& opUser);
QString linkData(const QString& text, const QString& link);
QString webLinkExtension(const QString& title, const QString& key, const QString& value,
                         const QString& description);
// A call record: the inner record escaped in the outer data, the unescaped business ID beside
// it, as other clients' records carry it.
QString callData(int actionType, const QString& inner, const QString& extraOuter = {});
// An audio or video call the current user made (no inviter: the current user is the caller) or
// received from `inviter`.
ChatMessage oneToOneCall(bool video, const QString& inviter = {}, bool isSelf = true);
ChatMessage groupCall(const QString& groupID);
ChatMessage textMessage(const QString& msgID, const QString& text, bool isSelf = false);

// A renderer context over one message with the default theme.
struct ElementContextHolder {
    explicit ElementContextHolder(const ChatMessage& m, bool isSelf = false);
    ElementContextHolder(const ElementContextHolder&) = delete;
    ElementContextHolder& operator=(const ElementContextHolder&) = delete;
    ChatMessage message;
    KUITheme theme;
    KIMUIKitMessageElementContext context;
};

}  // namespace chat_widgets_test

Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<qint64>)
