/*
 * Supplies the conversation list's line for a last message that is a custom message. summaryFor
 * answers from the cache, from a business card in the message, or with a provisional text while
 * computeFromHistory fetches recent messages and then emits summaryChanged. Results are kept per
 * message key and per conversation, and m_running holds the keys whose fetch is under way.
 */
#include "utils/custom_message/custom_last_message.h"

#include "business_logic/kui_chat_global_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "utils/custom_message/calling_message_data_provider.h"
#include "utils/custom_message/custom_message_classifier.h"

#include <QLoggingCategory>
#include <QPointer>

#include <exception>

Q_LOGGING_CATEGORY(lcCustomLastMessage, "lumora.custom_last_message")

namespace {

QCoro::Task<std::optional<QList<ChatMessage>>> chatClientHistory(QString groupID, QString userID,
                                                                 int count) {
    MessageManager& messages = kitChatClient().messageManager();
    ChatValueResult<QList<ChatMessage>> result;
    if (!groupID.isEmpty()) {
        QCoro::Task<ChatValueResult<QList<ChatMessage>>> asking =
            messages.getGroupHistoryMessages(groupID, count);
        result = co_await std::move(asking);
    } else {
        QCoro::Task<ChatValueResult<QList<ChatMessage>>> asking =
            messages.getPeerHistoryMessages(userID, count);
        result = co_await std::move(asking);
    }
    // nullopt means failure and makes the caller keep the shown text, while a success without data
    // becomes an empty list and leads to kPending.
    if (!result.ok()) co_return std::nullopt;
    co_return result.data.value_or(QList<ChatMessage>());
}

}  // namespace

RenderCustomMessage& RenderCustomMessage::instance() {
    static RenderCustomMessage service;
    return service;
}

QString RenderCustomMessage::messageKeyOf(const ChatMessage& message) {
    const std::optional<int> status = KUIChatGlobalModel::effectiveStatus(message);
    // For example "m1|c1|2", or "m1||" without creation id and status. A new status gives a new
    // key, so the old summary is not reused.
    return message.msgID + QLatin1Char('|') + message.id.value_or(QString()) + QLatin1Char('|') +
           (status ? QString::number(*status) : QString());
}

void RenderCustomMessage::setHistoryFetcher(HistoryFetcher fetcher) {
    m_fetcher = std::move(fetcher);
}

void RenderCustomMessage::clear() {
    m_summaries.clear();
    m_lastByOwner.clear();
}

void RenderCustomMessage::store(const QString& key, const QString& owner, const QString& text) {
    m_summaries.put(key, text);
    if (!owner.isEmpty()) m_lastByOwner.insert(owner, text);
}

QString RenderCustomMessage::summaryFor(const ChatMessage& lastMessage) {
    const QString key = messageKeyOf(lastMessage);
    if (const std::optional<QString> known = m_summaries.get(key)) return *known;

    const QString groupID = lastMessage.groupID.value_or(QString());
    QString peer;
    if (groupID.isEmpty()) {
        peer = lastMessage.userID.value_or(QString());
        if (peer.isEmpty()) peer = lastMessage.sender;
    }
    // The prefixes keep a group and a user with the same ID apart.
    const QString owner = !groupID.isEmpty() ? QStringLiteral("group_") + groupID
                          : !peer.isEmpty()  ? QStringLiteral("c2c_") + peer
                                             : QString();

    // A business card is read from the message itself, at once.
    const QString data = lastMessage.customElem ? lastMessage.customElem->data : QString();
    if (readBusinessCard(data, true)) {
        const QString text = customMessageLineText(lastMessage, std::nullopt);
        store(key, owner, text);
        return text;
    }
    if (data.contains(QLatin1String("user_card")))
        qCDebug(lcCustomLastMessage) << "parse user_card error: not a readable card";

    // With neither group nor peer there is no history to ask for, so the placeholder is stored as
    // the answer.
    if (owner.isEmpty()) {
        store(key, owner, kPending);
        return kPending;
    }
    const QString shown = m_lastByOwner.value(owner, kPending);
    // Cached before the work starts, so that redrawing the row returns at the top. After a failed
    // fetch this entry stays, and the same key is not fetched again while it is cached.
    m_summaries.put(key, shown);
    if (!m_running.contains(key)) {
        // Inserted before the call because a QCoro task runs at once up to its first suspension:
        // with a ready history it may remove the key, and emit summaryChanged, before this method
        // returns.
        m_running.insert(key);
        computeFromHistory(lastMessage, key, owner, groupID, peer);
    }
    return shown;
}

QCoro::Task<> RenderCustomMessage::computeFromHistory(ChatMessage message, QString key,
                                                      QString owner, QString groupID,
                                                      QString peer) {
    // The service may be destroyed during the wait, so members are touched afterwards only once
    // this pointer has been checked.
    QPointer<RenderCustomMessage> self(this);
    std::optional<QList<ChatMessage>> history;
    try {
        // A copy, so that setHistoryFetcher can replace the member while this fetch is still
        // waiting.
        const HistoryFetcher fetcher = m_fetcher ? m_fetcher : HistoryFetcher(&chatClientHistory);
        QCoro::Task<std::optional<QList<ChatMessage>>> fetching =
            fetcher(groupID, peer, kHistoryCount);
        history = co_await std::move(fetching);
    } catch (const std::exception& error) {
        qCDebug(lcCustomLastMessage) << "fetch history error: " << error.what();
        if (self) m_running.remove(key);
        co_return;
    }
    if (!self) co_return;
    // Released before the result is examined, so a failed answer does not leave isComputing()
    // true.
    m_running.remove(key);
    if (!history) {
        // The chat client failed: the row keeps what it shows.
        qCDebug(lcCustomLastMessage) << "fetch history error: the chat client gave no history";
        co_return;
    }
    QString text = kPending;
    std::optional<ChatMessage> newest;
    for (const ChatMessage& entry : *history) {
        // The history runs newest first, so the first record that is not hidden is the newest
        // visible one. If none is found, the text stays kPending.
        if (!CallingMessageDataProvider(entry).isHidden()) {
            newest = entry;
            break;
        }
    }
    if (newest) text = customMessageLineText(message, newest);
    const std::optional<QString> before = m_summaries.get(key);
    store(key, owner, text);
    // No signal when the text is unchanged, which spares a redraw; an entry evicted meanwhile
    // reads as nullopt and counts as changed.
    if (before != text) emit summaryChanged(message.msgID);
}
