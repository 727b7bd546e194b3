#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QPoint>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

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
    double fontSize = 16;
    KUITheme theme;
};

class ChatMessageBuilder {
public:
    static MessageItemBuilder build(ChatMessageBuilderParams params);
};
