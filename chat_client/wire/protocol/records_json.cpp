/*
 * Converts the chat records and basic values to and from ordered JSON, and parses and prints JSON
 * text. Each record has one list of its members, which writeRecord walks to emit keys and
 * readRecord walks to match incoming ones; a macro generates the public overloads on top of these
 * two. Text enters through parseJson, whose event-driven builder enforces the depth and key limits
 * while the tree grows and which gives nullopt on failure. Reading a value of the wrong type
 * throws an nlohmann exception instead, so code that calls jsonRead or from_json on foreign data
 * needs a handler.
 */
#include "protocol/records_json.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// An id in the 400 range matters: rethrowWithKey uses it to throw the same exception class again.
[[noreturn]] void throwOutOfRange(const std::string& message) {
    throw json::out_of_range::create(406, message, nullptr);
}

// type_name() is "number" for integers and floats alike, so reading 1.5 as an integer gives "type
// must be integer, but is number".
std::string typeMismatch(const char* expected, const ordered_json& j) {
    return std::string("type must be ") + expected + ", but is " + j.type_name();
}

}  // namespace

// Requires min <= 0 <= max: the unsigned branch does not look at min, and it casts max to an
// unsigned type.
qint64 records_json_detail::readInteger(const ordered_json& j, qint64 min, qint64 max) {
    // Integral JSON numbers only: a fraction or a number written as a float is refused rather
    // than silently cut.
    if (!j.is_number_integer()) throwJsonTypeError(typeMismatch("integer", j));
    // The parser delivers non-negative integers as unsigned. Comparing before the cast keeps a
    // value above the signed range from wrapping to a negative one: with the limits of int,
    // 2147483648 is refused here and -5 takes the signed path below.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) throwOutOfRange("integer out of range");
        return static_cast<qint64>(u);
    }
    const auto v = j.get<std::int64_t>();
    if (v < min || v > max) throwOutOfRange("integer out of range");
    return v;
}

