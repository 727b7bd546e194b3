#pragma once

#include "records/conversation_records.h"

#include <QWidget>

#include <functional>
#include <optional>

class KIMUIKitConversationController;

// The application's conversation tab: the kit's conversation list with the application's
// filter, second line, VIP titles, folded groups, menus and row taps, under the search entry.
class Conversation : public QWidget {
    Q_OBJECT
public:
    struct Options {
        KIMUIKitConversationController* conversationController = nullptr;  // always given
        std::function<void(const ChatConversation&)> onTapItem;            // desktop pane
        std::function<void()> onClickSearch;                               // desktop pane
        std::optional<ChatConversation> selectedConversation;              // desktop pane
    };

    explicit Conversation(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // The desktop pane opened another chat: the list marks it.
    void setSelectedConversation(const std::optional<ChatConversation>& conversation);
    // Phone home: a second quick tap on the messages tab.
    void scrollToNextUnreadConversation();

private:
    Options m_options;
};
