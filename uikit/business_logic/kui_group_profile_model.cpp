/*
 * Keeps the state of one group's profile: its record, members and conversation, plus the user's
 * contacts. loadData() picks the group and starts the loads; after that, setters and group event
 * handlers keep the local copies current. Some setters write the local copy first and roll it back
 * on refusal, others write only once the service has agreed. Coroutines that touch the model after
 * a co_await hold a QPointer to it and stop when it is gone. Screens learn of new state through
 * changed().
 */
#include "business_logic/kui_group_profile_model.h"

#include "business_logic/group_member_paging.h"
#include "clock.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_services.h"
#include "data_services/services/message_service.h"

#include <QPointer>

#include <algorithm>

namespace {

// A one-ID list built outside the coroutines.
// GCC 12: named locals before co_await (see README, Contributing)
QList<QString> onlyID(const QString& id) {
    QList<QString> ids;
    ids.append(id);
    return ids;
}

const QString kGroupConversationPrefixGroupProfileModel = QStringLiteral("group_");

}  // namespace

KUIGroupProfileModel::KUIGroupProfileModel(QObject* parent)
    : QObject(parent),
      m_core(serviceLocator.get<CoreServicesImpl>()),
      m_groupService(serviceLocator.get<GroupServices>()),
      m_conversationService(serviceLocator.get<ConversationService>()),
      m_messageService(serviceLocator.get<MessageService>()),
      m_friendshipService(serviceLocator.get<FriendshipServices>()) {
    // Q_ASSERT does nothing in release builds, so these services must be in the locator before the
    // model is built; the loads and setters use them without another test.
    Q_ASSERT(m_core && m_groupService && m_conversationService && m_messageService &&
             m_friendshipService);
}

KUIGroupProfileModel::~KUIGroupProfileModel() = default;

const QList<GroupMemberInfo>& KUIGroupProfileModel::groupMemberList() const {
    // Static because the method returns a reference, which has to stay valid after the call when
    // no list is loaded.
    static const QList<GroupMemberInfo> kNone;
    return m_groupMemberList ? *m_groupMemberList : kNone;
}

// The pointer leads into m_groupMemberList itself, so writing through it edits the list. It is
// good only until the list is replaced, appended to or shrunk; that is why the coroutines look the
// member up after their co_await, not before.
GroupMemberInfo* KUIGroupProfileModel::findMember(const QString& userID) {
    if (!m_groupMemberList || userID.isEmpty()) return nullptr;
    for (GroupMemberInfo& member : *m_groupMemberList) {
        if (member.userID == userID) return &member;
    }
    return nullptr;
}

QString KUIGroupProfileModel::signedInUserID() const {
    if (m_core == nullptr) return {};
    if (m_core->selfInfo()) return m_core->selfInfo()->userID;
    return {};
}

// Starting point of the setters' requests: the ID and, once known, the type. Each setter adds just
// the field it changes, so the other locally held values are not sent along.
GroupInfo KUIGroupProfileModel::baseGroupInfo() const {
    GroupInfo info;
    info.groupID = m_groupId;
    if (m_groupInfo) info.groupType = m_groupInfo->groupType;
    return info;
}

// ---- loading

void KUIGroupProfileModel::loadData(const QString& groupID) {
    // Set before the loads start, since the setters and reloadMembers() take the group from this
    // field.
    m_groupId = groupID;
    // Four independent loads; each writes its own field when its answer arrives.
    loadGroupInfo(groupID);
    loadGroupMemberList(groupID, GroupMemberPaging::kFirstSeq);
    loadConversation(groupID);
    loadContactList();
}

