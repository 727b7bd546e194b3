/*
 * Value records for groups, their members, join applications and searches. Optional fields keep
 * "not known" apart from an empty text or a zero. GroupMemberInfo is also embedded in the group
 * tips element of messages, so a field added to it takes part in comparing messages as well.
 */
#pragma once

#include "records/ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

struct GroupInfo {
    QString groupID;
    QString groupType;
    std::optional<QString> groupName;
    std::optional<QString> notification;
    std::optional<QString> introduction;
    std::optional<QString> faceUrl;
    QString owner;
    std::optional<int> memberCount;
    // GroupAddOpt. Absent must stay distinct from 0, which is kForbid: value_or(0) would turn an
    // unknown option into a refusal.
    std::optional<int> groupAddOpt;
    std::optional<bool> isAllMuted;
    std::optional<qint64> createTime;
    std::optional<int> role;     // the reader's own role; absent or 0 for non-members
    std::optional<int> recvOpt;  // the reader's receive option
    std::optional<qint64> joinTime;

    bool operator==(const GroupInfo&) const = default;
};

// A default-constructed result has code 0 but no group, so test groupInfo itself before
// dereferencing it.
struct GroupInfoResult {
    int resultCode = 0;
    QString resultMessage;
    std::optional<GroupInfo> groupInfo;

    bool operator==(const GroupInfoResult&) const = default;
};

struct GroupMemberInfo {
    QString userID;
    std::optional<QString> nickName;
    std::optional<QString> nameCard;
    std::optional<QString> friendRemark;  // the reader's remark
    std::optional<QString> faceUrl;
    std::optional<int> role;
    // Unlike GroupMemberChangeInfo::muteTime, which may be a duration, this is an end time: a 600
    // second mute starting at 1,700,000,000 is held as 1,700,000,600.
    std::optional<qint64> muteUntil;  // absolute seconds; 0 or absent: not muted
    std::optional<qint64> joinTime;
    QList<QString> onlineDevices;

    bool operator==(const GroupMemberInfo&) const = default;
};

struct GroupMemberPage {
    // Both values end the paging; a loop that tests only for an empty text would go on to ask for
    // page "0".
    QString nextSeq;  // "0" or "": no more pages
    QList<GroupMemberInfo> memberInfoList;

    bool operator==(const GroupMemberPage&) const = default;
};

struct NewGroupMember {
    QString userID;
    // The default 0 is none of the MemberRole numbers (200, 300, 400), so it names no role.
    int role = 0;

    bool operator==(const NewGroupMember&) const = default;
};

struct GroupApplication {
    QString groupID;
    QString fromUser;
    QString fromUserNickName;
    QString fromUserFaceUrl;
    QString toUser;
    qint64 addTime = 0;
    QString requestMsg;
    QString handledMsg;
    int type = 0;  // GroupApplicationKind
    int handleStatus = 0;
    int handleResult = 0;

    bool operator==(const GroupApplication&) const = default;
};

struct GroupApplicationList {
    // Carried beside the list, not derived from it: code that edits the list has to set this too.
    int unreadCount = 0;
    QList<GroupApplication> groupApplicationList;

    bool operator==(const GroupApplicationList&) const = default;
};

struct GroupSearchParam {
    QList<QString> keywordList;
    bool isSearchGroupID = false;
    bool isSearchGroupName = false;
    int keywordListMatchType = 0;
    int searchCount = 0;
    QString searchCursor;

    bool operator==(const GroupSearchParam&) const = default;
};

struct GroupSearchResult {
    QList<GroupInfo> groupList;
    int totalCount = 0;
    QString nextCursor;

    bool operator==(const GroupSearchResult&) const = default;
};

struct GroupMemberSearchParam {
    QList<QString> keywordList;
    QList<QString> groupIDList;
    bool isSearchMemberUserID = false;
    bool isSearchMemberNickName = false;
    bool isSearchMemberRemark = false;
    bool isSearchMemberNameCard = false;
    int searchCount = 0;
    QString searchCursor;

    bool operator==(const GroupMemberSearchParam&) const = default;
};

struct GroupMemberSearchResult {
    // Inserting a group ID that is already present replaces its whole member list and keeps its
    // position; to add members, append through find(). The same groups in another order compare
    // unequal.
    OrderedMap<QString, QList<GroupMemberInfo>> groupMemberSearchResultItems;  // by group ID
    int totalCount = 0;
    QString nextCursor;

    bool operator==(const GroupMemberSearchResult&) const = default;
};

struct TopicInfo {
    QString topicID;
    std::optional<QString> topicName;
    std::optional<QString> draftText;

    bool operator==(const TopicInfo&) const = default;
};

struct TopicInfoResult {
    int errorCode = 0;
    QString errorMessage;
    std::optional<TopicInfo> topicInfo;

    bool operator==(const TopicInfoResult&) const = default;
};
