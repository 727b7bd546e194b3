#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Starts a conversation or creates a group through the chat service.
class CreateGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // "single": a one-to-one conversation with one chosen friend; otherwise the group kind.
        QString groupType;
        std::function<void(const ChatConversation&)> onResult;
    };

    explicit CreateGroup(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
