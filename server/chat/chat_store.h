#pragma once

#include "records/chat_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumora::server {

class ServerDatabase;
class StatementCache;

// A message as the service keeps it. `message` is the reader-independent form: isSelf, userID,
// friendRemark, read flags and the sender's shown profile are filled per reader when it is read.
struct StoredMessage {
    QString convKey;   // "g:" + group or topic ID, or "p:" + the two user IDs (see pairKey)
    qint64 seqNo = 0;  // 0 for messages that were never stored (online-only)
    QString receiver;  // one-to-one messages only
    ChatMessage message;
    bool innerCopy = false;  // a copy kept inside a merged record, not the message itself
    // The sender's own identity of the message (see MessageOps::sendMessage); "" for none.
    QString clientKey;
};

struct FriendRow {
    QString owner;
    QString friendID;
    QString remark;
    QList<QString> groups;
    qint64 addTime = 0;
};

struct BlockRow {
    QString owner;
    QString blockedID;
    qint64 addTime = 0;
};

struct FriendAppRow {
    QString fromUser;
    QString toUser;
    QString wording;
    QString source;
    QString remark;
    QString friendGroup;
    qint64 addTime = 0;
};

struct GroupRow {
    QString groupID;
    QString groupType;
    QString name;
    std::optional<QString> notification;
    std::optional<QString> introduction;
    std::optional<QString> faceUrl;
    QString owner;
    int addOpt = 1;
    bool allMuted = false;
    qint64 createTime = 0;
    bool dismissed = false;
};

struct MemberRow {
    QString groupID;
    QString userID;
    int role = 200;
    QString nameCard;
    qint64 muteUntil = 0;
    qint64 joinTime = 0;
    qint64 joinOrder = 0;  // starts at 1; the member paging cursor
};

struct GroupAppRow {
    qint64 appID = 0;
    GroupApplication app;
};

struct ConversationRow {
    QString userID;
    QString conversationID;
    qint64 orderKey = 0;
    int unread = 0;
    bool pinned = false;
    std::optional<QString> draftText;
    std::optional<qint64> draftTime;
};

// What joins a Community group's ID and a topic's name into the topic's ID.
inline const QString kTopicMarker = QStringLiteral("@TOPIC#");

// Which stored messages of one conversation a user may see: those after `floorSeq` (joining a
// group, clearing a history) and, once the user left a group, up to `ceilSeq`.
struct ViewWindow {
    qint64 floorSeq = 0;
    std::optional<qint64> ceilSeq;
};

// Everything the chat service keeps, in SQLite tables of its own inside the server database.
// Plain data in, plain data out: the rules live in the operation classes.
class ChatStore {
public:
    explicit ChatStore(ServerDatabase& db);
    ~ChatStore();

    // Creates the tables; false (and the reason) when the database refuses.
    bool initialise(QString* error = nullptr);
    // Runs body in one transaction (several writes of one operation land together).
    void transaction(const std::function<void()>& body);

    // Forgets what was read: a store over a read connection does so before each read, since
    // another connection writes.
    void dropCaches() const;

    static QString pairKey(const QString& a, const QString& b);
    static QString groupKey(const QString& groupID);

    // ---- users ----
    bool userExists(const QString& userID) const;
    std::optional<UserInfo> user(const QString& userID) const;
    void putUser(const UserInfo& info);

    // ---- friends, black lists, friend applications ----
    std::optional<FriendRow> friendEntry(const QString& owner, const QString& friendID) const;
    QList<FriendRow> friendsOf(const QString& owner) const;
    QStringList ownersListing(const QString& friendID) const;  // who has friendID in their list
    int friendCount(const QString& owner) const;
    void putFriend(const FriendRow& row);
    bool removeFriend(const QString& owner, const QString& friendID);

    bool isBlocked(const QString& owner, const QString& blockedID) const;
    QList<BlockRow> blocksOf(const QString& owner) const;
    void putBlock(const BlockRow& row);
    bool removeBlock(const QString& owner, const QString& blockedID);

    std::optional<FriendAppRow> friendApp(const QString& fromUser, const QString& toUser) const;
    QList<FriendAppRow> friendAppsTo(const QString& toUser) const;
    QList<FriendAppRow> friendAppsFrom(const QString& fromUser) const;
    void putFriendApp(const FriendAppRow& row);
    bool removeFriendApp(const QString& fromUser, const QString& toUser);

    // ---- groups ----
    std::optional<GroupRow> group(const QString& groupID) const;
    void putGroup(const GroupRow& row);
    QList<GroupRow> groupsOf(const QString& userID) const;  // joined, not dismissed

    std::optional<MemberRow> member(const QString& groupID, const QString& userID) const;
    QList<MemberRow> members(const QString& groupID) const;  // join order
    QList<MemberRow> memberPage(const QString& groupID, qint64 afterOrder, int limit) const;
    int memberCount(const QString& groupID) const;
    qint64 nextJoinOrder(const QString& groupID) const;
    void putMember(const MemberRow& row);
    bool removeMember(const QString& groupID, const QString& userID);

