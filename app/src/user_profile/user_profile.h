#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The application's page for one user (another user or the signed-in one).
class UserProfile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString userID;
        std::optional<QString> groupID;
        // After a remark was saved, with the new remark.
        std::function<void(const QString& remark)> onRemarkChanged;
        // "发送消息"; without it the page opens the chat itself.
        std::function<void(const ChatConversation&)> onSendMessage;
        // When given, the title bar shows a close button that calls it.
        std::function<void()> onClose;
        bool isShowActions = true;
        QString heroTag;
    };

    explicit UserProfile(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
