#pragma once

#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class FriendshipListener;

// The kit's door to the chat client's friendship and user operations (locator key; implemented
// by FriendshipServicesImpl). Same conventions as MessageService; addFriend and
// deleteFromFriendList also report their success as a notice.
class FriendshipServices {
public:
    virtual ~FriendshipServices() = default;

    virtual void addFriendListener(FriendshipListener* listener) = 0;
    virtual void removeFriendListener(FriendshipListener* listener) = 0;

    virtual QCoro::Task<std::optional<QList<FriendInfo>>> getFriendList() = 0;
    virtual QCoro::Task<std::optional<QList<FriendInfoResult>>> getFriendsInfo(
        QList<QString> userIDs) = 0;
    virtual QCoro::Task<std::optional<QList<UserInfo>>> getUsersInfo(QList<QString> userIDs) = 0;
    // Never absent: an empty list on failure.
    virtual QCoro::Task<QList<UserStatus>> getUserStatus(QList<QString> userIDs) = 0;
    virtual QCoro::Task<std::optional<QList<FriendInfo>>> getBlackList() = 0;
    virtual QCoro::Task<std::optional<QList<FriendOperationResult>>> addToBlackList(
        QList<QString> userIDs) = 0;
    virtual QCoro::Task<std::optional<QList<FriendOperationResult>>> deleteFromBlackList(
        QList<QString> userIDs) = 0;
    virtual QCoro::Task<std::optional<FriendApplicationList>> getFriendApplicationList() = 0;
    virtual QCoro::Task<std::optional<FriendOperationResult>> acceptFriendApplication(
        FriendResponseType responseType, QString userID) = 0;
    virtual QCoro::Task<std::optional<FriendOperationResult>> refuseFriendApplication(
        QString userID) = 0;
    virtual QCoro::Task<std::optional<QList<FriendCheckResult>>> checkFriend(
        FriendRelationScope scope, QList<QString> userIDs) = 0;
    virtual QCoro::Task<std::optional<QList<FriendInfoResult>>> searchFriends(
        FriendSearchParam param) = 0;
    // Sets the friend remark of `userID`.
    virtual QCoro::Task<ChatResult> setFriendInfo(QString remark, QString userID) = 0;
    // Every outcome becomes a notice: "好友添加成功", the converted reason, or "好友添加失败".
    virtual QCoro::Task<ChatValueResult<FriendOperationResult>> addFriend(FriendRelationScope scope,
                                                                          QString userID,
                                                                          QString addWording = {},
                                                                          QString friendGroup = {},
                                                                          QString remark = {}) = 0;
    // "好友删除成功" or "好友删除失败" as a notice.
    virtual QCoro::Task<std::optional<QList<FriendOperationResult>>> deleteFromFriendList(
        FriendRelationScope scope, QList<QString> userIDs) = 0;
};
