/*
 * Answers sign-in, sign-out, profile reads and edits, online status and the app's foreground and
 * background reports. Each operation is bound to a lambda that unpacks the call's arguments and
 * hands them to a method here or, for the push reports, straight to the store. The class holds no
 * state beyond the context reference: profiles live in the store, while sessions and events go
 * through the context. A profile edit validates, notes what peers see, merges, writes and then
 * notifies, and that order matters because the events are built from the stored result.
 */
#include "chat/client_ops.h"

#include "auth/user_sig.h"
#include "chat/chat_context.h"
#include "chat/chat_session.h"
#include "chat/chat_texts.h"
#include "http/web_address.h"
#include "protocol/chat_protocol.h"
#include "server_config.h"

#include <QHash>

namespace lumora::server {

namespace {

constexpr int kMaxStatusQuery = 500;
// Limits count UTF-8 bytes, not characters: at three bytes each, 21 Chinese characters (63 bytes)
// fit in a nickname and 22 (66 bytes) do not.
constexpr qsizetype kMaxNickBytes = 64;
constexpr qsizetype kMaxSignatureBytes = 500;
constexpr qsizetype kMaxFaceUrlBytesClientOps = 500;
constexpr qsizetype kMaxCustomInfoBytes = 8 * 1024;

// An unset field passes, since a partial update leaves it alone; both ends of the range are
// allowed.
bool inRange(const std::optional<int>& value, int low, int high) {
    return !value || (*value >= low && *value <= high);
}

bool withinBytes(const std::optional<QString>& value, qsizetype limit) {
    return !value || value->toUtf8().size() <= limit;
}

// An avatar is shown by every client that sees the user: a web address, or none.
bool isAvatarAddress(const std::optional<QString>& value) {
    return !value || value->isEmpty() || isWebAddress(*value);
}

}  // namespace

ClientOps::ClientOps(ChatContext& context) : m_ctx(context) {}

// The lambdas capture this object, so it has to outlive the table.
void ClientOps::registerOps(OpTable& table) {
    using namespace ChatProtocol;
    table.insert(Op::kLogin, [this](const OpCall& call) { return login(call); });
    table.insert(Op::kLogout, [this](const OpCall& call) { return logout(call); });
    table.insert(Op::kGetUsersInfo, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getUsersInfo(call.arg<QList<QString>>("userIDs"))));
    });
    table.insert(Op::kSetSelfInfo, [this](const OpCall& call) {
        return OpReply::from(setSelfInfo(call.userID, call.arg<UserInfo>("info")));
    });
    table.insert(Op::kGetUserStatus, [this](const OpCall& call) {
        return OpReply::from(getUserStatus(call.arg<QList<QString>>("userIDs")));
    });
    table.insert(Op::kReportForeground, [this](const OpCall& call) {
        // Coming to the foreground records an unread count of 0; only the background report
        // carries a count from the client.
        m_ctx.store().recordPushState(call.userID, true, 0, m_ctx.now());
        return OpReply::ok();
    });
    table.insert(Op::kReportBackground, [this](const OpCall& call) {
        const auto unread = call.arg<qint64>("unreadCount");
        if (unread < 0) return OpReply::fail(ChatCode::kInvalidArgument);
        m_ctx.store().recordPushState(call.userID, false, unread, m_ctx.now());
        return OpReply::ok();
    });
}

OpReply ClientOps::login(const OpCall& call) {
    const auto appID = call.arg<int>(ChatProtocol::Field::kSdkAppID);
    const auto userID = call.arg<QString>(ChatProtocol::Field::kUserID);
    const auto userSig = call.arg<QString>(ChatProtocol::Field::kUserSig);
    if (userID.isEmpty() || userSig.isEmpty()) return OpReply::fail(ChatCode::kInvalidArgument);
    if (appID != m_ctx.config().sdkAppID)
        return OpReply::fail(ChatCode::kUserSigInvalid, ChatText::kAppIDUnknown);

    const auto claims = verifyUserSig(m_ctx.config().userSigSecret, userSig);
    // A signature that verifies is not enough: its claims must name the same user and app as the
    // request, or one user's signature would open another user's session.
    if (!claims || claims->userID != userID || claims->sdkAppID != m_ctx.config().sdkAppID)
        return OpReply::fail(ChatCode::kUserSigInvalid);
    // A signature that expires at this very moment already counts as expired.
    if (claims->expiresAt <= m_ctx.now()) return OpReply::fail(ChatCode::kUserSigExpired);
    // Signing in creates no user; the record must exist beforehand, for instance through
    // ensureUser.
    if (!m_ctx.store().userExists(userID))
        return OpReply::fail(ChatCode::kUserSigInvalid, ChatText::kUserUnknown);

    ChatSession* session = call.session;
    // A session that changes user signs the old one out first. The sign-in state is then read
    // again below, so the new user takes the full sign-in path.
    if (session->isSignedIn() && session->userID() != userID) m_ctx.signOut(session);
    // A repeated login by the same user renews the signature on the session directly and keeps the
    // later expiry: with 900 held and 600 in the new signature, 900 stays.
    if (session->isSignedIn())
        session->signIn(userID, userSig, std::max(session->sigExpiresAt(), claims->expiresAt));
    else
        m_ctx.signIn(session, userID, userSig, claims->expiresAt);

    m_ctx.pushTo(session, ChatProtocol::Event::kSyncFinished, ordered_json::object());
    ordered_json data = ordered_json::object();
    data[ChatProtocol::Field::kServerTime] = m_ctx.now();
    return OpReply::ok(std::move(data));
}

OpReply ClientOps::logout(const OpCall& call) {
    m_ctx.signOut(call.session);
    return OpReply::ok();
}

