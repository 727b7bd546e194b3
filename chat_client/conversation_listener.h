/*
 * Carries conversation list news from ConversationManager::handleEvent() to its listeners, one
 * callback per event; the defaults ignore their arguments, and new or changed conversations have
 * passed through the engine's ingest() before they arrive.
 */
#pragma once

#include "records/conversation_records.h"

#include <QList>
#include <QString>

class ConversationListener {
public:
    virtual ~ConversationListener() = default;

    virtual void onSyncFinished() {}
    virtual void onNewConversations(const QList<ChatConversation>& conversations) {
        Q_UNUSED(conversations);
    }
    virtual void onConversationsChanged(const QList<ChatConversation>& conversations) {
        Q_UNUSED(conversations);
    }
    virtual void onConversationsDeleted(const QList<QString>& conversationIDs) {
        Q_UNUSED(conversationIDs);
    }
    virtual void onTotalUnreadChanged(qint64 totalUnreadCount) { Q_UNUSED(totalUnreadCount); }
};
