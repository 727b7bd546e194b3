#pragma once

#include "protocol/records_json.h"
#include "records/chat_records.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The frames between a ChatClient and the chat service: one WebSocket, text frames, each one
// compact JSON object.
//   request (client -> service): {"id": <int64>, "op": "<op>", "args": {...}}
//   reply   (service -> client): {"id": <same id>, "code": <int>, "desc": "<text>", "data":
//   <json|null>} push    (service -> client): {"event": "<event>", "data": {...}}
// Op names are "<manager>.<operation>", event names "<listener>.<callback>"; argument and data
// keys are the operation's argument names, values the codec's JSON of the records.
namespace ChatProtocol {

inline constexpr int kProtocolVersion = 1;
inline constexpr qint64 kMaxUploadBytes = 20 * 1024 * 1024;
inline constexpr qint64 kMaxFrameBytes = 256 * 1024;
// An upload travels as Base64 (4/3 of the bytes) plus the frame around it.
inline constexpr qint64 kMaxUploadFrameBytes = 28 * 1024 * 1024;
inline constexpr quint16 kDefaultPort = 8444;
inline constexpr char kDefaultUrl[] = "wss://127.0.0.1:8444";
// The id a reply carries when the request's own id could not be read.
inline constexpr qint64 kUnknownRequestId = -1;

namespace Key {
inline constexpr char kId[] = "id";
inline constexpr char kOp[] = "op";
inline constexpr char kArgs[] = "args";
inline constexpr char kCode[] = "code";
inline constexpr char kDesc[] = "desc";
inline constexpr char kData[] = "data";
inline constexpr char kEvent[] = "event";
}  // namespace Key

namespace Op {
// ChatClient
inline constexpr char kLogin[] = "client.login";
inline constexpr char kLogout[] = "client.logout";
inline constexpr char kGetUsersInfo[] = "client.getUsersInfo";
inline constexpr char kSetSelfInfo[] = "client.setSelfInfo";
inline constexpr char kGetUserStatus[] = "client.getUserStatus";
inline constexpr char kJoinGroup[] = "client.joinGroup";
inline constexpr char kQuitGroup[] = "client.quitGroup";
inline constexpr char kDismissGroup[] = "client.dismissGroup";
// MessageManager
inline constexpr char kSendMessage[] = "message.sendMessage";
inline constexpr char kResendMessage[] = "message.resendMessage";
inline constexpr char kRecallMessage[] = "message.recallMessage";
inline constexpr char kModifyMessage[] = "message.modifyMessage";
inline constexpr char kDeleteMessages[] = "message.deleteMessages";
inline constexpr char kClearPeerHistory[] = "message.clearPeerHistory";
inline constexpr char kClearGroupHistory[] = "message.clearGroupHistory";
inline constexpr char kSetPeerReceiveOption[] = "message.setPeerReceiveOption";
inline constexpr char kSetGroupReceiveOption[] = "message.setGroupReceiveOption";
inline constexpr char kGetHistoryMessageList[] = "message.getHistoryMessageList";
inline constexpr char kGetGroupHistoryMessages[] = "message.getGroupHistoryMessages";
inline constexpr char kGetPeerHistoryMessages[] = "message.getPeerHistoryMessages";
inline constexpr char kFindMessages[] = "message.findMessages";
inline constexpr char kDownloadMergedMessages[] = "message.downloadMergedMessages";
inline constexpr char kGetMessageOnlineUrl[] = "message.getMessageOnlineUrl";
inline constexpr char kGetReadReceipts[] = "message.getReadReceipts";
inline constexpr char kSendReadReceipts[] = "message.sendReadReceipts";
inline constexpr char kTranslateText[] = "message.translateText";
// ConversationManager
inline constexpr char kGetConversationList[] = "conversation.getConversationList";
inline constexpr char kGetConversation[] = "conversation.getConversation";
inline constexpr char kGetConversationsByIds[] = "conversation.getConversationsByIds";
inline constexpr char kDeleteConversation[] = "conversation.deleteConversation";
inline constexpr char kPinConversation[] = "conversation.pinConversation";
inline constexpr char kSetDraft[] = "conversation.setDraft";
inline constexpr char kGetTotalUnreadCount[] = "conversation.getTotalUnreadCount";
inline constexpr char kClearUnreadCount[] = "conversation.clearUnreadCount";
// FriendshipManager
inline constexpr char kGetFriendList[] = "friendship.getFriendList";
inline constexpr char kGetFriendsInfo[] = "friendship.getFriendsInfo";
inline constexpr char kGetBlackList[] = "friendship.getBlackList";
inline constexpr char kAddToBlackList[] = "friendship.addToBlackList";
inline constexpr char kRemoveFromBlackList[] = "friendship.removeFromBlackList";
inline constexpr char kGetFriendApplicationList[] = "friendship.getFriendApplicationList";
inline constexpr char kAcceptFriendApplication[] = "friendship.acceptFriendApplication";
inline constexpr char kRefuseFriendApplication[] = "friendship.refuseFriendApplication";
inline constexpr char kCheckFriend[] = "friendship.checkFriend";
inline constexpr char kSearchFriends[] = "friendship.searchFriends";
inline constexpr char kSetFriendRemark[] = "friendship.setFriendRemark";
inline constexpr char kAddFriend[] = "friendship.addFriend";
inline constexpr char kDeleteFriends[] = "friendship.deleteFriends";
// GroupManager
inline constexpr char kCreateGroup[] = "group.createGroup";
inline constexpr char kGetGroupsInfo[] = "group.getGroupsInfo";
inline constexpr char kGetJoinedGroupList[] = "group.getJoinedGroupList";
inline constexpr char kGetGroupMemberList[] = "group.getGroupMemberList";
inline constexpr char kGetGroupMembersInfo[] = "group.getGroupMembersInfo";
inline constexpr char kSetGroupInfo[] = "group.setGroupInfo";
inline constexpr char kSetMemberNameCard[] = "group.setMemberNameCard";
inline constexpr char kSetMemberRole[] = "group.setMemberRole";
inline constexpr char kMuteMember[] = "group.muteMember";
inline constexpr char kKickGroupMember[] = "group.kickGroupMember";
inline constexpr char kTransferOwner[] = "group.transferOwner";
inline constexpr char kSearchGroups[] = "group.searchGroups";
inline constexpr char kSearchGroupMembers[] = "group.searchGroupMembers";
inline constexpr char kGetGroupApplicationList[] = "group.getGroupApplicationList";
inline constexpr char kAcceptGroupApplication[] = "group.acceptGroupApplication";
inline constexpr char kRefuseGroupApplication[] = "group.refuseGroupApplication";
inline constexpr char kGetTopicInfoList[] = "group.getTopicInfoList";
inline constexpr char kSetTopicInfo[] = "group.setTopicInfo";
// OfflinePushManager
inline constexpr char kReportForeground[] = "push.reportForeground";
inline constexpr char kReportBackground[] = "push.reportBackground";
// Media bytes of image, sound, video and file messages
inline constexpr char kMediaUpload[] = "media.upload";
}  // namespace Op

namespace Event {
inline constexpr char kHello[] = "sdk.hello";  // {"serverTime", "serverTimeMs"} on every connection
inline constexpr char kKickedOffline[] = "sdk.onKickedOffline";
inline constexpr char kUserSigExpired[] = "sdk.onUserSigExpired";
inline constexpr char kSelfInfoUpdated[] = "sdk.onSelfInfoUpdated";
inline constexpr char kUserStatusChanged[] = "sdk.onUserStatusChanged";
inline constexpr char kNewMessage[] = "message.onNewMessage";
inline constexpr char kMessageRecalled[] = "message.onMessageRecalled";
inline constexpr char kMessageModified[] = "message.onMessageModified";
inline constexpr char kC2CReadReceipts[] = "message.onC2CReadReceipts";
inline constexpr char kGroupReadReceipts[] = "message.onGroupReadReceipts";
inline constexpr char kSyncFinished[] = "conversation.onSyncFinished";
inline constexpr char kNewConversations[] = "conversation.onNewConversations";
inline constexpr char kConversationsChanged[] = "conversation.onConversationsChanged";
inline constexpr char kConversationsDeleted[] = "conversation.onConversationsDeleted";
inline constexpr char kTotalUnreadChanged[] = "conversation.onTotalUnreadChanged";
inline constexpr char kApplicationsAdded[] = "friendship.onApplicationsAdded";
inline constexpr char kApplicationsDeleted[] = "friendship.onApplicationsDeleted";
inline constexpr char kApplicationsRead[] = "friendship.onApplicationsRead";
inline constexpr char kFriendInfoChanged[] = "friendship.onFriendInfoChanged";
inline constexpr char kFriendsAdded[] = "friendship.onFriendsAdded";
inline constexpr char kFriendsDeleted[] = "friendship.onFriendsDeleted";
inline constexpr char kBlockedAdded[] = "friendship.onBlockedAdded";
inline constexpr char kBlockedDeleted[] = "friendship.onBlockedDeleted";
inline constexpr char kGroupInfoChanged[] = "group.onGroupInfoChanged";
inline constexpr char kMemberInvited[] = "group.onMemberInvited";
inline constexpr char kMemberEnter[] = "group.onMemberEnter";
inline constexpr char kMemberLeave[] = "group.onMemberLeave";
inline constexpr char kMemberInfoChanged[] = "group.onMemberInfoChanged";
inline constexpr char kMemberKicked[] = "group.onMemberKicked";
inline constexpr char kGroupDismissed[] = "group.onGroupDismissed";
inline constexpr char kJoinApplication[] = "group.onJoinApplication";
}  // namespace Event

// Keys of the few frames whose shape is the protocol's own rather than an operation's.
namespace Field {
inline constexpr char kServerTime[] = "serverTime";      // hello data, login data (seconds)
inline constexpr char kServerTimeMs[] = "serverTimeMs";  // hello data
inline constexpr char kSdkAppID[] = "sdkAppID";          // login args
inline constexpr char kUserID[] = "userID";              // login args
inline constexpr char kUserSig[] = "userSig";            // login args
inline constexpr char kKind[] = "kind";                  // upload args
inline constexpr char kFileName[] = "fileName";          // upload args (a hint only)
inline constexpr char kUploadData[] = "data";            // upload args (Base64 of the bytes)
inline constexpr char kImageList[] = "imageList";        // upload data of an image
inline constexpr char kUuid[] = "uuid";                  // upload data of the other kinds
inline constexpr char kUrl[] = "url";
inline constexpr char kSize[] = "size";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
}  // namespace Field

namespace MediaKind {
inline constexpr char kImage[] = "image";
inline constexpr char kSound[] = "sound";
inline constexpr char kVideo[] = "video";
inline constexpr char kSnapshot[] = "snapshot";
inline constexpr char kFile[] = "file";
}  // namespace MediaKind

struct RequestFrame {
    qint64 id = kUnknownRequestId;
    QString op;
    ordered_json args = ordered_json::object();
};

struct ReplyFrame {
    qint64 id = kUnknownRequestId;
    int code = 0;
    QString desc;
    ordered_json data;  // null when the operation has no data
};

struct PushFrame {
    QString event;
    ordered_json data = ordered_json::object();
};

// The service reads requests. On failure `id` holds the request's id when it could be read (else
// kUnknownRequestId) so that the refusal can still be matched by the client.
struct RequestParseResult {
    std::optional<RequestFrame> frame;
    qint64 id = kUnknownRequestId;
    bool tooLarge = false;  // refused for its size (kTooLarge) rather than its form
    QString error;          // for the service's log; never sent
};

// What the service takes in one request frame. Sizes are checked before anything is parsed; a
// frame above maxFrameBytes can only be an upload, whose shape is a handful of members around
// one long text, and is parsed under tight bounds before its op is known.
struct FrameLimits {
    qint64 maxFrameBytes = kMaxFrameBytes;
    qint64 maxUploadFrameBytes = kMaxUploadFrameBytes;
    JsonLimits json;  // maxBytes is taken from the two sizes above
};

QByteArray encodeRequest(qint64 id, const QString& op, const ordered_json& args);
QByteArray encodeReply(qint64 id, int code, const QString& desc,
                       const ordered_json& data = nullptr);
QByteArray encodePush(const QString& event, const ordered_json& data = ordered_json::object());

RequestParseResult parseRequest(const QByteArray& text, const FrameLimits& limits = {});
// The client reads replies and pushes; nullopt for a frame that is neither (or beyond the limits).
std::optional<std::variant<ReplyFrame, PushFrame>> parseServiceFrame(const QByteArray& text,
                                                                     const JsonLimits& limits = {});

// Size rule checked before a frame is parsed: uploads may be larger than everything else.
bool frameSizeAllowed(qint64 frameBytes, bool isUpload);

// Device-only fields never travel: both ends blank them in every record they send or receive.
void stripDeviceOnlyFields(ImageContent& image);
void stripDeviceOnlyFields(SoundContent& sound);
void stripDeviceOnlyFields(VideoContent& video);
void stripDeviceOnlyFields(FileContent& file);
void stripDeviceOnlyFields(ChatMessage& message);
void stripDeviceOnlyFields(ChatConversation& conversation);
void stripDeviceOnlyFields(MessageOnlineUrl& urls);

}  // namespace ChatProtocol
