/*
 * Creates forwarded messages through the message service and passes each to the injected send
 * callback, one target after another. Both coroutines take the same path: create the message, turn
 * it into a copy marked as sending, show that copy if the target is the open chat, then start the
 * send by creation id. The sender may be destroyed while a coroutine is suspended, so a QPointer
 * to it is checked after each co_await before members are used.
 */
#include "kui_chat_forward_sender.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "clock.h"
#include "data_services/services/message_service.h"
#include "kui_chat_stored_list.h"

#include <utility>

namespace {

struct Target {
    QString id;
    ConvType type = ConvType::c2c;
};

// A conversation's group ID, else its user ID; type 1 is one-to-one, any other a group.
QList<Target> targetsOf(const QList<ChatConversation>& conversations) {
    QList<Target> targets;
    for (const ChatConversation& conversation : conversations) {
        Target target;
        if (conversation.groupID.has_value() && !conversation.groupID->isEmpty()) {
            target.id = *conversation.groupID;
        } else {
            target.id = conversation.userID.value_or(QString());
        }
        target.type =
            conversation.type == toInt(ConversationType::kC2C) ? ConvType::c2c : ConvType::group;
        targets.append(target);
    }
    return targets;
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
    // effectiveStatus() in the store falls back on uiStatus while the message has no status of its
    // own, which is how updateMessage() can recognise this bubble as still sending.
    copy.uiStatus = KUIChatGlobalModel::kSendingStatus;
    return copy;
}

void KUIChatForwardSender::showInOpenChat(const QString& openChatID, const QString& targetID,
                                          const ChatMessage& copy) {
    KUIChatGlobalModel* store = m_store.data();
    // m_store is a QPointer and turns null once the store is destroyed. Targets other than the
    // open chat get no bubble, and m_onShown is not called for them.
    if (store == nullptr || targetID != openChatID) return;
    KUIChatStoredList list(store, targetID);
    if (!store->hasMessageListPosition(targetID)) {
        store->setMessageListPosition(targetID, HistoryMessagePosition::bottom);
        list.putOnTop(KUIChatStoredList::readable(copy));
    } else if (!list.isNotShowLatest()) {
        // A list showing an older window of history takes no bubble, as one on top would leave a
        // gap; m_onShown still runs and the send still follows.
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

// The arguments are taken by value so that the coroutine frame owns them across every suspension.
QCoro::Task<> KUIChatForwardSender::forwardEach(QString openChatID, QList<ChatMessage> messages,
                                                QList<ChatConversation> targets) {
    if (m_messages == nullptr) co_return;
    QPointer<KUIChatForwardSender> self(this);
    MessageService* service = m_messages;
    // Targets are the outer loop: messages 1 and 2 to A and B leave as A1, A2, B1, B2, with four
    // pauses, so at least 400 ms in all.
    for (const Target& target : targetsOf(targets)) {
        for (const ChatMessage& source : messages) {
            const std::optional<MessageCreateResult> created =
                co_await service->createForwardMessage(source.msgID);
            if (!self) co_return;
            // A failed creation skips this message for this target only, without a bubble or a
            // pause.
            if (!created.has_value()) continue;
            const ChatMessage copy = sendingCopy(*created);
            // Shown before the pause, so the bubble does not wait for the send to begin.
            showInOpenChat(openChatID, target.id, copy);
            // Forwards leave in order, at least 100 ms apart.
            co_await Clock::sleep(kPauseMs);
            if (!self) co_return;
            start(target.id, target.type, copy, created->id);
        }
    }
}

QCoro::Task<> KUIChatForwardSender::forwardMerged(QString openChatID, QList<QString> abstractList,
                                                  QList<QString> msgIDs,
                                                  QList<ChatConversation> targets, QString title) {
    if (m_messages == nullptr) co_return;
    QPointer<KUIChatForwardSender> self(this);
    MessageService* service = m_messages;
    for (const Target& target : targetsOf(targets)) {
        // Created again for each target, so that each bubble and send use the id of their own
        // creation. No pause is made between targets here.
        const std::optional<MessageCreateResult> created = co_await service->createMergerMessage(
            abstractList, kMergerCompatibleText, msgIDs, title);
        if (!self) co_return;
        if (!created.has_value()) continue;
        const ChatMessage message = sendingCopy(*created);
        showInOpenChat(openChatID, target.id, message);
        start(target.id, target.type, message, created->id);
    }
}
