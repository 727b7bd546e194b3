/*
 * Declares the class behind the chat server's group requests. Its public methods take the acting
 * user's ID first and answer with a result code, with a value that may instead be a failure, or
 * with the data alone. registerOps is handed the operation table through which requests reach the
 * object. The only member is a reference to the shared ChatContext, so the object keeps no group
 * state of its own between calls.
 */
#pragma once

#include "chat/op_call.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::server {

// ChatContext and GroupRow appear below only as references, so their names are enough here; code
// that reads their fields needs the full definitions.
class ChatContext;
struct GroupRow;
struct MemberRow;

// "group.*" and the group calls of "client.*": groups, members, roles, applications, topics.
class GroupOps {
public:
    // The longest mute: a member-change record reads a larger mute time as an absolute end time,
    // and the end (service time + seconds) must stay far from the int64 range.
    static constexpr qint64 kMaxMuteSeconds = 1'000'000'000;

    explicit GroupOps(ChatContext& context);

    void registerOps(OpTable& table);

    ChatValueResult<QString> createGroup(const QString& ownerID, const QString& groupName,
                                         const QString& groupType,
                                         const QList<NewGroupMember>& members,
                                         const QString& groupID, const QString& faceUrl);
    ChatResult inviteMembers(const QString& inviterID, const QString& groupID,
                             const QList<QString>& userIDs);
    ChatResult joinGroup(const QString& userID, const QString& groupID, const QString& message);
    ChatResult quitGroup(const QString& userID, const QString& groupID);
    ChatResult dismissGroup(const QString& userID, const QString& groupID);

    // There is no overall result code here, so a group that cannot be shown can only be reported
    // within the returned list.
    QList<GroupInfoResult> getGroupsInfo(const QString& userID, const QList<QString>& groupIDs);
    QList<GroupInfo> getJoinedGroupList(const QString& userID);
    ChatValueResult<GroupMemberPage> getGroupMemberList(const QString& userID,
                                                        const QString& groupID,
                                                        const QString& nextSeq);
    ChatValueResult<QList<GroupMemberInfo>> getGroupMembersInfo(const QString& userID,
                                                                const QString& groupID,
                                                                const QList<QString>& userIDs);
    ChatResult setGroupInfo(const QString& userID, const GroupInfo& info);
    ChatResult setMemberNameCard(const QString& userID, const QString& groupID,
                                 const QString& target, const QString& nameCard);
    // The number decides rights in MessageOps too: roles from MemberRole::kAdmin up may write
    // while the whole group is muted and may set recall marks on messages of others.
    ChatResult setMemberRole(const QString& userID, const QString& groupID, const QString& target,
                             int role);
    // Here the mute is a length of time, while a member row holds muteUntil, an absolute service
    // time that MessageOps compares with the present. A mute of 60 seconds given at service time
    // 1000 ends at 1060.
    ChatResult muteMember(const QString& userID, const QString& groupID, const QString& target,
                          qint64 seconds);
    ChatResult kickGroupMember(const QString& userID, const QString& groupID,
                               const QList<QString>& targets);
    ChatResult transferOwner(const QString& userID, const QString& groupID, const QString& target);
    ChatValueResult<GroupSearchResult> searchGroups(const QString& userID,
                                                    const GroupSearchParam& param);
    ChatValueResult<GroupMemberSearchResult> searchGroupMembers(
        const QString& userID, const GroupMemberSearchParam& param);
    GroupApplicationList getGroupApplicationList(const QString& userID);
    // No single ID names an application: the time, the group, both users and the kind are passed
    // together to pick it out.
    ChatResult handleGroupApplication(const QString& userID, qint64 addTime, const QString& groupID,
                                      const QString& fromUser, const QString& toUser, int kind,
                                      bool accept);
    ChatValueResult<QList<TopicInfoResult>> getTopicInfoList(const QString& userID,
                                                             const QString& groupID,
                                                             const QList<QString>& topicIDs);
    ChatResult setTopicInfo(const QString& userID, const QString& groupID, const TopicInfo& topic);

private:
    // Whether the group's member limit leaves room for that many more members.
    bool hasRoomFor(const QString& groupID, int newcomers) const;
    // New members (role each), their join event and the tips of the given type.
    void admitMembers(const GroupRow& group, const QString& opUser,
                      const QList<NewGroupMember>& members, int tipsType);
    // The tips come by value, so changes made to them inside do not reach the caller's copy.
    void postTips(const QString& groupID, const QString& opUser, GroupTipsContent tips,
                  const QStringList& recipients);
    GroupMemberInfo tipsMember(const QString& groupID, const QString& userID) const;
    QStringList memberIDs(const QString& groupID) const;
    // Sends each member (and `extra` users) the event built for them as reader.
    void pushToMembers(const QStringList& readers, const char* event,
                       const std::function<ordered_json(const QString& reader)>& build);

    // Not owned: the context must outlive this object.
    ChatContext& m_ctx;
};

}  // namespace lumora::server
