// Multi-select, forwarding and the message menu's operations of the per-chat view model.
#include "business_logic/kui_chat_global_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/message_service.h"
#include "kui_chat_separate_view_model.h"
#include "message_manager.h"
#include "protocol/records_json.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_local_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

// ---- multi-select ------------------------------------------------------------------------------

void KUIChatSeparateViewModel::updateMultiSelectStatus(bool on) {
    m_selection.setOn(on);
    notify();
}

void KUIChatSeparateViewModel::setMessageItemChecked(const ChatMessage& message, bool checked) {
    // Checks are kept by msgID, not by message, so they hold no copy that could go out of date.
    m_selection.setChecked(message.msgID, checked);
    notify();
}

QList<ChatMessage> KUIChatSeparateViewModel::getSelectedMessageList() const {
    // With nothing checked, the stored list is not walked at all.
    if (m_selection.checkedMap().isEmpty()) return {};
    // Only the checked messages are copied out of the stored list.
    return m_selection.selectedOf(listOf(m_conversationID).where([this](const ChatMessage& m) {
        return m_selection.isChecked(m.msgID);
    }));
}

// Taken straight from the selection without a look at the stored list, unlike
// getSelectedMessageList(), which yields only messages the list still holds.
QList<QString> KUIChatSeparateViewModel::getSelectedMessageIDList() const {
    return m_selection.selectedIDs();
}

// ---- forwarding --------------------------------------------------------------------------------

QCoro::Task<> KUIChatSeparateViewModel::sendForwardMessage(
    QList<ChatConversation> conversationList) {
    if (m_messageService == nullptr) co_return;
    // The selected messages are collected before the wait begins, so unchecking them during the
    // forward does not change what is forwarded.
    co_await m_forwardSender->forwardEach(m_conversationID, getSelectedMessageList(),
                                          std::move(conversationList));
}

QCoro::Task<> KUIChatSeparateViewModel::sendMergerMessage(QList<QString> abstractList,
                                                          QList<ChatConversation> conversationList,
                                                          QString title) {
    if (m_messageService == nullptr) co_return;
    QList<QString> msgIDs;
    for (const ChatMessage& message : getSelectedMessageList()) {
        // A merged forward names its messages by msgID. One that has none yet, such as a bubble
        // whose send was refused, cannot be named and is left out.
        if (!message.msgID.isEmpty()) msgIDs.append(message.msgID);
    }
    co_await m_forwardSender->forwardMerged(m_conversationID, std::move(abstractList),
                                            std::move(msgIDs), std::move(conversationList),
                                            std::move(title));
}

// ---- deleting, clearing, recalling -------------------------------------------------------------

QCoro::Task<> KUIChatSeparateViewModel::deleteMsg(QString msgID) {
    if (m_messageService == nullptr) co_return;
    QPointer<KUIChatSeparateViewModel> self(this);
    // Without this hook the deletion goes ahead unasked.
    if (m_lifeCycle.has_value() && m_lifeCycle->confirmDeleteMessage) {
        // Held in a local, so the callable stays alive during the wait even if m_lifeCycle is
        // replaced.
        const auto confirm = m_lifeCycle->confirmDeleteMessage;
        const bool go = co_await confirm(msgID);
        // Either the model is gone or the answer was no; in both cases nothing has been sent to
        // the service.
        if (!self || !go) co_return;
    }
    const QList<QString> msgIDList{msgID};
    const ChatResult result = co_await m_messageService->deleteMessages(msgIDList);
    // The list is read only after this point, so messages that arrived during the request are part
    // of what is written back.
    if (!self) co_return;
    // The rest of the list stays shared: nothing is copied for one removal.
    KUIChatMessageParts list = listOf(m_conversationID).parts();
    if (result.ok()) list = list.without([&](const ChatMessage& m) { return m.msgID == msgID; });
    if (KUIChatGlobalModel* s = store()) s->setMessageParts(m_conversationID, std::move(list));
}

QCoro::Task<> KUIChatSeparateViewModel::deleteSelectedMsg() {
    if (m_messageService == nullptr) co_return;
    QPointer<KUIChatSeparateViewModel> self(this);
    // The IDs are fixed before the wait. The same ones are deleted at the service and then taken
    // out of the list, even if the user changes the selection in between.
    const QList<QString> ids = getSelectedMessageIDList();
    const ChatResult result = co_await m_messageService->deleteMessages(ids);
    // A refused request leaves the stored list untouched.
    if (!self || !result.ok()) co_return;
    // A set, because the filter below asks once for each message of the list.
    const QSet<QString> removed(ids.cbegin(), ids.cend());
    KUIChatMessageParts list = listOf(m_conversationID).parts().without([&](const ChatMessage& m) {
        return removed.contains(m.msgID);
    });
    if (KUIChatGlobalModel* s = store())
        s->setMessageParts(m_conversationID, std::move(list), true);
}

