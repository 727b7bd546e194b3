#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QColor>
#include <QPoint>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KIMUIKitChatController;

// What the chat page hands the kit chat screen for drawing its messages.
struct ChatMessageBuilderParams {
    // IDs of the messages whose entry animation has started; owned by the page.
    std::shared_ptr<QSet<QString>> animatedMessageIds;
    KIMUIKitChatController* chatController = nullptr;
    // Seconds since the epoch when the page opened; later messages slide in.
    qint64 enterTime = 0;
    // A secondary click on a text, image, video, file or custom message (global position).
    std::function<void(const QPoint& globalPos, const ChatMessage& message)> onSecondaryClick;
    // A tap on a business card message.
    std::function<void(const QString& userID)> onTapUserCard;
    ChatConversation conversation;
    KUITheme theme;
};

class ChatMessageBuilder {
public:
    static MessageItemBuilder build(ChatMessageBuilderParams params);

    // The text colour of a text message: on a dark theme (white app bar text) another user's
    // text takes the theme's message text colour (0xFFDCDDDE when unset); everything else is
    // black.
    static QColor textColorFor(const ChatMessage& message, const KUITheme& theme);
    // Kinds whose right click opens the page's menu: texts that are not replies, custom, image,
    // video and file messages. Voice, face, merged, reply and the rest open none.
    static bool opensPageMenu(const ChatMessage& message);
    // The row of group call records and group created or dismissed notices is the element alone.
    static bool isWholeRowMessage(const ChatMessage& message);
    // The side and profile a message is drawn with; nullopt leaves the kit's placement.
    static std::optional<RenderingDirectionResult> renderingDirection(
        const ChatMessage& message, const ChatConversation& conversation);
};
