#pragma once

#include <QString>

#include <type_traits>

// Numbers marked as travelling in records or being read by callers must stay as they are.

enum class ConversationType : int { kC2C = 1, kGroup = 2 };

enum class ElemType : int {
    kNone = 0,
    kText = 1,
    kCustom = 2,
    kImage = 3,
    kSound = 4,
    kVideo = 5,
    kFile = 6,
    kLocation = 7,
    kFace = 8,
    kGroupTips = 9,
    kMerger = 10,
    // Pseudo types of the kit's display lists; the library never produces them.
    kTimeDivider = 11,
    kUnreadDivider = 101,
};

enum class MessageStatus : int { kSending = 1, kSendSuccess = 2, kSendFail = 3, kRecalled = 6 };

enum class ImageVariantType : int { kOriginal = 0, kBig = 1, kSmall = 2 };

enum class HistoryFetchType : int { kCloudOlder = 1, kCloudNewer = 2 };

enum class MessagePriority : int { kNormal = 0, kHigh = 1, kLow = 2 };

// 1 is reserved; readers treat every non-zero option as muted.
enum class ReceiveOption : int { kReceive = 0, kNotReceive = 1, kReceiveWithoutNotification = 2 };

enum class FriendRelationScope : int { kSingle = 1, kBoth = 2 };

enum class FriendResponseType : int { kAgree = 0, kAgreeAndAdd = 1 };

enum class FriendApplicationType : int { kComeIn = 1, kSendOut = 2 };

enum class FriendRelationType : int { kNone = 0, kInMyList = 1, kInTheirList = 2, kBoth = 3 };

enum class AllowType : int { kAllowAny = 0, kNeedConfirm = 1, kDenyAny = 2 };

enum class Gender : int { kUnknown = 0, kMale = 1, kFemale = 2 };

enum class UserStatusType : int { kUnknown = 0, kOnline = 1, kOffline = 2 };

enum class MemberFilter : int { kAll = 0 };

enum class MemberRole : int { kMember = 200, kAdmin = 300, kOwner = 400 };

enum class GroupAddOpt : int { kForbid = 0, kAuth = 1, kAny = 2 };

enum class GroupApplicationKind : int {
    kJoinRequest = 0,
    kInvitation = 1,
    kInvitationNeedsApproval = 2,
};

enum class GroupApplicationHandleStatus : int { kUnhandled = 0, kHandled = 1 };

enum class GroupApplicationHandleResult : int { kNone = 0, kAccepted = 1, kRefused = 2 };

enum class GroupTipsType : int {
    kJoin = 1,
    kInvite = 2,
    kQuit = 3,
    kKicked = 4,
    kSetAdmin = 5,
    kCancelAdmin = 6,
    kGroupInfoChanged = 7,
    kMemberInfoChanged = 8,
};

enum class GroupChangeFlag : int {
    kName = 1,
    kIntroduction = 2,
    kNotification = 3,
    kFaceUrl = 4,
    kOwner = 5,
    kCustom = 6,
    kAllMuted = 8,
    kReceiveOption = 10,
    kAddOpt = 11,
};

enum class GroupAtType : int { kAtMe = 1, kAtAll = 2, kAtAllAndMe = 3 };

// Records keep these as plain ints; this spares callers a static_cast at every comparison.
template <class E>
requires std::is_enum_v<E>
constexpr int toInt(E value) {
    return static_cast<int>(value);
}

namespace GroupTypeName {
inline const QString kWork = QStringLiteral("Work");
inline const QString kPublic = QStringLiteral("Public");
inline const QString kMeeting = QStringLiteral("Meeting");
inline const QString kAVChatRoom = QStringLiteral("AVChatRoom");
inline const QString kCommunity = QStringLiteral("Community");
// Older callers' name for "Work"; handled the same way.
inline const QString kPrivate = QStringLiteral("Private");
}  // namespace GroupTypeName
