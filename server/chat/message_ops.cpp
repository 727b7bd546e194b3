/*
 * Carries out the message requests of the chat: sending, recalling, modifying, deleting, history,
 * receipts and forwarding. Handlers in the operation table unpack the arguments, pass them with
 * the caller's ID to a method and turn its result into a reply. The methods look up what the
 * caller may see, then read or change the store through the shared ChatContext, which also pushes
 * events and builds a message as one reader sees it. Besides the context, m_forwardSources is
 * used: it links createForwardMessage to a later sendMessage by the same user.
 */
#include "chat/message_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "http/web_address.h"
#include "protocol/chat_protocol.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace lumora::server {

namespace {

// The size limits count UTF-8 bytes, not characters: 12 * 1024 is 12288 bytes, enough for 4096
// characters of three bytes each.
constexpr qsizetype kMaxTextBytes = 12 * 1024;
constexpr qsizetype kMaxCustomBytes = 12 * 1024;
constexpr qsizetype kMaxCloudCustomDataBytes = 8 * 1024;
constexpr qint64 kRecallLimitSecs = 120;
// Larger requests are cut down to this page size, not refused.
constexpr int kMaxHistoryPage = 100;
constexpr int kMaxMergedMessages = 500;

// Lets a method that returns a value fail with a bare code; the overload below passes on the code
// and text of a check that has already failed.
template <class T>
ChatValueResult<T> failValue(int code, const QString& desc = {}) {
    return ChatValueResult<T>::failure(code, desc);
}

template <class T>
ChatValueResult<T> failValue(const ChatResult& result) {
    return ChatValueResult<T>::failure(result);
}

qsizetype utf8Size(const QString& text) {
    return text.toUtf8().size();
}

// Media must be fetchable by every client: only web addresses are taken into a message.
bool isOptionalWebUrl(const QString& text) {
    return text.isEmpty() || isWebAddress(text);
}

// 0 is kept to mean "no number given", which sendMessage replaces, so a drawn 0 is thrown away and
// drawn again.
int nonZeroRandom() {
    for (;;) {
        const int value = int(QRandomGenerator::global()->generate());
        if (value != 0) return value;
    }
}

// Keeps only the element of the message's type, so a record cannot smuggle a second one.
bool keepOnlyElement(ChatMessage& m) {
    auto keep = [&m](ElemType type) { return m.elemType == toInt(type); };
    if (!keep(ElemType::kText)) m.textElem.reset();
    if (!keep(ElemType::kCustom)) m.customElem.reset();
    if (!keep(ElemType::kImage)) m.imageElem.reset();
    if (!keep(ElemType::kSound)) m.soundElem.reset();
    if (!keep(ElemType::kVideo)) m.videoElem.reset();
    if (!keep(ElemType::kFile)) m.fileElem.reset();
    if (!keep(ElemType::kLocation)) m.locationElem.reset();
    if (!keep(ElemType::kFace)) m.faceElem.reset();
    if (!keep(ElemType::kGroupTips)) m.groupTipsElem.reset();
    if (!keep(ElemType::kMerger)) m.mergerElem.reset();
    // True only if the element that belongs to elemType is present. A text message that carries
    // only an image loses the image and gives false, as does an unknown type. checkElement relies
    // on this when it reads the element without testing for it.
    return m.textElem || m.customElem || m.imageElem || m.soundElem || m.videoElem || m.fileElem ||
           m.locationElem || m.faceElem || m.groupTipsElem || m.mergerElem;
}

// Checks the element a client sends; a code when it cannot be taken.
std::optional<ChatResult> checkElement(const ChatMessage& m) {
    // Call only after keepOnlyElement has returned true, since the cases read their element
    // directly. Numbers without a case, group tips among them, end in the default refusal.
    switch (static_cast<ElemType>(m.elemType)) {
        case ElemType::kText:
            if (m.textElem->text.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
            if (utf8Size(m.textElem->text) > kMaxTextBytes)
                return makeResult(ChatCode::kTooLarge, ChatText::kTextTooLong);
            return std::nullopt;
        case ElemType::kCustom:
            // Each part has the full limit to itself, so the three together may reach 36 KiB.
            if (utf8Size(m.customElem->data) > kMaxCustomBytes ||
                utf8Size(m.customElem->desc) > kMaxCustomBytes ||
                utf8Size(m.customElem->extension) > kMaxCustomBytes)
                return makeResult(ChatCode::kTooLarge);
            return std::nullopt;
        case ElemType::kImage:
            // A picture message needs at least one variant, and a single bad address refuses the
            // whole message.
            if (m.imageElem->imageList.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
            for (const ImageVariant& v : m.imageElem->imageList) {
                if (!isWebAddress(v.url)) return makeResult(ChatCode::kInvalidArgument);
            }
            return std::nullopt;
        case ElemType::kSound:
            if (!isWebAddress(m.soundElem->url)) return makeResult(ChatCode::kInvalidArgument);
            return std::nullopt;
        case ElemType::kVideo:
            // The snapshot may be missing, the video may not.
            if (!isWebAddress(m.videoElem->videoUrl) || !isOptionalWebUrl(m.videoElem->snapshotUrl))
                return makeResult(ChatCode::kInvalidArgument);
            return std::nullopt;
        case ElemType::kFile:
            if (!isWebAddress(m.fileElem->url)) return makeResult(ChatCode::kInvalidArgument);
            return std::nullopt;
        // A merged record is not checked here because its content comes from the list of message
        // IDs or the forward source, which sendMessage examines itself.
        case ElemType::kLocation:
        case ElemType::kMerger:
            return std::nullopt;
        case ElemType::kFace:
            if (utf8Size(m.faceElem->data) > kMaxCustomBytes)
                return makeResult(ChatCode::kTooLarge);
            return std::nullopt;
        default:
            return makeResult(ChatCode::kInvalidArgument);
    }
}

// Only the JSON boolean true counts; the text "true", the number 1 or a missing key are false.
bool isTrue(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Recall marks written by an administrator's modification.
bool hasRecallMark(const QString& cloudCustomData, bool both) {
    // Text that is empty, not JSON or not an object carries no marks. The custom data is free
    // text, so this is a normal case and not an error.
    const auto json = parseJson(cloudCustomData.toUtf8());
    if (!json || !json->is_object()) return false;
    const bool revoke = isTrue(*json, "isRevoke");
    const bool byAdmin = isTrue(*json, "revokeByAdmin");
    // With {"isRevoke":true} alone, the answer is true when either mark will do and false when
    // both are asked for.
    return both ? revoke && byAdmin : revoke || byAdmin;
}

// The text a modification stores when its author may not touch the recall marks: the marks
// the message carries (set to true) stay, whatever the change says of them, and every other
// key is the change's. A change that keeps them already is stored as it came.
QString keepingRecallMarks(const QString& stored, const QString& change) {
    // Example: stored {"isRevoke":true,"a":1} and change {"isRevoke":false,"b":2} give
    // {"isRevoke":true,"b":2}. The key "a" is gone because the change replaces everything but the
    // marks.
    const auto before = parseJson(stored.toUtf8());
    if (!before || !before->is_object()) return change;
    ordered_json merged = ordered_json::object();
    for (const char* mark : {"isRevoke", "revokeByAdmin"}) {
        if (isTrue(*before, mark)) merged[mark] = true;
    }
    // Nothing to protect: the message has no mark set to true, so the change is stored untouched.
    if (merged.empty()) return change;
    const auto after = parseJson(change.toUtf8());
    const bool object = after && after->is_object();
    // Starting from whether the change is an object also guards the loop: if it is not, the &&
    // stops before the missing value is read.
    bool keepsThem = object;
    for (const auto& mark : merged.items())
        keepsThem = keepsThem && isTrue(*after, mark.key().c_str());
    if (keepsThem) return change;
    // A change that is not an object has no keys to merge, so in that case the marks alone are
    // stored.
    if (object) {
        for (const auto& [key, value] : after->items()) {
            // The marks went in first, so skipping keys already present is what stops the change
            // from setting them to false.
            if (!merged.contains(key)) merged[key] = value;
        }
    }
    return QString::fromUtf8(dumpCompact(merged));
}

// A group ID that is present but empty still means a message between two users.
bool isGroupMessage(const ChatMessage& m) {
    return m.groupID && !m.groupID->isEmpty();
}

// The sender's own identity of a message: its creation ID and random number, within one
// conversation. A client that lost the reply to a send sends the same message again.
QString clientKeyOf(const QString& sender, const SendRequest& r, const ChatMessage& m) {
    // Without a creation ID two sends cannot be told to be the same, so the key stays empty.
    if (!m.id || m.id->isEmpty()) return {};
    // The prefix keeps a user and a group with the same ID apart: a message to user "7" and one to
    // group "7" get different keys.
    const QString target = r.groupID.isEmpty() ? QStringLiteral("c2c:") + r.receiver
                                               : QStringLiteral("group:") + r.groupID;
    // A control character between the parts keeps their borders clear; plain joining would make
    // "ab" + "c" equal to "a" + "bc".
    const QChar separator(0x1f);
    return sender + separator + target + separator + *m.id + separator + QString::number(m.random);
}

// Holds the user as well as the number, so a number drawn for one user does not open another
// user's forward source.
QString forwardKey(const QString& userID, int random) {
    return userID + QChar(0x1f) + QString::number(random);
}

constexpr qsizetype kMaxForwardSources = 1000;

}  // namespace

MessageOps::MessageOps(ChatContext& context) : m_ctx(context) {}

void MessageOps::registerOps(OpTable& table) {
    using namespace ChatProtocol;
    table.insert(Op::kSendMessage, [this](const OpCall& call) {
        // The sender is not among the arguments: it is taken from call.userID, so a request cannot
        // name someone else as the author.
        SendRequest r;
        r.message = call.arg<ChatMessage>("message");
        r.receiver = call.arg<QString>("receiver");
        r.groupID = call.arg<QString>("groupID");
        r.priority = call.arg<int>("priority");
        r.onlineUserOnly = call.arg<bool>("onlineUserOnly");
        r.isExcludedFromUnreadCount = call.arg<bool>("isExcludedFromUnreadCount");
        r.needReadReceipt = call.arg<bool>("needReadReceipt");
        r.offlinePushInfo = call.arg<std::optional<PushInfo>>("offlinePushInfo");
        r.cloudCustomData = call.arg<QString>("cloudCustomData");
        r.isExcludedFromLastMessage = call.arg<bool>("isExcludedFromLastMessage");
        r.mergerMsgIDList = call.arg<QList<QString>>("mergerMsgIDList");
        return OpReply::from(sendMessage(call.userID, std::move(r), call.session));
    });
    table.insert(Op::kRecallMessage, [this](const OpCall& call) {
        return OpReply::from(recallMessage(call.userID, call.arg<QString>("msgID")));
    });
    table.insert(Op::kModifyMessage, [this](const OpCall& call) {
        return OpReply::from(modifyMessage(call.userID, call.arg<ChatMessage>("message")));
    });
    table.insert(Op::kDeleteMessages, [this](const OpCall& call) {
        return OpReply::from(deleteMessages(call.userID, call.arg<QList<QString>>("msgIDs")));
    });
    table.insert(Op::kClearPeerHistory, [this](const OpCall& call) {
        return OpReply::from(clearPeerHistory(call.userID, call.arg<QString>("userID")));
    });
    table.insert(Op::kClearGroupHistory, [this](const OpCall& call) {
        return OpReply::from(clearGroupHistory(call.userID, call.arg<QString>("groupID")));
    });
    table.insert(Op::kSetPeerReceiveOption, [this](const OpCall& call) {
        // C++ leaves the order in which a call's arguments are evaluated open; reading the option
        // in a statement of its own puts it before userIDs.
        const int option = call.arg<int>("option");
        return OpReply::from(
            setPeerReceiveOption(call.userID, option, call.arg<QList<QString>>("userIDs")));
    });
    table.insert(Op::kSetGroupReceiveOption, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(setGroupReceiveOption(call.userID, groupID, call.arg<int>("option")));
    });
    table.insert(Op::kGetHistoryMessageList, [this](const OpCall& call) {
        HistoryRequest r;
        r.count = call.arg<int>("count");
        r.type = call.arg<int>("type");
        r.groupID = call.arg<QString>("groupID");
        // The default of -1 is not above 0, so getHistoryMessageList takes it as no anchor.
        r.lastMsgSeq = call.arg<qint64>("lastMsgSeq", -1);
        r.userID = call.arg<QString>("userID");
        r.lastMsgID = call.arg<QString>("lastMsgID");
        return OpReply::from(getHistoryMessageList(call.userID, r));
    });
    table.insert(Op::kGetGroupHistoryMessages, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        // Must be refused here, because latestMessages takes an empty group ID to mean a
        // conversation with a peer.
        if (groupID.isEmpty()) return OpReply::fail(ChatCode::kInvalidArgument);
        return OpReply::from(latestMessages(call.userID, groupID, {}, call.arg<int>("count", 10)));
    });
    table.insert(Op::kGetPeerHistoryMessages, [this](const OpCall& call) {
        const auto peer = call.arg<QString>("userID");
        if (peer.isEmpty()) return OpReply::fail(ChatCode::kInvalidArgument);
        return OpReply::from(latestMessages(call.userID, {}, peer, call.arg<int>("count", 10)));
    });
    table.insert(Op::kFindMessages, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(findMessages(call.userID, call.arg<QList<QString>>("msgIDs"))));
    });
    table.insert(Op::kDownloadMergedMessages, [this](const OpCall& call) {
        return OpReply::from(downloadMergedMessages(call.userID, call.arg<QString>("msgID")));
    });
    table.insert(Op::kGetMessageOnlineUrl, [this](const OpCall& call) {
        return OpReply::from(getMessageOnlineUrl(call.userID, call.arg<QString>("msgID")));
    });
    table.insert(Op::kGetReadReceipts, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(getReadReceipts(call.userID, call.arg<QList<QString>>("msgIDs"))));
    });
    table.insert(Op::kSendReadReceipts, [this](const OpCall& call) {
        return OpReply::from(sendReadReceipts(call.userID, call.arg<QList<QString>>("msgIDs")));
    });
    table.insert(Op::kTranslateText, [](const OpCall& call) {
        call.arg<QString>("targetLanguage");
        // No translator here: each text stands in for its own translation.
        OrderedMap<QString, QString> translations;
        for (const QString& text : call.arg<QList<QString>>("texts")) {
            // The source text is the key of the reply, so a text that is asked for twice appears
            // under one key.
            if (!text.isEmpty()) translations.insert(text, text);
        }
        return OpReply::ok(encodeJson(translations));
    });
    table.insert(QStringLiteral("message.createForwardMessage"), [this](const OpCall& call) {
        return OpReply::from(createForwardMessage(call.userID, call.arg<QString>("msgID")));
    });
}

