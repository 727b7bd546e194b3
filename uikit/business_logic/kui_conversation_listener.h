#pragma once

#include "conversation_listener.h"

class KUIConversationViewModel;

// The conversation view model's listener on the chat client: hands every event to the model.
class KUIConversationListener : public ConversationListener {
public:
    explicit KUIConversationListener(KUIConversationViewModel& model) : m_model(model) {}

    void onSyncFinished() override;
    void onNewConversations(const QList<ChatConversation>& conversations) override;
    void onConversationsChanged(const QList<ChatConversation>& conversations) override;
    void onConversationsDeleted(const QList<QString>& conversationIDs) override;
    void onTotalUnreadChanged(qint64 totalUnreadCount) override;

private:
    KUIConversationViewModel& m_model;
};
