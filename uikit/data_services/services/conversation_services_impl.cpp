/*
 * Forwards the kit's conversation calls to the chat client's conversation manager and turns failed
 * answers into notices on the core. Each coroutine copies the core pointer into its own frame,
 * awaits the manager and passes the answer through the FacadeNotice helpers. No member is read
 * after an await, so an answer can still be handled if this service was destroyed meanwhile.
 */
#include "data_services/services/conversation_services_impl.h"

#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/facade_notice.h"
#include "records/chat_codes.h"

namespace {

// Looked up for each call instead of being kept, so a client installed later through
// setKitChatClient serves the next operation.
ConversationManager& conversations() {
    return kitChatClient().conversationManager();
}

}  // namespace

ConversationServicesImpl::ConversationServicesImpl(CoreServicesImpl* core) : m_core(core) {}

void ConversationServicesImpl::addConversationListener(ConversationListener* listener) {
    conversations().addListener(listener);
}

// Reaches the client installed now, so a listener has to be removed while the client it was added
// to is still the installed one.
void ConversationServicesImpl::removeConversationListener(ConversationListener* listener) {
    conversations().removeListener(listener);
}

QCoro::Task<std::optional<ConversationPage>> ConversationServicesImpl::getConversationList(
    int count, QString nextSeq) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Code 0 without data also gives nullopt, but then no notice is sent.
    co_return valueOrReport(core, co_await conversations().getConversationList(count, nextSeq));
}

QCoro::Task<std::optional<ChatConversation>> ConversationServicesImpl::getConversation(
    QString conversationID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await conversations().getConversation(conversationID));
}

QCoro::Task<std::optional<ChatConversation>>
ConversationServicesImpl::getConversationListByConversationId(QString conversationID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // GCC 12: named locals before co_await (see README, Contributing)
    const QList<QString> ids{conversationID};
    const auto result = co_await conversations().getConversationsByIds(ids);
    // The client may find conversations and still report a failure; both reach the caller.
    FacadeNotice::reportFailure(core, result.code, result.desc);
    // An empty answer with code 0 ends here too, as nullopt without a notice.
    if (!result.data || result.data->isEmpty()) co_return std::nullopt;
    co_return result.data->first();
}

QCoro::Task<ChatResult> ConversationServicesImpl::deleteConversation(QString conversationID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await conversations().deleteConversation(conversationID));
}

QCoro::Task<ChatResult> ConversationServicesImpl::pinConversation(QString conversationID,
                                                                  bool isPinned) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await conversations().pinConversation(conversationID, isPinned));
}

QCoro::Task<ChatResult> ConversationServicesImpl::setConversationDraft(QString conversationID,
                                                                       QString draftText) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Held in a local because its code decides whether the shared reporting runs; a gone-group
    // code still reaches the caller in the result.
    const ChatResult result = co_await conversations().setDraft(conversationID, draftText);
    // A closing chat's draft for a group that went or that the user is no longer in has nowhere
    // to go and is no news: the chat's own loads tell that the group went (GroupGoneNotice).
    if (ChatCode::isGroupGone(result.code)) co_return result;
    co_return reported(core, result);
}

QCoro::Task<qint64> ConversationServicesImpl::getTotalUnreadCount() {
    const QPointer<CoreServicesImpl> core = m_core;
    const auto result = co_await conversations().getTotalUnreadCount();
    if (result.code != 0) {
        FacadeNotice::reportFailure(core, result.code, result.desc);
        // A failed count reads the same as nothing unread; only the notice tells the two apart.
        co_return 0;
    }
    co_return result.data.value_or(0);
}
