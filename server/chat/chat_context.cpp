/*
 * Tracks the chat service's connections and turns stored rows into the views and events each user
 * receives. push() encodes a frame once per call and sends it, or appends it to m_pending while a
 * batch is open; endBatch() flushes that queue in order. Conversation and unread-total events are
 * queued as placeholders and built at the flush, so repeated changes collapse into one event.
 * deliver() joins the parts: it numbers and stores a message, updates each party's conversation,
 * then notifies. What a user may see of a group rests on the windows that openWindow() and
 * closeWindow() set.
 */
#include "chat/chat_context.h"

#include "chat/chat_session.h"
#include "chat/chat_texts.h"
#include "protocol/chat_protocol.h"
#include "server_config.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <limits>

namespace lumora::server {

namespace {

const QString kC2CPrefix = QStringLiteral("c2c_");
const QString kGroupPrefix = QStringLiteral("group_");
// Nested merged records are followed this deep when deciding what a reader may see.
constexpr int kMaxMergeDepth = 8;
// Checks of signature expiry never sleep longer than this, so a long wait cannot drift.
constexpr qint64 kMaxExpiryWaitMs = 60 * 60 * 1000;

ordered_json listData(const char* key, const ordered_json& list) {
    ordered_json data = ordered_json::object();
    data[key] = list;
    return data;
}

}  // namespace

ChatContext::ChatContext(ChatStore& store, const ServerConfig& config, MediaStore& media)
    : m_store(store), m_config(config), m_media(media) {
    // Single shot because each expiry run works out the next wait anew and starts the timer again.
    m_expiryTimer.setSingleShot(true);
    // The timer, a member, is also the connection's context object, so the lambda cannot run once
    // this object's members are gone.
    QObject::connect(&m_expiryTimer, &QTimer::timeout, &m_expiryTimer,
                     [this] { expireSessions(); });
}

ChatContext::~ChatContext() = default;

// ---- connections -----------------------------------------------------------------------------

void ChatContext::addSession(ChatSession* session) {
    // Kept as a QPointer, which turns null if the session is destroyed elsewhere; loops over
    // m_sessions have to skip nulls.
    m_sessions.append(session);
}

void ChatContext::removeSession(ChatSession* session) {
    // Signing out comes first so that watchers hear of the user going offline when this was the
    // last session.
    signOut(session);
    m_sessions.removeAll(QPointer<ChatSession>(session));
    m_sessions.removeAll(QPointer<ChatSession>());
}

// Returns a separate list, so callers such as expireSessions() can loop over it while sessions are
// signed out or removed.
QList<ChatSession*> ChatContext::sessions() const {
    QList<ChatSession*> list;
    for (const auto& s : m_sessions) {
        if (s) list.append(s.data());
    }
    return list;
}

QList<ChatSession*> ChatContext::sessionsOf(const QString& userID) const {
    QList<ChatSession*> list;
    if (userID.isEmpty()) return list;
    for (const auto& s : m_sessions) {
        if (s && s->isSignedIn() && s->userID() == userID) list.append(s.data());
    }
    return list;
}

void ChatContext::signIn(ChatSession* session, const QString& userID, const QString& userSig,
                         qint64 expiresAt) {
    // Read before older sessions are dropped. When one device takes over from another the user
    // counts as online throughout, and watchers get no needless status event.
    const bool wasOnline = isOnline(userID);
    if (!allowMultipleSessions) {
        for (ChatSession* older : sessionsOf(userID)) {
            if (older == session) continue;
            pushTo(older, ChatProtocol::Event::kKickedOffline, ordered_json::object());
            // Calls the session's own signOut(), not the one of this class, which would announce
            // the user as offline in the middle of a takeover.
            older->signOut();
            // Displaced: nothing more is done on it, so it holds nothing once the notice is out.
            older->closeAfterOutput();
        }
    }
    session->signIn(userID, userSig, expiresAt);
    if (!wasOnline) pushStatus(userID, toInt(UserStatusType::kOnline));
    scheduleExpiryCheck();
}

// Does nothing for a session that is not signed in, so a repeated call is harmless. An event, if
// given, is handed over before the session loses its user.
void ChatContext::signOut(ChatSession* session, const char* event) {
    if (!session || !session->isSignedIn()) return;
    if (event) pushTo(session, event, ordered_json::object());
    // Copied because the status check below needs the ID after the session has given it up.
    const QString userID = session->userID();
    session->signOut();
    // Another device of the same user keeps them online, so only the last sign-out is announced.
    if (!isOnline(userID)) pushStatus(userID, toInt(UserStatusType::kOffline));
    scheduleExpiryCheck();
}

// The timer may fire with nothing expired, because waits are capped at an hour. The run then signs
// nobody out and just schedules the next check.
void ChatContext::expireSessions() {
    const qint64 now = m_clock.now();
    for (ChatSession* s : sessions()) {
        if (s->isSignedIn() && s->sigExpiresAt() <= now)
            signOut(s, ChatProtocol::Event::kUserSigExpired);
    }
    scheduleExpiryCheck();
}

// Must be called whenever the set of signed-in sessions changes, as signIn() and signOut() do,
// since the timer is set for the earliest expiry among them.
void ChatContext::scheduleExpiryCheck() {
    std::optional<qint64> earliest;
    for (ChatSession* s : sessions()) {
        if (s->isSignedIn())
            earliest = std::min(earliest.value_or(s->sigExpiresAt()), s->sigExpiresAt());
    }
    if (!earliest) {
        m_expiryTimer.stop();
        return;
    }
    // An expiry three hours away gives a wait of 3,600,000 ms and a fresh look after each hour.
    // One already past gives 0, so the timer fires on the next pass of the event loop. The cap
    // also keeps the value within int.
    const qint64 waitMs =
        std::clamp<qint64>(*earliest * 1000 - m_clock.nowMs(), 0, kMaxExpiryWaitMs);
    m_expiryTimer.start(int(waitMs));
}

void ChatContext::pushStatus(const QString& userID, int statusType) {
    // A set, because someone can be both in the user's friend list and an owner who lists the
    // user, and should get one event.
    QSet<QString> watchers;
    for (const FriendRow& f : m_store.friendsOf(userID)) watchers.insert(f.friendID);
    for (const QString& owner : m_store.ownersListing(userID)) watchers.insert(owner);
    if (watchers.isEmpty()) return;
    UserStatus status;
    status.userID = userID;
    status.statusType = statusType;
    const ordered_json data = listData("statuses", encodeJson(QList<UserStatus>{status}));
    for (const QString& w : watchers) push(w, ChatProtocol::Event::kUserStatusChanged, data);
}

// ---- events ----------------------------------------------------------------------------------

void ChatContext::push(const QString& userID, const char* event, const ordered_json& data,
                       const ChatSession* except) {
    const QList<ChatSession*> targets = sessionsOf(userID);
    if (targets.isEmpty()) return;
    // Encoded after the check above, so a user with no signed-in session costs nothing, and shared
    // by all of the user's sessions.
    const QByteArray frame = ChatProtocol::encodePush(QString::fromLatin1(event), data);
    for (ChatSession* s : targets) {
        if (s == except) continue;
        // Inside a batch the frame waits, so nobody hears of changes that discardBatch() may yet
        // drop.
        if (m_batchDepth > 0)
            m_pending.append({s, frame});
        else
            s->send(frame);
    }
}

// Addresses one connection whatever its sign-in state, and follows the same batching rule as
// push().
void ChatContext::pushTo(ChatSession* session, const char* event, const ordered_json& data) {
    const QByteArray frame = ChatProtocol::encodePush(QString::fromLatin1(event), data);
    if (m_batchDepth > 0)
        m_pending.append({session, frame});
    else
        session->send(frame);
}

// Places a reply inside the queue instead of at its end. With five frames waiting and a mark of 2,
// the reply goes out third, ahead of the three frames queued from that position on. A mark taken
// before a request's work thus puts the answer before the events that work caused.
void ChatContext::queueReply(qsizetype mark, ChatSession* session, qint64 id, QByteArray frame) {
    PendingPush reply{session, std::move(frame), id};
    if (m_batchDepth == 0) {
        session->send(reply.frame);
        return;
    }
    // Reported while the frame is still in hand, as it is moved away on the next line. endBatch()
    // and discardBatch() subtract the same size, so the session's tally returns to where it was.
    session->notePendingReply(reply.frame.size());
    m_pending.insert(std::clamp<qsizetype>(mark, 0, m_pending.size()), std::move(reply));
}

// Throws away everything queued and calls replied for each reply that was waiting, with its
// session and request ID, so the caller can answer in another way. The batch depth is left alone:
// endBatch() is still needed to close the batch.
void ChatContext::discardBatch(const std::function<void(ChatSession*, qint64)>& replied) {
    m_latest.clear();
    // Emptied before the callbacks run, so whatever they queue goes into a fresh list and is not
    // dropped along with the old one.
    const QList<PendingPush> pending = std::exchange(m_pending, {});
    for (const PendingPush& p : pending) {
        if (p.session && p.replyTo) p.session->notePendingReply(-p.frame.size());
        if (p.session && p.replyTo) replied(p.session, *p.replyTo);
    }
}

void ChatContext::endBatch() {
    Q_ASSERT(m_batchDepth > 0);
    // Batches nest, and only the outermost end flushes.
    if (--m_batchDepth > 0) return;
    const QList<PendingPush> pending = std::exchange(m_pending, {});
    const QHash<QString, LatestState> latest = std::exchange(m_latest, {});
    for (const PendingPush& p : pending) {
        if (!p.stateKey.isEmpty()) {
            // Made now, from what the batch committed; sent at once, as nothing is batched now.
            const auto it = latest.constFind(p.stateKey);
            // Only the newest placeholder of a key still matches. If one conversation was queued
            // with tickets 4, 7 and 9, the first two are skipped and the event goes out at the
            // place of the ninth.
            if (it == latest.constEnd() || it->ticket != p.ticket) continue;
            // An empty conversation ID marks the entry as the user's unread total.
            if (it->conversationID.isEmpty())
                pushTotalUnread(it->userID);
            else
                pushConversation(it->userID, it->conversationID, it->created,
                                 it->last ? &*it->last : nullptr);
            continue;
        }
        if (p.session && p.replyTo) p.session->notePendingReply(-p.frame.size());
        if (p.session) p.session->send(p.frame);
    }
}

// Records that a state changed without building its event. Each call adds a placeholder and
// replaces the key's entry, which makes earlier placeholders for that key stale.
void ChatContext::queueLatest(LatestState state) {
    const QString key = state.userID + QLatin1Char('\n') + state.conversationID;
    state.ticket = ++m_nextTicket;
    // Once new, the conversation stays new for the whole batch: a later change must not turn its
    // first announcement into a mere update.
    if (const auto earlier = m_latest.constFind(key); earlier != m_latest.constEnd())
        state.created = state.created || earlier->created;
    PendingPush placeholder;
    placeholder.stateKey = key;
    placeholder.ticket = state.ticket;
    m_pending.append(std::move(placeholder));
    m_latest.insert(key, std::move(state));
}

// ---- views -----------------------------------------------------------------------------------

std::optional<UserInfo> ChatContext::profile(const QString& userID) const {
    return m_store.user(userID);
}

QString ChatContext::remarkFor(const QString& reader, const QString& userID) const {
    // Nobody has a remark for themselves, so the friend lookup is skipped.
    if (reader.isEmpty() || reader == userID) return {};
    const auto entry = m_store.friendEntry(reader, userID);
    return entry ? entry->remark : QString();
}

// Builds one reader's copy of a stored message: the other party, the remark, and the read marks
// all depend on who is looking. A view made for one user must therefore not be sent to another.
ChatMessage ChatContext::messageView(const StoredMessage& stored, const QString& reader,
                                     bool innerCopy) const {
    ChatMessage m = stored.message;
    const bool isGroup = m.groupID && !m.groupID->isEmpty();
    m.isSelf = m.sender == reader;
    if (isGroup) {
        m.userID.reset();
    } else {
        m.groupID.reset();
        // In a one-to-one chat this is the other side: for a message from A to B, A's copy names B
        // and B's copy names A.
        m.userID = m.sender == reader ? stored.receiver : m.sender;
    }
    // Name and picture come from the sender's present profile; without a profile the values stored
    // with the message stay.
    if (const auto p = profile(m.sender)) {
        m.nickName = p->nickName.value_or(QString());
        m.faceUrl = p->faceUrl.value_or(QString());
    }
    const QString remark = remarkFor(reader, m.sender);
    m.friendRemark = remark.isEmpty() ? std::nullopt : std::optional<QString>(remark);
    if (isGroup) {
        // Membership belongs to the parent group, so a topic ID is reduced to it first.
        if (const auto member = m_store.member(parentGroupID(*m.groupID), m.sender))
            m.nameCard = member->nameCard;
    }
    m.isRead = false;
    m.isPeerRead.reset();
    // Copies inside merged records, and messages without a sequence number, have no place in a
    // read position and stay marked unread.
    if (!innerCopy && stored.seqNo > 0) {
        if (*m.isSelf) {
            m.isRead = true;
            if (!isGroup) {
                // Either proof is enough: a read position at or past the message, so position 12
                // covers message 10, or a receipt for this very message.
                m.isPeerRead = m_store.readSeq(stored.receiver, stored.convKey) >= stored.seqNo ||
                               m_store.receiptTime(m.msgID, stored.receiver).has_value();
            }
        } else {
            m.isRead = m_store.readSeq(reader, stored.convKey) >= stored.seqNo ||
                       m_store.receiptTime(m.msgID, reader).has_value();
        }
    }
    if (m.groupTipsElem) {
        // Remarks are private to each reader, so any value already in the tips is overwritten, or
        // cleared when this reader has none.
        auto fill = [&](GroupMemberInfo& info) {
            const QString r = remarkFor(reader, info.userID);
            info.friendRemark = r.isEmpty() ? std::nullopt : std::optional<QString>(r);
        };
        fill(m.groupTipsElem->opMember);
        for (GroupMemberInfo& info : m.groupTipsElem->memberList) fill(info);
    }
    ChatProtocol::stripDeviceOnlyFields(m);
    return m;
}

// Gives nullopt when the ID cannot be parsed or the user has no row for the conversation. A
// knownLast passed in is taken as the last message without a check, so the caller must be sure
// that it is.
std::optional<ChatConversation> ChatContext::conversationView(
    const QString& userID, const QString& anyCaseID, const StoredMessage* knownLast) const {
    const QString conversationID = canonicalConversationID(anyCaseID);
    const auto row = m_store.conversation(userID, conversationID);
    const auto ref = parseConversationID(conversationID);
    if (!row || !ref) return std::nullopt;
    ChatConversation c;
    c.conversationID = conversationID;
    c.type = toInt(ref->type);
    if (ref->type == ConversationType::kC2C) {
        c.userID = ref->target;
        const auto p = profile(ref->target);
        const QString remark = remarkFor(userID, ref->target);
        const QString nick = p ? p->nickName.value_or(QString()) : QString();
        // The reader's own remark wins, then the peer's nickname, then the bare ID, so the name is
        // never blank.
        c.showName = !remark.isEmpty() ? remark : !nick.isEmpty() ? nick : ref->target;
        c.faceUrl = p ? p->faceUrl.value_or(QString()) : QString();
        c.recvOpt = m_store.receiveOption(userID, conversationID);
    } else {
        c.groupID = ref->target;
        const QString parent = parentGroupID(ref->target);
        if (const auto g = m_store.group(parent)) {
            c.showName =
                isTopicID(ref->target)
                    ? ref->target.mid(ref->target.indexOf(kTopicMarker) + kTopicMarker.size())
                    : g->name;
            c.faceUrl = g->faceUrl.value_or(QString());
            c.groupType = g->groupType;
        } else {
            c.showName = ref->target;
        }
        // The receive option is kept for the whole group, so a topic shows that of its parent.
        c.recvOpt = m_store.receiveOption(userID, groupConversationID(parent));
    }
    c.unreadCount = row->unread;
    c.isPinned = row->pinned;
    c.orderKey = row->orderKey;
    if (knownLast)
        c.lastMessage = messageView(*knownLast, userID);
    else if (const auto last = m_store.lastVisible(convKeyFor(userID, *ref), userID))
        c.lastMessage = messageView(*last, userID);
    c.draftText = row->draftText;
    c.draftTimestamp = row->draftTime;
    c.groupAtInfoList = m_store.atInfos(userID, conversationID);
    return c;
}

GroupInfo ChatContext::groupView(const GroupRow& g, const QString& reader) const {
    GroupInfo info;
    info.groupID = g.groupID;
    info.groupType = g.groupType;
    info.groupName = g.name;
    info.notification = g.notification;
    info.introduction = g.introduction;
    info.faceUrl = g.faceUrl;
    info.owner = g.owner;
    info.memberCount = m_store.memberCount(g.groupID);
    info.groupAddOpt = g.addOpt;
    info.isAllMuted = g.allMuted;
    info.createTime = g.createTime;
    // For a dismissed group, or a reader who is not a member, the role, receive option and join
    // time keep their defaults.
    if (!g.dismissed) {
        if (const auto m = m_store.member(g.groupID, reader)) {
            info.role = m->role;
            info.recvOpt = m_store.receiveOption(reader, groupConversationID(g.groupID));
            info.joinTime = m->joinTime;
        }
    }
    return info;
}

GroupMemberInfo ChatContext::memberView(const MemberRow& m, const QString& reader) const {
    GroupMemberInfo info;
    info.userID = m.userID;
    const auto p = profile(m.userID);
    info.nickName = p ? p->nickName.value_or(QString()) : QString();
    info.faceUrl = p ? p->faceUrl.value_or(QString()) : QString();
    info.nameCard = m.nameCard;
    const QString remark = remarkFor(reader, m.userID);
    if (!remark.isEmpty()) info.friendRemark = remark;
    info.role = m.role;
    // A mute that has run out is shown as 0, so clients need not compare it with their own clock.
    info.muteUntil = m.muteUntil > now() ? m.muteUntil : 0;
    info.joinTime = m.joinTime;
    if (isOnline(m.userID)) info.onlineDevices = {QStringLiteral("desktop")};
    return info;
}

// Works for non-members too: they get profile and remark, while role, mute and join time stay at
// their defaults.
GroupMemberInfo ChatContext::memberSummary(const QString& groupID, const QString& userID,
                                           const QString& reader) const {
    if (const auto m = m_store.member(groupID, userID)) return memberView(*m, reader);
    GroupMemberInfo info;
    info.userID = userID;
    const auto p = profile(userID);
    info.nickName = p ? p->nickName.value_or(QString()) : QString();
    info.faceUrl = p ? p->faceUrl.value_or(QString()) : QString();
    const QString remark = remarkFor(reader, userID);
    if (!remark.isEmpty()) info.friendRemark = remark;
    return info;
}

FriendInfo ChatContext::friendView(const QString& owner, const QString& friendID) const {
    FriendInfo info;
    info.userID = friendID;
    if (const auto entry = m_store.friendEntry(owner, friendID)) {
        info.friendRemark = entry->remark;
        info.friendGroups = entry->groups;
    }
    // A friend without a profile still gets one that holds just the ID.
    info.userProfile = profile(friendID).value_or(UserInfo{friendID});
    return info;
}

// ---- identifiers -----------------------------------------------------------------------------

std::optional<ConversationRef> ChatContext::parseConversationID(const QString& conversationID) {
    ConversationRef ref;
    if (conversationID.startsWith(kC2CPrefix, Qt::CaseInsensitive)) {
        ref.type = ConversationType::kC2C;
        ref.target = conversationID.mid(kC2CPrefix.size());
    } else if (conversationID.startsWith(kGroupPrefix, Qt::CaseInsensitive)) {
        ref.type = ConversationType::kGroup;
        ref.target = conversationID.mid(kGroupPrefix.size());
    } else {
        return std::nullopt;
    }
    // A bare prefix such as "c2c_" names nobody and is refused.
    if (ref.target.isEmpty()) return std::nullopt;
    return ref;
}

// Only the prefix is normalised: "GROUP_Ab1" becomes "group_Ab1", with the case of the target
// kept. An ID that cannot be parsed gives an empty string, which callers use as the sign of
// failure.
QString ChatContext::canonicalConversationID(const QString& conversationID) {
    const auto ref = parseConversationID(conversationID);
    if (!ref) return {};
    return ref->type == ConversationType::kC2C ? c2cConversationID(ref->target)
                                               : groupConversationID(ref->target);
}

QString ChatContext::c2cConversationID(const QString& peer) {
    return kC2CPrefix + peer;
}

QString ChatContext::groupConversationID(const QString& groupID) {
    return kGroupPrefix + groupID;
}

QString ChatContext::parentGroupID(const QString& groupOrTopicID) {
    const qsizetype at = groupOrTopicID.indexOf(kTopicMarker);
    return at < 0 ? groupOrTopicID : groupOrTopicID.left(at);
}

bool ChatContext::isTopicID(const QString& id) {
    // Strictly above 0: a marker at the very start has no group in front of it and makes no topic.
    return id.indexOf(kTopicMarker) > 0;
}

QString ChatContext::stripGroupPrefix(const QString& id) {
    return id.startsWith(kGroupPrefix, Qt::CaseInsensitive) ? id.mid(kGroupPrefix.size()) : id;
}

// A conversation ID depends on who is looking, while this key names the one message sequence that
// both sides of a chat, or a whole group, share.
QString ChatContext::convKeyFor(const QString& userID, const ConversationRef& ref) const {
    return ref.type == ConversationType::kC2C ? ChatStore::pairKey(userID, ref.target)
                                              : ChatStore::groupKey(ref.target);
}

// For a message from A to B this is "c2c_B" for A and "c2c_A" for B; group messages give every
// member the same ID.
QString ChatContext::conversationIDFor(const QString& userID, const StoredMessage& stored) const {
    const ChatMessage& m = stored.message;
    if (m.groupID && !m.groupID->isEmpty()) return groupConversationID(*m.groupID);
    return c2cConversationID(userID == m.sender ? stored.receiver : m.sender);
}

QString ChatContext::newMessageID() const {
    // The time in hex, a dash and 64 random bits as 16 hex digits. The random part keeps messages
    // of one millisecond apart, so the store is not asked whether the ID is taken.
    return QStringLiteral("%1-%2")
        .arg(m_clock.nowMs(), 0, 16)
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QString ChatContext::newGroupID() const {
    for (;;) {
        // The mask keeps 48 bits, which fill exactly 12 hex digits. That is short enough for a
        // clash to be worth checking, hence the loop.
        const QString id = QStringLiteral("g%1").arg(
            QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
        if (!m_store.group(id)) return id;
    }
}

// ---- conversations and messages --------------------------------------------------------------

qint64 ChatContext::nextOrderKey() {
    // The time in ms, but never the same twice: two messages within one millisecond must still
    // order their conversations.
    if (!m_lastOrderKey) m_lastOrderKey = m_store.maxOrderKey();
    // With a last key of 5000, a clock at 5000 or set back to 4000 gives 5001, and a clock at 6000
    // gives 6000. Starting from the highest stored key keeps the order rising across restarts.
    m_lastOrderKey = std::max(m_clock.nowMs(), *m_lastOrderKey + 1);
    return *m_lastOrderKey;
}

// Returns a copy of the row, so a caller that changes it must store it again. A new row is saved
// here with a fresh order key, and the optional created flag tells the two cases apart.
ConversationRow ChatContext::ensureConversation(const QString& userID,
                                                const QString& conversationID, bool* created) {
    if (auto row = m_store.conversation(userID, conversationID)) {
        if (created) *created = false;
        return *row;
    }
    ConversationRow row;
    row.userID = userID;
    row.conversationID = conversationID;
    row.orderKey = nextOrderKey();
    m_store.putConversation(row);
    if (created) *created = true;
    return row;
}

void ChatContext::notifyConversation(const QString& userID, const QString& conversationID,
                                     bool created, const StoredMessage* knownLast) {
    // Nobody to tell: the view is not worth building.
    if (!isOnline(userID)) return;
    if (m_batchDepth > 0) {
        LatestState state;
        state.userID = userID;
        state.conversationID = canonicalConversationID(conversationID);
        state.created = created;
        // Copied, because the caller's message may no longer exist when endBatch() uses it.
        if (knownLast) state.last = *knownLast;
        // An ID that does not parse falls through to pushConversation(), which finds no view for
        // it and sends nothing. Queued with an empty ID it would be mistaken for the unread total.
        if (!state.conversationID.isEmpty()) {
            queueLatest(std::move(state));
            return;
        }
    }
    pushConversation(userID, conversationID, created, knownLast);
}

void ChatContext::pushConversation(const QString& userID, const QString& conversationID,
                                   bool created, const StoredMessage* knownLast) {
    // Checked again because the user may have signed out between the queueing and the end of the
    // batch.
    if (!isOnline(userID)) return;
    const auto view = conversationView(userID, conversationID, knownLast);
    if (!view) return;
    push(userID,
         created ? ChatProtocol::Event::kNewConversations
                 : ChatProtocol::Event::kConversationsChanged,
         listData("conversations", encodeJson(QList<ChatConversation>{*view})));
}

// Queued as a finished frame, not a placeholder. If the row is gone by the flush, a change queued
// for the same conversation finds no view and is dropped, so it cannot bring the conversation
// back.
void ChatContext::notifyConversationDeleted(const QString& userID, const QString& conversationID) {
    push(userID, ChatProtocol::Event::kConversationsDeleted,
         listData("conversationIDs", encodeJson(QList<QString>{conversationID})));
}

void ChatContext::notifyTotalUnread(const QString& userID) {
    if (!isOnline(userID)) return;
    if (m_batchDepth > 0) {
        LatestState state;
        // The conversation ID is left empty, which is how endBatch() knows this entry for the
        // total.
        state.userID = userID;
        queueLatest(std::move(state));
        return;
    }
    pushTotalUnread(userID);
}

void ChatContext::pushTotalUnread(const QString& userID) {
    if (!isOnline(userID)) return;
    ordered_json data = ordered_json::object();
    data["totalUnreadCount"] = m_store.totalUnread(userID);
    push(userID, ChatProtocol::Event::kTotalUnreadChanged, data);
}

// For a stored message whose content or state has changed: only participants who see it as the
// last message need a new conversation view. Nobody gets a conversation they do not already have.
void ChatContext::notifyLastMessageChanged(const StoredMessage& stored,
                                           const QStringList& participants) {
    for (const QString& u : participants) {
        const QString convID = conversationIDFor(u, stored);
        if (!m_store.conversation(u, convID)) continue;
        const auto last = m_store.lastVisible(stored.convKey, u);
        if (last && last->message.msgID == stored.message.msgID)
            notifyConversation(u, convID, false);
    }
}

QStringList ChatContext::participants(const StoredMessage& stored) const {
    const ChatMessage& m = stored.message;
    if (m.groupID && !m.groupID->isEmpty()) {
        QStringList ids;
        for (const MemberRow& row : m_store.members(parentGroupID(*m.groupID)))
            ids.append(row.userID);
        return ids;
    }
    return {m.sender, stored.receiver};
}

// Completes d.stored in place and returns the sender's view of it. When d.store is off, no row,
// order or unread count changes and the message only reaches those online. Events go out as
// messages first, then conversations, then unread totals.
ChatMessage ChatContext::deliver(Delivery& d) {
    ChatMessage& m = d.stored.message;
    const QString sender = m.sender;
    m.msgID = newMessageID();
    m.status = toInt(MessageStatus::kSendSuccess);
    m.timestamp = m_clock.now();
    ChatProtocol::stripDeviceOnlyFields(m);
    m.id.reset();
    m.uiStatus.reset();

    struct Touched {
        QString userID;
        QString conversationID;
        bool created = false;
    };
    QList<Touched> touched;
    QStringList unreadChanged;
    if (d.store) {
        // The number, the message and each party's conversation row belong together: a count
        // without its message, or two messages with one number, would break read positions and
        // windows.
        m_store.transaction([&] {
            // Times never go back along the sequence, even when the clock was moved.
            m.timestamp = std::max(*m.timestamp, m_store.lastTimestamp(d.stored.convKey));
            // Follows the highest number of this sequence: after 41 comes 42, also given to
            // clients as the text "42".
            d.stored.seqNo = m_store.maxSeq(d.stored.convKey) + 1;
            m.seq = QString::number(d.stored.seqNo);
            m_store.insertMessage(d.stored);

            QStringList parties = d.recipients;
            // A sender missing from the recipients still needs the conversation on their own side.
            // Tips have no sender's side, so nobody is added for them.
            if (!d.tips && !parties.contains(sender)) parties.prepend(sender);
            const bool atAll = m.groupAtUserList.contains(kAtAllUserIDValue);
            for (const QString& u : parties) {
                Touched t{u, conversationIDFor(u, d.stored)};
                ConversationRow row = ensureConversation(u, t.conversationID, &t.created);
                // A message kept out of the last-message place must not lift the conversation in
                // the list either.
                if (!m.isExcludedFromLastMessage) row.orderKey = nextOrderKey();
                // Tips, the user's own messages and those excluded by flag leave the unread count
                // alone, and so never raise an at-mention.
                const bool counts = !d.tips && u != sender && !m.isExcludedFromUnreadCount;
                if (counts) {
                    ++row.unread;
                    unreadChanged.append(u);
                    const bool atMe = m.groupAtUserList.contains(u);
                    if (atMe || atAll) {
                        // A user named directly in a message that also addresses everyone gets the
                        // combined type, so neither fact is lost.
                        const GroupAtType type = atMe && atAll ? GroupAtType::kAtAllAndMe
                                                 : atMe        ? GroupAtType::kAtMe
                                                               : GroupAtType::kAtAll;
                        m_store.addAtInfo(u, t.conversationID, GroupAtInfo{m.seq, toInt(type)});
                    }
                }
                m_store.putConversation(row);
                touched.append(t);
            }
        });
    }

    for (const QString& u : d.recipients) {
        // The sender is passed over here because their other devices are served below; for tips
        // they are a recipient like the rest.
        if ((u == sender && !d.tips) || !isOnline(u)) continue;
        push(u, ChatProtocol::Event::kNewMessage,
             listData("message", encodeJson(messageView(d.stored, u))),
             d.tips ? nullptr : d.origin);
    }
    // The sender's other devices see what was sent; online-only messages stay with the peers.
    const QList<ChatSession*> senderSessions = sessionsOf(sender);
    // Spares building the sender's view when the sending connection is their only one.
    const bool senderElsewhere = std::any_of(senderSessions.begin(), senderSessions.end(),
                                             [&d](const ChatSession* s) { return s != d.origin; });
    if (!d.tips && d.store && senderElsewhere) {
        push(sender, ChatProtocol::Event::kNewMessage,
             listData("message", encodeJson(messageView(d.stored, sender))), d.origin);
    }
    // The message just stored is the last one of every conversation it went to, unless it is
    // kept out of that place.
    const StoredMessage* last = m.isExcludedFromLastMessage ? nullptr : &d.stored;
    // Done after the transaction, so the views are read from rows already updated.
    for (const Touched& t : touched)
        notifyConversation(t.userID, t.conversationID, t.created, last);
    for (const QString& u : unreadChanged) notifyTotalUnread(u);
    return messageView(d.stored, sender);
}

GroupGate ChatContext::gateGroupOrTopic(const QString& groupOrTopicID, const QString& userID,
                                        bool requireMember) const {
    GroupGate gate = gateGroup(parentGroupID(groupOrTopicID), userID, requireMember);
    // Topics are a Community group's alone, as sending to one has it: elsewhere a topic is as
    // unknown as a group that does not exist.
    if (gate.ok() && isTopicID(groupOrTopicID) &&
        gate.group->groupType != GroupTypeName::kCommunity)
        gate.result = ChatResult{ChatCode::kGroupNotFound, ChatText::kGroupNotFound};
    return gate;
}

// Checks that the group exists and, if asked, that the user belongs to it. The member row is
// filled in even when membership is not required. A dismissed group stays in the gate beside its
// error, so callers must test ok() and not just whether a group is present.
GroupGate ChatContext::gateGroup(const QString& groupID, const QString& userID, bool requireMember,
                                 int notMemberCode) const {
    GroupGate gate;
    gate.group = m_store.group(groupID);
    if (!gate.group || gate.group->dismissed) {
        gate.result = ChatResult{ChatCode::kGroupNotFound, ChatText::kGroupNotFound};
        return gate;
    }
    gate.member = m_store.member(groupID, userID);
    if (requireMember && !gate.member) {
        // The caller picks the code, and the text follows from it, so the two always agree.
        gate.result = ChatResult{notMemberCode, notMemberCode == ChatCode::kNotInGroup
                                                    ? ChatText::kNotInGroup
                                                    : ChatText::kNotMember};
    }
    return gate;
}

QStringList ChatContext::windowKeys(const QString& userID, const QString& groupID) const {
    // A Community group's topics keep their own sequences; their windows move with the group's:
    // those of the topics that hold messages, and those the user has one for already (a history
    // cleared before the topic's first message), which would otherwise stay as they were.
    QStringList keys = m_store.topicKeys(groupID);
    for (const QString& key : m_store.topicWindowKeys(userID, groupID)) {
        if (!keys.contains(key)) keys.append(key);
    }
    keys.prepend(ChatStore::groupKey(groupID));
    return keys;
}

// Starts the user's view at the present end of each sequence, with no ceiling. In a group that
// stands at 120, what follows is what the user gets to see.
void ChatContext::openWindow(const QString& userID, const QString& groupID) {
    for (const QString& key : windowKeys(userID, groupID))
        m_store.setWindow(userID, key, ViewWindow{m_store.maxSeq(key), std::nullopt});
}

void ChatContext::closeWindow(const QString& userID, const QString& groupID) {
    for (const QString& key : windowKeys(userID, groupID)) {
        ViewWindow w = m_store.window(userID, key);
        // Only the ceiling changes, so the earlier starting point is kept. Leaving at 150 sets it
        // to 150, and messages numbered later lie above it.
        w.ceilSeq = m_store.maxSeq(key);
        m_store.setWindow(userID, key, w);
    }
}

// One-to-one messages need the user to be sender or receiver, and groups need only exist here; in
// both cases the store's visibility rule has the last word.
bool ChatContext::canSee(const QString& userID, const StoredMessage& stored) const {
    const ChatMessage& m = stored.message;
    if (m.groupID && !m.groupID->isEmpty()) {
        // The windows tell members, former members (up to their leaving) and outsiders apart.
        if (!m_store.group(parentGroupID(*m.groupID))) return false;
    } else if (m.sender != userID && stored.receiver != userID) {
        return false;
    }
    return m_store.isVisible(stored, userID);
}

std::optional<StoredMessage> ChatContext::visibleMessage(const QString& userID,
                                                         const QString& msgID) const {
    // Walks up through the merged records holding a copy, since receiving the record is what
    // lets a reader see messages of conversations they were never part of.
    std::function<std::optional<StoredMessage>(const QString&, int)> find =
        [&](const QString& id, int depth) -> std::optional<StoredMessage> {
        // The message itself is depth 0 and its eighth enclosing record depth 8. The bound also
        // ends the search if records were to contain one another.
        if (depth > kMaxMergeDepth) return std::nullopt;
        if (const auto stored = m_store.message(id); stored && canSee(userID, *stored))
            return stored;
        for (const QString& merger : m_store.mergersContaining(id)) {
            // Only whether the reader can reach the record matters, directly or through a further
            // one; the record found is not used.
            if (!find(merger, depth + 1)) continue;
            for (const StoredMessage& inner : m_store.mergedInner(merger)) {
                // Returns the copy held in the record, not the original from a conversation the
                // reader may have no part in.
                if (inner.message.msgID == id) return inner;
            }
        }
        return std::nullopt;
    };
    return find(msgID, 0);
}

int ChatContext::memberLimit(const QString& groupID) const {
    if (memberLimitLookup) {
        // A limit set for this group wins; without a lookup, or when it has no answer, the
        // configured cap applies.
        if (const std::optional<int> limit = memberLimitLookup(groupID)) return *limit;
    }
    return m_config.groupMemberCap;
}

}  // namespace lumora::server
