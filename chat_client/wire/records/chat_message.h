#pragma once

#include "records/chat_enums.h"
#include "records/message_elements.h"
#include "records/push_info.h"
#include "records/shared_optional.h"

#include <QList>
#include <QString>

#include <optional>

// The reserved member ID meaning "everybody" in @ lists; no user may have it.
inline const QString kAtAllUserIDValue = QStringLiteral("@ALL");

struct ChatMessage {
    QString msgID;              // "" until sent; provisional after a failed send
    std::optional<QString> id;  // creation id of a created, unsent message
    QString seq;                // decimal text; "" when never stored
    int random = 0;
    std::optional<qint64> timestamp;  // seconds
    std::optional<int> status;        // MessageStatus; absent for unsent messages
    std::optional<int> uiStatus;      // the kit's own mark; the library only carries it
    std::optional<bool> isSelf;       // relative to the reader
    QString sender;
    std::optional<QString> userID;  // one-to-one: the other party as the reader sees it
    std::optional<QString> groupID;
    std::optional<QString> nickName;
    std::optional<QString> faceUrl;
    std::optional<QString> friendRemark;  // the reader's remark for the sender
    std::optional<QString> nameCard;
    int elemType = 0;  // ElemType
    // The elements and the push information are held out of line and shared by copies: a message
    // carries one element, and the lists of the chat screen hold thousands of copies.
    SharedOptional<TextContent> textElem;
    SharedOptional<CustomContent> customElem;
    SharedOptional<ImageContent> imageElem;
    SharedOptional<SoundContent> soundElem;
    SharedOptional<VideoContent> videoElem;
    SharedOptional<FileContent> fileElem;
    SharedOptional<LocationContent> locationElem;
    SharedOptional<FaceContent> faceElem;
    SharedOptional<GroupTipsContent> groupTipsElem;
    SharedOptional<MergerContent> mergerElem;
    QList<QString> groupAtUserList;
    QString cloudCustomData;
    QString localCustomData;  // device only
    int localCustomInt = 0;   // device only
    bool needReadReceipt = false;
    bool isRead = false;
    std::optional<bool> isPeerRead;
    MessagePriority priority = MessagePriority::kNormal;
    bool isExcludedFromUnreadCount = false;
    bool isExcludedFromLastMessage = false;
    SharedOptional<PushInfo> offlinePushInfo;

    bool operator==(const ChatMessage&) const = default;
};
