/*
 * Forwards friendship and user calls to the chat client and reports their outcome through the
 * core. The lookups that return an optional and the black list operations let valueOrReport turn a
 * failure into a notice and nullopt, while addFriend and deleteFromFriendList build their own
 * notices for success as well as failure. Each coroutine first copies the core pointer and reads
 * no member after its await, so a suspended call does not depend on this object staying alive.
 */
#include "data_services/services/friendship_services_impl.h"

#include "business_logic/error_message_converter.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/facade_notice.h"

#include <QCoreApplication>

namespace {

// Fetched per call, so the manager belongs to whichever client is installed at that moment.
FriendshipManager& friendship() {
    return kitChatClient().friendshipManager();
}

}  // namespace

FriendshipServicesImpl::FriendshipServicesImpl(CoreServicesImpl* core) : m_core(core) {}

void FriendshipServicesImpl::addFriendListener(FriendshipListener* listener) {
    friendship().addListener(listener);
}

void FriendshipServicesImpl::removeFriendListener(FriendshipListener* listener) {
    friendship().removeListener(listener);
}

QCoro::Task<std::optional<QList<FriendInfo>>> FriendshipServicesImpl::getFriendList() {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().getFriendList());
}

QCoro::Task<std::optional<QList<FriendInfoResult>>> FriendshipServicesImpl::getFriendsInfo(
    QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().getFriendsInfo(userIDs));
}

QCoro::Task<std::optional<QList<UserInfo>>> FriendshipServicesImpl::getUsersInfo(
    QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    // User profiles come from the client itself, not from its friendship manager; getUserStatus
    // goes the same way.
    co_return valueOrReport(core, co_await kitChatClient().getUsersInfo(userIDs));
}

QCoro::Task<QList<UserStatus>> FriendshipServicesImpl::getUserStatus(QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    const auto result = co_await kitChatClient().getUserStatus(userIDs);
    // A failure gives the same empty list as an answer without statuses, so only the notice tells
    // them apart. Code 0 with no data gives that list too, without a notice.
    if (result.code != 0) {
        FacadeNotice::reportFailure(core, result.code, result.desc);
        co_return QList<UserStatus>();
    }
    co_return result.data.value_or(QList<UserStatus>());
}

QCoro::Task<std::optional<QList<FriendInfo>>> FriendshipServicesImpl::getBlackList() {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().getBlackList());
}

QCoro::Task<std::optional<QList<FriendOperationResult>>> FriendshipServicesImpl::addToBlackList(
    QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Only the outer code is checked. A refusal for a single user stays in that entry's
    // resultCode, which the caller has to read.
    co_return valueOrReport(core, co_await friendship().addToBlackList(userIDs));
}

QCoro::Task<std::optional<QList<FriendOperationResult>>>
FriendshipServicesImpl::deleteFromBlackList(QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().removeFromBlackList(userIDs));
}

QCoro::Task<std::optional<FriendApplicationList>>
FriendshipServicesImpl::getFriendApplicationList() {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().getFriendApplicationList());
}

QCoro::Task<std::optional<FriendOperationResult>> FriendshipServicesImpl::acceptFriendApplication(
    FriendResponseType responseType, QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The client takes the user ID first, the reverse of this method's parameter order.
    co_return valueOrReport(core,
                            co_await friendship().acceptFriendApplication(userID, responseType));
}

QCoro::Task<std::optional<FriendOperationResult>> FriendshipServicesImpl::refuseFriendApplication(
    QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().refuseFriendApplication(userID));
}

QCoro::Task<std::optional<QList<FriendCheckResult>>> FriendshipServicesImpl::checkFriend(
    FriendRelationScope scope, QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().checkFriend(scope, userIDs));
}

QCoro::Task<std::optional<QList<FriendInfoResult>>> FriendshipServicesImpl::searchFriends(
    FriendSearchParam param) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await friendship().searchFriends(param));
}

QCoro::Task<ChatResult> FriendshipServicesImpl::setFriendInfo(QString remark, QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Remark and user ID change places here. Both are QString, so the compiler would not catch a
    // wrong order.
    co_return reported(core, co_await friendship().setFriendRemark(userID, remark));
}

QCoro::Task<ChatValueResult<FriendOperationResult>> FriendshipServicesImpl::addFriend(
    FriendRelationScope scope, QString userID, QString addWording, QString friendGroup,
    QString remark) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Kept whole because the branches below read both the outer code and the operation result, and
    // the caller gets it back unchanged.
    const ChatValueResult<FriendOperationResult> result =
        co_await friendship().addFriend(scope, userID, addWording, friendGroup, remark);
    // The user always hears how the request ended: the outcome travels in the operation result
    // (an application filed, a black list, a limit) with an outer code 0.
    if (result.code != 0) {
        // The call itself failed, so the client's own description and code go out under a fixed
        // text. The context string and the literal together form the translation key; changing
        // either one loses its translation.
        FacadeNotice::report(core,
                             QCoreApplication::translate("FriendshipServicesImpl", "好友添加失败"),
                             result.desc, result.code);
    } else if (!result.data || result.data->resultCode != 0) {
        // For example, outer code 0 with resultCode 7 sends the converter's text for 7, the
        // operation's resultInfo and error code 7. With no data at all, the converter is asked for
        // code 0, and the message and code stay unset.
        const std::optional<int> outcome =
            result.data ? std::optional<int>(result.data->resultCode) : std::nullopt;
        const std::optional<QString> info =
            result.data ? std::optional<QString>(result.data->resultInfo) : std::nullopt;
        FacadeNotice::report(core, ErrorMessageConverter::getErrorMessage(outcome.value_or(0)),
                             info, outcome);
    } else {
        // Reached only when the outer code and the resultCode are both 0; the explicit 0 lets a
        // receiver tell this notice from a failure.
        FacadeNotice::report(core,
                             QCoreApplication::translate("FriendshipServicesImpl", "好友添加成功"),
                             result.desc, 0);
    }
    // A refusal inside the operation still carries outer code 0, so a caller has to check
    // data->resultCode as well.
    co_return result;
}

QCoro::Task<std::optional<QList<FriendOperationResult>>>
FriendshipServicesImpl::deleteFromFriendList(FriendRelationScope scope, QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    const auto result = co_await friendship().deleteFriends(scope, userIDs);
    if (result.code != 0) {
        FacadeNotice::report(core,
                             QCoreApplication::translate("FriendshipServicesImpl", "好友删除失败"),
                             result.desc, result.code);
        co_return std::nullopt;
    }
    // The outer code alone picks this text; what happened to each user is in the returned list.
    FacadeNotice::report(core,
                         QCoreApplication::translate("FriendshipServicesImpl", "好友删除成功"),
                         result.desc, 0);
    co_return result.data;
}