// Works in a fixed order: answer a repeated send, check the content, check the right to write to
// the group or peer, gather the messages of a merged record, overwrite the fields a client may not
// set, then deliver. Nothing is written to the store before the last step, so a refusal leaves no
// trace there.
ChatValueResult<ChatMessage> MessageOps::sendMessage(const QString& sender, SendRequest r,
                                                     const ChatSession* origin) {
    using Result = ChatValueResult<ChatMessage>;
    ChatMessage m = std::move(r.message);
    // A send that was stored already is answered with what was stored, and not delivered twice.
    const QString clientKey = r.onlineUserOnly ? QString() : clientKeyOf(sender, r, m);
    // Stands before the checks on purpose of the repeat: a sender who was muted after the first
    // attempt still gets the stored message back, not a refusal for something already delivered.
    if (const auto stored = m_ctx.store().messageByClientKey(clientKey))
        return Result::success(m_ctx.messageView(*stored, sender));
    // Group tips are written by the service, so a client may not send them. keepOnlyElement must
    // run before checkElement, which depends on its result.
    if (m.elemType == toInt(ElemType::kGroupTips) || !keepOnlyElement(m))
        return failValue<ChatMessage>(ChatCode::kInvalidArgument);
    if (const auto refusal = checkElement(m)) return failValue<ChatMessage>(*refusal);
    if (utf8Size(r.cloudCustomData) > kMaxCloudCustomDataBytes)
        return failValue<ChatMessage>(ChatCode::kTooLarge);
    // The range is checked because the number is later cast to MessagePriority.
    if (r.priority < 0 || r.priority > 2) return failValue<ChatMessage>(ChatCode::kInvalidArgument);

    Delivery d;
    d.origin = origin;
    d.store = !r.onlineUserOnly;
    if (!r.groupID.isEmpty()) {
        // A topic has no members of its own here: membership, role and mutes are those of its
        // parent group, while the message is filed under the topic's own ID.
        const QString parent = ChatContext::parentGroupID(r.groupID);
        const GroupGate gate = m_ctx.gateGroup(parent, sender);
        // The group is tested before the next line reads its type; the full gate.ok() comes after,
        // so a topic under a group of the wrong type is reported as not found even to a user who
        // would fail the gate.
        if (!gate.group || gate.group->dismissed) return failValue<ChatMessage>(gate.result);
        if (ChatContext::isTopicID(r.groupID) && gate.group->groupType != GroupTypeName::kCommunity)
            return failValue<ChatMessage>(ChatCode::kGroupNotFound, ChatText::kGroupNotFound);
        if (!gate.ok()) return failValue<ChatMessage>(gate.result);
        const int role = gate.member->role;
        // muteUntil is an absolute time and binds every role. At now = 1000 a mute until 1001
        // still holds, and one until 1000 has ended.
        if (gate.member->muteUntil > m_ctx.now())
            return failValue<ChatMessage>(ChatCode::kSendForbidden, ChatText::kMemberMuted);
        // Unlike a personal mute, this one spares roles from admin up.
        if (gate.group->allMuted && role < toInt(MemberRole::kAdmin))
            return failValue<ChatMessage>(ChatCode::kSendForbidden, ChatText::kGroupAllMuted);
        const QString& type = gate.group->groupType;
        if (m.groupAtUserList.contains(kAtAllUserIDValue) &&
            (type == GroupTypeName::kAVChatRoom || type == GroupTypeName::kCommunity))
            return failValue<ChatMessage>(ChatCode::kNotSupportAtAll, ChatText::kNotSupportAtAll);
        m.groupID = r.groupID;
        d.stored.convKey = ChatStore::groupKey(r.groupID);
        for (const MemberRow& member : m_ctx.store().members(parent)) {
            // The sender is left out of the recipients; a peer message below does the same by
            // listing only the receiver.
            if (member.userID != sender) d.recipients.append(member.userID);
        }
    } else {
        if (r.receiver.isEmpty() || r.receiver == sender)
            return failValue<ChatMessage>(ChatCode::kInvalidArgument);
        if (!m_ctx.store().userExists(r.receiver))
            return failValue<ChatMessage>(ChatCode::kNotFound, ChatText::kUserUnknown);
        // The order of arguments matters: the question is whether the receiver has blocked the
        // sender, not the reverse.
        if (m_ctx.store().isBlocked(r.receiver, sender))
            return failValue<ChatMessage>(ChatCode::kBlockedByPeer, ChatText::kBlockedByPeer);
        // A client could have filled in a group ID; left in place, isGroupMessage would later
        // treat this peer message as a group's.
        m.groupID.reset();
        m.groupAtUserList.clear();
        // Both sides look up this conversation with themselves as the first argument, so the key
        // has to come out the same in either order.
        d.stored.convKey = ChatStore::pairKey(sender, r.receiver);
        d.stored.receiver = r.receiver;
        d.recipients = {r.receiver};
    }

    QList<StoredMessage> inner;
    // A merged record arrives in one of two ways: with the IDs of messages to bundle, or with
    // none, as the draft that createForwardMessage handed out.
    if (m.elemType == toInt(ElemType::kMerger) && r.mergerMsgIDList.isEmpty()) {
        // A forwarded copy of a merged record carries the source's inner messages along.
        const QString source = m_forwardSources.take(forwardKey(sender, m.random));
        // take has already removed the entry, so one draft serves for one send. Visibility is
        // tested again because the source may have been deleted for this user since the draft was
        // made.
        if (source.isEmpty() || !m_ctx.visibleMessage(sender, source))
            return failValue<ChatMessage>(ChatCode::kInvalidArgument);
        inner = m_ctx.store().mergedInner(source);
        if (inner.isEmpty()) return failValue<ChatMessage>(ChatCode::kInvalidArgument);
    } else if (m.elemType == toInt(ElemType::kMerger)) {
        if (r.mergerMsgIDList.size() > kMaxMergedMessages)
            return failValue<ChatMessage>(ChatCode::kInvalidArgument);
        for (const QString& id : r.mergerMsgIDList) {
            auto copy = m_ctx.visibleMessage(sender, id);
            // All or nothing: one ID the sender cannot see refuses the whole record instead of
            // leaving a silent gap in it.
            if (!copy)
                return failValue<ChatMessage>(ChatCode::kNotFound, ChatText::kMessageUnknown);
            // Marks the copy as part of a record, which lets it be read but keeps
            // ownConversationMessage from returning it for recall or change.
            copy->innerCopy = true;
            inner.append(std::move(*copy));
        }
    }

    // Only what the sender may decide travels: the reader-relative fields are the service's.
    m.sender = sender;
    // From here on, whatever the client put into these fields is dropped; kept, a sent msgID, name
    // or read flag could pass for the service's own.
    m.userID.reset();
    m.msgID.clear();
    m.seq.clear();
    m.nickName.reset();
    m.faceUrl.reset();
    m.friendRemark.reset();
    m.nameCard.reset();
    m.isSelf.reset();
    m.isRead = false;
    m.isPeerRead.reset();
    // The client key was built earlier from the 0 as sent, so a repeat still finds the stored
    // message; built after this line, it would differ with each attempt.
    if (m.random == 0) m.random = nonZeroRandom();
    m.cloudCustomData = r.cloudCustomData;
    m.priority = static_cast<MessagePriority>(r.priority);
    m.isExcludedFromUnreadCount = r.isExcludedFromUnreadCount;
    m.isExcludedFromLastMessage = r.isExcludedFromLastMessage;
    m.needReadReceipt = r.needReadReceipt;
    m.offlinePushInfo = r.offlinePushInfo;
    // The message is moved away here, so m must not be read below; the stored form comes back in
    // sent.
    d.stored.message = std::move(m);
    d.stored.clientKey = clientKey;

    ChatMessage sent;
    // One transaction covers both writes, so a merged record is not stored without its inner
    // messages. They have to follow deliver, because the msgID they are filed under comes from its
    // result.
    m_ctx.store().transaction([&] {
        sent = m_ctx.deliver(d);
        // A message for online users only is not stored, so there is no record to attach the inner
        // messages to.
        if (d.store && !inner.isEmpty()) m_ctx.store().putMergedInner(sent.msgID, inner);
    });
    return Result::success(sent);
}

