/*
 * Carries out the kit's group calls on the chat client and turns refusals into notices sent
 * through the core service. Every coroutine here takes the same path: copy the weak core pointer
 * into a local, await the client, then hand core and answer to a helper that reports a failure.
 * After the await no member is read, so a pending call does not need this object to stay alive.
 * Reading a group's member list or member records reports through GroupGoneNotice instead, and
 * acceptGroupApplication checks its index before it calls the client.
 */
#include "data_services/services/group_services_impl.h"

#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/facade_notice.h"
#include "data_services/services/group_gone_notice.h"

#include <array>

namespace {

// Asks for the manager anew on each call, so no reference taken earlier is relied on.
GroupManager& groups() {
    return kitChatClient().groupManager();
}

// The kinds in the order the application list screens index them.
constexpr std::array kApplicationKinds{GroupApplicationKind::kJoinRequest,
                                       GroupApplicationKind::kInvitation,
                                       GroupApplicationKind::kInvitationNeedsApproval};

}  // namespace

// The core is not owned: m_core reads as null once the core is deleted.
GroupServicesImpl::GroupServicesImpl(CoreServicesImpl* core) : m_core(core) {}

// Passed straight on with no list kept here, so destroying this service takes no listener off the
// client.
void GroupServicesImpl::addGroupListener(GroupListener* listener) {
    kitChatClient().addGroupListener(listener);
}

void GroupServicesImpl::removeGroupListener(GroupListener* listener) {
    kitChatClient().removeGroupListener(listener);
}

QCoro::Task<std::optional<QList<GroupInfoResult>>> GroupServicesImpl::getGroupsInfo(
    QList<QString> groupIDs) {
    // Copied before the first suspension because m_core belongs to this object, which may be gone
    // when the answer comes. The copy lives in the coroutine's frame and still turns null if the
    // core is deleted. The other coroutines here start this way for the same reason.
    const QPointer<CoreServicesImpl> core = m_core;
    // The caller gets nullopt on failure and no code, so the notice is the only place where the
    // reason shows.
    co_return valueOrReport(core, co_await groups().getGroupsInfo(groupIDs));
}

QCoro::Task<std::optional<QList<GroupInfo>>> GroupServicesImpl::getJoinedGroupList() {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await groups().getJoinedGroupList());
}

QCoro::Task<ChatResult> GroupServicesImpl::joinGroup(QString groupID, QString message) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Joining is asked of the client itself, not of the group manager as in the other awaited
    // calls.
    co_return reported(core, co_await kitChatClient().joinGroup(groupID, message),
                       FacadeNotice::Text::converted);
}

QCoro::Task<ChatValueResult<GroupMemberPage>> GroupServicesImpl::getGroupMemberList(
    MemberFilter filter, QString groupID, QString nextSeq) {
    const QPointer<CoreServicesImpl> core = m_core;
    // A group that went is told once per opening of its chat (GroupGoneNotice); the open chat
    // and profile also learn it from the code.
    const ChatValueResult<GroupMemberPage> page =
        co_await groups().getGroupMemberList(filter, groupID, nextSeq);
    // Runs on success too, with the code passed along as it is. The group ID goes with it so that
    // the notice can be limited per group; reported() is given no group.
    GroupGoneNotice::report(core, groupID, page.code, page.desc);
    co_return page;
}

QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> GroupServicesImpl::getGroupMembersInfo(
    QString groupID, QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    const ChatValueResult<QList<GroupMemberInfo>> members =
        co_await groups().getGroupMembersInfo(groupID, userIDs);
    GroupGoneNotice::report(core, groupID, members.code, members.desc);
    co_return members;
}

QCoro::Task<ChatResult> GroupServicesImpl::setGroupInfo(GroupInfo info) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().setGroupInfo(info));
}

QCoro::Task<ChatResult> GroupServicesImpl::setGroupMemberInfo(QString groupID, QString userID,
                                                              QString nameCard) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().setMemberNameCard(groupID, userID, nameCard));
}

QCoro::Task<ChatResult> GroupServicesImpl::setGroupMemberRole(QString groupID, MemberRole role,
                                                              QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The client takes the user before the role, the reverse of this method's parameters.
    co_return reported(core, co_await groups().setMemberRole(groupID, userID, role));
}

QCoro::Task<ChatResult> GroupServicesImpl::muteGroupMember(QString groupID, qint64 seconds,
                                                           QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Here too the order changes: the client takes the seconds last, and 0 is passed on unchanged.
    co_return reported(core, co_await groups().muteMember(groupID, userID, seconds));
}

QCoro::Task<ChatResult> GroupServicesImpl::kickGroupMember(QString groupID,
                                                           QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().kickGroupMember(groupID, userIDs, QString()));
}

QCoro::Task<ChatValueResult<GroupSearchResult>> GroupServicesImpl::searchGroups(
    GroupSearchParam param) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().searchGroups(param));
}

QCoro::Task<ChatValueResult<GroupMemberSearchResult>> GroupServicesImpl::searchGroupMembers(
    GroupMemberSearchParam param) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().searchGroupMembers(param));
}

QCoro::Task<ChatValueResult<GroupApplicationList>> GroupServicesImpl::getGroupApplicationList() {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await groups().getGroupApplicationList());
}

QCoro::Task<ChatResult> GroupServicesImpl::acceptGroupApplication(qint64 addTime, QString groupID,
                                                                  QString fromUser, QString toUser,
                                                                  int kindIndex) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The range test has to come before the array lookup, which does no bounds check. With three
    // kinds the valid indexes are 0 to 2: 2 gives kInvitationNeedsApproval, while -1 and 3 are
    // turned away without a client call. The size is cast to int so that both sides of the
    // comparison are signed.
    if (kindIndex < 0 || kindIndex >= static_cast<int>(kApplicationKinds.size())) {
        // A kind the list does not know would match no application; say so like the client.
        co_return reported(core, makeResult(ChatCode::kInvalidArgument));
    }
    co_return reported(core, co_await groups().acceptGroupApplication(
                                 addTime, groupID, fromUser, toUser,
                                 kApplicationKinds[static_cast<std::size_t>(kindIndex)]));
}

QCoro::Task<ChatResult> GroupServicesImpl::refuseGroupApplication(qint64 addTime, QString groupID,
                                                                  QString fromUser, QString toUser,
                                                                  GroupApplicationKind kind) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The kind arrives as the enum value itself, so there is no index to check as in
    // acceptGroupApplication.
    co_return reported(
        core, co_await groups().refuseGroupApplication(addTime, groupID, fromUser, toUser, kind));
}
