#pragma once

#include "chat/chat_clock.h"
#include "chat/chat_store.h"
#include "protocol/records_json.h"
#include "records/chat_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace lumora::server {

class ChatSession;
class MediaStore;
struct ServerConfig;

// "c2c_<user>" or "group_<group or topic>", taken apart.
struct ConversationRef {
    ConversationType type = ConversationType::kC2C;
    QString target;  // the peer's user ID or the group / topic ID
};

// A message on its way in: the canonical record plus who gets it.
struct Delivery {
    StoredMessage stored;
    QStringList recipients;  // everybody but the sender; for tips: every member to inform
    const ChatSession* origin = nullptr;  // the sending connection, which has the reply instead
    bool store = true;                    // false: online-only, never stored
    bool tips = false;                    // service-made group tips
};

// The outcome of checking a caller against a group before a group operation.
struct GroupGate {
    ChatResult result;  // code 0: the caller may go on
    std::optional<GroupRow> group;
    std::optional<MemberRow> member;  // the caller's own row

    bool ok() const { return result.ok(); }
};

// What every operation handler shares: the store, the clock, the connections and the rules that
// turn stored rows into records as one reader sees them, plus the event plumbing.
class ChatContext {
public:
    ChatContext(ChatStore& store, const ServerConfig& config, MediaStore& media);
    ~ChatContext();

    ChatStore& store() { return m_store; }
    const ServerConfig& config() const { return m_config; }
    MediaStore& media() { return m_media; }
    ChatClock& clock() { return m_clock; }
    qint64 now() const { return m_clock.now(); }
    qint64 nowMs() const { return m_clock.nowMs(); }

    bool allowMultipleSessions = false;
    int memberPageSize = 100;
    // The most members a group may hold; without a lookup (or for a group it does not know)
    // the configured cap holds.
    std::function<std::optional<int>(const QString& groupID)> memberLimitLookup;
    int memberLimit(const QString& groupID) const;

    // ---- connections ----
    void addSession(ChatSession* session);
    void removeSession(ChatSession* session);
    QList<ChatSession*> sessions() const;
    QList<ChatSession*> sessionsOf(const QString& userID) const;
    bool isOnline(const QString& userID) const { return !sessionsOf(userID).isEmpty(); }
    void signIn(ChatSession* session, const QString& userID, const QString& userSig,
                qint64 expiresAt);
    // `event` (kicked, signature expired) goes to the connection before it is signed out.
    void signOut(ChatSession* session, const char* event = nullptr);
    void expireSessions();

    // ---- events ----
    void push(const QString& userID, const char* event, const ordered_json& data,
              const ChatSession* except = nullptr);
    void pushTo(ChatSession* session, const char* event, const ordered_json& data);
    // Events raised while an operation runs wait until its reply has gone out; the frames of a
    // batch go out at its end, in order. A conversation's state and a total unread count are
    // made at the end, after the commit, and go out once, in the place of the last change of
    // the batch: each says all there is, so the earlier ones would only be read and replaced.
    void beginBatch() { ++m_batchDepth; }
    void endBatch();
    // A reply to request `id`, placed at `mark` (pendingMark() before the operation ran).
    qsizetype pendingMark() const { return m_pending.size(); }
    void queueReply(qsizetype mark, ChatSession* session, qint64 id, QByteArray frame);
    // Drops what the batch would send; `replied` is told each request that had a reply waiting.
    void discardBatch(const std::function<void(ChatSession*, qint64 id)>& replied);

    // ---- records as one reader sees them ----
    std::optional<UserInfo> profile(const QString& userID) const;
    QString remarkFor(const QString& reader, const QString& userID) const;
    ChatMessage messageView(const StoredMessage& stored, const QString& reader,
                            bool innerCopy = false) const;
    // knownLast: the conversation's last visible message when the caller has it at hand.
    std::optional<ChatConversation> conversationView(
        const QString& userID, const QString& conversationID,
        const StoredMessage* knownLast = nullptr) const;
    GroupInfo groupView(const GroupRow& group, const QString& reader) const;
    GroupMemberInfo memberView(const MemberRow& member, const QString& reader) const;
    GroupMemberInfo memberSummary(const QString& groupID, const QString& userID,
                                  const QString& reader) const;
    FriendInfo friendView(const QString& owner, const QString& friendID) const;