// The look-up for actions that need a message in its own conversation. An unknown ID, a message
// the user cannot see and an inner copy all give nothing, so callers answer them alike.
std::optional<StoredMessage> MessageOps::ownConversationMessage(const QString& userID,
                                                                const QString& msgID) const {
    auto stored = m_ctx.visibleMessage(userID, msgID);
    if (!stored || stored->innerCopy) return std::nullopt;
    return stored;
}

// The sender may recall within the time limit; in a group the owner and admins may also recall
// messages of others, without that limit. The message keeps its row and only its status changes.
ChatResult MessageOps::recallMessage(const QString& userID, const QString& msgID) {
    auto stored = ownConversationMessage(userID, msgID);
    if (!stored) return makeResult(ChatCode::kNotFound, ChatText::kMessageUnknown);
    ChatMessage& m = stored->message;
    if (m.elemType == toInt(ElemType::kGroupTips)) return makeResult(ChatCode::kInvalidArgument);
    // A second recall succeeds without a new event, so a repeated request does no harm.
    if (m.status == toInt(MessageStatus::kRecalled)) return {};

    const bool own = m.sender == userID;
    if (isGroupMessage(m)) {
        const QString parent = ChatContext::parentGroupID(*m.groupID);
        const GroupGate gate = m_ctx.gateGroup(parent, userID);
        // Applies to the sender too: whoever no longer passes the group's gate cannot recall even
        // their own message.
        if (!gate.ok()) return gate.result;
        if (!own) {
            const auto senderRow = m_ctx.store().member(parent, m.sender);
            // A sender without a member row counts as a plain member, so admins can still recall
            // what someone who has left wrote.
            const int senderRole = senderRow ? senderRow->role : toInt(MemberRole::kMember);
            const int role = gate.member->role;
            // An admin may not recall messages of the owner or of another admin, but the owner may
            // recall those of everyone.
            const bool allowed =
                role == toInt(MemberRole::kOwner) ||
                (role == toInt(MemberRole::kAdmin) && senderRole == toInt(MemberRole::kMember));
            if (!allowed) return makeResult(ChatCode::kPermissionDenied, ChatText::kNoPermission);
        }
    } else if (!own) {
        return makeResult(ChatCode::kPermissionDenied, ChatText::kNoPermission);
    }
    // Exactly 120 seconds is still in time, 121 is too late. A missing timestamp counts as 0.
    if (own && m_ctx.now() - m.timestamp.value_or(0) > kRecallLimitSecs)
        return makeResult(ChatCode::kRecallTimeLimit);

    m_ctx.store().setMessageStatus(msgID, toInt(MessageStatus::kRecalled));
    // The local copy must follow the store, because it is what notifyLastMessageChanged receives
    // below.
    m.status = toInt(MessageStatus::kRecalled);
    const QStringList parties = m_ctx.participants(*stored);
    ordered_json data = ordered_json::object();
    data["msgID"] = msgID.toStdString();
    // The event holds only the ID, which is the same for each reader, so one object serves all
    // pushes.
    for (const QString& u : parties) m_ctx.push(u, ChatProtocol::Event::kMessageRecalled, data);
    m_ctx.notifyLastMessageChanged(*stored, parties);
    return {};
}