namespace {

// Each record's members in declaration order: the one list both directions of the codec use, so
// key names and key order cannot drift apart between writing and reading.
#define FIELDS(Type)                                    \
    template <class R, class F>                         \
    requires std::same_as<std::remove_const_t<R>, Type> \
    void fields(R& r, F&& f)

// A list must call f for the same keys in the same order on every run, whatever the record holds,
// because readRecord pairs the calls with the cached names by position. Keys must be string
// literals, as fieldNamesOf keeps views of them for the life of the program.
FIELDS(PushInfo) {
    f("title", r.title);
    f("desc", r.desc);
    f("ext", r.ext);
    f("disablePush", r.disablePush);
    f("iosSound", r.iosSound);
    f("iosIgnoreBadge", r.iosIgnoreBadge);
    f("androidSound", r.androidSound);
    f("vendorChannelID", r.vendorChannelID);
    f("vendorClassification", r.vendorClassification);
}

FIELDS(TextContent) {
    f("text", r.text);
}

FIELDS(CustomContent) {
    f("data", r.data);
    f("desc", r.desc);
    f("extension", r.extension);
}

FIELDS(FaceContent) {
    f("index", r.index);
    f("data", r.data);
}

// Device-only members such as localUrl are listed like the rest; the codec makes no exception for
// them, so keeping them off the wire depends on stripDeviceOnlyFields.
FIELDS(ImageVariant) {
    f("type", r.type);
    f("uuid", r.uuid);
    f("url", r.url);
    f("width", r.width);
    f("height", r.height);
    f("size", r.size);
    f("localUrl", r.localUrl);
}

FIELDS(ImageContent) {
    f("path", r.path);
    f("imageList", r.imageList);
}

FIELDS(SoundContent) {
    f("path", r.path);
    f("url", r.url);
    f("localUrl", r.localUrl);
    f("uuid", r.uuid);
    f("dataSize", r.dataSize);
    f("duration", r.duration);
}

FIELDS(VideoContent) {
    f("videoPath", r.videoPath);
    f("videoUrl", r.videoUrl);
    f("localVideoUrl", r.localVideoUrl);
    f("videoType", r.videoType);
    f("videoSize", r.videoSize);
    f("duration", r.duration);
    f("snapshotPath", r.snapshotPath);
    f("snapshotUrl", r.snapshotUrl);
    f("localSnapshotUrl", r.localSnapshotUrl);
    f("snapshotWidth", r.snapshotWidth);
    f("snapshotHeight", r.snapshotHeight);
    f("snapshotSize", r.snapshotSize);
    f("uuid", r.uuid);
}

FIELDS(FileContent) {
    f("path", r.path);
    f("fileName", r.fileName);
    f("fileSize", r.fileSize);
    f("url", r.url);
    f("localUrl", r.localUrl);
    f("uuid", r.uuid);
}

FIELDS(LocationContent) {
    f("desc", r.desc);
    f("longitude", r.longitude);
    f("latitude", r.latitude);
}

// Carries only the summary of a merged message; the messages it stands for have no member here.
FIELDS(MergerContent) {
    f("title", r.title);
    f("abstractList", r.abstractList);
    f("compatibleText", r.compatibleText);
}

FIELDS(GroupChangeInfo) {
    f("type", r.type);
    f("value", r.value);
    f("boolValue", r.boolValue);
}

FIELDS(GroupMemberChangeInfo) {
    f("userID", r.userID);
    f("muteTime", r.muteTime);
}

FIELDS(GroupTipsContent) {
    f("groupID", r.groupID);
    f("type", r.type);
    f("opMember", r.opMember);
    f("memberList", r.memberList);
    f("groupChangeInfoList", r.groupChangeInfoList);
    f("memberChangeInfoList", r.memberChangeInfoList);
    f("memberCount", r.memberCount);
}

// The longest list, with 37 members; readRecord's table has room for 48. The content elements are
// separate members beside elemType, and nothing in the codec checks that the two agree.
FIELDS(ChatMessage) {
    f("msgID", r.msgID);
    f("id", r.id);
    f("seq", r.seq);
    f("random", r.random);
    f("timestamp", r.timestamp);
    f("status", r.status);
    f("uiStatus", r.uiStatus);
    f("isSelf", r.isSelf);
    f("sender", r.sender);
    f("userID", r.userID);
    f("groupID", r.groupID);
    f("nickName", r.nickName);
    f("faceUrl", r.faceUrl);
    f("friendRemark", r.friendRemark);
    f("nameCard", r.nameCard);
    f("elemType", r.elemType);
    f("textElem", r.textElem);
    f("customElem", r.customElem);
    f("imageElem", r.imageElem);
    f("soundElem", r.soundElem);
    f("videoElem", r.videoElem);
    f("fileElem", r.fileElem);
    f("locationElem", r.locationElem);
    f("faceElem", r.faceElem);
    f("groupTipsElem", r.groupTipsElem);
    f("mergerElem", r.mergerElem);
    f("groupAtUserList", r.groupAtUserList);
    f("cloudCustomData", r.cloudCustomData);
    f("localCustomData", r.localCustomData);
    f("localCustomInt", r.localCustomInt);
    f("needReadReceipt", r.needReadReceipt);
    f("isRead", r.isRead);
    f("isPeerRead", r.isPeerRead);
    f("priority", r.priority);
    f("isExcludedFromUnreadCount", r.isExcludedFromUnreadCount);
    f("isExcludedFromLastMessage", r.isExcludedFromLastMessage);
    f("offlinePushInfo", r.offlinePushInfo);
}

FIELDS(GroupAtInfo) {
    f("seq", r.seq);
    f("atType", r.atType);
}

// lastMessage nests a whole ChatMessage, so this record also brings along that message's
// device-only fields.
FIELDS(ChatConversation) {
    f("conversationID", r.conversationID);
    f("type", r.type);
    f("userID", r.userID);
    f("groupID", r.groupID);
    f("showName", r.showName);
    f("faceUrl", r.faceUrl);
    f("groupType", r.groupType);
    f("unreadCount", r.unreadCount);
    f("recvOpt", r.recvOpt);
    f("isPinned", r.isPinned);
    f("orderKey", r.orderKey);
    f("lastMessage", r.lastMessage);
    f("draftText", r.draftText);
    f("draftTimestamp", r.draftTimestamp);
    f("groupAtInfoList", r.groupAtInfoList);
}

FIELDS(ConversationPage) {
    f("nextSeq", r.nextSeq);
    f("conversationList", r.conversationList);
    f("isFinished", r.isFinished);
}

FIELDS(UserInfo) {
    f("userID", r.userID);
    f("nickName", r.nickName);
    f("faceUrl", r.faceUrl);
    f("selfSignature", r.selfSignature);
    f("gender", r.gender);
    f("birthday", r.birthday);
    f("allowType", r.allowType);
    f("role", r.role);
    f("level", r.level);
    f("customInfo", r.customInfo);
}

FIELDS(UserStatus) {
    f("userID", r.userID);
    f("statusType", r.statusType);
    f("customStatus", r.customStatus);
}

FIELDS(FriendInfo) {
    f("userID", r.userID);
    f("friendRemark", r.friendRemark);
    f("friendGroups", r.friendGroups);
    f("userProfile", r.userProfile);
}

FIELDS(FriendInfoResult) {
    f("resultCode", r.resultCode);
    f("resultInfo", r.resultInfo);
    f("relation", r.relation);
    f("friendInfo", r.friendInfo);
}

FIELDS(FriendOperationResult) {
    f("userID", r.userID);
    f("resultCode", r.resultCode);
    f("resultInfo", r.resultInfo);
}

FIELDS(FriendCheckResult) {
    f("userID", r.userID);
    f("resultCode", r.resultCode);
    f("resultInfo", r.resultInfo);
    f("resultType", r.resultType);
}

FIELDS(FriendApplication) {
    f("userID", r.userID);
    f("nickName", r.nickName);
    f("faceUrl", r.faceUrl);
    f("addTime", r.addTime);
    f("addSource", r.addSource);
    f("addWording", r.addWording);
    f("type", r.type);
}

FIELDS(FriendApplicationList) {
    f("unreadCount", r.unreadCount);
    f("applicationList", r.applicationList);
}

FIELDS(FriendSearchParam) {
    f("keywordList", r.keywordList);
    f("isSearchUserID", r.isSearchUserID);
    f("isSearchNickName", r.isSearchNickName);
    f("isSearchRemark", r.isSearchRemark);
}

FIELDS(GroupInfo) {
    f("groupID", r.groupID);
    f("groupType", r.groupType);
    f("groupName", r.groupName);
    f("notification", r.notification);
    f("introduction", r.introduction);
    f("faceUrl", r.faceUrl);
    f("owner", r.owner);
    f("memberCount", r.memberCount);
    f("groupAddOpt", r.groupAddOpt);
    f("isAllMuted", r.isAllMuted);
    f("createTime", r.createTime);
    f("role", r.role);
    f("recvOpt", r.recvOpt);
    f("joinTime", r.joinTime);
}

FIELDS(GroupInfoResult) {
    f("resultCode", r.resultCode);
    f("resultMessage", r.resultMessage);
    f("groupInfo", r.groupInfo);
}

FIELDS(GroupMemberInfo) {
    f("userID", r.userID);
    f("nickName", r.nickName);
    f("nameCard", r.nameCard);
    f("friendRemark", r.friendRemark);
    f("faceUrl", r.faceUrl);
    f("role", r.role);
    f("muteUntil", r.muteUntil);
    f("joinTime", r.joinTime);
    f("onlineDevices", r.onlineDevices);
}

FIELDS(GroupMemberPage) {
    f("nextSeq", r.nextSeq);
    f("memberInfoList", r.memberInfoList);
}

FIELDS(NewGroupMember) {
    f("userID", r.userID);
    f("role", r.role);
}

FIELDS(GroupApplication) {
    f("groupID", r.groupID);
    f("fromUser", r.fromUser);
    f("fromUserNickName", r.fromUserNickName);
    f("fromUserFaceUrl", r.fromUserFaceUrl);
    f("toUser", r.toUser);
    f("addTime", r.addTime);
    f("requestMsg", r.requestMsg);
    f("handledMsg", r.handledMsg);
    f("type", r.type);
    f("handleStatus", r.handleStatus);
    f("handleResult", r.handleResult);
}

FIELDS(GroupApplicationList) {
    f("unreadCount", r.unreadCount);
    f("groupApplicationList", r.groupApplicationList);
}

FIELDS(GroupSearchParam) {
    f("keywordList", r.keywordList);
    f("isSearchGroupID", r.isSearchGroupID);
    f("isSearchGroupName", r.isSearchGroupName);
    f("keywordListMatchType", r.keywordListMatchType);
    f("searchCount", r.searchCount);
    f("searchCursor", r.searchCursor);
}

FIELDS(GroupSearchResult) {
    f("groupList", r.groupList);
    f("totalCount", r.totalCount);
    f("nextCursor", r.nextCursor);
}

FIELDS(GroupMemberSearchParam) {
    f("keywordList", r.keywordList);
    f("groupIDList", r.groupIDList);
    f("isSearchMemberUserID", r.isSearchMemberUserID);
    f("isSearchMemberNickName", r.isSearchMemberNickName);
    f("isSearchMemberRemark", r.isSearchMemberRemark);
    f("isSearchMemberNameCard", r.isSearchMemberNameCard);
    f("searchCount", r.searchCount);
    f("searchCursor", r.searchCursor);
}

FIELDS(GroupMemberSearchResult) {
    f("groupMemberSearchResultItems", r.groupMemberSearchResultItems);
    f("totalCount", r.totalCount);
    f("nextCursor", r.nextCursor);
}

FIELDS(TopicInfo) {
    f("topicID", r.topicID);
    f("topicName", r.topicName);
    f("draftText", r.draftText);
}

FIELDS(TopicInfoResult) {
    f("errorCode", r.errorCode);
    f("errorMessage", r.errorMessage);
    f("topicInfo", r.topicInfo);
}

FIELDS(MessageCreateResult) {
    f("id", r.id);
    f("messageInfo", r.messageInfo);
}

FIELDS(MessageListResult) {
    f("messageList", r.messageList);
    f("isFinished", r.isFinished);
}

FIELDS(MessageChangeInfo) {
    f("code", r.code);
    f("desc", r.desc);
    f("message", r.message);
}

// Reuses the content records of a message, so their key names are the same in both places.
FIELDS(MessageOnlineUrl) {
    f("imageElem", r.imageElem);
    f("soundElem", r.soundElem);
    f("videoElem", r.videoElem);
    f("fileElem", r.fileElem);
}

FIELDS(MessageReceipt) {
    f("msgID", r.msgID);
    f("userID", r.userID);
    f("groupID", r.groupID);
    f("timestamp", r.timestamp);
    f("readCount", r.readCount);
    f("unreadCount", r.unreadCount);
    f("isPeerRead", r.isPeerRead);
}

FIELDS(MediaDownloadProgress) {
    f("msgID", r.msgID);
    f("isFinish", r.isFinish);
    f("isError", r.isError);
    f("currentSize", r.currentSize);
    f("totalSize", r.totalSize);
    f("type", r.type);
    f("isSnapshot", r.isSnapshot);
    f("path", r.path);
    f("errorCode", r.errorCode);
    f("errorDesc", r.errorDesc);
}

FIELDS(MessageSearchParam) {
    f("keywordList", r.keywordList);
    f("keywordListMatchType", r.keywordListMatchType);
    f("senderUserIDList", r.senderUserIDList);
    f("messageTypeList", r.messageTypeList);
    f("conversationID", r.conversationID);
    f("searchTimePosition", r.searchTimePosition);
    f("searchTimePeriod", r.searchTimePeriod);
    f("pageIndex", r.pageIndex);
    f("pageSize", r.pageSize);
}

FIELDS(MessageSearchResultItem) {
    f("conversationID", r.conversationID);
    f("messageCount", r.messageCount);
    f("messageList", r.messageList);
}

FIELDS(MessageSearchResult) {
    f("totalCount", r.totalCount);
    f("messageSearchResultItems", r.messageSearchResultItems);
}

#undef FIELDS

// Replaces whatever j held with a new object, so keys from earlier use do not linger. The list is
// generic over constness, which lets the same one serve this const record and the mutable one in
// readRecord.
template <class R>
void writeRecord(ordered_json& j, const R& record) {
    j = ordered_json::object();
    fields(record, [&j](const char* key, const auto& value) { writeKey(j, key, value); });
}

// A record's member names in field order.
template <class R>
const std::vector<std::string_view>& fieldNamesOf() {
    // Built on the first call for each record type and shared afterwards; initialisation of a
    // local static runs once even when threads arrive together. The values of the default-built
    // probe are ignored, only its keys are collected.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        R probe{};
        fields(probe, [&list](const char* key, const auto&) { list.emplace_back(key); });
        return list;
    }();
    return names;
}

