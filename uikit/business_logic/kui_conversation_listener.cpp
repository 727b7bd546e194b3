/*
 * Forwards each conversation event directly to the model's method of the same name, without
 * filtering or queuing; the model is held by reference, so it must still exist whenever the client
 * calls this listener.
 */
#include "business_logic/kui_conversation_listener.h"

#include "business_logic/kui_conversation_view_model.h"

void KUIConversationListener::onSyncFinished() {
    m_model.onSyncFinished();
}

void KUIConversationListener::onNewConversations(const QList<ChatConversation>& conversations) {
    m_model.onNewConversations(conversations);
}

void KUIConversationListener::onConversationsChanged(const QList<ChatConversation>& conversations) {
    m_model.onConversationsChanged(conversations);
}

void KUIConversationListener::onConversationsDeleted(const QList<QString>& conversationIDs) {
    m_model.onConversationsDeleted(conversationIDs);
}

void KUIConversationListener::onTotalUnreadChanged(qint64 totalUnreadCount) {
    m_model.onTotalUnreadChanged(totalUnreadCount);
}
