#pragma once

#include <QString>

namespace lumora::server::ChatText {

// Descriptions of refusals. Callers look for the English parts, so those appear exactly here and
// nowhere else; no refusal that is not about muting mentions muting in any language.
inline const QString kGroupNotFound = QStringLiteral("该群组不存在 (this group does not exist)");
inline const QString kGroupDismissed = QStringLiteral("该群组已解散 (this group does not exist)");
inline const QString kNotSupportAtAll =
    QStringLiteral("当前群组不支持@全体成员 (not support @all)");
inline const QString kMemberMuted = QStringLiteral("您已被禁言 (you have been forbidden to speak)");
inline const QString kGroupAllMuted = QStringLiteral("当前群组全员禁言中");
inline const QString kMuteTooLong = QStringLiteral("禁言时长超出范围");
inline const QString kKeywordListInvalid =
    QStringLiteral("搜索关键词无效 (keyword_list is invalid)");
inline const QString kInviteNotEnabled =
    QStringLiteral("该群不支持直接邀请 (this group does not enable invite)");

inline const QString kNotMember = QStringLiteral("您不是该群成员");
inline const QString kNoPermission = QStringLiteral("操作权限不足");
inline const QString kNotInGroup = QStringLiteral("您已不在该群组中");
inline const QString kBlockedByPeer = QStringLiteral("对方已将您拉黑，消息未送达");
inline const QString kAppIDUnknown = QStringLiteral("应用不存在");
inline const QString kUserUnknown = QStringLiteral("用户不存在");
inline const QString kMessageUnknown = QStringLiteral("消息不存在");
// A group that holds as many members as its limit allows (code 10014) takes nobody more.
inline constexpr int kGroupFullCode = 10014;
inline const QString kGroupFull = QStringLiteral("群成员已达上限");
inline const QString kGroupExists = QStringLiteral("群组已存在");
inline const QString kGroupNameInvalid = QStringLiteral("群名称长度不符合要求");
inline const QString kTextTooLong = QStringLiteral("消息内容过长");
inline const QString kUploadNotPicture = QStringLiteral("图片格式不支持");

// Per-entry texts of group look-ups: deliberately none of the "does not exist" phrases, since a
// miss there is an ordinary search result.
inline const QString kEntryGroupDismissed = QStringLiteral("群组已解散");
inline const QString kEntryGroupUnknown = QStringLiteral("无此群组");

// Outcomes of friend requests (FriendOperationResult.resultInfo).
inline const QString kFriendAdded = QStringLiteral("已添加为好友");
inline const QString kFriendPending = QStringLiteral("等待好友审核同意");
inline const QString kFriendDenyAny = QStringLiteral("对方已禁止加好友");
inline const QString kFriendInOwnBlackList = QStringLiteral("被加好友在自己的黑名单中");
inline const QString kFriendInPeersBlackList = QStringLiteral("您已被对方设置为黑名单");
inline const QString kFriendAlready = QStringLiteral("对方已是您的好友");
inline const QString kFriendLimitSelf = QStringLiteral("您的好友数已达系统上限");
inline const QString kFriendLimitTarget = QStringLiteral("对方的好友数已达系统上限");
inline const QString kNotFriend = QStringLiteral("对方不是您的好友");
inline const QString kNoApplication = QStringLiteral("没有该用户的好友申请");
inline const QString kNotBlocked = QStringLiteral("对方不在黑名单中");

}  // namespace lumora::server::ChatText
