#include "kui_chat_forward_sender.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "clock.h"
#include "data_services/services/message_service.h"
#include "kui_chat_stored_list.h"

#include <utility>

namespace {

ConvType targetTypeOf(const ChatConversation& conversation) {
    return conversation.type == toInt(ConversationType::kC2C) ? ConvType::c2c : ConvType::group;
}

QString targetIDOf(const ChatConversation& conversation) {
    if (conversation.groupID.has_value() && !conversation.groupID->isEmpty()) {
        return *conversation.groupID;
    }
    return conversation.userID.value_or(QString());
}

}  // namespace

KUIChatForwardSender::KUIChatForwardSender(MessageService* messages, KUIChatModelTools* tools,
                                           KUIChatGlobalModel* store, Send send,
                                           std::function<void()> onShown, QObject* parent)
    : QObject(parent),
      m_messages(messages),
      m_tools(tools),
      m_store(store),
      m_send(std::move(send)),
      m_onShown(std::move(onShown)) {}

ChatMessage KUIChatForwardSender::sendingCopy(const MessageCreateResult& created) const {
    ChatMessage copy = created.messageInfo;
    if (m_tools != nullptr) m_tools->setUserInfoForMessage(copy, created.id);
    copy.uiStatus = KUIChatGlobalModel::kSendingStatus;
    return copy;
}

void KUIChatForwardSender::showInOpenChat(const QString& openChatID, const QString& targetID,
                                          const ChatMessage& copy) {
    KUIChatGlobalModel* store = m_store.data();
    if (store == nullptr || targetID != openChatID) return;
    KUIChatStoredList list(store, targetID);
    if (!store->hasMessageListPosition(targetID)) {
        store->setMessageListPosition(targetID, HistoryMessagePosition::bottom);
        list.putOnTop(KUIChatStoredList::readable(copy));
    } else if (!list.isNotShowLatest()) {
        list.putOnTop(KUIChatStoredList::readable(copy));
    }
    if (m_onShown) m_onShown();
}

void KUIChatForwardSender::start(const QString& targetID, ConvType targetType,
                                 const ChatMessage& copy, const QString& id) {
    const ConversationType clientType =
        targetType == ConvType::group ? ConversationType::kGroup : ConversationType::kC2C;
    const PushInfo push = KUIChatModelTools::buildMessagePushInfo(copy, targetID, clientType);
    if (m_send) m_send(targetID, targetType, id, push);
}

QCoro::Task<> KUIChatForwardSender::forwardEach(QString openChatID, QList<ChatMessage> messages,
                                                QList<ChatConversation> targets) {
    if (m_messages == nullptr) co_return;
    QPointer<KUIChatForwardSender> self(this);
    MessageService* service = m_messages;
    for (const ChatConversation& target : targets) {
        const QString targetID = targetIDOf(target);
        const ConvType targetType = targetTypeOf(target);
        for (const ChatMessage& source : messages) {
            const std::optional<MessageCreateResult> created =
                co_await service->createForwardMessage(source.msgID);
            if (!self) co_return;
            if (!created.has_value()) continue;
            const ChatMessage copy = sendingCopy(*created);
            showInOpenChat(openChatID, targetID, copy);
            // Forwards leave in order, at least 100 ms apart.
            co_await Clock::sleep(kPauseMs);
            if (!self) co_return;
            start(targetID, targetType, copy, created->id);
        }
    }
}

QCoro::Task<> KUIChatForwardSender::forwardMerged(QString openChatID, QList<QString> abstractList,
                                                  QList<QString> msgIDs,
                                                  QList<ChatConversation> targets, QString title) {
    if (m_messages == nullptr) co_return;
    QPointer<KUIChatForwardSender> self(this);
    MessageService* service = m_messages;
    for (const ChatConversation& target : targets) {
        const QString targetID = targetIDOf(target);
        const ConvType targetType = targetTypeOf(target);
        const std::optional<MessageCreateResult> created = co_await service->createMergerMessage(
            abstractList, kMergerCompatibleText, msgIDs, title);
        if (!self) co_return;
        if (!created.has_value()) continue;
        const ChatMessage message = sendingCopy(*created);
        showInOpenChat(openChatID, targetID, message);
        start(targetID, targetType, message, created->id);
    }
}
