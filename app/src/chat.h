#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QWidget>

#include <functional>
#include <optional>

// The application's chat page for one conversation, optionally positioned at a message.
class Chat : public QWidget {
    Q_OBJECT
public:
    struct Options {
        ChatConversation conversation;
        std::optional<ChatMessage> initFindingMsg;
        std::function<void(const QString& userID)> onOpenProfile;           // desktop only
        std::function<void(const ChatConversation&)> onSwitchConversation;  // desktop only
    };

    explicit Chat(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
