#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Looks a user up and sends a friend request.
class AddFriend : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const ChatConversation&)> onOpenChat;
        std::function<void()> onClose;
        std::optional<QString> userID;
        bool isShowAccount = false;
    };

    explicit AddFriend(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
