/*
 * Declares the group service that forwards to the chat client and reports failures through the
 * core service. The coroutines take their arguments by value, because a reference could dangle
 * once the call is suspended. The weak core pointer is the only state, so overlapping calls share
 * nothing else here.
 */
#pragma once

#include "data_services/services/group_services.h"

#include <QPointer>

/* A forward declaration is enough because the QPointer is built from the raw pointer in the .cpp,
   which includes the full class; an inline constructor would need that include here. */
class CoreServicesImpl;

/* Caches no group data: each read asks the client again, so two calls in a row may give different
   answers. */
class GroupServicesImpl : public GroupServices {
public:
    explicit GroupServicesImpl(CoreServicesImpl* core);

    void addGroupListener(GroupListener* listener) override;
    void removeGroupListener(GroupListener* listener) override;

    QCoro::Task<std::optional<QList<GroupInfoResult>>> getGroupsInfo(
        QList<QString> groupIDs) override;
    QCoro::Task<std::optional<QList<GroupInfo>>> getJoinedGroupList() override;
    QCoro::Task<ChatResult> joinGroup(QString groupID, QString message) override;
    QCoro::Task<ChatValueResult<GroupMemberPage>> getGroupMemberList(MemberFilter filter,
                                                                     QString groupID,
                                                                     QString nextSeq) override;
    QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString groupID, QList<QString> userIDs) override;
    QCoro::Task<ChatResult> setGroupInfo(GroupInfo info) override;
    QCoro::Task<ChatResult> setGroupMemberInfo(QString groupID, QString userID,
                                               QString nameCard) override;
    QCoro::Task<ChatResult> setGroupMemberRole(QString groupID, MemberRole role,
                                               QString userID) override;
    QCoro::Task<ChatResult> muteGroupMember(QString groupID, qint64 seconds,
                                            QString userID) override;
    QCoro::Task<ChatResult> kickGroupMember(QString groupID, QList<QString> userIDs) override;
    QCoro::Task<ChatValueResult<GroupSearchResult>> searchGroups(GroupSearchParam param) override;
    QCoro::Task<ChatValueResult<GroupMemberSearchResult>> searchGroupMembers(
        GroupMemberSearchParam param) override;
    QCoro::Task<ChatValueResult<GroupApplicationList>> getGroupApplicationList() override;
    /* A kindIndex outside 0 to 2 comes back as kInvalidArgument with a notice, and the client is
       not called. */
    QCoro::Task<ChatResult> acceptGroupApplication(qint64 addTime, QString groupID,
                                                   QString fromUser, QString toUser,
                                                   int kindIndex) override;
    QCoro::Task<ChatResult> refuseGroupApplication(qint64 addTime, QString groupID,
                                                   QString fromUser, QString toUser,
                                                   GroupApplicationKind kind) override;

private:
    /* Not owned; turns null when the core is deleted. Coroutines copy it before they await. */
    QPointer<CoreServicesImpl> m_core;
};