// Fills a fresh record and assigns it at the very end, so an exception from any field leaves the
// caller's record as it was. On success nothing of the old content survives, not even in fields
// that the JSON lacks.
template <class R>
void readRecord(const ordered_json& j, R& record) {
    if (!j.is_object()) records_json_detail::throwNotAnObject(j);
    R result{};
    const std::vector<std::string_view>& names = fieldNamesOf<R>();
    constexpr std::size_t kMaxFields = 48;
    // Fallback for a list that outgrows the fixed table: one key search per field, slower but not
    // limited in length.
    if (names.size() > kMaxFields) {
        fields(result, [&j](const char* key, auto& value) { readKey(j, key, value); });
        record = std::move(result);
        return;
    }
    // Each field's member in one pass over the members rather than a search per field: they
    // mostly come in field order, so the name after the last one found is tried first.
    std::array<const ordered_json*, kMaxFields> found{};
    // Goes to the vector under the ordered map, to walk key and value pairs directly. The pointers
    // stored in found lead into j, which stays unchanged until the fields are read.
    const auto& members = static_cast<const ordered_json::object_t::Container&>(
        *j.get_ptr<const ordered_json::object_t*>());
    std::size_t next = 0;
    for (const auto& member : members) {
        for (std::size_t step = 0; step < names.size(); ++step) {
            // Wraps around the list: with the 7 names of ImageVariant and next at 5, step 3 gives
            // 8, which becomes 1. After the last name next is 7, and step 0 then starts again at
            // 0.
            const std::size_t i =
                next + step < names.size() ? next + step : next + step - names.size();
            // A key that matches no name runs through the whole list and is dropped, so unknown
            // members are ignored rather than refused.
            if (names[i] != member.first) continue;
            // If a key occurs twice in the container, the first occurrence is kept.
            if (!found[i]) found[i] = &member.second;
            next = i + 1;
            break;
        }
    }
    std::size_t field = 0;
    // The counter advances once per field, in step with the names; a null pointer in found tells
    // readMember that the key was absent.
    fields(result, [&found, &field](const char* key, auto& value) {
        records_json_detail::readMember(key, found[field++], value);
    });
    record = std::move(result);
}

}  // namespace

