#pragma once

#include "message_listener.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class ChatClient;

// The application's own message listener: sounds the new-message notification for a one-to-one
// message from a friend, unless the user silenced that conversation. Friendship answers are kept
// 300 s and receive options 10 s, so the chat client is not asked for every message.
// Registered once by the chat-service start with MessageManager::addListener.
class NewMessageSoundListener : public QObject, public MessageListener {
    Q_OBJECT
public:
    static constexpr qint64 kFriendCacheMs = 300 * 1000;
    static constexpr qint64 kMuteCacheMs = 10 * 1000;
    // The receive option "receive without notification".
    static constexpr int kReceiveNotNotify = 2;

    // `client` nullptr: the kit's chat client (kitChatClient()).
    explicit NewMessageSoundListener(ChatClient* client = nullptr, QObject* parent = nullptr);

    void onNewMessage(const ChatMessage& message) override;

    // The handler as a task (onNewMessage starts it without waiting); tests await it.
    QCoro::Task<> handleNewMessage(ChatMessage message);

    QCoro::Task<bool> isFriendUser(QString userID);
    QCoro::Task<bool> isConversationMuted(QString conversationID);

private:
    struct CacheEntry {
        qint64 expireAtMs = 0;
        bool value = false;
    };

    ChatClient& client() const;

    ChatClient* m_client;
    QHash<QString, CacheEntry> m_friendCache;
    QHash<QString, CacheEntry> m_muteCache;
};
