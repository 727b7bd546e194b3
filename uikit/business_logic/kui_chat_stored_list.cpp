#include "kui_chat_stored_list.h"

#include "business_logic/kui_chat_global_model.h"
#include "ui/utils/message_encryption.h"

#include <algorithm>
#include <utility>

KUIChatStoredList::KUIChatStoredList(KUIChatGlobalModel* store, QString key)
    : m_store(store), m_key(std::move(key)) {}

QList<ChatMessage> KUIChatStoredList::messages() const {
    if (m_store == nullptr) return {};
    const QList<ChatMessage>* list = m_store->storedMessageList(m_key);
    return list == nullptr ? QList<ChatMessage>{} : *list;
}

std::optional<ChatMessage> KUIChatStoredList::find(const QString& msgID) const {
    if (m_store == nullptr) return std::nullopt;
    return m_store->findStoredMessage(m_key, msgID);
}

KUIChatMessageParts KUIChatStoredList::parts() const {
    return m_store == nullptr ? KUIChatMessageParts{} : m_store->storedParts(m_key);
}

QList<ChatMessage> KUIChatStoredList::where(
    const std::function<bool(const ChatMessage&)>& which) const {
    return m_store == nullptr ? QList<ChatMessage>{} : m_store->storedMessagesWhere(m_key, which);
}

QList<ChatMessage> KUIChatStoredList::newest(qsizetype n) const {
    return m_store == nullptr ? QList<ChatMessage>{} : m_store->newestStoredMessages(m_key, n);
}

std::optional<qint64> KUIChatStoredList::newestSeq() const {
    if (m_store == nullptr) return std::nullopt;
    // Newest first: the few on top decide. Own messages still on their way have no sequence yet,
    // and the list follows arrival, not sequence, hence the largest of them.
    constexpr qsizetype kLooked = 20;
    const KUIChatMessageParts parts = m_store->storedParts(m_key);
    std::optional<qint64> newest;
    for (qsizetype i = 0; i < std::min(parts.size(), kLooked); ++i) {
        bool numbered = false;
        const qint64 seq = parts.at(i).seq.toLongLong(&numbered);
        if (numbered && seq > 0 && (!newest || seq > *newest)) newest = seq;
    }
    return newest;
}

void KUIChatStoredList::putOnTop(const ChatMessage& message) {
    if (m_store == nullptr) return;
    // Joins on top without copying the list; the new-message count starts again as it does
    // for every list the user's own action writes.
    m_store->addNewerMessages(m_key, QList<ChatMessage>{message}, true);
}

bool KUIChatStoredList::isNotShowLatest() const {
    return m_store != nullptr &&
           m_store->getMessageListPosition(m_key) == HistoryMessagePosition::notShowLatest;
}

ChatMessage KUIChatStoredList::readable(ChatMessage message) {
    if (message.elemType == toInt(ElemType::kText) && message.textElem.has_value() &&
        !message.textElem->text.isEmpty()) {
        message.textElem->text = MessageEncryption::decrypt(message.textElem->text);
    }
    return message;
}