// ---- scalars ------------------------------------------------------------------------------------

void jsonWrite(ordered_json& j, bool value) {
    j = value;
}
// Widened to the 64-bit integer type the JSON value stores, so that int and qint64 produce the
// same kind of number.
void jsonWrite(ordered_json& j, int value) {
    j = static_cast<std::int64_t>(value);
}
void jsonWrite(ordered_json& j, qint64 value) {
    j = static_cast<std::int64_t>(value);
}
void jsonWrite(ordered_json& j, double value) {
    j = value;
}
// toStdString() encodes as UTF-8, the encoding utf8ToQString expects on the way back.
void jsonWrite(ordered_json& j, const QString& value) {
    j = value.toStdString();
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and ranks above building a QString. A null pointer is written as "".
void jsonWrite(ordered_json& j, const char* value) {
    j = std::string(value ? value : "");
}
void jsonWrite(ordered_json& j, const ordered_json& value) {
    j = value;
}

// Strict: 0 and 1 are not taken for false and true.
void jsonRead(const ordered_json& j, bool& value) {
    if (!j.is_boolean()) throwJsonTypeError(typeMismatch("boolean", j));
    value = j.get<bool>();
}

// The bounds are checked at 64 bits, so the narrowing cast cannot cut a value.
void jsonRead(const ordered_json& j, int& value) {
    value = static_cast<int>(records_json_detail::readInteger(j, std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));
}

void jsonRead(const ordered_json& j, qint64& value) {
    value = records_json_detail::readInteger(j, std::numeric_limits<qint64>::min(),
                                             std::numeric_limits<qint64>::max());
}

// Accepts integers as well, so a latitude sent as 52 reads as 52.0.
void jsonRead(const ordered_json& j, double& value) {
    if (!j.is_number()) throwJsonTypeError(typeMismatch("number", j));
    value = j.get<double>();
}

void jsonRead(const ordered_json& j, QString& value) {
    if (!j.is_string()) throwJsonTypeError(typeMismatch("string", j));
    value = utf8ToQString(j.get_ref<const std::string&>());
}

// Takes a value of whatever type unchanged, null included, as a deep copy.
void jsonRead(const ordered_json& j, ordered_json& value) {
    value = j;
}

QString utf8ToQString(std::string_view utf8) {
    // QString::fromUtf8 drops a leading byte order mark, which would change opaque texts.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object that refers to the decoder and is converted to QString by
    // this return, while the decoder still exists. Returning that object itself, through an auto
    // return type, would leave it dangling.
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// This pair is what nlohmann finds by argument-dependent lookup, so its own conversions, such as
// those of a std::vector<QString>, follow the same rules as jsonWrite and jsonRead.
void to_json(ordered_json& j, const QString& value) {
    jsonWrite(j, value);
}
void from_json(const ordered_json& j, QString& value) {
    jsonRead(j, value);
}

// ---- records ------------------------------------------------------------------------------------

#define DEFINE_RECORD_JSON(Type)                         \
    void to_json(ordered_json& j, const Type& value) {   \
        writeRecord(j, value);                           \
    }                                                    \
    void from_json(const ordered_json& j, Type& value) { \
        readRecord(j, value);                            \
    }                                                    \
    void jsonWrite(ordered_json& j, const Type& value) { \
        writeRecord(j, value);                           \
    }                                                    \
    void jsonRead(const ordered_json& j, Type& value) {  \
        readRecord(j, value);                            \
    }

// Each line yields two pairs with identical behaviour: to_json and from_json for nlohmann's
// conversions, jsonWrite and jsonRead for this codec. A new record needs its FIELDS list above as
// well as a line here.
DEFINE_RECORD_JSON(PushInfo)
DEFINE_RECORD_JSON(TextContent)
DEFINE_RECORD_JSON(CustomContent)
DEFINE_RECORD_JSON(FaceContent)
DEFINE_RECORD_JSON(ImageVariant)
DEFINE_RECORD_JSON(ImageContent)
DEFINE_RECORD_JSON(SoundContent)
DEFINE_RECORD_JSON(VideoContent)
DEFINE_RECORD_JSON(FileContent)
DEFINE_RECORD_JSON(LocationContent)
DEFINE_RECORD_JSON(MergerContent)
DEFINE_RECORD_JSON(GroupChangeInfo)
DEFINE_RECORD_JSON(GroupMemberChangeInfo)
DEFINE_RECORD_JSON(GroupTipsContent)
DEFINE_RECORD_JSON(ChatMessage)
DEFINE_RECORD_JSON(GroupAtInfo)
DEFINE_RECORD_JSON(ChatConversation)
DEFINE_RECORD_JSON(ConversationPage)
DEFINE_RECORD_JSON(UserInfo)
DEFINE_RECORD_JSON(UserStatus)
DEFINE_RECORD_JSON(FriendInfo)
DEFINE_RECORD_JSON(FriendInfoResult)
DEFINE_RECORD_JSON(FriendOperationResult)
DEFINE_RECORD_JSON(FriendCheckResult)
DEFINE_RECORD_JSON(FriendApplication)
DEFINE_RECORD_JSON(FriendApplicationList)
DEFINE_RECORD_JSON(FriendSearchParam)
DEFINE_RECORD_JSON(GroupInfo)
DEFINE_RECORD_JSON(GroupInfoResult)
DEFINE_RECORD_JSON(GroupMemberInfo)
DEFINE_RECORD_JSON(GroupMemberPage)
DEFINE_RECORD_JSON(NewGroupMember)
DEFINE_RECORD_JSON(GroupApplication)
DEFINE_RECORD_JSON(GroupApplicationList)
DEFINE_RECORD_JSON(GroupSearchParam)
DEFINE_RECORD_JSON(GroupSearchResult)
DEFINE_RECORD_JSON(GroupMemberSearchParam)
DEFINE_RECORD_JSON(GroupMemberSearchResult)
DEFINE_RECORD_JSON(TopicInfo)
DEFINE_RECORD_JSON(TopicInfoResult)
DEFINE_RECORD_JSON(MessageCreateResult)
DEFINE_RECORD_JSON(MessageListResult)
DEFINE_RECORD_JSON(MessageChangeInfo)
DEFINE_RECORD_JSON(MessageOnlineUrl)
DEFINE_RECORD_JSON(MessageReceipt)
DEFINE_RECORD_JSON(MediaDownloadProgress)
DEFINE_RECORD_JSON(MessageSearchParam)
DEFINE_RECORD_JSON(MessageSearchResultItem)
DEFINE_RECORD_JSON(MessageSearchResult)

#undef DEFINE_RECORD_JSON

// ---- helpers ------------------------------------------------------------------------------------

void throwJsonTypeError(const std::string& message) {
    // 302 is nlohmann's own id for a type mismatch, so handlers see the same error whether the
    // library or this codec found it.
    throw json::type_error::create(302, message, nullptr);
}

namespace records_json_detail {

// Adds one step of the path to an error and throws it again. For the key "width",
// "[json.exception.type_error.302] type must be integer, but is string" becomes "width: type must
// be integer, but is string" under a new prefix. Since that prefix is stripped next time, a second
// call with "imageList" gives "imageList: width: type must be ...".
void rethrowWithKey(const char* key, const nlohmann::json::exception& e) {
    // what() reads "[json.exception.<kind>.<id>] <message>"; keep the message, prefix the key.
    std::string_view what(e.what());
    if (const auto end = what.find("] "); end != std::string_view::npos)
        what.remove_prefix(end + 2);
    std::string message = std::string(key) + ": " + std::string(what);
    // Keeps the class and id of range errors (400 to 499) and type errors (300 to 399); other ids
    // turn into type error 302, as create() needs a class to go with the id.
    if (e.id >= 400 && e.id < 500) throw json::out_of_range::create(e.id, message, nullptr);
    throw json::type_error::create(e.id >= 300 && e.id < 400 ? e.id : 302, message, nullptr);
}

void throwNotAnObject(const ordered_json& j) {
    throwJsonTypeError(typeMismatch("object", j));
}

}  // namespace records_json_detail

std::string dumpCompactString(const ordered_json& j) {
    // Invalid UTF-8 can only come from our own code building a value; replacing it keeps the
    // frame valid instead of throwing in the middle of a send.
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

QByteArray dumpCompact(const ordered_json& j) {
    const std::string text = dumpCompactString(j);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// The members of a wide object by key: their positions in the object's vector, in an
// open-addressed table, so that finding a key neither copies it nor allocates per member.
class MemberIndex {
public:
    using Members = ordered_json::object_t::Container;

    // Takes a container whose keys are already unique. Room for four times the members means that
    // 9 members get 64 slots, the first power of two from 16 up that reaches 36.
    explicit MemberIndex(const Members& members) { rebuild(members, 4 * members.size()); }

    // The slot holding `key`, or the empty one where it would go.
    std::size_t probe(const Members& members, std::string_view key) const {
        // Masking stands in for a modulo and works only because the slot count is a power of two.
        // The loop ends because the table is at most half full, so an empty slot always turns up.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>{}(key)&mask;; i = (i + 1) & mask) {
            const std::size_t held = m_slots[i];
            // Compares the real keys, so two keys with the same hash are still told apart. The
            // table holds positions rather than pointers and therefore survives a reallocation of
            // the members.
            if (held == 0 || members[held - 1].first == key) return i;
        }
    }
    std::optional<std::size_t> at(std::size_t slot) const {
        if (m_slots[slot] == 0) return std::nullopt;
        return m_slots[slot] - 1;
    }
    // After the member at `slot`'s key was appended as the last one.
    void appended(const Members& members, std::size_t slot) {
        // The new size is the position of the last member plus one, which is exactly the form a
        // slot stores.
        m_slots[slot] = members.size();
        // Keeps the table at most half full: with 64 slots the 33rd member makes 66 > 64 and
        // doubles it to 128. Rebuilding is needed because a key's slot depends on the mask.
        if (2 * members.size() > m_slots.size()) rebuild(members, 2 * m_slots.size());
    }

private:
    void rebuild(const Members& members, std::size_t atLeast) {
        std::size_t size = 16;
        while (size < atLeast) size *= 2;
        // Must clear every slot first, since probe() takes non-zero slots for members already
        // entered.
        m_slots.assign(size, 0);
        for (std::size_t i = 0; i < members.size(); ++i)
            m_slots[probe(members, members[i].first)] = i + 1;
    }

    std::vector<std::size_t> m_slots;  // a member's position + 1; 0 for an empty slot
};

// Builds the value straight from the parser's events. nlohmann's own DOM builder inserts every
// member of an ordered object by a linear search for its key, so a large object took quadratic
// time; here duplicates are found through an index once an object has more than a few keys,
// and the limits stop the parse as soon as they are exceeded.
class BoundedBuilder {
public:
    using object_t = ordered_json::object_t;
    using string_t = ordered_json::string_t;

    // The limits are held by reference, so they have to outlive the builder.
    explicit BoundedBuilder(const JsonLimits& limits) : m_limits(limits) {}

    // The parser calls one of these handlers per token, and returning false from a handler ends
    // the parse at once.
    bool null() { return place(ordered_json(nullptr)); }
    bool boolean(bool value) { return place(ordered_json(value)); }
    bool number_integer(ordered_json::number_integer_t value) { return place(ordered_json(value)); }
    // Non-negative integers arrive here and negative ones in number_integer, which is the split
    // readInteger relies on.
    bool number_unsigned(ordered_json::number_unsigned_t value) {
        return place(ordered_json(value));
    }
    // Integers too large for 64 bits also come in here as floats, so readInteger later refuses
    // them by type.
    bool number_float(ordered_json::number_float_t value, const string_t&) {
        return place(ordered_json(value));
    }
    // Moves the text out of the parser's buffer, which avoids a second copy of a long string such
    // as upload data.
    bool string(string_t& value) { return place(ordered_json(std::move(value))); }
    bool binary(ordered_json::binary_t&) { return false; }  // not in JSON text

    // The size argument is ignored, as JSON text does not announce how many elements follow.
    bool start_object(std::size_t) { return open(ordered_json::value_t::object); }
    bool start_array(std::size_t) { return open(ordered_json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Finds or creates the member for this key and leaves its address in m_slot, where the value
    // that follows is stored. A repeated key reuses its member, so the last value wins at the
    // first position: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    bool key(string_t& key) {
        Level& level = m_stack.back();
        // Counts key events, not members, so a text that repeats a single key cannot get past the
        // limit.
        if (++level.keys > m_limits.maxKeysPerObject) return false;
        // The vector underneath: ordered_map's own members would search for the key again.
        auto& members = static_cast<object_t::Container&>(*level.value->get_ptr<object_t*>());
        // Growing comes before any address is taken and leaves a spare place, so emplace_back
        // below does not reallocate and m_slot stays valid.
        if (members.size() == members.capacity()) grow(members);
        if (level.index) {
            // Probed before the member is added, because the key is moved away by then; the slot
            // remembers where the index entry belongs.
            const std::size_t slot = level.index->probe(members, key);
            if (const auto found = level.index->at(slot)) {
                m_slot = &members[*found].second;
                return true;
            }
            members.emplace_back(std::move(key), nullptr);
            level.index->appended(members, slot);
            m_slot = &members.back().second;
            return true;
        }
        for (auto& member : members) {
            if (member.first == key) {
                m_slot = &member.second;
                return true;
            }
        }
        members.emplace_back(std::move(key), nullptr);
        m_slot = &members.back().second;
        // Up to 8 members are searched one by one; the ninth creates the index, which takes in all
        // nine.
        if (members.size() > kLinearKeys) level.index = std::make_unique<MemberIndex>(members);
        return true;
    }

    // Returning false instead of throwing makes a syntax error come out of parseJson as nullopt.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    // Meant for after a successful parse: a failed one leaves a partial tree in m_root, and taking
    // the value empties the builder.
    ordered_json take() { return std::move(m_root); }

private:
    static constexpr std::size_t kLinearKeys = 8;

    // A member's key is const, so the vector's own growth would copy every member whole, the
    // objects and arrays in them too; here only the keys are copied and the values moved.
    static void grow(object_t::Container& members) {
        object_t::Container grown;
        // Capacity goes 8, 16, 32 and so on, so the cost of moving members stays proportional to
        // their number.
        grown.reserve(std::max<std::size_t>(kLinearKeys, 2 * members.capacity()));
        for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
        members.swap(grown);
    }

    struct Level {
        // Points to the open container inside its parent or m_root; the level does not own it.
        ordered_json* value = nullptr;
        int keys = 0;
        // Null until the object has more than kLinearKeys members, and never set for an array.
        std::unique_ptr<MemberIndex> index;
    };

    // Where the next value goes; pointers into an open container stay valid because nothing
    // is added to it while one of its children is being filled.
    ordered_json* slotFor(ordered_json&& value) {
        // With no open container the value is the root itself.
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        ordered_json& top = *m_stack.back().value;
        if (top.is_array()) {
            top.get_ptr<ordered_json::array_t*>()->push_back(std::move(value));
            return &top.get_ptr<ordered_json::array_t*>()->back();
        }
        // Clears m_slot as it is used, so one key receives one value and a nested object can set
        // the member for its own keys.
        ordered_json* slot = std::exchange(m_slot, nullptr);
        *slot = std::move(value);
        return slot;
    }

    bool place(ordered_json&& value) {
        slotFor(std::move(value));
        return true;
    }

    bool open(ordered_json::value_t type) {
        // Checked before the container is stored. With maxDepth 4, [[[[1]]]] passes and a fifth
        // bracket stops the parse; scalars do not count.
        if (int(m_stack.size()) >= m_limits.maxDepth) return false;
        // The empty container is put into its parent first and filled in place, so closing it has
        // nothing left to copy.
        ordered_json* container = slotFor(ordered_json(type));
        m_stack.push_back(Level{container, 0, nullptr});
        return true;
    }

    bool close() {
        // The finished value already sits in its parent; popping only drops the level with its key
        // count and index.
        m_stack.pop_back();
        return true;
    }

    const JsonLimits& m_limits;
    ordered_json m_root;
    std::vector<Level> m_stack;
    // The member awaiting its value, set by key() and used up by slotFor(); null at other times.
    ordered_json* m_slot = nullptr;
};

}  // namespace

std::optional<ordered_json> parseJson(std::string_view text, const JsonLimits& limits) {
    // Tested before any parsing; a text of exactly maxBytes is accepted.
    if (qint64(text.size()) > limits.maxBytes) return std::nullopt;
    BoundedBuilder builder(limits);
    // Strict mode requires the whole input to be one value, so text after the closing brace fails
    // the parse.
    const bool ok = ordered_json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
    // Failure is the missing optional, distinct from the text "null", which parses to an optional
    // holding a null value.
    if (!ok) return std::nullopt;
    return builder.take();
}

std::optional<ordered_json> parseJson(const QByteArray& text, const JsonLimits& limits) {
    // The view avoids copying the text; the tree returned owns its strings, so the bytes are
    // needed only during the call.
    return parseJson(std::string_view(text.constData(), std::size_t(text.size())), limits);
}

std::optional<ordered_json> parseJson(const std::string& text, const JsonLimits& limits) {
    return parseJson(std::string_view(text), limits);
}

// Throws the type error of jsonRead when j is not a string, null included; there is no fallback to
// an empty text.
QString toQString(const ordered_json& j) {
    QString value;
    jsonRead(j, value);
    return value;
}

ordered_json fromQString(const QString& text) {
    return ordered_json(text.toStdString());
}
