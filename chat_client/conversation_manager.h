#pragma once

#include "conversation_listener.h"
#include "listener_list.h"
#include "protocol/json_fwd.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class ChatEngine;

// The signed-in user's conversation list, kept by the service; messages inside carry this
// device's local fields.
class ConversationManager {
public:
    explicit ConversationManager(ChatEngine& engine) : m_engine(engine) {}
    ConversationManager(const ConversationManager&) = delete;
    ConversationManager& operator=(const ConversationManager&) = delete;

    void addListener(ConversationListener* listener) { m_listeners.add(listener); }
    void removeListener(ConversationListener* listener) { m_listeners.remove(listener); }

    QCoro::Task<ChatValueResult<ConversationPage>> getConversationList(int count, QString nextSeq);
    // Code 0 without data when the user has no such conversation.
    QCoro::Task<ChatValueResult<ChatConversation>> getConversation(QString conversationID);
    QCoro::Task<ChatValueResult<QList<ChatConversation>>> getConversationsByIds(
        QList<QString> conversationIDs);
    QCoro::Task<ChatResult> deleteConversation(QString conversationID);
    QCoro::Task<ChatResult> pinConversation(QString conversationID, bool isPinned);
    QCoro::Task<ChatResult> setDraft(QString conversationID, QString draft);
    QCoro::Task<ChatValueResult<qint64>> getTotalUnreadCount();
    // Marks the conversation read up to the message of sequence `upToSeq`, the newest the user was
    // shown (everything when absent): what arrived after it stays unread.
    QCoro::Task<ChatResult> clearUnreadCount(QString conversationID,
                                             std::optional<qint64> upToSeq = std::nullopt);

    // "c2c_<user>" or "group_<group>", prefix in any letter case, something after it.
    static bool isWellFormedID(const QString& conversationID);

private:
    friend class ChatClient;

    void handleEvent(const QString& event, const ordered_json& data);

    ChatEngine& m_engine;
    ListenerList<ConversationListener> m_listeners;
};