// Only cloudCustomData is taken from the change; its other fields, apart from the msgID that finds
// the message, are ignored. Whoever can see the message and passes the group's gate may change
// that text, but the recall marks in it need more rights.
ChatValueResult<MessageChangeInfo> MessageOps::modifyMessage(const QString& userID,
                                                             const ChatMessage& change) {
    auto stored = ownConversationMessage(userID, change.msgID);
    if (!stored)
        return failValue<MessageChangeInfo>(ChatCode::kNotFound, ChatText::kMessageUnknown);
    ChatMessage& m = stored->message;
    if (utf8Size(change.cloudCustomData) > kMaxCloudCustomDataBytes)
        return failValue<MessageChangeInfo>(ChatCode::kTooLarge);

    // Between two users only the sender is privileged; in a group, admins and above are as well.
    bool privileged = m.sender == userID;
    if (isGroupMessage(m)) {
        const GroupGate gate = m_ctx.gateGroup(ChatContext::parentGroupID(*m.groupID), userID);
        if (!gate.ok()) return failValue<MessageChangeInfo>(gate.result);
        privileged = privileged || gate.member->role >= toInt(MemberRole::kAdmin);
    }
    // Reactions are everybody's; marking a message recalled is for its sender and the admins.
    if (hasRecallMark(change.cloudCustomData, false) && !hasRecallMark(m.cloudCustomData, true) &&
        !privileged)
        return failValue<MessageChangeInfo>(ChatCode::kPermissionDenied, ChatText::kNoPermission);

    // A right to mark a message recalled is also the right to take the marks off again.
    const QString cloudData = privileged
                                  ? change.cloudCustomData
                                  : keepingRecallMarks(m.cloudCustomData, change.cloudCustomData);
    // Checked again because merging can lengthen the text: a change just under the limit may pass
    // it once the kept marks are added.
    if (utf8Size(cloudData) > kMaxCloudCustomDataBytes)
        return failValue<MessageChangeInfo>(ChatCode::kTooLarge);
    m_ctx.store().setCloudCustomData(m.msgID, cloudData);
    m.cloudCustomData = cloudData;
    const QStringList parties = m_ctx.participants(*stored);
    // Each party gets a view of its own, since fields such as isSelf and the friend remark depend
    // on the reader.
    for (const QString& u : parties) {
        ordered_json data = ordered_json::object();
        data["message"] = encodeJson(m_ctx.messageView(*stored, u));
        m_ctx.push(u, ChatProtocol::Event::kMessageModified, data);
    }
    m_ctx.notifyLastMessageChanged(*stored, parties);
    MessageChangeInfo info;
    info.message = m_ctx.messageView(*stored, userID);
    return ChatValueResult<MessageChangeInfo>::success(info);
}

