/*
 * Declares the coroutine interface for friends, black list and applications, with one listener
 * list for changes. Requests go out through a borrowed ChatEngine and come back as awaitable
 * results, while ChatClient has access to the private handleEvent, where events come in. Request
 * parameters are taken by value, so a suspended call does not depend on the caller's variables.
 */
#pragma once

#include "friendship_listener.h"
#include "listener_list.h"
#include "protocol/json_fwd.h"
#include "records/chat_enums.h"
#include "records/chat_result.h"
#include "records/user_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A forward declaration is enough because the class holds just a reference to the engine.
class ChatEngine;

// Friends, black list and friend applications of the signed-in user.
class FriendshipManager {
public:
    // Callers cut longer lists into batches of this size.
    static constexpr int kMaxFriendsInfoIDs = 100;

    // The engine is borrowed and must outlive this object.
    explicit FriendshipManager(ChatEngine& engine) : m_engine(engine) {}
    FriendshipManager(const FriendshipManager&) = delete;
    FriendshipManager& operator=(const FriendshipManager&) = delete;

    // Listeners are not owned, so one must be removed before it is destroyed. Null and repeated
    // registrations are ignored, and both calls may be made from inside a callback.
    void addListener(FriendshipListener* listener) { m_listeners.add(listener); }
    void removeListener(FriendshipListener* listener) { m_listeners.remove(listener); }

    QCoro::Task<ChatValueResult<QList<FriendInfo>>> getFriendList();
    // Fails with kInvalidArgument above kMaxFriendsInfoIDs; 250 users take three calls of 100, 100
    // and 50.
    QCoro::Task<ChatValueResult<QList<FriendInfoResult>>> getFriendsInfo(QList<QString> userIDs);
    QCoro::Task<ChatValueResult<QList<FriendInfo>>> getBlackList();
    QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> addToBlackList(
        QList<QString> userIDs);
    QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> removeFromBlackList(
        QList<QString> userIDs);
    QCoro::Task<ChatValueResult<FriendApplicationList>> getFriendApplicationList();
    QCoro::Task<ChatValueResult<FriendOperationResult>> acceptFriendApplication(
        QString userID, FriendResponseType responseType);
    QCoro::Task<ChatValueResult<FriendOperationResult>> refuseFriendApplication(QString userID);
    QCoro::Task<ChatValueResult<QList<FriendCheckResult>>> checkFriend(FriendRelationScope scope,
                                                                       QList<QString> userIDs);
    QCoro::Task<ChatValueResult<QList<FriendInfoResult>>> searchFriends(FriendSearchParam param);
    QCoro::Task<ChatResult> setFriendRemark(QString userID, QString remark);
    QCoro::Task<ChatValueResult<FriendOperationResult>> addFriend(FriendRelationScope scope,
                                                                  QString userID,
                                                                  QString addWording,
                                                                  QString friendGroup,
                                                                  QString remark);
    QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> deleteFriends(
        FriendRelationScope scope, QList<QString> userIDs);

private:
    friend class ChatClient;

    // Runs on the caller's thread and returns after the last listener has been called.
    void handleEvent(const QString& event, const ordered_json& data);

    ChatEngine& m_engine;
    ListenerList<FriendshipListener> m_listeners;
};
