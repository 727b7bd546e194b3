#pragma once

#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class GroupListener;

// The kit's door to the chat client's group operations (locator key; implemented by
// GroupServicesImpl). Same conventions as MessageService; joinGroup's notice also carries the
// converter's Chinese text.
class GroupServices {
public:
    virtual ~GroupServices() = default;

    virtual void addGroupListener(GroupListener* listener) = 0;
    virtual void removeGroupListener(GroupListener* listener) = 0;

    virtual QCoro::Task<std::optional<QList<GroupInfoResult>>> getGroupsInfo(
        QList<QString> groupIDs) = 0;
    virtual QCoro::Task<std::optional<QList<GroupInfo>>> getJoinedGroupList() = 0;
    virtual QCoro::Task<ChatResult> joinGroup(QString groupID, QString message) = 0;
    virtual QCoro::Task<ChatValueResult<GroupMemberPage>> getGroupMemberList(MemberFilter filter,
                                                                             QString groupID,
                                                                             QString nextSeq) = 0;
    // The current records of some members (unknown IDs are left out).
    virtual QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString groupID, QList<QString> userIDs) = 0;
    virtual QCoro::Task<ChatResult> setGroupInfo(GroupInfo info) = 0;
    // Sets the member's name card.
    virtual QCoro::Task<ChatResult> setGroupMemberInfo(QString groupID, QString userID,
                                                       QString nameCard) = 0;
    virtual QCoro::Task<ChatResult> setGroupMemberRole(QString groupID, MemberRole role,
                                                       QString userID) = 0;
    // 0 seconds lifts the mute.
    virtual QCoro::Task<ChatResult> muteGroupMember(QString groupID, qint64 seconds,
                                                    QString userID) = 0;
    virtual QCoro::Task<ChatResult> kickGroupMember(QString groupID, QList<QString> userIDs) = 0;
    virtual QCoro::Task<ChatValueResult<GroupSearchResult>> searchGroups(
        GroupSearchParam param) = 0;
    virtual QCoro::Task<ChatValueResult<GroupMemberSearchResult>> searchGroupMembers(
        GroupMemberSearchParam param) = 0;
    virtual QCoro::Task<ChatValueResult<GroupApplicationList>> getGroupApplicationList() = 0;
    // `kindIndex` picks the kind: 0 join request, 1 invitation, 2 invitation that needs an
    // administrator's approval.
    virtual QCoro::Task<ChatResult> acceptGroupApplication(qint64 addTime, QString groupID,
                                                           QString fromUser, QString toUser,
                                                           int kindIndex) = 0;
    virtual QCoro::Task<ChatResult> refuseGroupApplication(qint64 addTime, QString groupID,
                                                           QString fromUser, QString toUser,
                                                           GroupApplicationKind kind) = 0;
};