// Empties the conversation's list in the store after the optional confirmation. This method itself
// sends no delete request to the service.
QCoro::Task<> KUIChatSeparateViewModel::clearHistory() {
    QPointer<KUIChatSeparateViewModel> self(this);
    if (m_lifeCycle.has_value() && m_lifeCycle->confirmClearHistory) {
        const auto confirm = m_lifeCycle->confirmClearHistory;
        const bool go = co_await confirm(m_conversationID);
        if (!self || !go) co_return;
    }
    if (KUIChatGlobalModel* s = store()) s->setMessageList(m_conversationID, {});
}

// Recalls in one of two ways. With adminRecallByModify set, an admin's recall is a modification
// that writes a recall mark into the message's cloudCustomData; otherwise the service is asked to
// revoke the message. Both report the service's result to the caller, and the store is changed
// only after success.
QCoro::Task<ChatResult> KUIChatSeparateViewModel::revokeMsg(QString msgID, bool isAdmin) {
    if (m_messageService == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    QPointer<KUIChatSeparateViewModel> self(this);
    if (m_chatConfig.adminRecallByModify && isAdmin) {
        const std::optional<ChatMessage> found =
            msgID.isEmpty() ? std::nullopt : listOf(m_conversationID).find(msgID);
        // The mark needs the message itself; one that is not shown cannot be marked.
        if (!found.has_value()) co_return makeResult(ChatCode::kNotFound);
        // The mark goes onto a copy, so the stored message keeps its own cloudCustomData while the
        // request is under way.
        ChatMessage marked = *found;
        marked.cloudCustomData = CloudCustomData::adminRevokeText();
        const ChatValueResult<MessageChangeInfo> modified =
            co_await m_messageService->modifyMessage(marked);
        // The recall shows only once the service took the mark; a refused one leaves the stored
        // message (and its reply and reactions) as it was.
        if (self && modified.code == 0) {
            if (KUIChatGlobalModel* s = store()) {
                // GCC 12: named locals before co_await (see README, Contributing)
                QCoro::Task<> stored = s->onMessageModified(marked, m_conversationID);
                co_await std::move(stored);
            }
        }
        // The result is a local value, so it is returned even when the model was destroyed during
        // the wait.
        co_return modified.result();
    }
    const ChatResult result = co_await m_messageService->revokeMessage(msgID);
    // The recall may have succeeded although the model is gone: the caller still learns the
    // result, only the store update is skipped.
    if (!self) co_return result;
    if (result.ok()) {
        if (KUIChatGlobalModel* s = store()) s->onMessageRevoked(msgID, m_conversationID);
    }
    co_return result;
}

// Hands the service's answer straight back and does not touch the stored list; revokeMsg() does
// its own store update after a modification.
QCoro::Task<ChatValueResult<MessageChangeInfo>> KUIChatSeparateViewModel::modifyMessage(
    ChatMessage message) {
    if (m_messageService == nullptr) {
        co_return ChatValueResult<MessageChangeInfo>::failure(ChatCode::kNotLoggedIn);
    }
    co_return co_await m_messageService->modifyMessage(std::move(message));
}

QCoro::Task<> KUIChatSeparateViewModel::translateText(ChatMessage message) {
    if (m_messageService == nullptr) co_return;
    QPointer<KUIChatSeparateViewModel> self(this);
    // A message without a text element is translated as an empty text.
    const QString text = message.textElem ? message.textElem->text : QString();
    const QString translation = co_await m_messageService->translateText(text, kTranslateLanguage);
    // The write below needs the model's conversation ID and store, so it must not run once the
    // model is gone.
    if (!self) co_return;
    // Into the message's newest local data, not the copy the menu had: a link preview stored
    // while the translation was on its way stays. An unreadable stored record is left alone.
    KIMUIKitMessageLocalData::LocalDataChange change = [translation](const QString& current) {
        return LocalCustomDataModel::withTranslation(current, translation);
    };
    KIMUIKitMessageLocalData::writeDeviceData(std::move(message), std::move(change),
                                              m_conversationID, store());
}

// Tells a poll from other custom messages by its businessID. Data that is missing, unreadable or
// of another shape gives false.
bool KUIChatSeparateViewModel::isVoteMessage(const ChatMessage& message) {
    if (!message.customElem.has_value()) return false;
    const QString& data = message.customElem->data;
    // A cheap search spares most messages the parsing. It is not proof: {"text":"group_poll"}
    // passes here and fails below, where businessID itself must hold the word.
    if (data.isEmpty() || !data.contains(QStringLiteral("group_poll"))) return false;
    // Written by another user: parsed within the wire's limits.
    const std::optional<nlohmann::ordered_json> json = parseJson(data.toUtf8());
    if (!json || !json->is_object()) return false;
    const auto it = json->find("businessID");
    // The type is tested before get(), which throws when the value is not a string, for instance a
    // number.
    return it != json->end() && it->is_string() && it->get<std::string>() == "group_poll";
}
