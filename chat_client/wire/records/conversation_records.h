/*
 * Value records for a list of conversations: a page holds conversations, and a conversation embeds
 * its last message and its mentions. Nothing here validates fields or keeps them in step. Equality
 * compares member by member, so a change inside the last message also makes two conversations
 * unequal.
 */
#pragma once

#include "records/chat_message.h"

#include <QList>
#include <QString>

#include <optional>

struct GroupAtInfo {
    QString seq;     // the mentioning message
    int atType = 0;  // GroupAtType

    bool operator==(const GroupAtInfo&) const = default;
};

struct ChatConversation {
    QString conversationID;
    int type = 0;  // ConversationType
    std::optional<QString> userID;
    std::optional<QString> groupID;
    QString showName;
    QString faceUrl;
    std::optional<QString> groupType;
    int unreadCount = 0;
    int recvOpt = 0;  // ReceiveOption
    bool isPinned = false;
    qint64 orderKey = 0;
    // Held by value, but the message's elements stay shared between copies until one is written.
    std::optional<ChatMessage> lastMessage;
    std::optional<QString> draftText;
    std::optional<qint64> draftTimestamp;  // seconds
    QList<GroupAtInfo> groupAtInfoList;

    bool operator==(const ChatConversation&) const = default;
};

struct ConversationPage {
    QString nextSeq;  // opaque cursor of the next page
    QList<ChatConversation> conversationList;
    bool isFinished = false;

    bool operator==(const ConversationPage&) const = default;
};