QCoro::Task<> KUIGroupProfileModel::loadGroupInfo(QString groupID) {
    const QPointer<KUIGroupProfileModel> self(this);
    const auto results = co_await m_groupService->getGroupsInfo(onlyID(groupID));
    if (!self) co_return;
    if (results && !results->isEmpty()) {
        const GroupInfoResult& first = results->first();
        // Both the call and this group's own entry must have succeeded. Otherwise the earlier
        // record stays, and changed() is still emitted.
        if (first.resultCode == 0 && first.groupInfo) m_groupInfo = first.groupInfo;
    }
    Q_EMIT changed();
}

QCoro::Task<> KUIGroupProfileModel::loadGroupMemberList(QString groupID,
                                                        std::optional<QString> seq) {
    const QPointer<KUIGroupProfileModel> self(this);
    // A walk from the first page starts empty, so members who have left since the last load do not
    // survive the merge. If the first request then fails, the list stays empty.
    if (GroupMemberPaging::isFirstPage(seq) && m_groupMemberList) m_groupMemberList->clear();
    // Without a seq the walk resumes where the last received page ended. If page 3 fails, pages 1
    // and 2 stay in the list and m_memberSeq still points at page 3.
    QString cursor = seq.value_or(m_memberSeq);
    while (true) {
        const auto page =
            co_await m_groupService->getGroupMemberList(MemberFilter::kAll, groupID, cursor);
        if (!self) co_return;
        if (!page.ok() || !page.data) break;
        QList<GroupMemberInfo> members = m_groupMemberList.value_or(QList<GroupMemberInfo>());
        GroupMemberPaging::merge(members, page.data->memberInfoList);
        m_groupMemberList = std::move(members);
        m_memberSeq = page.data->nextSeq;
        const QString next = page.data->nextSeq;
        if (GroupMemberPaging::isLastPage(next, cursor)) break;
        cursor = next;
    }
    Q_EMIT changed();
}

QCoro::Task<> KUIGroupProfileModel::loadConversation(QString groupID) {
    const QPointer<KUIGroupProfileModel> self(this);
    // Conversations of groups are keyed by a prefix and the group ID: group "g1" is asked for as
    // "group_g1".
    auto conversation = co_await m_conversationService->getConversation(
        kGroupConversationPrefixGroupProfileModel + groupID);
    if (!self) co_return;
    m_conversation = std::move(conversation);
    // The do-not-disturb and pin switches read it: until it is here they show their defaults.
    Q_EMIT changed();
}

QCoro::Task<> KUIGroupProfileModel::loadContactList() {
    const QPointer<KUIGroupProfileModel> self(this);
    auto friends = co_await m_friendshipService->getFriendList();
    if (!self) co_return;
    m_contactList = std::move(friends);
}

// ---- administration

QCoro::Task<> KUIGroupProfileModel::muteGroupMember(QString userID, bool mute,
                                                    std::optional<qint64> serverTime) {
    const QPointer<KUIGroupProfileModel> self(this);
    // A duration of 0 seconds lifts the mute, matching the muteUntil of 0 stored below. The local
    // record changes only after the service has agreed.
    const ChatResult result =
        co_await m_groupService->muteGroupMember(m_groupId, mute ? kMuteSeconds : 0, userID);
    if (!self || !result.ok()) co_return;
    GroupMemberInfo* member = findMember(userID);
    if (member == nullptr) co_return;
    member->muteUntil = mute ? serverTime.value_or(0) + kMuteSeconds : 0;
    Q_EMIT changed();
}

QCoro::Task<ChatResult> KUIGroupProfileModel::setMuteAll(bool mute) {
    if (!m_groupInfo || m_groupId.isEmpty()) {
        co_return ChatResult{kInvalidGroupCode, kInvalidGroupDesc};
    }
    const QPointer<KUIGroupProfileModel> self(this);
    // Kept for the rollback: the switch flips at once and flips back if the service refuses. An
    // unset flag counts as false, so after a refusal it reads false rather than unset.
    const bool previous = m_groupInfo->isAllMuted.value_or(false);
    m_groupInfo->isAllMuted = mute;
    Q_EMIT changed();
    GroupInfo request = baseGroupInfo();
    request.isAllMuted = mute;
    const ChatResult result = co_await m_groupService->setGroupInfo(request);
    if (!self) co_return result;
    if (!result.ok() && m_groupInfo) {
        m_groupInfo->isAllMuted = previous;
        Q_EMIT changed();
    }
    co_return result;
}

