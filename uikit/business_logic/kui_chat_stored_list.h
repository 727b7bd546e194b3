#pragma once

#include "business_logic/kui_chat_display_list.h"
#include "records/chat_message.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class KUIChatGlobalModel;

// One conversation's list in the global message store, read and written as it stands at each
// call, so that messages arriving during an await are kept. Without a store it reads empty and
// writes nothing.
class KUIChatStoredList {
public:
    KUIChatStoredList(KUIChatGlobalModel* store, QString key);

    // Newest first; empty when none is stored.
    QList<ChatMessage> messages() const;
    // The first stored message with that msgID (cheaper than messages() after arrivals).
    std::optional<ChatMessage> find(const QString& msgID) const;
    // The readers below never make the plain list (see KUIChatGlobalModel::storedParts()).
    // The list as it is held, sharing the stored messages; empty when none is stored.
    KUIChatMessageParts parts() const;
    // The stored messages that `which` picks, newest first; only those are copied.
    QList<ChatMessage> where(const std::function<bool(const ChatMessage&)>& which) const;
    // The newest `n`, newest first.
    QList<ChatMessage> newest(qsizetype n) const;
    void putOnTop(const ChatMessage& message);
    // The sequence of the newest stored message the service numbered (what a read mark names as
    // seen); none while no such message is stored.
    std::optional<qint64> newestSeq() const;
    // The user reads older history: what is sent now is not shown on top.
    bool isNotShowLatest() const;

    // The copy the store keeps: texts as the user reads them (the client hands back cipher text).
    static ChatMessage readable(ChatMessage message);

private:
    KUIChatGlobalModel* m_store = nullptr;
    QString m_key;
};
