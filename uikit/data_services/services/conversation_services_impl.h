/*
 * Declares the implementation that setupServiceLocator registers under ConversationService, built
 * on the core registered before it.
 */
#pragma once

#include "data_services/services/conversation_service.h"

#include <QPointer>

class CoreServicesImpl;

class ConversationServicesImpl : public ConversationService {
public:
    explicit ConversationServicesImpl(CoreServicesImpl* core);

    void addConversationListener(ConversationListener* listener) override;
    void removeConversationListener(ConversationListener* listener) override;

    QCoro::Task<std::optional<ConversationPage>> getConversationList(int count,
                                                                     QString nextSeq) override;
    QCoro::Task<std::optional<ChatConversation>> getConversation(QString conversationID) override;
    QCoro::Task<std::optional<ChatConversation>> getConversationListByConversationId(
        QString conversationID) override;
    QCoro::Task<ChatResult> deleteConversation(QString conversationID) override;
    QCoro::Task<ChatResult> pinConversation(QString conversationID, bool isPinned) override;
    QCoro::Task<ChatResult> setConversationDraft(QString conversationID,
                                                 QString draftText) override;
    QCoro::Task<qint64> getTotalUnreadCount() override;

private:
    /* Not owned. The pointer turns null when the core is destroyed, and each coroutine copies it
       before awaiting, because a suspended call may outlive this object. */
    QPointer<CoreServicesImpl> m_core;
};
