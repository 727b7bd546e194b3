#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The application's search page: inside one conversation when given, else over everything.
class Search : public QWidget {
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const ChatConversation& conversation,
                                              const std::optional<ChatMessage>& message)>;

    struct Options {
        std::optional<ChatConversation> conversation;
        ResultCallback onTapConversation;
        ResultCallback onTapConversationSecondary;
        QString initKeyword;
        bool isWideScreen = false;
        std::function<void()> onClose;
        bool autoFocus = true;
    };

    explicit Search(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // Hands a chosen result to the page's callback.
    void choose(const ChatConversation& conversation, const std::optional<ChatMessage>& message);

private:
    Options m_options;
};