    qint64 addGroupApp(const GroupApplication& app);
    void updateGroupApp(const GroupAppRow& row);
    QList<GroupAppRow> groupApps(const QString& groupID) const;  // newest first
    QList<GroupAppRow> groupAppsTo(const QString& toUser) const;

    // ---- messages ----
    qint64 maxSeq(const QString& convKey) const;
    qint64 lastTimestamp(const QString& convKey) const;
    void insertMessage(const StoredMessage& message);
    std::optional<StoredMessage> message(const QString& msgID) const;
    std::optional<StoredMessage> messageByClientKey(const QString& clientKey) const;
    void setMessageStatus(const QString& msgID, int status);
    void setCloudCustomData(const QString& msgID, const QString& data);

    // Visible messages of a conversation for `viewer`, anchored at `anchorSeq` (none: from the
    // newest when going back, from the oldest when going forward); `inclusive` keeps the anchor.
    QList<StoredMessage> history(const QString& convKey, const QString& viewer,
                                 std::optional<qint64> anchorSeq, bool inclusive, bool older,
                                 int limit) const;
    std::optional<StoredMessage> lastVisible(const QString& convKey, const QString& viewer) const;
    bool isVisible(const StoredMessage& message, const QString& viewer) const;

    void hideMessage(const QString& viewer, const QString& msgID);
    // Without a stored window a group's messages are a member's, not an outsider's.
    ViewWindow window(const QString& viewer, const QString& convKey) const;
    // The keys of the topics of a group that hold messages.
    QStringList topicKeys(const QString& groupID) const;
    // The keys of the topics of a group the viewer has a window for (with messages or not).
    QStringList topicWindowKeys(const QString& viewer, const QString& groupID) const;
    void setWindow(const QString& viewer, const QString& convKey, const ViewWindow& window);

    void putMergedInner(const QString& mergerID, const QList<StoredMessage>& inner);
    QList<StoredMessage> mergedInner(const QString& mergerID) const;
    std::optional<StoredMessage> innerCopy(const QString& msgID) const;
    QStringList mergersContaining(const QString& msgID) const;

    bool addReceipt(const QString& msgID, const QString& reader, qint64 time);
    std::optional<qint64> receiptTime(const QString& msgID, const QString& reader) const;
    int receiptCount(const QString& msgID) const;

    qint64 readSeq(const QString& userID, const QString& convKey) const;
    void setReadSeq(const QString& userID, const QString& convKey, qint64 seq);

    // ---- conversations (per user) ----
    std::optional<ConversationRow> conversation(const QString& userID,
                                                const QString& conversationID) const;
    void putConversation(const ConversationRow& row);
    bool removeConversation(const QString& userID, const QString& conversationID);
    // Descending order key, then ascending ID; after the (orderKey, conversationID) cursor.
    QList<ConversationRow> conversationPage(const QString& userID,
                                            std::optional<std::pair<qint64, QString>> after,
                                            int limit) const;
    QStringList usersWithConversation(const QString& conversationID) const;
    qint64 totalUnread(const QString& userID) const;
    qint64 maxOrderKey() const;  // over all users' conversations; 0 when there are none

    QList<GroupAtInfo> atInfos(const QString& userID, const QString& conversationID) const;
    void addAtInfo(const QString& userID, const QString& conversationID, const GroupAtInfo& info);
    void clearAtInfos(const QString& userID, const QString& conversationID);
    // Those of the messages up to `upToSeq` only.
    void clearAtInfos(const QString& userID, const QString& conversationID, qint64 upToSeq);

    int receiveOption(const QString& userID, const QString& conversationID) const;
    void setReceiveOption(const QString& userID, const QString& conversationID, int option);

    std::optional<QString> topicDraft(const QString& userID, const QString& topicID) const;
    void setTopicDraft(const QString& userID, const QString& topicID, const QString& draft);

    void recordPushState(const QString& userID, bool foreground, qint64 unread, qint64 time);

private:
    // The newest message of a conversation: its sequence number and time.
    struct Tail {
        qint64 seq = 0;
        qint64 timestamp = 0;
    };
    static constexpr qsizetype kMaxCachedProfiles = 10000;
    static constexpr qsizetype kMaxCachedTails = 10000;
    static constexpr qsizetype kMaxCachedConversations = 20000;

    Tail tail(const QString& convKey) const;
    // What the caches hold may have been rolled back since they were filled.
    void dropCachesAfterRollback() const;

    ServerDatabase& m_db;
    std::unique_ptr<StatementCache> m_statements;
    mutable QHash<QString, std::optional<UserInfo>> m_profiles;  // nullopt: no such user
    mutable QHash<QString, Tail> m_tails;                        // by conversation key
    mutable QHash<QString, std::optional<ConversationRow>> m_conversations;  // by user and ID
    mutable quint64 m_cachedAsOf = 0;  // ServerDatabase::rollbacks()
};

}  // namespace lumora::server