QCoro::Task<std::optional<ChatResult>> KUIGroupProfileModel::setGroupAddOpt(int addOpt) {
    if (!m_groupInfo) co_return std::nullopt;
    const QPointer<KUIGroupProfileModel> self(this);
    // Written ahead of the answer like the mute-all flag, but announced only once the answer is
    // in, by which time a refused value has already been put back.
    const std::optional<int> previous = m_groupInfo->groupAddOpt;
    m_groupInfo->groupAddOpt = addOpt;
    GroupInfo request = baseGroupInfo();
    request.groupAddOpt = addOpt;
    const ChatResult result = co_await m_groupService->setGroupInfo(request);
    if (!self) co_return result;
    if (!result.ok() && m_groupInfo) m_groupInfo->groupAddOpt = previous;
    Q_EMIT changed();
    co_return result;
}

QCoro::Task<std::optional<ChatResult>> KUIGroupProfileModel::setGroupName(QString name) {
    if (!m_groupInfo) co_return std::nullopt;
    const QPointer<KUIGroupProfileModel> self(this);
    const std::optional<QString> previous = m_groupInfo->groupName;
    m_groupInfo->groupName = name;
    GroupInfo request = baseGroupInfo();
    request.groupName = name;
    const ChatResult result = co_await m_groupService->setGroupInfo(request);
    if (!self) co_return result;
    if (!result.ok() && m_groupInfo) m_groupInfo->groupName = previous;
    Q_EMIT changed();
    co_return result;
}

QCoro::Task<> KUIGroupProfileModel::setGroupNotification(QString notification) {
    if (!m_groupInfo) co_return;
    const QPointer<KUIGroupProfileModel> self(this);
    // Here the local text waits for the answer, so a refusal needs no rollback and sends no
    // signal.
    GroupInfo request = baseGroupInfo();
    request.notification = notification;
    const ChatResult result = co_await m_groupService->setGroupInfo(request);
    if (!self || !result.ok() || !m_groupInfo) co_return;
    m_groupInfo->notification = notification;
    Q_EMIT changed();
}

QCoro::Task<ChatResult> KUIGroupProfileModel::setMemberRole(QString userID, int role) {
    const QPointer<KUIGroupProfileModel> self(this);
    const ChatResult result = co_await m_groupService->setGroupMemberRole(
        m_groupId, static_cast<MemberRole>(role), userID);
    if (!self || !result.ok()) co_return result;
    // A member who is not in the loaded list is no error: the service has the new role, and the
    // caller still gets the successful result.
    if (GroupMemberInfo* member = findMember(userID)) {
        member->role = role;
        Q_EMIT changed();
    }
    co_return result;
}

QCoro::Task<ChatResult> KUIGroupProfileModel::setMemberToAdmin(QString userID) {
    return setMemberRole(std::move(userID), toInt(MemberRole::kAdmin));
}

QCoro::Task<ChatResult> KUIGroupProfileModel::setMemberToNormal(QString userID) {
    return setMemberRole(std::move(userID), toInt(MemberRole::kMember));
}

// Leaves the local list alone and returns the service's answer. Nothing of the model is used after
// the wait, so no QPointer is needed.
QCoro::Task<ChatResult> KUIGroupProfileModel::kickOffMember(QList<QString> userIDs) {
    co_return co_await m_groupService->kickGroupMember(m_groupId, userIDs);
}

