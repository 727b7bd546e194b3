#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The joined groups, with their VIP labels.
class GroupList : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A tapped group with its conversation; without it the page pushes the chat itself.
        std::function<void(const GroupInfo&, const ChatConversation&)> onTap;
    };

    explicit GroupList(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
