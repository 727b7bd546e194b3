/*
 * Builds chat messages in memory and reads stored lists back as msgIDs, so that tests can compare
 * short string lists. The own and group builders start from textFrom and override only what
 * differs, so a change to its defaults reaches them too.
 */
#pragma once

#include "business_logic/kui_chat_global_model.h"
#include "records/chat_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Small builders shared by the message-store tests.
namespace StoreTest {

inline ChatMessage textFrom(const QString& peer, const QString& msgID,
                            std::optional<qint64> timestamp = 1700000000,
                            const QString& text = QStringLiteral("hi")) {
    ChatMessage m;
    m.msgID = msgID;
    m.userID = peer;
    m.sender = peer;
    m.isSelf = false;
    m.elemType = toInt(ElemType::kText);
    m.textElem = TextContent{text};
    m.timestamp = timestamp;
    m.status = toInt(MessageStatus::kSendSuccess);
    m.seq = QStringLiteral("1");
    return m;
}

inline ChatMessage ownText(const QString& peer, const QString& msgID, int random = 0) {
    ChatMessage m = textFrom(peer, msgID);
    // userID stays the peer: it names the other side of the chat, while sender and isSelf say who
    // wrote the message.
    m.isSelf = true;
    m.sender = QStringLiteral("me");
    m.random = random;
    return m;
}

inline ChatMessage groupText(const QString& groupID, const QString& sender, const QString& msgID) {
    // The default timestamp is kept, so messages built this way all carry the same time.
    ChatMessage m = textFrom(QString(), msgID);
    m.userID = QString();
    m.groupID = groupID;
    m.sender = sender;
    return m;
}

inline QStringList msgIDs(const QList<ChatMessage>& list) {
    QStringList ids;
    for (const ChatMessage& m : list) ids.append(m.msgID);
    return ids;
}

// A key with no list and a key with an empty list both give an empty result, so this cannot tell
// the two apart.
inline QStringList storedIDs(const KUIChatGlobalModel& store, const QString& key) {
    const QList<ChatMessage>* list = store.storedMessageList(key);
    return list == nullptr ? QStringList{} : msgIDs(*list);
}

// What the per-chat view model does when a chat opens.
inline void openChat(KUIChatGlobalModel& store, const QString& key) {
    store.setCurrentConversation(CurrentConversation{key});
    store.setMessageListPosition(key, HistoryMessagePosition::bottom);
    store.clearReceivedNewMessageCount();
}

}  // namespace StoreTest
