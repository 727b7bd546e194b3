#pragma once

#include "chat/chat_store.h"
#include "chat/op_call.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumora::server {

class ChatContext;
struct ConversationRef;

// "conversation.*": the per-user conversation list and its marks.
class ConversationOps {
public:
    explicit ConversationOps(ChatContext& context);

    void registerOps(OpTable& table);

    ChatValueResult<ConversationPage> getConversationList(const QString& userID, int count,
                                                          const QString& nextSeq);
    ChatValueResult<ChatConversation> getConversation(const QString& userID,
                                                      const QString& conversationID);
    QList<ChatConversation> getConversationsByIds(const QString& userID,
                                                  const QList<QString>& conversationIDs);
    ChatResult deleteConversation(const QString& userID, const QString& conversationID);
    ChatResult pinConversation(const QString& userID, const QString& conversationID, bool isPinned);
    ChatResult setDraft(const QString& userID, const QString& conversationID, const QString& draft);
    // Marks the conversation read up to `upToSeq` (the newest message the user was shown; absent:
    // all of it).
    ChatResult clearUnreadCount(const QString& userID, const QString& conversationID,
                                std::optional<qint64> upToSeq = std::nullopt);

    // The cursor of the page after a conversation; opaque to clients.
    static QString cursorAfter(qint64 orderKey, const QString& conversationID);
    static std::optional<std::pair<qint64, QString>> parseCursor(const QString& cursor, bool* ok);

private:
    // Whether the user may have a conversation entry of their own for this ID: a group's (or
    // topic's) only as a member of it, a one-to-one one only with a user who exists. Entries
    // for made-up IDs would otherwise pile up without bound.
    ChatResult mayKeepConversation(const QString& userID, const ConversationRef& ref) const;
    // The newest message of `sender` (anybody's when empty) up to `bound` that `viewer` may see,
    // among the last ones.
    std::optional<StoredMessage> newestFrom(const QString& convKey, const QString& viewer,
                                            const QString& sender, qint64 bound) const;
    // How many of the messages after `bound` count as unread for the user, at most `counted`.
    int unreadAfter(const QString& userID, const QString& convKey, qint64 bound, int counted) const;

    ChatContext& m_ctx;
};

}  // namespace lumora::server
