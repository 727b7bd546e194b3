/*
 * Translates group operations into engine requests, one request per call. Each method collects its
 * arguments under fixed field names, awaits the ChatEngine and hands the outcome back as it came:
 * callFor gives a typed value, callForResult a bare status. Nothing is checked, cached or retried
 * at this level, so errors reach the caller as the engine reports them. Group events do not pass
 * through here.
 */
#include "group_manager.h"

#include "chat_engine.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

namespace Op = ChatProtocol::Op;

// Strings, lists and optionals are taken by value and live in the coroutine frame, so they outlast
// the co_await even when the caller passed temporaries.
QCoro::Task<ChatValueResult<QString>> GroupManager::createGroup(QString groupName,
                                                                QString groupType,
                                                                QList<NewGroupMember> memberList,
                                                                std::optional<QString> groupID,
                                                                std::optional<QString> faceUrl) {
    // An absent groupID or faceUrl reaches RequestArgs as an empty optional, not as an empty
    // string, so "not given" and "given but blank" stay distinct up to that point.
    auto result =
        co_await m_engine.callFor<QString>(Op::kCreateGroup, RequestArgs()
                                                                 .add("groupName", groupName)
                                                                 .add("groupType", groupType)
                                                                 .add("memberList", memberList)
                                                                 .add("groupID", groupID)
                                                                 .add("faceUrl", faceUrl)
                                                                 .json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<GroupInfoResult>>> GroupManager::getGroupsInfo(
    QList<QString> groupIDs) {
    // The IDs go out in one request however many there are, and the answer is a list of
    // GroupInfoResult rather than plain GroupInfo.
    auto result = co_await m_engine.callFor<QList<GroupInfoResult>>(
        Op::kGetGroupsInfo, RequestArgs().add("groupIDs", groupIDs).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<GroupInfo>>> GroupManager::getJoinedGroupList() {
    auto result = co_await m_engine.callFor<QList<GroupInfo>>(Op::kGetJoinedGroupList,
                                                              ordered_json::object());
    co_return result;
}

QCoro::Task<ChatValueResult<GroupMemberPage>> GroupManager::getGroupMemberList(MemberFilter filter,
                                                                               QString groupID,
                                                                               QString nextSeq) {
    // Fetches one page and does not loop: to read further, the caller calls again with another
    // nextSeq.
    auto result = co_await m_engine.callFor<GroupMemberPage>(
        Op::kGetGroupMemberList,
        RequestArgs().add("filter", filter).add("groupID", groupID).add("nextSeq", nextSeq).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> GroupManager::getGroupMembersInfo(
    QString groupID, QList<QString> userIDs) {
    // Asks for named members of one group directly, with no paging, unlike getGroupMemberList.
    auto result = co_await m_engine.callFor<QList<GroupMemberInfo>>(
        Op::kGetGroupMembersInfo,
        RequestArgs().add("groupID", groupID).add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::setGroupInfo(GroupInfo info) {
    // No separate groupID goes out, so the GroupInfo record itself has to say which group is
    // meant.
    const ChatResult result =
        co_await m_engine.callForResult(Op::kSetGroupInfo, RequestArgs().add("info", info).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::setMemberNameCard(QString groupID, QString userID,
                                                        QString nameCard) {
    const ChatResult result =
        co_await m_engine.callForResult(Op::kSetMemberNameCard, RequestArgs()
                                                                    .add("groupID", groupID)
                                                                    .add("userID", userID)
                                                                    .add("nameCard", nameCard)
                                                                    .json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::setMemberRole(QString groupID, QString userID,
                                                    MemberRole role) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetMemberRole,
        RequestArgs().add("groupID", groupID).add("userID", userID).add("role", role).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::muteMember(QString groupID, QString userID, qint64 seconds) {
    // The seconds value is forwarded untouched: 600 goes out as 600, and zero or negative values
    // are not stopped here.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kMuteMember,
        RequestArgs().add("groupID", groupID).add("userID", userID).add("seconds", seconds).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::kickGroupMember(QString groupID, QList<QString> userIDs,
                                                      QString reason) {
    // One reason covers the whole list; users who need different reasons take separate calls.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kKickGroupMember,
        RequestArgs().add("groupID", groupID).add("userIDs", userIDs).add("reason", reason).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::transferOwner(QString groupID, QString userID) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kTransferOwner, RequestArgs().add("groupID", groupID).add("userID", userID).json());
    co_return result;
}

QCoro::Task<ChatValueResult<GroupSearchResult>> GroupManager::searchGroups(GroupSearchParam param) {
    // The criteria stay together as one object under "param"; searchGroupMembers does the same
    // with its own record type.
    auto result = co_await m_engine.callFor<GroupSearchResult>(
        Op::kSearchGroups, RequestArgs().add("param", param).json());
    co_return result;
}

QCoro::Task<ChatValueResult<GroupMemberSearchResult>> GroupManager::searchGroupMembers(
    GroupMemberSearchParam param) {
    auto result = co_await m_engine.callFor<GroupMemberSearchResult>(
        Op::kSearchGroupMembers, RequestArgs().add("param", param).json());
    co_return result;
}

QCoro::Task<ChatValueResult<GroupApplicationList>> GroupManager::getGroupApplicationList() {
    auto result = co_await m_engine.callFor<GroupApplicationList>(Op::kGetGroupApplicationList,
                                                                  ordered_json::object());
    co_return result;
}

namespace {
// Accepting and refusing build the same five fields here, so both describe an application in the
// same way and a field added for one reaches the other. References are enough because the JSON is
// complete before this returns.
ordered_json applicationArgs(qint64 addTime, const QString& groupID, const QString& fromUser,
                             const QString& toUser, GroupApplicationKind kind) {
    return RequestArgs()
        .add("addTime", addTime)
        .add("groupID", groupID)
        .add("fromUser", fromUser)
        .add("toUser", toUser)
        .add("kind", kind)
        .json();
}
}  // namespace

QCoro::Task<ChatResult> GroupManager::acceptGroupApplication(qint64 addTime, QString groupID,
                                                             QString fromUser, QString toUser,
                                                             GroupApplicationKind kind) {
    // These values have to describe the application being answered; they are passed on without a
    // lookup through getGroupApplicationList.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kAcceptGroupApplication, applicationArgs(addTime, groupID, fromUser, toUser, kind));
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::refuseGroupApplication(qint64 addTime, QString groupID,
                                                             QString fromUser, QString toUser,
                                                             GroupApplicationKind kind) {
    // Differs from accepting in the operation name alone.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kRefuseGroupApplication, applicationArgs(addTime, groupID, fromUser, toUser, kind));
    co_return result;
}

QCoro::Task<ChatValueResult<QList<TopicInfoResult>>> GroupManager::getTopicInfoList(
    QString groupID, QList<QString> topicIDs) {
    // Topics are looked up within one group, so IDs from several groups take one call for each
    // group.
    auto result = co_await m_engine.callFor<QList<TopicInfoResult>>(
        Op::kGetTopicInfoList,
        RequestArgs().add("groupID", groupID).add("topicIDs", topicIDs).json());
    co_return result;
}

QCoro::Task<ChatResult> GroupManager::setTopicInfo(QString groupID, TopicInfo topicInfo) {
    // The group ID travels beside the record here, whereas setGroupInfo sends its record alone.
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetTopicInfo,
        RequestArgs().add("groupID", groupID).add("topicInfo", topicInfo).json());
    co_return result;
}
