#pragma once

#include "business_logic/kui_chat_display_list.h"
#include "records/chat_enums.h"
#include "records/chat_message.h"

#include <QMultiHash>
#include <QString>

// Where the copies of each message stand in one stored list, by msgID, so that a page of
// arrivals finds what the list holds already at the cost of the page, not of the list.
//
// Messages put in front of the list or behind it join the index at the cost of themselves
// (positions count from an origin that moves with the front); any other write to the list must
// drop the index.
class KUIChatMessageIndex {
public:
    // Whether `message` is a copy of the message `msgID` names. Dividers carry the msgID of the
    // message they stand by, but are not that message; an own message still sending has no
    // msgID to match on.
    static bool isCopyOf(const ChatMessage& message, const QString& msgID) {
        return !msgID.isEmpty() && message.msgID == msgID && !isDivider(message);
    }
    // The msgID `message` is indexed under; empty when it is not indexed.
    static QString indexedAs(const ChatMessage& message) {
        return isDivider(message) ? QString() : message.msgID;
    }

    explicit KUIChatMessageIndex(const KUIChatMessageParts& list) {
        m_at.reserve(list.size());
        qsizetype i = 0;
        list.forEach([&](const ChatMessage& m) { add(m, i++); });
    }

    // The first `n` messages of `list` were put in front of the indexed ones.
    void prepended(const KUIChatMessageParts& list, qsizetype n) {
        m_front += n;
        for (qsizetype i = 0; i < n; ++i) add(list.at(i), i);
    }
    // The messages of `list` from `from` on were put behind the indexed ones.
    void appended(const KUIChatMessageParts& list, qsizetype from) {
        for (qsizetype i = from; i < list.size(); ++i) add(list.at(i), i);
    }

    // Calls `visit` with the position of every copy of `msgID` in the list, in no order.
    template <typename Visit>
    void forEachCopy(const QString& msgID, Visit visit) const {
        if (msgID.isEmpty()) return;
        const auto [first, last] = m_at.equal_range(msgID);
        for (auto it = first; it != last; ++it) visit(*it + m_front);
    }

private:
    static bool isDivider(const ChatMessage& message) {
        return message.elemType == toInt(ElemType::kUnreadDivider) ||
               message.elemType == toInt(ElemType::kTimeDivider);
    }
    void add(const ChatMessage& message, qsizetype position) {
        const QString msgID = indexedAs(message);
        if (!msgID.isEmpty()) m_at.insert(msgID, position - m_front);
    }

    QMultiHash<QString, qsizetype> m_at;  // msgID -> position - m_front
    qsizetype m_front = 0;                // messages put in front since the index was made
};