QCoro::Task<std::optional<ChatResult>> KUIGroupProfileModel::setNameCard(QString nameCard) {
    const QString selfID = signedInUserID();
    // Nothing, as opposed to a failed result, tells the caller that no request was sent because no
    // user is known.
    if (selfID.isEmpty()) co_return std::nullopt;
    const QPointer<KUIGroupProfileModel> self(this);
    const ChatResult result =
        co_await m_groupService->setGroupMemberInfo(m_groupId, selfID, nameCard);
    if (!self || !result.ok()) co_return result;
    if (GroupMemberInfo* member = findMember(selfID)) {
        member->nameCard = nameCard;
        Q_EMIT changed();
    }
    co_return result;
}

QString KUIGroupProfileModel::getSelfNameCard() const {
    const QString selfID = signedInUserID();
    if (!m_groupMemberList || selfID.isEmpty()) return {};
    for (const GroupMemberInfo& member : *m_groupMemberList) {
        if (member.userID == selfID) return member.nameCard.value_or(QString());
    }
    return {};
}

QCoro::Task<> KUIGroupProfileModel::setMessageDisturb(bool on) {
    const QPointer<KUIGroupProfileModel> self(this);
    const ReceiveOption option =
        on ? ReceiveOption::kReceiveWithoutNotification : ReceiveOption::kReceive;
    const ChatResult result =
        co_await m_messageService->setGroupReceiveMessageOpt(m_groupId, option);
    if (!self) co_return;
    // On a refusal the stored option stays, and the signal below still goes out so that a switch
    // can return to the stored state.
    if (result.ok() && m_conversation) m_conversation->recvOpt = toInt(option);
    Q_EMIT changed();
}

QCoro::Task<ChatResult> KUIGroupProfileModel::pinedConversation(bool pinned) {
    const QPointer<KUIGroupProfileModel> self(this);
    const ChatResult result = co_await m_conversationService->pinConversation(
        kGroupConversationPrefixGroupProfileModel + m_groupId, pinned);
    if (!self) co_return result;
    // A refused pin must not look done: the flag keeps what the service holds.
    if (result.ok() && m_conversation) m_conversation->isPinned = pinned;
    Q_EMIT changed();
    co_return result;
}

bool KUIGroupProfileModel::canInviteMember() const {
    if (!m_groupInfo) return false;
    const QString& type = m_groupInfo->groupType;
    return type == GroupTypeName::kWork || type == GroupTypeName::kPrivate;
}

bool KUIGroupProfileModel::canKickOffMember() const {
    if (!m_groupInfo) return false;
    const QString& type = m_groupInfo->groupType;
    // A missing role counts as 0. The type decides who may remove members: an admin may in a
    // Public or Meeting group but not in a Work group, where only the owner may; for other types
    // the answer is false.
    const int role = m_groupInfo->role.value_or(0);
    if (type == GroupTypeName::kWork) return role == toInt(MemberRole::kOwner);
    if (type == GroupTypeName::kPublic || type == GroupTypeName::kMeeting) {
        return role == toInt(MemberRole::kOwner) || role == toInt(MemberRole::kAdmin);
    }
    return false;
}

// ---- group events

void KUIGroupProfileModel::processGroupMemberListEnter(const QList<GroupMemberInfo>& members) {
    for (const GroupMemberInfo& joined : members) {
        if (joined.userID.isEmpty()) continue;
        // Also catches repeats within one event, since earlier entries are already in the list:
        // "a", "", "a" added to an empty list leaves a single "a".
        if (findMember(joined.userID) != nullptr) continue;
        // Only identity and display fields are copied; role and mute time keep the defaults of a
        // new record.
        GroupMemberInfo member;
        member.userID = joined.userID;
        member.nickName = joined.nickName;
        member.nameCard = joined.nameCard;
        member.friendRemark = joined.friendRemark;
        member.faceUrl = joined.faceUrl;
        member.onlineDevices = joined.onlineDevices;
        QList<GroupMemberInfo> list = m_groupMemberList.value_or(QList<GroupMemberInfo>());
        list.append(member);
        m_groupMemberList = std::move(list);
    }
}

