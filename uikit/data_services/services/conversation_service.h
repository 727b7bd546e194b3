#pragma once

#include "records/chat_records.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ConversationListener;

// The kit's door to the chat client's conversation operations (locator key; implemented by
// ConversationServicesImpl). Same conventions as MessageService.
class ConversationService {
public:
    virtual ~ConversationService() = default;

    virtual void addConversationListener(ConversationListener* listener) = 0;
    virtual void removeConversationListener(ConversationListener* listener) = 0;

    // `nextSeq` is "0" for the first page.
    virtual QCoro::Task<std::optional<ConversationPage>> getConversationList(int count,
                                                                             QString nextSeq) = 0;
    // nullopt also when the user has no such conversation.
    virtual QCoro::Task<std::optional<ChatConversation>> getConversation(
        QString conversationID) = 0;
    // The first conversation the client found, even alongside a failure code.
    virtual QCoro::Task<std::optional<ChatConversation>> getConversationListByConversationId(
        QString conversationID) = 0;
    virtual QCoro::Task<ChatResult> deleteConversation(QString conversationID) = 0;
    virtual QCoro::Task<ChatResult> pinConversation(QString conversationID, bool isPinned) = 0;
    virtual QCoro::Task<ChatResult> setConversationDraft(QString conversationID,
                                                         QString draftText) = 0;
    // 0 when the client gives no count.
    virtual QCoro::Task<qint64> getTotalUnreadCount() = 0;
};
