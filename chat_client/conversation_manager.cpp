/*
 * Sends conversation requests to the service through ChatEngine and passes conversation events on
 * to the registered listeners. A request method packs its arguments as JSON, awaits the engine's
 * reply and returns that result, whether it succeeded or failed. Conversations that arrive, by
 * reply or by event, go through m_engine.ingest() before a caller or listener gets them. Events
 * enter through handleEvent(), which picks the listener callback by event name.
 */
#include "conversation_manager.h"

#include "chat_engine.h"
#include "event_data.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConversationManager, "lumora.chat.conversation")

namespace Op = ChatProtocol::Op;
namespace Event = ChatProtocol::Event;

// The size check refuses a bare prefix: "c2c_" is no longer than its prefix, while "C2C_bob"
// passes because letter case is ignored. What follows the prefix is not examined.
bool ConversationManager::isWellFormedID(const QString& conversationID) {
    for (const QLatin1String prefix : {QLatin1String("c2c_"), QLatin1String("group_")}) {
        if (conversationID.startsWith(prefix, Qt::CaseInsensitive) &&
            conversationID.size() > prefix.size()) {
            return true;
        }
    }
    return false;
}

QCoro::Task<ChatValueResult<ConversationPage>> ConversationManager::getConversationList(
    int count, QString nextSeq) {
    if (count <= 0)
        co_return ChatValueResult<ConversationPage>::failure(ChatCode::kInvalidArgument);
    auto result = co_await m_engine.callFor<ConversationPage>(
        Op::kGetConversationList, RequestArgs().add("count", count).add("nextSeq", nextSeq).json());
    // Tests the data and not the code, since a result may succeed without data.
    if (result.data) m_engine.ingest(result.data->conversationList);
    co_return result;
}

QCoro::Task<ChatValueResult<ChatConversation>> ConversationManager::getConversation(
    QString conversationID) {
    // Sign-in is checked before the ID, so a signed-out caller gets kNotLoggedIn even for a
    // malformed ID.
    if (!m_engine.isSignedIn())
        co_return ChatValueResult<ChatConversation>::failure(ChatCode::kNotLoggedIn);
    if (!isWellFormedID(conversationID)) {
        co_return ChatValueResult<ChatConversation>::failure(ChatCode::kInvalidArgument);
    }
    auto result = co_await m_engine.callFor<ChatConversation>(
        Op::kGetConversation, RequestArgs().add("conversationID", conversationID).json(), true);
    if (result.data) m_engine.ingest(*result.data);
    co_return result;
}

QCoro::Task<ChatValueResult<QList<ChatConversation>>> ConversationManager::getConversationsByIds(
    QList<QString> conversationIDs) {
    auto result = co_await m_engine.callFor<QList<ChatConversation>>(
        Op::kGetConversationsByIds, RequestArgs().add("conversationIDs", conversationIDs).json());
    if (result.data) m_engine.ingest(*result.data);
    co_return result;
}

// The string is taken by value because the coroutine frame must own it across co_await; a
// reference could dangle once the caller has moved on.
QCoro::Task<ChatResult> ConversationManager::deleteConversation(QString conversationID) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kDeleteConversation, RequestArgs().add("conversationID", conversationID).json());
    co_return result;
}

QCoro::Task<ChatResult> ConversationManager::pinConversation(QString conversationID,
                                                             bool isPinned) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kPinConversation,
        RequestArgs().add("conversationID", conversationID).add("isPinned", isPinned).json());
    co_return result;
}

QCoro::Task<ChatResult> ConversationManager::setDraft(QString conversationID, QString draft) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetDraft,
        RequestArgs().add("conversationID", conversationID).add("draft", draft).json());
    co_return result;
}

QCoro::Task<ChatValueResult<qint64>> ConversationManager::getTotalUnreadCount() {
    auto result =
        co_await m_engine.callFor<qint64>(Op::kGetTotalUnreadCount, ordered_json::object());
    co_return result;
}

QCoro::Task<ChatResult> ConversationManager::clearUnreadCount(QString conversationID,
                                                              std::optional<qint64> upToSeq) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kClearUnreadCount,
        RequestArgs().add("conversationID", conversationID).add("upToSeq", upToSeq).json());
    co_return result;
}

// Compares the event name as UTF-8 bytes with the protocol constants. A payload whose expected
// field cannot be read is dropped without calling a listener, and an unknown name is just logged.
void ConversationManager::handleEvent(const QString& event, const ordered_json& data) {
    const QByteArray name = event.toUtf8();
    if (name == Event::kSyncFinished) {
        m_listeners.forEach([](ConversationListener* l) { l->onSyncFinished(); });
    } else if (name == Event::kNewConversations || name == Event::kConversationsChanged) {
        auto conversations = eventField<QList<ChatConversation>>(data, "conversations");
        if (!conversations) return;
        // Must come before the listeners run, so that they see the conversations in the same form
        // as the request methods return them.
        m_engine.ingest(*conversations);
        if (name == Event::kNewConversations) {
            m_listeners.forEach(
                [&](ConversationListener* l) { l->onNewConversations(*conversations); });
        } else {
            m_listeners.forEach(
                [&](ConversationListener* l) { l->onConversationsChanged(*conversations); });
        }
    } else if (name == Event::kConversationsDeleted) {
        const auto ids = eventField<QList<QString>>(data, "conversationIDs");
        if (!ids) return;
        m_listeners.forEach([&](ConversationListener* l) { l->onConversationsDeleted(*ids); });
    } else if (name == Event::kTotalUnreadChanged) {
        const auto total = eventField<qint64>(data, "totalUnreadCount");
        if (!total) return;
        m_listeners.forEach([&](ConversationListener* l) { l->onTotalUnreadChanged(*total); });
    } else {
        qCDebug(lcConversationManager) << "unhandled event" << event;
    }
}