    // ---- identifiers ----
    static std::optional<ConversationRef> parseConversationID(const QString& conversationID);
    // The ID with its prefix in lower case, as conversations are filed; "" when malformed.
    static QString canonicalConversationID(const QString& conversationID);
    static QString c2cConversationID(const QString& peer);
    static QString groupConversationID(const QString& groupID);
    // The group a group or topic ID belongs to.
    static QString parentGroupID(const QString& groupOrTopicID);
    static bool isTopicID(const QString& id);
    static QString stripGroupPrefix(const QString& id);
    QString convKeyFor(const QString& userID, const ConversationRef& ref) const;
    QString conversationIDFor(const QString& userID, const StoredMessage& stored) const;
    QString newMessageID() const;
    QString newGroupID() const;

    // ---- conversations and messages ----
    // The user's entry, created (with `created` set) when missing.
    ConversationRow ensureConversation(const QString& userID, const QString& conversationID,
                                       bool* created);
    void notifyConversation(const QString& userID, const QString& conversationID, bool created,
                            const StoredMessage* knownLast = nullptr);
    void notifyConversationDeleted(const QString& userID, const QString& conversationID);
    void notifyTotalUnread(const QString& userID);
    // Users whose conversation shows this message as its last one get a changed conversation.
    void notifyLastMessageChanged(const StoredMessage& stored, const QStringList& participants);
    // Assigns msgID, seq and time, stores, updates conversations and sends the events. Returns
    // the message as its sender sees it.
    ChatMessage deliver(Delivery& delivery);
    // Who takes part in the conversation of a stored message now.
    QStringList participants(const StoredMessage& stored) const;
    // Unknown or dismissed group: 10015; caller not a member (when required): notMemberCode.
    GroupGate gateGroup(const QString& groupID, const QString& userID, bool requireMember = true,
                        int notMemberCode = ChatCode::kPermissionDenied) const;
    // The same for a group or topic ID; a topic of a group that is no Community: 10015.
    GroupGate gateGroupOrTopic(const QString& groupOrTopicID, const QString& userID,
                               bool requireMember = true) const;
    // Joins and departures: what a member may read of the group history follows them.
    void openWindow(const QString& userID, const QString& groupID);
    void closeWindow(const QString& userID, const QString& groupID);
    // A stored or merged-in copy the user may read, by msgID.
    std::optional<StoredMessage> visibleMessage(const QString& userID, const QString& msgID) const;

private:
    struct PendingPush {
        QPointer<ChatSession> session;
        QByteArray frame;
        std::optional<qint64> replyTo;  // set for replies
        // Set for a state made at the batch's end (m_latest); the frame is empty until then.
        QString stateKey;
        qint64 ticket = 0;
    };
    // The last change of one user's conversation or total unread count in a batch.
    struct LatestState {
        qint64 ticket = 0;
        QString userID;
        QString conversationID;  // empty: the total unread count
        bool created = false;    // the conversation is new to its user within the batch
        std::optional<StoredMessage> last;
    };

    // The window keys of one membership: the group's and its topics'.
    QStringList windowKeys(const QString& userID, const QString& groupID) const;
    void pushStatus(const QString& userID, int statusType);
    void queueLatest(LatestState state);
    void pushConversation(const QString& userID, const QString& conversationID, bool created,
                          const StoredMessage* knownLast);
    void pushTotalUnread(const QString& userID);
    qint64 nextOrderKey();
    void scheduleExpiryCheck();
    bool canSee(const QString& userID, const StoredMessage& stored) const;

    ChatStore& m_store;
    const ServerConfig& m_config;
    MediaStore& m_media;
    ChatClock m_clock;
    QList<QPointer<ChatSession>> m_sessions;
    QList<PendingPush> m_pending;
    QHash<QString, LatestState> m_latest;
    qint64 m_nextTicket = 0;
    int m_batchDepth = 0;
    std::optional<qint64> m_lastOrderKey;  // read from the store when first needed
    QTimer m_expiryTimer;
};

}  // namespace lumora::server
