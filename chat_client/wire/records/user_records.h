/*
 * Value records for user profiles, online status, friends and friend requests. They nest: a friend
 * result holds a friend, which holds a full profile, so a changed profile field makes the outer
 * records unequal too.
 */
#pragma once

#include "records/ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

struct UserInfo {
    QString userID;
    std::optional<QString> nickName;
    std::optional<QString> faceUrl;
    std::optional<QString> selfSignature;  // absent and "" are different
    std::optional<int> gender;             // Gender
    // 15 March 1990 is 19900315: dividing by 10000 gives the year, and the last two pairs of
    // digits are month and day.
    std::optional<int> birthday;           // yyyyMMdd; 0 or absent: unknown
    // Absent is not 0: 0 is kAllowAny, so value_or(0) would treat an unknown setting as open to
    // everyone.
    std::optional<int> allowType;          // AllowType
    std::optional<int> role;
    std::optional<int> level;
    std::optional<OrderedMap<QString, QString>> customInfo;

    bool operator==(const UserInfo&) const = default;
};

struct UserStatus {
    QString userID;
    int statusType = 0;  // UserStatusType
    std::optional<QString> customStatus;

    bool operator==(const UserStatus&) const = default;
};

struct FriendInfo {
    // Also present in userProfile; nothing keeps the two equal, so set both.
    QString userID;
    QString friendRemark;
    QList<QString> friendGroups;
    UserInfo userProfile;

    bool operator==(const FriendInfo&) const = default;
};

struct FriendInfoResult {
    int resultCode = 0;
    QString resultInfo;
    int relation = 0;  // FriendRelationType
    // Not optional, so it exists, with empty fields, even when no friend was filled in.
    FriendInfo friendInfo;

    bool operator==(const FriendInfoResult&) const = default;
};

struct FriendOperationResult {
    QString userID;
    int resultCode = 0;
    QString resultInfo;

    bool operator==(const FriendOperationResult&) const = default;
};

struct FriendCheckResult {
    QString userID;
    int resultCode = 0;
    QString resultInfo;
    // 3 combines 1 and 2, so a test for "in my list" has to accept both 1 and 3.
    int resultType = 0;  // FriendRelationType

    bool operator==(const FriendCheckResult&) const = default;
};

struct FriendApplication {
    QString userID;  // the other party
    QString nickName;
    QString faceUrl;
    qint64 addTime = 0;
    QString addSource;
    QString addWording;
    int type = 0;  // FriendApplicationType

    bool operator==(const FriendApplication&) const = default;
};

struct FriendApplicationList {
    int unreadCount = 0;
    QList<FriendApplication> applicationList;

    bool operator==(const FriendApplicationList&) const = default;
};

struct FriendSearchParam {
    QList<QString> keywordList;
    bool isSearchUserID = false;
    bool isSearchNickName = false;
    bool isSearchRemark = false;

    bool operator==(const FriendSearchParam&) const = default;
};