// Deletes for this user only: messages are hidden from the caller and stay for the others. IDs
// that cannot be found are passed over without failing the call.
ChatResult MessageOps::deleteMessages(const QString& userID, const QList<QString>& msgIDs) {
    // Gathers conversations rather than messages: deleting the last two messages of a chat, newest
    // first, adds its ID twice but leads to one notification.
    QSet<QString> changed;
    m_ctx.store().transaction([&] {
        for (const QString& id : msgIDs) {
            const auto stored = ownConversationMessage(userID, id);
            if (!stored) continue;
            // Has to be read before the hiding, as afterwards the message would no longer be the
            // last visible one and the change would go unnoticed.
            const auto last = m_ctx.store().lastVisible(stored->convKey, userID);
            m_ctx.store().hideMessage(userID, id);
            if (last && last->message.msgID == id)
                changed.insert(m_ctx.conversationIDFor(userID, *stored));
        }
    });
    // Notifies after the transaction has ended, and only for conversations whose preview has
    // changed and that the user still has a row for.
    for (const QString& convID : changed) {
        if (m_ctx.store().conversation(userID, convID))
            m_ctx.notifyConversation(userID, convID, false);
    }
    return {};
}

// Deletes no message: it raises the lowest sequence this user can see to the newest one. With
// messages 1 to 40 stored, the floor becomes 40 and only messages from 41 on will show; other
// members are not affected.
ChatResult MessageOps::clearHistory(const QString& userID, const QString& convKey,
                                    const QString& conversationID) {
    ViewWindow w = m_ctx.store().window(userID, convKey);
    // The maximum keeps the floor from moving back, which would bring cleared messages into view
    // again.
    w.floorSeq = std::max(w.floorSeq, m_ctx.store().maxSeq(convKey));
    m_ctx.store().setWindow(userID, convKey, w);
    auto row = m_ctx.store().conversation(userID, conversationID);
    // The window is already stored at this point, so history is cleared even when the user has no
    // conversation row.
    if (!row) return {};
    // Has to be noted before the count is reset; the total is announced only if this conversation
    // added to it.
    const bool unreadChanged = row->unread != 0;
    row->unread = 0;
    m_ctx.store().putConversation(*row);
    m_ctx.store().clearAtInfos(userID, conversationID);
    m_ctx.notifyConversation(userID, conversationID, false);
    if (unreadChanged) m_ctx.notifyTotalUnread(userID);
    return {};
}

