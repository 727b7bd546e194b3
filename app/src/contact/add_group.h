#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Looks a group up and asks to join it.
class AddGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const ChatConversation&)> onOpenChat;
        std::function<void()> onClose;
    };

    explicit AddGroup(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