void ClientOps::ensureUser(const QString& userID, const QString& nickName, const QString& faceUrl) {
    // IDs that start with @ never get a user record here, and an existing user returns before any
    // field is built.
    if (userID.isEmpty() || userID.startsWith(QLatin1Char('@')) || m_ctx.store().userExists(userID))
        return;
    UserInfo info;
    info.userID = userID;
    info.nickName = nickName;
    // An address that fails the avatar check is dropped and the user is still created without a
    // picture, unlike setSelfInfo, which refuses the whole edit.
    if (!faceUrl.isEmpty() && isAvatarAddress(faceUrl)) info.faceUrl = faceUrl;
    info.allowType = toInt(AllowType::kNeedConfirm);
    m_ctx.store().putUser(info);
}

// All checks come before the first write, so a refused edit leaves the profile untouched and sends
// no events.
ChatResult ClientOps::setSelfInfo(const QString& userID, const UserInfo& partial) {
    if (!inRange(partial.allowType, 0, 2) || !inRange(partial.gender, 0, 2) ||
        !inRange(partial.birthday, 0, 99991231) || !withinBytes(partial.nickName, kMaxNickBytes) ||
        !withinBytes(partial.selfSignature, kMaxSignatureBytes) ||
        !withinBytes(partial.faceUrl, kMaxFaceUrlBytesClientOps) ||
        !isAvatarAddress(partial.faceUrl))
        return makeResult(ChatCode::kInvalidArgument);
    if (partial.customInfo &&
        dumpCompact(encodeJson(*partial.customInfo)).size() > kMaxCustomInfoBytes)
        return makeResult(ChatCode::kTooLarge);
    auto current = m_ctx.store().user(userID);
    if (!current) return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);

    // How each peer's one-to-one conversation looks now, to tell afterwards whose changed.
    const QString convID = ChatContext::c2cConversationID(userID);
    // Has to be filled before putUser below, because conversationView afterwards reflects the new
    // profile and the old name and picture could no longer be compared.
    QHash<QString, std::pair<QString, QString>> shownBefore;
    for (const QString& peer : m_ctx.store().usersWithConversation(convID)) {
        if (const auto c = m_ctx.conversationView(peer, convID))
            shownBefore.insert(peer, {c->showName, c->faceUrl});
    }

    UserInfo next = *current;
    if (partial.nickName) next.nickName = partial.nickName;
    if (partial.faceUrl) next.faceUrl = partial.faceUrl;
    if (partial.selfSignature) next.selfSignature = partial.selfSignature;
    if (partial.gender) next.gender = partial.gender;
    if (partial.birthday) next.birthday = partial.birthday;
    if (partial.allowType) next.allowType = partial.allowType;
    if (partial.role) next.role = partial.role;
    if (partial.level) next.level = partial.level;
    // Custom fields merge by key instead of replacing the whole map: stored keys a and b with a
    // patch of b and c give a, b and c. A key left out of the patch keeps its value.
    if (partial.customInfo) {
        OrderedMap<QString, QString> merged =
            next.customInfo.value_or(OrderedMap<QString, QString>{});
        for (const auto& [key, value] : *partial.customInfo) merged.insert(key, value);
        next.customInfo = merged;
    }
    next.userID = userID;
    // An edit that changes nothing ends here as a success, without a write or any event.
    if (next == *current) return {};
    m_ctx.store().putUser(next);

    ordered_json self = ordered_json::object();
    self["info"] = encodeJson(next);
    m_ctx.push(userID, ChatProtocol::Event::kSelfInfoUpdated, self);
    // The friend views are built after the write, so each owner receives the new profile data.
    for (const QString& owner : m_ctx.store().ownersListing(userID)) {
        ordered_json data = ordered_json::object();
        data["friends"] = encodeJson(QList<FriendInfo>{m_ctx.friendView(owner, userID)});
        m_ctx.push(owner, ChatProtocol::Event::kFriendInfoChanged, data);
    }
    // Only peers whose displayed name or picture really differs are told; an edit of, say, the
    // birthday alone notifies no conversation.
    for (auto it = shownBefore.cbegin(); it != shownBefore.cend(); ++it) {
        const auto c = m_ctx.conversationView(it.key(), convID);
        if (c && (c->showName != it->first || c->faceUrl != it->second))
            m_ctx.notifyConversation(it.key(), convID, false);
    }
    return {};
}

// Unknown IDs are skipped, so the answer can be shorter than the request; match entries by userID,
// not by position.
QList<UserInfo> ClientOps::getUsersInfo(const QList<QString>& userIDs) const {
    QList<UserInfo> infos;
    for (const QString& id : userIDs) {
        if (auto info = m_ctx.store().user(id)) infos.append(std::move(*info));
    }
    return infos;
}

ChatValueResult<QList<UserStatus>> ClientOps::getUserStatus(const QList<QString>& userIDs) const {
    // The limit applies to the IDs as sent, before unknown ones are dropped: 501 IDs fail even if
    // few of them exist.
    if (userIDs.size() > kMaxStatusQuery)
        return ChatValueResult<QList<UserStatus>>::failure(ChatCode::kInvalidArgument);
    QList<UserStatus> statuses;
    for (const QString& id : userIDs) {
        if (!m_ctx.store().userExists(id)) continue;
        UserStatus s;
        s.userID = id;
        s.statusType =
            toInt(m_ctx.isOnline(id) ? UserStatusType::kOnline : UserStatusType::kOffline);
        statuses.append(s);
    }
    return ChatValueResult<QList<UserStatus>>::success(statuses);
}

}  // namespace lumora::server