ChatResult MessageOps::clearPeerHistory(const QString& userID, const QString& peer) {
    // A window is kept per peer: none for made-up ones, none with oneself.
    if (peer.isEmpty() || peer == userID) return makeResult(ChatCode::kInvalidArgument);
    if (!m_ctx.store().userExists(peer))
        return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    return clearHistory(userID, ChatStore::pairKey(userID, peer),
                        ChatContext::c2cConversationID(peer));
}

ChatResult MessageOps::clearGroupHistory(const QString& userID, const QString& groupID) {
    if (groupID.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
    // Accepts a topic as well as a group. The window is kept under the ID given, so clearing a
    // topic leaves its parent group's history alone.
    const GroupGate gate = m_ctx.gateGroupOrTopic(groupID, userID);
    if (!gate.ok()) return gate.result;
    return clearHistory(userID, ChatStore::groupKey(groupID),
                        ChatContext::groupConversationID(groupID));
}

ChatResult MessageOps::setPeerReceiveOption(const QString& userID, int option,
                                            const QList<QString>& peers) {
    if (option < 0 || option > 2 || peers.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
    for (const QString& peer : peers) {
        // An option is kept per peer: none for made-up ones, none for oneself.
        if (peer.isEmpty() || peer == userID) return makeResult(ChatCode::kInvalidArgument);
        if (!m_ctx.store().userExists(peer))
            return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    }
    // A second loop, so that writing starts only once every peer has passed: a bad ID at the end
    // of the list leaves the options of the earlier ones as they were.
    for (const QString& peer : peers) {
        const QString convID = ChatContext::c2cConversationID(peer);
        // An option that is already set is neither written nor announced again.
        if (m_ctx.store().receiveOption(userID, convID) == option) continue;
        m_ctx.store().setReceiveOption(userID, convID, option);
        // The option is kept even without a conversation row; only the notification needs one.
        if (m_ctx.store().conversation(userID, convID))
            m_ctx.notifyConversation(userID, convID, false);
    }
    return {};
}

ChatResult MessageOps::setGroupReceiveOption(const QString& userID, const QString& groupID,
                                             int option) {
    if (option < 0 || option > 2 || groupID.isEmpty())
        return makeResult(ChatCode::kInvalidArgument);
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    const QString convID = ChatContext::groupConversationID(groupID);
    // Setting the same option again is a success without a write or an event.
    if (m_ctx.store().receiveOption(userID, convID) == option) return {};
    m_ctx.store().setReceiveOption(userID, convID, option);
    if (m_ctx.store().conversation(userID, convID)) m_ctx.notifyConversation(userID, convID, false);
    return {};
}

ChatValueResult<MessageListResult> MessageOps::getHistoryMessageList(const QString& userID,
                                                                     const HistoryRequest& r) {
    using Result = ChatValueResult<MessageListResult>;
    if (r.count <= 0) return failValue<MessageListResult>(ChatCode::kInvalidArgument);
    const bool older = r.type == toInt(HistoryFetchType::kCloudOlder);
    // Just the two cloud directions are served; other fetch types are refused.
    if (!older && r.type != toInt(HistoryFetchType::kCloudNewer))
        return failValue<MessageListResult>(ChatCode::kInvalidArgument);
    const int count = std::min(r.count, kMaxHistoryPage);

    QString convKey;
    // If both a group and a user are given, the group wins.
    if (!r.groupID.isEmpty()) {
        const GroupGate gate = m_ctx.gateGroupOrTopic(r.groupID, userID);
        if (!gate.ok()) return failValue<MessageListResult>(gate.result);
        convKey = ChatStore::groupKey(r.groupID);
    } else if (!r.userID.isEmpty()) {
        convKey = ChatStore::pairKey(userID, r.userID);
    } else {
        return failValue<MessageListResult>(ChatCode::kInvalidArgument);
    }

    std::optional<qint64> anchor;
    bool inclusive = false;
    if (!r.lastMsgID.isEmpty()) {
        const auto stored = m_ctx.store().message(r.lastMsgID);
        // The message must belong to the conversation asked for. Its sequence number would
        // otherwise be applied to another conversation, where it marks an unrelated place.
        if (!stored || stored->convKey != convKey)
            return failValue<MessageListResult>(ChatCode::kNotFound, ChatText::kMessageUnknown);
        // An anchor given by ID is left out of the page, while one given by sequence is part of
        // it. After message 30, older history starts at 29 by ID and at 30 by sequence. The ID
        // wins if both are sent.
        anchor = stored->seqNo;
    } else if (r.lastMsgSeq > 0) {
        // Sequences start at 1, so 0 names no message and reads as "no anchor".
        anchor = r.lastMsgSeq;
        inclusive = true;
    }

    // Asks for one row more than the page holds, just to learn whether more follow. For a count of
    // 20, 21 rows mean the page is not finished and the extra row is dropped; 20 or fewer mean it
    // is.
    QList<StoredMessage> rows =
        m_ctx.store().history(convKey, userID, anchor, inclusive, older, count + 1);
    MessageListResult page;
    page.isFinished = rows.size() <= count;
    if (!page.isFinished) rows.removeLast();
    for (const StoredMessage& s : rows) page.messageList.append(m_ctx.messageView(s, userID));
    return Result::success(page);
}

// The short form of history: the newest messages, with no anchor and no sign of whether older ones
// remain. The caller must give a group or a peer, since an empty group ID leads straight to the
// pair key.
ChatValueResult<QList<ChatMessage>> MessageOps::latestMessages(const QString& userID,
                                                               const QString& groupID,
                                                               const QString& peer, int count) {
    if (count <= 0) return failValue<QList<ChatMessage>>(ChatCode::kInvalidArgument);
    QString convKey;
    if (!groupID.isEmpty()) {
        const GroupGate gate = m_ctx.gateGroupOrTopic(groupID, userID);
        if (!gate.ok()) return failValue<QList<ChatMessage>>(gate.result);
        convKey = ChatStore::groupKey(groupID);
    } else {
        convKey = ChatStore::pairKey(userID, peer);
    }
    QList<ChatMessage> list;
    for (const StoredMessage& s : m_ctx.store().history(convKey, userID, std::nullopt, false, true,
                                                        std::min(count, kMaxHistoryPage)))
        list.append(m_ctx.messageView(s, userID));
    return ChatValueResult<QList<ChatMessage>>::success(list);
}

// The answer follows the order of the IDs but may be shorter, as unseen or unknown messages are
// left out. It cannot be matched to the request by position.
QList<ChatMessage> MessageOps::findMessages(const QString& userID, const QList<QString>& msgIDs) {
    QList<ChatMessage> found;
    for (const QString& id : msgIDs) {
        // Inner copies of merged records can be found too, and the flag tells the view that it is
        // dealing with one.
        if (const auto stored = m_ctx.visibleMessage(userID, id))
            found.append(m_ctx.messageView(*stored, userID, stored->innerCopy));
    }
    return found;
}

ChatValueResult<QList<ChatMessage>> MessageOps::downloadMergedMessages(const QString& userID,
                                                                       const QString& msgID) {
    const auto stored = m_ctx.visibleMessage(userID, msgID);
    if (!stored)
        return failValue<QList<ChatMessage>>(ChatCode::kNotFound, ChatText::kMessageUnknown);
    // Other types hold no inner messages, so asking for them is an error and not an empty list.
    if (stored->message.elemType != toInt(ElemType::kMerger))
        return failValue<QList<ChatMessage>>(ChatCode::kInvalidArgument);
    QList<ChatMessage> list;
    for (const StoredMessage& inner : m_ctx.store().mergedInner(msgID))
        list.append(m_ctx.messageView(inner, userID, true));
    return ChatValueResult<QList<ChatMessage>>::success(list);
}

ChatValueResult<MessageOnlineUrl> MessageOps::getMessageOnlineUrl(const QString& userID,
                                                                  const QString& msgID) {
    const auto stored = m_ctx.visibleMessage(userID, msgID);
    if (!stored) return failValue<MessageOnlineUrl>(ChatCode::kNotFound, ChatText::kMessageUnknown);
    const ChatMessage& m = stored->message;
    MessageOnlineUrl urls;
    // The four media elements are copied as they are; as a stored message keeps only the element
    // of its type, at most one is expected to be set.
    urls.imageElem = m.imageElem;
    urls.soundElem = m.soundElem;
    urls.videoElem = m.videoElem;
    urls.fileElem = m.fileElem;
    if (!urls.imageElem && !urls.soundElem && !urls.videoElem && !urls.fileElem)
        return failValue<MessageOnlineUrl>(ChatCode::kInvalidArgument);
    ChatProtocol::stripDeviceOnlyFields(urls);
    return ChatValueResult<MessageOnlineUrl>::success(urls);
}

QList<MessageReceipt> MessageOps::getReadReceipts(const QString& userID,
                                                  const QList<QString>& msgIDs) {
    QList<MessageReceipt> receipts;
    for (const QString& id : msgIDs) {
        const auto stored = ownConversationMessage(userID, id);
        // Receipts are shown to the sender alone, and only for messages that asked for them;
        // others are skipped, so the list may be shorter than the request.
        if (!stored || stored->message.sender != userID || !stored->message.needReadReceipt)
            continue;
        const ChatMessage& m = stored->message;
        MessageReceipt r;
        r.msgID = id;
        if (isGroupMessage(m)) {
            r.groupID = m.groupID;
            r.readCount = m_ctx.store().receiptCount(id);
            const int others =
                m_ctx.store().memberCount(ChatContext::parentGroupID(*m.groupID)) - 1;
            // The sender is not counted among the readers: 5 members and 3 receipts leave 1
            // unread. If readers have left, 3 members and 4 receipts would give -2, which is
            // raised to 0.
            r.unreadCount = std::max(0, others - r.readCount);
        } else {
            r.userID = stored->receiver;
            const auto time = m_ctx.store().receiptTime(id, stored->receiver);
            // Either sign is enough: a receipt for this message, or a read position at or past it.
            // With only the position known, the message counts as read but its timestamp stays 0.
            r.isPeerRead =
                time || m_ctx.store().readSeq(stored->receiver, stored->convKey) >= stored->seqNo;
            r.timestamp = time.value_or(0);
            r.readCount = r.isPeerRead ? 1 : 0;
            r.unreadCount = r.isPeerRead ? 0 : 1;
        }
        receipts.append(r);
    }
    return receipts;
}

ChatResult MessageOps::sendReadReceipts(const QString& userID, const QList<QString>& msgIDs) {
    // Taken once, so that the receipts of one request share the same time.
    const qint64 now = m_ctx.now();
    for (const QString& id : msgIDs) {
        const auto stored = ownConversationMessage(userID, id);
        if (!stored || stored->message.sender == userID || !stored->message.needReadReceipt)
            continue;
        // Where no receipt is added, nothing is pushed, so the sender is not told again.
        if (!m_ctx.store().addReceipt(id, userID, now)) continue;
        const ChatMessage& m = stored->message;
        MessageReceipt r;
        r.msgID = id;
        r.timestamp = now;
        ordered_json data = ordered_json::object();
        if (isGroupMessage(m)) {
            r.groupID = m.groupID;
            r.readCount = m_ctx.store().receiptCount(id);
            const int others =
                m_ctx.store().memberCount(ChatContext::parentGroupID(*m.groupID)) - 1;
            r.unreadCount = std::max(0, others - r.readCount);
            data["receipts"] = encodeJson(QList<MessageReceipt>{r});
            // Only the message's sender is told, with the new totals; other members get no event.
            m_ctx.push(m.sender, ChatProtocol::Event::kGroupReadReceipts, data);
        } else {
            r.userID = userID;
            r.readCount = 1;
            r.isPeerRead = true;
            data["receipts"] = encodeJson(QList<MessageReceipt>{r});
            m_ctx.push(m.sender, ChatProtocol::Event::kC2CReadReceipts, data);
        }
    }
    return {};
}

// Builds a draft for the client and stores or sends no message. The client passes the draft back
// through sendMessage, where it is checked like any other.
ChatValueResult<ChatMessage> MessageOps::createForwardMessage(const QString& userID,
                                                              const QString& msgID) {
    const auto stored = m_ctx.visibleMessage(userID, msgID);
    if (!stored) return failValue<ChatMessage>(ChatCode::kNotFound, ChatText::kMessageUnknown);
    const ChatMessage& source = stored->message;
    if (source.status == toInt(MessageStatus::kRecalled) ||
        source.elemType == toInt(ElemType::kGroupTips))
        return failValue<ChatMessage>(ChatCode::kInvalidArgument);

    // Starts from an empty message and copies elements only, so the source's ID, conversation,
    // timestamp, custom data and mentions do not travel with the forward.
    ChatMessage copy;
    copy.elemType = source.elemType;
    copy.textElem = source.textElem;
    copy.customElem = source.customElem;
    copy.imageElem = source.imageElem;
    copy.soundElem = source.soundElem;
    copy.videoElem = source.videoElem;
    copy.fileElem = source.fileElem;
    copy.locationElem = source.locationElem;
    copy.faceElem = source.faceElem;
    copy.mergerElem = source.mergerElem;
    keepOnlyElement(copy);
    ChatProtocol::stripDeviceOnlyFields(copy);
    copy.sender = userID;
    copy.isSelf = true;
    // A fresh number sets this draft apart from the source and from other drafts; for a merged
    // record it is also the key that leads back to the source.
    copy.random = nonZeroRandom();
    if (const auto p = m_ctx.profile(userID)) {
        copy.nickName = p->nickName.value_or(QString());
        copy.faceUrl = p->faceUrl.value_or(QString());
    }
    if (copy.elemType == toInt(ElemType::kMerger)) {
        // Keeps the map from growing without end. It is emptied as a whole at 1000 entries, after
        // which a merged draft made earlier is refused on sending and has to be created again.
        if (m_forwardSources.size() >= kMaxForwardSources) m_forwardSources.clear();
        // The draft does not carry the inner messages, so their source is remembered here until
        // sendMessage takes it by the same user and number.
        m_forwardSources.insert(forwardKey(userID, copy.random), msgID);
    }
    return ChatValueResult<ChatMessage>::success(copy);
}

}  // namespace lumora::server
