/*
 * Sends friendship requests through the shared ChatEngine and passes friendship events on to
 * listeners. A request method packs its arguments into a JSON object under fixed field names, or
 * sends an empty object when it has none, then awaits the engine and returns the typed result
 * unchanged. In the other direction handleEvent picks a callback by event name and decodes the
 * payload before a listener is called. No friend data is kept here; the listener list is the one
 * state that changes.
 */
#include "friendship_manager.h"

#include "chat_engine.h"
#include "event_data.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

#include <QLoggingCategory>

// Unhandled event names are logged here; a logging rule for lumora.chat.friendship.debug turns
// them on or off.
Q_LOGGING_CATEGORY(lcFriendshipManager, "lumora.chat.friendship")

namespace Op = ChatProtocol::Op;
namespace Event = ChatProtocol::Event;

QCoro::Task<ChatValueResult<QList<FriendInfo>>> FriendshipManager::getFriendList() {
    auto result =
        co_await m_engine.callFor<QList<FriendInfo>>(Op::kGetFriendList, ordered_json::object());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendInfoResult>>> FriendshipManager::getFriendsInfo(
    QList<QString> userIDs) {
    // The bound is inclusive: 100 IDs go out as one request, while 101 return kInvalidArgument
    // without reaching the engine. The list is not split here, because batching is left to the
    // caller.
    if (userIDs.size() > kMaxFriendsInfoIDs) {
        co_return ChatValueResult<QList<FriendInfoResult>>::failure(ChatCode::kInvalidArgument);
    }
    auto result = co_await m_engine.callFor<QList<FriendInfoResult>>(
        Op::kGetFriendsInfo, RequestArgs().add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendInfo>>> FriendshipManager::getBlackList() {
    auto result =
        co_await m_engine.callFor<QList<FriendInfo>>(Op::kGetBlackList, ordered_json::object());
    co_return result;
}

// The list sits in the coroutine frame as a copy, so it stays valid across the co_await whatever
// the caller does with its own. Its length is not checked here, and an empty list is sent too.
QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> FriendshipManager::addToBlackList(
    QList<QString> userIDs) {
    auto result = co_await m_engine.callFor<QList<FriendOperationResult>>(
        Op::kAddToBlackList, RequestArgs().add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> FriendshipManager::removeFromBlackList(
    QList<QString> userIDs) {
    auto result = co_await m_engine.callFor<QList<FriendOperationResult>>(
        Op::kRemoveFromBlackList, RequestArgs().add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatValueResult<FriendApplicationList>> FriendshipManager::getFriendApplicationList() {
    auto result = co_await m_engine.callFor<FriendApplicationList>(Op::kGetFriendApplicationList,
                                                                   ordered_json::object());
    co_return result;
}

QCoro::Task<ChatValueResult<FriendOperationResult>> FriendshipManager::acceptFriendApplication(
    QString userID, FriendResponseType responseType) {
    auto result = co_await m_engine.callFor<FriendOperationResult>(
        Op::kAcceptFriendApplication,
        RequestArgs().add("userID", userID).add("responseType", responseType).json());
    co_return result;
}

QCoro::Task<ChatValueResult<FriendOperationResult>> FriendshipManager::refuseFriendApplication(
    QString userID) {
    auto result = co_await m_engine.callFor<FriendOperationResult>(
        Op::kRefuseFriendApplication, RequestArgs().add("userID", userID).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendCheckResult>>> FriendshipManager::checkFriend(
    FriendRelationScope scope, QList<QString> userIDs) {
    // One scope applies to the whole list, so IDs that need different scopes take separate calls.
    auto result = co_await m_engine.callFor<QList<FriendCheckResult>>(
        Op::kCheckFriend, RequestArgs().add("scope", scope).add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendInfoResult>>> FriendshipManager::searchFriends(
    FriendSearchParam param) {
    // The search record is nested whole under the single key "param" instead of being spread over
    // the top level.
    auto result = co_await m_engine.callFor<QList<FriendInfoResult>>(
        Op::kSearchFriends, RequestArgs().add("param", param).json());
    co_return result;
}

QCoro::Task<ChatResult> FriendshipManager::setFriendRemark(QString userID, QString remark) {
    // callForResult fits operations that hand back no value: the caller gets a bare ChatResult
    // with no payload to unpack.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetFriendRemark, RequestArgs().add("userID", userID).add("remark", remark).json());
    co_return result;
}

QCoro::Task<ChatValueResult<FriendOperationResult>> FriendshipManager::addFriend(
    FriendRelationScope scope, QString userID, QString addWording, QString friendGroup,
    QString remark) {
    auto result = co_await m_engine.callFor<FriendOperationResult>(
        Op::kAddFriend, RequestArgs()
                            .add("scope", scope)
                            .add("userID", userID)
                            .add("addWording", addWording)
                            .add("friendGroup", friendGroup)
                            .add("remark", remark)
                            .json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<FriendOperationResult>>> FriendshipManager::deleteFriends(
    FriendRelationScope scope, QList<QString> userIDs) {
    auto result = co_await m_engine.callFor<QList<FriendOperationResult>>(
        Op::kDeleteFriends, RequestArgs().add("scope", scope).add("userIDs", userIDs).json());
    co_return result;
}

void FriendshipManager::handleEvent(const QString& event, const ordered_json& data) {
    const QByteArray name = event.toUtf8();
    using L = FriendshipListener;
    if (name == Event::kApplicationsAdded) {
        // eventField gives a value that may be empty, and then no listener is called. The lambda
        // can borrow the decoded list because forEach runs it before returning; the same pattern
        // holds for the branches below that carry data.
        const auto applications = eventField<QList<FriendApplication>>(data, "applications");
        if (applications) m_listeners.forEach([&](L* l) { l->onApplicationsAdded(*applications); });
    } else if (name == Event::kApplicationsDeleted) {
        const auto ids = eventField<QList<QString>>(data, "userIDs");
        if (ids) m_listeners.forEach([&](L* l) { l->onApplicationsDeleted(*ids); });
    } else if (name == Event::kApplicationsRead) {
        // This event has no payload to decode, so listeners are told whatever data contains.
        m_listeners.forEach([](L* l) { l->onApplicationsRead(); });
    } else if (name == Event::kFriendInfoChanged) {
        const auto friends = eventField<QList<FriendInfo>>(data, "friends");
        if (friends) m_listeners.forEach([&](L* l) { l->onFriendInfoChanged(*friends); });
    } else if (name == Event::kFriendsAdded) {
        const auto friends = eventField<QList<FriendInfo>>(data, "friends");
        if (friends) m_listeners.forEach([&](L* l) { l->onFriendsAdded(*friends); });
    } else if (name == Event::kFriendsDeleted) {
        const auto ids = eventField<QList<QString>>(data, "userIDs");
        if (ids) m_listeners.forEach([&](L* l) { l->onFriendsDeleted(*ids); });
    } else if (name == Event::kBlockedAdded) {
        // The field is "users" here although the elements are FriendInfo as in the friend events,
        // which use "friends".
        const auto users = eventField<QList<FriendInfo>>(data, "users");
        if (users) m_listeners.forEach([&](L* l) { l->onBlockedAdded(*users); });
    } else if (name == Event::kBlockedDeleted) {
        const auto ids = eventField<QList<QString>>(data, "userIDs");
        if (ids) m_listeners.forEach([&](L* l) { l->onBlockedDeleted(*ids); });
    } else {
        // An unknown name ends in a debug line and changes nothing, so new event kinds do not
        // disturb the listeners.
        qCDebug(lcFriendshipManager) << "unhandled event" << event;
    }
}
