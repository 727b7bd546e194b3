#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Creates a group through the application server.
class CreateGroupChat : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const ChatConversation&)> onResult;
    };

    explicit CreateGroupChat(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
