/*
 * Value records that carry messages and facts about them: creation, lists, changes, media
 * addresses, read receipts, download progress and search. Most embed ChatMessage by value, which
 * stays cheap to copy because its elements are shared until written.
 */
#pragma once

#include "records/chat_message.h"
#include "records/message_elements.h"
#include "records/push_info.h"

#include <QList>
#include <QString>

#include <optional>

struct MessageCreateResult {
    QString id;  // creation id
    ChatMessage messageInfo;

    bool operator==(const MessageCreateResult&) const = default;
};

struct MessageListResult {
    QList<ChatMessage> messageList;
    bool isFinished = false;

    bool operator==(const MessageListResult&) const = default;
};

struct MessageChangeInfo {
    int code = 0;
    QString desc;
    ChatMessage message;

    bool operator==(const MessageChangeInfo&) const = default;
};

// Plain optionals here, unlike the shared ones in ChatMessage: filling a member from a message's
// element copies that element.
struct MessageOnlineUrl {
    std::optional<ImageContent> imageElem;
    std::optional<SoundContent> soundElem;
    std::optional<VideoContent> videoElem;
    std::optional<FileContent> fileElem;

    bool operator==(const MessageOnlineUrl&) const = default;
};

struct MessageReceipt {
    QString msgID;
    QString userID;  // the reader; "" in placeholders
    std::optional<QString> groupID;
    qint64 timestamp = 0;
    int readCount = 0;
    int unreadCount = 0;
    bool isPeerRead = false;

    bool operator==(const MessageReceipt&) const = default;
};

struct MediaDownloadProgress {
    QString msgID;
    bool isFinish = false;
    bool isError = false;
    qint64 currentSize = 0;
    // Check that this is above 0 before computing a percentage: 50 of 200 gives 25, but -1 would
    // give a negative figure and the initial 0 a division by zero.
    qint64 totalSize = 0;  // -1: unknown
    int type = 0;          // image variant type
    bool isSnapshot = false;
    QString path;  // the local file once finished
    int errorCode = 0;
    QString errorDesc;

    bool operator==(const MediaDownloadProgress&) const = default;
};

struct MessageSearchParam {
    QList<QString> keywordList;
    int keywordListMatchType = 0;  // 0 any keyword, 1 all
    // Absent and an empty list are different values and compare unequal.
    std::optional<QList<QString>> senderUserIDList;
    std::optional<QList<int>> messageTypeList;
    std::optional<QString> conversationID;
    std::optional<qint64> searchTimePosition;
    std::optional<qint64> searchTimePeriod;
    int pageIndex = 0;
    int pageSize = 0;

    bool operator==(const MessageSearchParam&) const = default;
};

struct MessageSearchResultItem {
    QString conversationID;
    int messageCount = 0;
    QList<ChatMessage> messageList;

    bool operator==(const MessageSearchResultItem&) const = default;
};

struct MessageSearchResult {
    // Two conversations with 3 and 5 matching messages give 2 here, not 8; the message counts are
    // in the items.
    int totalCount = 0;  // number of result items
    QList<MessageSearchResultItem> messageSearchResultItems;

    bool operator==(const MessageSearchResult&) const = default;
};
