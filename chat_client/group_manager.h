/*
 * Declares group queries and changes as coroutines that a caller awaits. Methods returning
 * ChatValueResult bring back data, those returning ChatResult report an outcome alone. The object
 * holds a borrowed engine and no other state, so overlapping calls share nothing inside this class
 * but that engine.
 */
#pragma once

#include "records/chat_enums.h"
#include "records/chat_result.h"
#include "records/group_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The reference member needs no full type, so users of this header do not pull in the engine.
class ChatEngine;

// Group operations of the signed-in user. Joining, quitting, dismissing and the group listeners
// live on ChatClient.
class GroupManager {
public:
    // The engine must outlive this manager, which does not own it.
    explicit GroupManager(ChatEngine& engine) : m_engine(engine) {}
    GroupManager(const GroupManager&) = delete;
    GroupManager& operator=(const GroupManager&) = delete;

    // Both optionals default to nullopt; to give a faceUrl without a group ID, pass std::nullopt
    // for groupID explicitly.
    QCoro::Task<ChatValueResult<QString>> createGroup(
        QString groupName, QString groupType, QList<NewGroupMember> memberList,
        std::optional<QString> groupID = std::nullopt,
        std::optional<QString> faceUrl = std::nullopt);
    QCoro::Task<ChatValueResult<QList<GroupInfoResult>>> getGroupsInfo(QList<QString> groupIDs);
    QCoro::Task<ChatValueResult<QList<GroupInfo>>> getJoinedGroupList();
    // Returns one page per call; nextSeq is a string and comes from the caller each time.
    QCoro::Task<ChatValueResult<GroupMemberPage>> getGroupMemberList(MemberFilter filter,
                                                                     QString groupID,
                                                                     QString nextSeq);
    QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString groupID, QList<QString> userIDs);
    QCoro::Task<ChatResult> setGroupInfo(GroupInfo info);
    QCoro::Task<ChatResult> setMemberNameCard(QString groupID, QString userID, QString nameCard);
    QCoro::Task<ChatResult> setMemberRole(QString groupID, QString userID, MemberRole role);
    QCoro::Task<ChatResult> muteMember(QString groupID, QString userID, qint64 seconds);
    QCoro::Task<ChatResult> kickGroupMember(QString groupID, QList<QString> userIDs,
                                            QString reason);
    QCoro::Task<ChatResult> transferOwner(QString groupID, QString userID);
    QCoro::Task<ChatValueResult<GroupSearchResult>> searchGroups(GroupSearchParam param);
    QCoro::Task<ChatValueResult<GroupMemberSearchResult>> searchGroupMembers(
        GroupMemberSearchParam param);
    QCoro::Task<ChatValueResult<GroupApplicationList>> getGroupApplicationList();
    // groupID, fromUser and toUser are all plain strings, so swapping them still compiles; keep
    // the order.
    QCoro::Task<ChatResult> acceptGroupApplication(qint64 addTime, QString groupID,
                                                   QString fromUser, QString toUser,
                                                   GroupApplicationKind kind);
    QCoro::Task<ChatResult> refuseGroupApplication(qint64 addTime, QString groupID,
                                                   QString fromUser, QString toUser,
                                                   GroupApplicationKind kind);
    QCoro::Task<ChatValueResult<QList<TopicInfoResult>>> getTopicInfoList(QString groupID,
                                                                          QList<QString> topicIDs);
    QCoro::Task<ChatResult> setTopicInfo(QString groupID, TopicInfo topicInfo);

private:
    // A reference cannot be reseated, so the engine is fixed for the lifetime of the object.
    ChatEngine& m_engine;
};