void KUIGroupProfileModel::processGroupMemberListLeave(const QList<GroupMemberInfo>& members) {
    if (!m_groupMemberList) return;
    // Gathering the IDs first lets one pass remove them all. IDs that are not in the list have no
    // effect.
    QSet<QString> left;
    for (const GroupMemberInfo& member : members) left.insert(member.userID);
    m_groupMemberList->removeIf(
        [&left](const GroupMemberInfo& member) { return left.contains(member.userID); });
}

void KUIGroupProfileModel::processGroupMemberInfoChanged(
    const QList<GroupMemberChangeInfo>& changes) {
    if (!m_groupMemberList || m_groupMemberList->isEmpty()) return;
    // Read once so that all changes of one event count from the same moment.
    const qint64 now = Clock::instance().nowSecs();
    bool anyChanged = false;
    QList<QString> reread;
    for (const GroupMemberChangeInfo& change : changes) {
        if (change.userID.isEmpty()) continue;
        GroupMemberInfo* member = findMember(change.userID);
        if (member == nullptr) continue;
        // A change without a mute time does not say what is new, so the member is read again from
        // the service, once even if listed several times.
        if (!change.muteTime) {
            if (!reread.contains(change.userID)) reread.append(change.userID);
            continue;
        }
        const qint64 muteTime = *change.muteTime;
        // muteTime is taken in two forms: up to kMuteDurationLimit as seconds from now, above it
        // as the end time itself. With now at 1700000000, a duration of 600 within the limit gives
        // 1700000600, while 1700000600 above the limit is stored as it is. 0 ends the mute.
        if (muteTime == 0) {
            member->muteUntil = 0;
        } else if (muteTime <= kMuteDurationLimit) {
            member->muteUntil = now + muteTime;
        } else {
            member->muteUntil = muteTime;
        }
        anyChanged = true;
    }
    if (anyChanged) Q_EMIT changed();
    if (!reread.isEmpty()) reloadMembers(reread);
}

QCoro::Task<> KUIGroupProfileModel::reloadMembers(QList<QString> userIDs) {
    const QPointer<KUIGroupProfileModel> self(this);
    const QString groupID = m_groupId;
    const ChatValueResult<QList<GroupMemberInfo>> fresh =
        co_await m_groupService->getGroupMembersInfo(groupID, userIDs);
    // Dropped when the model went or moved to another group meanwhile.
    if (!self || m_groupId != groupID || !fresh.ok() || !fresh.data) co_return;
    bool anyChanged = false;
    for (const GroupMemberInfo& record : *fresh.data) {
        GroupMemberInfo* member = findMember(record.userID);
        // Members who left during the wait are skipped, and so are records equal to the stored
        // ones; without a real difference no signal is sent.
        if (member == nullptr || *member == record) continue;
        *member = record;
        anyChanged = true;
    }
    if (anyChanged) Q_EMIT changed();
}

void KUIGroupProfileModel::onOwnerChanged(std::optional<QString> newOwnerID) {
    if (!newOwnerID) return;
    GroupMemberInfo* newOwner = findMember(*newOwnerID);
    // An owner outside the loaded list changes nothing, so the previous owner keeps the role
    // locally. A member found here also proves that the list exists, which the loop below relies
    // on.
    if (newOwner == nullptr) return;
    // The old owner must step down before the new one is promoted: the loop stops at the first
    // owner it meets, which could otherwise be the new one. With A as owner and B next, A becomes
    // a member, then B the owner.
    for (GroupMemberInfo& member : *m_groupMemberList) {
        if (member.role == toInt(MemberRole::kOwner)) {
            member.role = toInt(MemberRole::kMember);
            break;
        }
    }
    newOwner->role = toInt(MemberRole::kOwner);
    Q_EMIT changed();
}
