#pragma once

#include <QString>

// Result codes shared by the library, the chat service and their callers. Callers react to the
// numbers (and to some description substrings), so they never change.
namespace ChatCode {

inline constexpr int kSuccess = 0;
inline constexpr int kNotSupportAtAll = 10004;
inline constexpr int kPermissionDenied = 10007;
inline constexpr int kGroupDismissedMembers = 10010;
inline constexpr int kGroupNotFound = 10015;
inline constexpr int kSendForbidden = 10017;
inline constexpr int kNotInGroup = 10023;
inline constexpr int kBlockedByPeer = 20007;
inline constexpr int kFriendLimitSelf = 30010;
inline constexpr int kFriendLimitTarget = 30014;
inline constexpr int kAlreadyFriends = 30015;
inline constexpr int kInOwnBlackList = 30515;
inline constexpr int kFriendRequestsForbidden = 30516;
inline constexpr int kInPeersBlackList = 30525;
inline constexpr int kApplicationPending = 30539;
inline constexpr int kNotLoggedIn = 90001;
inline constexpr int kInvalidArgument = 90002;
inline constexpr int kNotFound = 90003;
inline constexpr int kUserSigInvalid = 90004;
inline constexpr int kUserSigExpired = 90005;
inline constexpr int kFileFailed = 90006;
inline constexpr int kTooLarge = 90007;
inline constexpr int kNetwork = 90008;
inline constexpr int kRecallTimeLimit = 90009;
inline constexpr int kJoinRefused = 90010;
inline constexpr int kOwnerCannotQuit = 90011;

// A group that is gone (unknown or dismissed) or that the user is no longer in: what an open
// group's loads, marks and leaving meet once the group went, not a failure to tell the user.
inline constexpr bool isGroupGone(int code) {
    return code == kGroupNotFound || code == kGroupDismissedMembers || code == kNotInGroup;
}

// The short user-facing text for the library's and service's own codes; empty for codes whose
// description depends on the case (callers match substrings there, so no generic text fits).
inline QString defaultDesc(int code) {
    switch (code) {
        case kSuccess:
            return {};
        case kNotLoggedIn:
            return QStringLiteral("未登录");
        case kInvalidArgument:
            return QStringLiteral("参数错误");
        case kNotFound:
            return QStringLiteral("目标不存在");
        case kUserSigInvalid:
            return QStringLiteral("登录凭证无效");
        case kUserSigExpired:
            return QStringLiteral("登录凭证已过期");
        case kFileFailed:
            return QStringLiteral("文件上传失败");
        case kTooLarge:
            return QStringLiteral("内容过长");
        case kNetwork:
            return QStringLiteral("网络连接失败");
        case kRecallTimeLimit:
            return QStringLiteral("已超过可撤回时间");
        case kJoinRefused:
            return QStringLiteral("该群不允许申请加入");
        case kOwnerCannotQuit:
            return QStringLiteral("群主不能退出群组");
        default:
            return {};
    }
}

}  // namespace ChatCode
