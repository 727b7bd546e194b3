/*
 * Declares the implementation that setupServiceLocator registers under FriendshipServices.
 */
#pragma once

#include "data_services/services/friendship_services.h"

#include <QPointer>

class CoreServicesImpl;

class FriendshipServicesImpl : public FriendshipServices {
public:
    /* The core is not owned. The locator registers it earlier and destroys newest first, so there
       it outlasts this object. */
    explicit FriendshipServicesImpl(CoreServicesImpl* core);

    void addFriendListener(FriendshipListener* listener) override;
    void removeFriendListener(FriendshipListener* listener) override;

    QCoro::Task<std::optional<QList<FriendInfo>>> getFriendList() override;
    /* The list is taken by value so that the coroutine frame holds its own copy; a reference could
       dangle once the caller's temporary is gone during the await. */
    QCoro::Task<std::optional<QList<FriendInfoResult>>> getFriendsInfo(
        QList<QString> userIDs) override;
    QCoro::Task<std::optional<QList<UserInfo>>> getUsersInfo(QList<QString> userIDs) override;
    QCoro::Task<QList<UserStatus>> getUserStatus(QList<QString> userIDs) override;
    QCoro::Task<std::optional<QList<FriendInfo>>> getBlackList() override;
    QCoro::Task<std::optional<QList<FriendOperationResult>>> addToBlackList(
        QList<QString> userIDs) override;
    QCoro::Task<std::optional<QList<FriendOperationResult>>> deleteFromBlackList(
        QList<QString> userIDs) override;
    QCoro::Task<std::optional<FriendApplicationList>> getFriendApplicationList() override;
    QCoro::Task<std::optional<FriendOperationResult>> acceptFriendApplication(
        FriendResponseType responseType, QString userID) override;
    QCoro::Task<std::optional<FriendOperationResult>> refuseFriendApplication(
        QString userID) override;
    QCoro::Task<std::optional<QList<FriendCheckResult>>> checkFriend(
        FriendRelationScope scope, QList<QString> userIDs) override;
    QCoro::Task<std::optional<QList<FriendInfoResult>>> searchFriends(
        FriendSearchParam param) override;
    QCoro::Task<ChatResult> setFriendInfo(QString remark, QString userID) override;
    /* Default arguments follow the static type of the call, not the override that runs. These have
       to stay equal to the ones in FriendshipServices, or the same call would send different
       values through the two types. */
    QCoro::Task<ChatValueResult<FriendOperationResult>> addFriend(FriendRelationScope scope,
                                                                  QString userID,
                                                                  QString addWording = {},
                                                                  QString friendGroup = {},
                                                                  QString remark = {}) override;
    QCoro::Task<std::optional<QList<FriendOperationResult>>> deleteFromFriendList(
        FriendRelationScope scope, QList<QString> userIDs) override;

private:
    /* Becomes null when the core is destroyed; a call still waiting for the client then finishes
       without a notice. */
    QPointer<CoreServicesImpl> m_core;
};
