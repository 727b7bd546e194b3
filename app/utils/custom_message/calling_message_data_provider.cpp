/*
 * Turns the JSON in a custom message into a call record: what happened, audio or video, who
 * called, and the Chinese line shown for it. Construction does all the work: _initInter parses the
 * outer signalling record, then the inner record it carries as JSON text, and runs the _set steps,
 * which pass their results on through the public fields. Callers should look at isCallingSignal
 * first, because other messages leave the remaining fields at or near their defaults. A member of
 * an unexpected type either rejects the record while it is parsed or is treated as absent by the
 * later steps.
 */
#include "calling_message_data_provider.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "protocol/records_json.h"

#include <algorithm>

using nlohmann::ordered_json;

namespace {

// Stands for a missing member. It lives at namespace scope because memberCallingMessage hands out
// references to it.
const ordered_json kNull;

// Gives null for a missing key and also when `object` is no object, so lookups can be nested
// without checks: asking for "cmd" inside an absent "data" is simply null. The result refers into
// `object`, which must outlive it.
const ordered_json& memberCallingMessage(const ordered_json& object, const char* key) {
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// A key written with an explicit null counts as absent.
bool isNullOrAbsent(const ordered_json& object, const char* key) {
    return memberCallingMessage(object, key).is_null();
}

// A text member or nullopt; another type throws, which makes the message no call record.
std::optional<QString> textOrAbsent(const ordered_json& object, const char* key) {
    const ordered_json& value = memberCallingMessage(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throwJsonTypeError(std::string(key) + " is not a text");
    return toQString(value);
}

// Only JSON integers pass: 30 is read, while 30.0 or "30" throws and rejects the whole record.
std::optional<qint64> integerOrAbsent(const ordered_json& object, const char* key) {
    const ordered_json& value = memberCallingMessage(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number_integer()) throwJsonTypeError(std::string(key) + " is not an integer");
    return value.get<qint64>();
}

}  // namespace

// With an empty ID no caller can match the current user, so _setParticipantRole settles on callee.
QString CallingMessageDataProvider::signedInUserID() {
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    return core ? core->loginInfo().userID : QString();
}

CallingMessageDataProvider::CallingMessageDataProvider(const ChatMessage& message)
    : CallingMessageDataProvider(message, signedInUserID()) {}

CallingMessageDataProvider::CallingMessageDataProvider(const ChatMessage& message,
                                                       const QString& currentUserID)
    : message(message), m_currentUserID(currentUserID) {
    _initInter();
}

// Each early return leaves content empty and isCallingSignal false, so isHidden() is false and the
// message is treated as an ordinary one.
void CallingMessageDataProvider::_initInter() {
    if (!message.customElem) return;
    const QString& raw = message.customElem->data;
    // The exact unescaped sequence; an inner record that only travels escaped is no call record.
    if (!raw.contains(QLatin1String(R"("businessID":"av_call")")) &&
        !raw.contains(QLatin1String(R"("businessID":"rtc_call")"))) {
        isCallingSignal = false;
        return;
    }
    try {
        // Written by other users: parsed within the wire's limits.
        const std::optional<ordered_json> outer = parseJson(raw.toUtf8());
        // Thrown rather than returned so that unreadable text and wrong types end in the one
        // handler below.
        if (!outer || !outer->is_object()) throwJsonTypeError("call data is not an object");
        callSignalInfo = transferDataToSignalingInfo(*outer);
        // The outer record stays available in callSignalInfo, but without inner data the message
        // is no call record.
        if (!callSignalInfo->data) return;
        const std::optional<ordered_json> inner = parseJson(callSignalInfo->data->toUtf8());
        // A JSON null is let through; _setIsCallingSignal finds no businessID in it and answers
        // false.
        if (!inner || !(inner->is_object() || inner->is_null())) {
            throwJsonTypeError("inner call data is not an object");
        }
        innerData = *inner;
        _setIsCallingSignal();
    } catch (const nlohmann::json::exception&) {
        // The outer record may already be stored when the inner one fails, so a filled
        // callSignalInfo does not prove a call record. The exception type is shared by json and
        // ordered_json, so this handler covers both.
        isCallingSignal = false;
    }
    if (!isCallingSignal) {
        excludeFromHistory = false;
        protocolType = CallProtocolType::unknown;
        return;
    }
    // The order matters. The protocol type comes first because media, participant type, caller and
    // exclusion depend on it; the role needs callerId, the direction needs the role, and the
    // content needs nearly all of them.
    _setProtocolType();
    _setStreamMediaType();
    _setParticipantType();
    _setCallerId();
    _setParticipantRole();
    _setDirection();
    _setExcludeFromHistory();
    _setContent();
}

// Absent inviteID and inviter become empty texts, while the optional members stay nullopt, so that
// "not sent" can be told from an empty or zero value.
CallSignalInfo CallingMessageDataProvider::transferDataToSignalingInfo(const ordered_json& outer) {
    CallSignalInfo info;
    info.inviteID = textOrAbsent(outer, "inviteID").value_or(QString());
    info.groupID = textOrAbsent(outer, "groupID");
    info.inviter = textOrAbsent(outer, "inviter").value_or(QString());
    const ordered_json& invitees = memberCallingMessage(outer, "inviteeList");
    if (!invitees.is_null()) {
        if (!invitees.is_array()) throwJsonTypeError("inviteeList is not a list");
        // One entry that is no text rejects the whole record, not just that entry.
        for (const ordered_json& id : invitees) {
            if (!id.is_string()) throwJsonTypeError("inviteeList entry is not a text");
            info.inviteeList.append(toQString(id));
        }
    }
    info.data = textOrAbsent(outer, "data");
    info.timeout = integerOrAbsent(outer, "timeout");
    // An absent actionType becomes 0, which matches no case in _setProtocolType and so gives an
    // unknown protocol.
    info.actionType = static_cast<int>(integerOrAbsent(outer, "actionType").value_or(0));
    info.businessID = integerOrAbsent(outer, "businessID");
    const ordered_json& online = memberCallingMessage(outer, "onlineUserOnly");
    if (!online.is_null()) {
        if (!online.is_boolean()) throwJsonTypeError("onlineUserOnly is not a boolean");
        info.onlineUserOnly = online.get<bool>();
    }
    const ordered_json& push = memberCallingMessage(outer, "offlinePushInfo");
    if (!push.is_null()) {
        if (!push.is_object()) throwJsonTypeError("offlinePushInfo is not an object");
        info.offlinePushInfo = push.get<PushInfo>();
    }
    return info;
}

// Decides on the parsed inner record, since the text search in _initInter would also match the
// sequence elsewhere in the data.
void CallingMessageDataProvider::_setIsCallingSignal() {
    const ordered_json& id = memberCallingMessage(innerData, "businessID");
    isCallingSignal = id.is_string() && (id.get_ref<const std::string&>() == "av_call" ||
                                         id.get_ref<const std::string&>() == "rtc_call");
}

// Maps the outer actionType to a protocol type, refined by members of the inner record. A cmd that
// is no text counts as empty and so matches no command.
void CallingMessageDataProvider::_setProtocolType() {
    protocolType = CallProtocolType::unknown;
    if (!callSignalInfo || innerData.is_null()) return;
    const ordered_json& data = memberCallingMessage(innerData, "data");
    const ordered_json& cmdValue = memberCallingMessage(data, "cmd");
    const QString cmd = cmdValue.is_string() ? toQString(cmdValue) : QString();
    switch (callSignalInfo->actionType) {
        case 1:
            // Without a "data" member an invite record is told apart by call_end: {"call_end": 65}
            // is a hang-up, and no call_end means a new call. With "data" only cmd decides, and an
            // unlisted command leaves the type unknown.
            if (data.is_null()) {
                protocolType = isNullOrAbsent(innerData, "call_end") ? CallProtocolType::send
                                                                     : CallProtocolType::hangup;
            } else if (cmd == QLatin1String("switchToAudio")) {
                protocolType = CallProtocolType::switchToAudio;
            } else if (cmd == QLatin1String("hangup")) {
                protocolType = CallProtocolType::hangup;
            } else if (cmd == QLatin1String("videoCall") || cmd == QLatin1String("audioCall")) {
                protocolType = CallProtocolType::send;
            }
            break;
        case 2:
            protocolType = CallProtocolType::cancel;
            break;
        case 3:
            // Accepting can answer either the call itself or a request to switch to audio; only
            // the command tells which.
            protocolType = cmd == QLatin1String("switchToAudio")
                               ? CallProtocolType::switchToAudioConfirm
                               : CallProtocolType::accept;
            break;
        case 4:
            // Only presence counts: any line_busy value other than null, even false or an empty
            // text, means busy.
            protocolType = isNullOrAbsent(innerData, "line_busy") ? CallProtocolType::reject
                                                                  : CallProtocolType::lineBusy;
            break;
        case 5:
            protocolType = CallProtocolType::timeout;
            break;
        default:
            break;
    }
}

// Starts from call_type, then lets the protocol type override it. Other call_type values leave the
// media unknown.
void CallingMessageDataProvider::_setStreamMediaType() {
    streamMediaType = CallStreamMediaType::unknown;
    if (protocolType == CallProtocolType::unknown) return;
    const ordered_json& callType = memberCallingMessage(innerData, "call_type");
    if (callType.is_number_integer()) {
        if (callType.get<qint64>() == 1) streamMediaType = CallStreamMediaType::audio;
        if (callType.get<qint64>() == 2) streamMediaType = CallStreamMediaType::video;
    }
    if (protocolType == CallProtocolType::send) {
        const ordered_json& cmd =
            memberCallingMessage(memberCallingMessage(innerData, "data"), "cmd");
        // For a new call the command wins: call_type 1 with cmd "videoCall" ends as video.
        // Comparing with a JSON value of another type is false and does not throw.
        if (cmd == "audioCall") streamMediaType = CallStreamMediaType::audio;
        if (cmd == "videoCall") streamMediaType = CallStreamMediaType::video;
    } else if (protocolType == CallProtocolType::switchToAudio ||
               protocolType == CallProtocolType::switchToAudioConfirm) {
        // Switch records count as video whatever call_type says, so they get a video icon.
        streamMediaType = CallStreamMediaType::video;
    }
}

// An empty groupID counts as one-to-one, just like an absent one.
void CallingMessageDataProvider::_setParticipantType() {
    participantType = CallParticipantType::unknown;
    if (protocolType == CallProtocolType::unknown) return;
    participantType =
        callSignalInfo && callSignalInfo->groupID && !callSignalInfo->groupID->isEmpty()
            ? CallParticipantType::group
            : CallParticipantType::c2c;
}

// Reads the inviter from the inner record's "data", not from the outer record. When it is missing,
// null or empty, the current user is taken as the caller.
void CallingMessageDataProvider::_setCallerId() {
    if (protocolType == CallProtocolType::unknown) return;
    const ordered_json& inviter =
        memberCallingMessage(memberCallingMessage(innerData, "data"), "inviter");
    // An inviter of another type leaves the caller empty, so the current user counts as callee.
    if (!inviter.is_null() && !inviter.is_string()) return;
    if (inviter.is_string()) callerId = toQString(inviter);
    if (callerId.isEmpty()) callerId = m_currentUserID;
}

void CallingMessageDataProvider::_setParticipantRole() {
    // The empty check keeps an unknown caller from matching an unknown current user.
    participantRole = !callerId.isEmpty() && callerId == m_currentUserID
                          ? CallParticipantRole::caller
                          : CallParticipantRole::callee;
}

// Follows the role, not the message's sender: a record the callee sent, such as a rejection, still
// shows as outgoing on the caller's side.
void CallingMessageDataProvider::_setDirection() {
    direction = participantRole == CallParticipantRole::caller ? CallMessageDirection::outcoming
                                                               : CallMessageDirection::incoming;
}

void CallingMessageDataProvider::_setExcludeFromHistory() {
    // Both exclusion flags are needed; a message left out of only the unread count stays visible.
    excludeFromHistory = protocolType != CallProtocolType::unknown &&
                         message.isExcludedFromLastMessage && message.isExcludedFromUnreadCount;
}

void CallingMessageDataProvider::_setContent() {
    content.clear();
    // A hidden record keeps an empty content, so this test must come before the texts are chosen.
    if (excludeFromHistory) return;
    // The participant type is unknown exactly when the protocol type is, so the unknown cases
    // further down only complete the switches.
    if (participantType == CallParticipantType::unknown) {
        content = QStringLiteral("未知通话");
        return;
    }
    // One-to-one texts depend on the side: for the same rejection the caller reads 对方已拒绝 and the
    // callee 已拒绝.
    const bool caller = participantRole == CallParticipantRole::caller;
    if (participantType == CallParticipantType::c2c) {
        switch (protocolType) {
            case CallProtocolType::reject:
                content = caller ? QStringLiteral("对方已拒绝") : QStringLiteral("已拒绝");
                break;
            case CallProtocolType::cancel:
                content = caller ? QStringLiteral("已取消") : QStringLiteral("对方已取消");
                break;
            case CallProtocolType::hangup:
                content = QStringLiteral("通话时长") + QStringLiteral("：") + _getShowTime();
                break;
            case CallProtocolType::timeout:
                content = caller ? QStringLiteral("对方无应答") : QStringLiteral("对方已取消");
                break;
            case CallProtocolType::lineBusy:
                content = caller ? QStringLiteral("对方忙线中") : QStringLiteral("对方已取消");
                break;
            case CallProtocolType::send:
                content = QStringLiteral("发起通话");
                break;
            case CallProtocolType::accept:
                content = QStringLiteral("接听通话");
                break;
            case CallProtocolType::switchToAudio:
                content = QStringLiteral("视频转语音");
                break;
            case CallProtocolType::switchToAudioConfirm:
                content = QStringLiteral("确认转语音");
                break;
            case CallProtocolType::unknown:
                content = QStringLiteral("未知通话");
                break;
        }
        return;
    }
    // These are user IDs, not display names: invitees a and b give "a、b未接听".
    const QString invitees =
        callSignalInfo ? callSignalInfo->inviteeList.join(QStringLiteral("、")) : QString();
    switch (protocolType) {
        case CallProtocolType::reject:
            content = _getShowName() + QStringLiteral("拒绝群通话");
            break;
        // A group call's end shows no duration, unlike the one-to-one hang-up.
        case CallProtocolType::cancel:
        case CallProtocolType::hangup:
            content = QStringLiteral("通话结束");
            break;
        case CallProtocolType::timeout:
        case CallProtocolType::lineBusy:
            content = invitees + QStringLiteral("未接听");
            break;
        case CallProtocolType::send:
            content = _getShowName() + QStringLiteral("发起了群通话");
            break;
        case CallProtocolType::accept:
            content = _getShowName() + QStringLiteral("接听");
            break;
        case CallProtocolType::switchToAudio:
            content = _getShowName() + QStringLiteral("视频转语音");
            break;
        case CallProtocolType::switchToAudioConfirm:
            content = _getShowName() + QStringLiteral("同意视频转语音");
            break;
        case CallProtocolType::unknown:
            content = QStringLiteral("未知通话");
            break;
    }
}

// Takes the first name that is set and not empty, in the order name card, friend remark, nickname,
// and falls back to the sender's ID.
QString CallingMessageDataProvider::_getShowName() const {
    for (const std::optional<QString>& name :
         {message.nameCard, message.friendRemark, message.nickName}) {
        if (name && !name->isEmpty()) return *name;
    }
    return message.sender;
}

QString CallingMessageDataProvider::_getShowTime() const {
    // A hang-up marked only by its command, or with a duration that is no integer, reads 00:00.
    const ordered_json& end = memberCallingMessage(innerData, "call_end");
    // Negative durations count as 0. Minutes are not carried into hours: 65 gives 01:05 and 3725
    // gives 62:05.
    const qint64 seconds = end.is_number_integer() ? std::max<qint64>(0, end.get<qint64>()) : 0;
    return _twoDigits(seconds / 60) + QLatin1Char(':') + _twoDigits(seconds % 60);
}

QString CallingMessageDataProvider::_twoDigits(qint64 value) {
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}
