/*
 * Keeps the chat's lasting state in SQLite tables: profiles, friends, groups, messages and each
 * user's view of them. A method builds a short-lived Query, which borrows a prepared statement
 * from StatementCache, binds and runs it at once, and hands it back on destruction; small read
 * functions turn its columns into row structs. Profiles, conversation tails and conversation rows
 * are also cached in memory, so their writers update the cache along with the table, and readers
 * first drop the caches if a rollback has happened since. initialise() has to run before the other
 * methods, because it creates the tables they use.
 */
#include "chat/chat_store.h"

#include "protocol/records_json.h"
#include "server_database.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcChatStore, "lumora.server.chat.store")

namespace {

// Step i of this list is migration i of the "chat" module: append, never edit.
const QStringList kSchema = {
    QStringLiteral("CREATE TABLE chat_users (user_id TEXT PRIMARY KEY, profile TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE chat_friends (owner TEXT NOT NULL, friend_id TEXT NOT NULL, "
                   "remark TEXT NOT NULL, groups TEXT NOT NULL, add_time INTEGER NOT NULL, "
                   "PRIMARY KEY (owner, friend_id))"),
    QStringLiteral("CREATE INDEX chat_friends_by_friend ON chat_friends (friend_id)"),
    QStringLiteral("CREATE TABLE chat_blocks (owner TEXT NOT NULL, blocked_id TEXT NOT NULL, "
                   "add_time INTEGER NOT NULL, PRIMARY KEY (owner, blocked_id))"),
    QStringLiteral("CREATE TABLE chat_friend_apps (from_user TEXT NOT NULL, to_user TEXT NOT NULL, "
                   "wording TEXT NOT NULL, source TEXT NOT NULL, remark TEXT NOT NULL, "
                   "friend_group TEXT NOT NULL, add_time INTEGER NOT NULL, "
                   "PRIMARY KEY (from_user, to_user))"),
    QStringLiteral("CREATE INDEX chat_friend_apps_by_to ON chat_friend_apps (to_user)"),
    QStringLiteral("CREATE TABLE chat_groups (group_id TEXT PRIMARY KEY, group_type TEXT NOT NULL, "
                   "name TEXT NOT NULL, notification TEXT, introduction TEXT, face_url TEXT, "
                   "owner TEXT NOT NULL, add_opt INTEGER NOT NULL, all_muted INTEGER NOT NULL, "
                   "create_time INTEGER NOT NULL, dismissed INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE chat_members (group_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                   "role INTEGER NOT NULL, name_card TEXT NOT NULL, mute_until INTEGER NOT NULL, "
                   "join_time INTEGER NOT NULL, join_order INTEGER NOT NULL, "
                   "PRIMARY KEY (group_id, user_id))"),
    QStringLiteral("CREATE INDEX chat_members_by_user ON chat_members (user_id)"),
    QStringLiteral("CREATE TABLE chat_group_apps (app_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "group_id TEXT NOT NULL, to_user TEXT NOT NULL, body TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX chat_group_apps_by_group ON chat_group_apps (group_id)"),
    QStringLiteral("CREATE TABLE chat_messages (msg_id TEXT PRIMARY KEY, conv_key TEXT NOT NULL, "
                   "seq INTEGER NOT NULL, receiver TEXT NOT NULL, status INTEGER NOT NULL, "
                   "excl_last INTEGER NOT NULL, cloud_custom_data TEXT NOT NULL, "
                   "body TEXT NOT NULL)"),
    QStringLiteral("CREATE UNIQUE INDEX chat_messages_by_seq ON chat_messages (conv_key, seq)"),
    QStringLiteral(
        "CREATE TABLE chat_merged (merger_id TEXT NOT NULL, position INTEGER NOT NULL, "
        "msg_id TEXT NOT NULL, conv_key TEXT NOT NULL, seq INTEGER NOT NULL, "
        "receiver TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY (merger_id, position))"),
    QStringLiteral("CREATE INDEX chat_merged_by_msg ON chat_merged (msg_id)"),
    QStringLiteral("CREATE TABLE chat_hidden (user_id TEXT NOT NULL, msg_id TEXT NOT NULL, "
                   "PRIMARY KEY (user_id, msg_id))"),
    QStringLiteral(
        "CREATE TABLE chat_windows (user_id TEXT NOT NULL, conv_key TEXT NOT NULL, "
        "floor_seq INTEGER NOT NULL, ceil_seq INTEGER, PRIMARY KEY (user_id, conv_key))"),
    QStringLiteral("CREATE TABLE chat_read_marks (user_id TEXT NOT NULL, conv_key TEXT NOT NULL, "
                   "read_seq INTEGER NOT NULL, PRIMARY KEY (user_id, conv_key))"),
    QStringLiteral("CREATE TABLE chat_receipts (msg_id TEXT NOT NULL, reader TEXT NOT NULL, "
                   "read_time INTEGER NOT NULL, PRIMARY KEY (msg_id, reader))"),
    QStringLiteral("CREATE TABLE chat_conversations (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, "
                   "order_key INTEGER NOT NULL, unread INTEGER NOT NULL, pinned INTEGER NOT NULL, "
                   "draft_text TEXT, draft_time INTEGER, PRIMARY KEY (user_id, conv_id))"),
    QStringLiteral("CREATE INDEX chat_conversations_by_id ON chat_conversations (conv_id)"),
    QStringLiteral("CREATE TABLE chat_at (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, "
                   "seq INTEGER NOT NULL, at_type INTEGER NOT NULL)"),
    QStringLiteral("CREATE INDEX chat_at_by_conv ON chat_at (user_id, conv_id)"),
    QStringLiteral("CREATE TABLE chat_recv_opts (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, "
                   "opt INTEGER NOT NULL, PRIMARY KEY (user_id, conv_id))"),
    QStringLiteral("CREATE TABLE chat_topic_drafts (user_id TEXT NOT NULL, topic_id TEXT NOT NULL, "
                   "draft TEXT NOT NULL, PRIMARY KEY (user_id, topic_id))"),
    QStringLiteral("CREATE TABLE chat_push_state (user_id TEXT PRIMARY KEY, foreground INTEGER "
                   "NOT NULL, unread INTEGER NOT NULL, report_time INTEGER NOT NULL)"),
    QStringLiteral("ALTER TABLE chat_messages ADD COLUMN client_key TEXT"),
    QStringLiteral("CREATE UNIQUE INDEX chat_messages_by_client_key ON chat_messages (client_key) "
                   "WHERE client_key IS NOT NULL"),
};

// Databases from before topics had windows of their own kept only the group's window of each
// membership, so every member read a topic from its first message. Each member gets a window on
// each topic that holds messages, opening after the messages from before their joining second
// (message times are in seconds: one of the very second of the joining stays readable). A window
// a member has already (a cleared history) stays as it is, so this may run again.
const QString kTopicWindowsBackfill = QStringLiteral(
    "INSERT OR IGNORE INTO chat_windows (user_id, conv_key, floor_seq, ceil_seq) "
    "SELECT m.user_id, t.conv_key, "
    "COALESCE((SELECT MAX(x.seq) FROM chat_messages x WHERE x.conv_key = t.conv_key AND "
    "json_extract(x.body, '$.timestamp') < m.join_time), 0), NULL "
    "FROM (SELECT DISTINCT conv_key FROM chat_messages WHERE conv_key GLOB 'g:?*@TOPIC#*') t "
    "JOIN chat_members m ON m.group_id = substr(t.conv_key, 3, instr(t.conv_key, '@TOPIC#') - 3)");

// window() tells a group or topic key from a pair key by this prefix, and cuts it off by its
// length to get the group ID back. pairKey() starts its keys with "p:", so the two kinds cannot be
// confused.
const QString kGroupKeyPrefix = QStringLiteral("g:");
// The unit separator cannot be typed into a user ID by accident, so pairs never collide.
constexpr QChar kPairSeparator(0x1f);

// An invalid variant is SQL NULL; see Query for why empty texts need care.
QVariant nullable(const std::optional<QString>& value) {
    // A present but null QString is turned into an empty text, so it stays distinct from a missing
    // value when it is read back through optionalText().
    return value ? QVariant(value->isNull() ? QStringLiteral("") : *value) : QVariant();
}

// Used for columns where NULL carries a meaning of its own, such as an open ceil_seq or a
// conversation without a draft time.
QVariant nullable(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The reading side of nullable(): NULL gives nullopt, while an empty text comes back as a present,
// empty string.
std::optional<QString> optionalText(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    return value.toString();
}

// Writes a value as compact JSON for a TEXT column; decodeText() with the same type reads it back.
template <class T>
QString encodeText(const T& value) {
    return QString::fromUtf8(dumpCompact(encodeJson(value)));
}

// Gives nullopt both for text that is not JSON and for JSON that does not fit T, so each caller
// decides whether to skip the row or to use a default.
template <class T>
std::optional<T> decodeText(const QString& text) {
    const auto json = parseJson(text.toUtf8());
    if (!json) return std::nullopt;
    return decodeJson<T>(*json);
}

}  // namespace

// Prepared statements by their text. Preparing costs about as much as running the small queries
// here, and an operation runs dozens of them. A statement still in use (a query alive further up
// the stack) is not handed out twice: a second user gets a statement of its own.
class StatementCache {
public:
    struct Entry {
        // Owned by the cache and kept prepared between uses; a lease on it borrows the raw
        // pointer.
        std::unique_ptr<QSqlQuery> query;
        // True from acquire() until release(), so a nested query with the same text cannot rebind
        // a statement whose rows are still being read.
        bool busy = false;
    };
    // A statement for one query; `entry` is null for one made for this use alone.
    struct Lease {
        // Borrowed from the entry when there is one; otherwise the lease is its sole owner and
        // release() deletes it.
        QSqlQuery* query = nullptr;
        Entry* entry = nullptr;
    };

    // Keeps a reference, so the database object must outlive the cache and its statements.
    explicit StatementCache(const ServerDatabase& db) : m_db(db) {}

    // query is null when the text does not prepare.
    Lease acquire(const char* sql) {
        // The text is copied into the key because callers often pass c_str() of a temporary string
        // that is gone once the Query has been constructed.
        std::string key(sql);
        const auto it = m_entries.find(key);
        // Values are bound and not written into the text, so the same call site finds its
        // statement here again whatever it asks for, and the map stays as small as the set of
        // distinct texts.
        if (it != m_entries.end() && !it->second.busy) {
            it->second.busy = true;
            return {it->second.query.get(), &it->second};
        }
        auto query = std::make_unique<QSqlQuery>(m_db.db());
        // Has to be set before prepare(). Rows are then read in one forward pass without being
        // buffered, which suits the next() loops below.
        query->setForwardOnly(true);
        if (!query->prepare(QString::fromUtf8(sql))) {
            qCWarning(lcChatStore) << "prepare failed:" << query->lastError().text();
            return {};
        }
        // The text is known but its statement is busy. The new one is handed over without an
        // entry, which tells release() to delete it instead of marking it free.
        if (it != m_entries.end()) return {query.release(), nullptr};
        // First use of this text. The entry is created only after a successful prepare, so a text
        // that failed is tried again next time.
        Entry& entry = m_entries[std::move(key)];
        entry.query = std::move(query);
        entry.busy = true;
        return {entry.query.get(), &entry};
    }

    static void release(const Lease& lease) {
        lease.query->finish();  // ends the statement's read, so no snapshot outlives the query
        if (lease.entry)
            lease.entry->busy = false;
        else
            delete lease.query;
    }

private:
    const ServerDatabase& m_db;
    std::unordered_map<std::string, Entry> m_entries;  // node-based: entries never move
};

namespace {

// One run of one statement, tied to a scope. A write is made as an unnamed temporary, which runs
// and gives its statement back within the same line; a read stays alive while its rows are
// fetched.
class Query {
public:
    // Binds and executes at once. The binds are matched to the question marks by position, so
    // their order and number must follow the SQL text.
    Query(StatementCache& cache, const char* sql, std::initializer_list<QVariant> binds)
        : m_lease(cache.acquire(sql)), m_query(m_lease.query) {
        // When the text did not prepare, m_ok stays false: next() then yields no row and
        // rowsAffected() gives 0, so callers need no check of their own.
        if (!m_query) return;
        int i = 0;
        // An invalid QVariant, as nullable() makes it, is not of type QString, so it takes the
        // plain branch and is bound as NULL.
        for (const QVariant& b : binds) {
            // The SQL driver binds a null QString as NULL; an empty text is a value here.
            if (b.typeId() == QMetaType::QString && b.toString().isNull())
                m_query->bindValue(i++, QStringLiteral(""));
            else
                m_query->bindValue(i++, b);
        }
        // A failure is logged and not thrown. To the callers it looks like an empty result, so a
        // lookup reports nothing found and a count reports 0.
        m_ok = m_query->exec();
        if (!m_ok) qCWarning(lcChatStore) << "query failed:" << m_query->lastError().text();
    }
    // Hands the statement back at the end of the scope, on early returns too.
    ~Query() {
        if (m_query) StatementCache::release(m_lease);
    }
    // A copy would release the same lease twice, and for a statement without an entry that means
    // deleting it twice.
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return m_ok; }
    // Must have returned true before a column is read, since the accessors below use m_query
    // without checking it.
    bool next() { return m_ok && m_query->next(); }
    QVariant value(int i) const { return m_query->value(i); }
    QString text(int i) const { return m_query->value(i).toString(); }
    qint64 int64(int i) const { return m_query->value(i).toLongLong(); }
    int integer(int i) const { return m_query->value(i).toInt(); }
    // Gives 0 for a failed statement, so the remove methods report false both when no row matched
    // and when the query failed.
    int rowsAffected() const { return m_ok ? m_query->numRowsAffected() : 0; }
    QVariant lastInsertId() const { return m_ok ? m_query->lastInsertId() : QVariant(); }

private:
    // Must stay declared before m_query, whose initialiser reads the lease; members are
    // initialised in order of declaration.
    StatementCache::Lease m_lease;
    QSqlQuery* m_query = nullptr;
    bool m_ok = false;
};

// readMessage() picks these up by position, so a change to the order or number of columns has to
// be made in both places.
constexpr char kMessageColumns[] = "conv_key, seq, receiver, status, cloud_custom_data, body";

// Rebuilds a message from the columns of kMessageColumns starting at `first`. Status and custom
// data come from their own columns and replace what the body holds, because setMessageStatus() and
// setCloudCustomData() update the columns and leave the JSON as it was first stored. A body that
// does not decode gives nullopt.
std::optional<StoredMessage> readMessage(const Query& q, int first) {
    auto message = decodeText<ChatMessage>(q.text(first + 5));
    if (!message) return std::nullopt;
    StoredMessage m;
    m.convKey = q.text(first);
    m.seqNo = q.int64(first + 1);
    m.receiver = q.text(first + 2);
    m.message = std::move(*message);
    m.message.status = q.integer(first + 3);
    m.message.cloudCustomData = q.text(first + 4);
    return m;
}

// Expects the column order that friendEntry() and friendsOf() select. A group list that does not
// decode becomes an empty list, so the friend itself is still returned.
FriendRow readFriend(const Query& q) {
    FriendRow r;
    r.owner = q.text(0);
    r.friendID = q.text(1);
    r.remark = q.text(2);
    r.groups = decodeText<QList<QString>>(q.text(3)).value_or(QList<QString>{});
    r.addTime = q.int64(4);
    return r;
}

// Reads by position; the three selects on chat_friend_apps must list their columns in this order.
FriendAppRow readFriendApp(const Query& q) {
    FriendAppRow r;
    r.fromUser = q.text(0);
    r.toUser = q.text(1);
    r.wording = q.text(2);
    r.source = q.text(3);
    r.remark = q.text(4);
    r.friendGroup = q.text(5);
    r.addTime = q.int64(6);
    return r;
}

// Follows the order of kGroupColumns. groupsOf() spells the same list out with a table prefix, so
// a new column has to be added there, here and in putGroup().
GroupRow readGroup(const Query& q) {
    GroupRow g;
    g.groupID = q.text(0);
    g.groupType = q.text(1);
    g.name = q.text(2);
    g.notification = optionalText(q.value(3));
    g.introduction = optionalText(q.value(4));
    g.faceUrl = optionalText(q.value(5));
    g.owner = q.text(6);
    g.addOpt = q.integer(7);
    g.allMuted = q.integer(8) != 0;
    g.createTime = q.int64(9);
    g.dismissed = q.integer(10) != 0;
    return g;
}

// Follows the order of kMemberColumns, which putMember() also uses for its binds.
MemberRow readMember(const Query& q) {
    MemberRow m;
    m.groupID = q.text(0);
    m.userID = q.text(1);
    m.role = q.integer(2);
    m.nameCard = q.text(3);
    m.muteUntil = q.int64(4);
    m.joinTime = q.int64(5);
    m.joinOrder = q.int64(6);
    return m;
}

// The application is taken whole from its JSON body and the row adds the ID. The group_id and
// to_user columns repeat fields of the body so that the queries can filter by them.
std::optional<GroupAppRow> readGroupApp(const Query& q) {
    auto app = decodeText<GroupApplication>(q.text(1));
    if (!app) return std::nullopt;
    return GroupAppRow{q.int64(0), std::move(*app)};
}

ConversationRow readConversation(const Query& q) {
    ConversationRow r;
    r.userID = q.text(0);
    r.conversationID = q.text(1);
    r.orderKey = q.int64(2);
    r.unread = q.integer(3);
    r.pinned = q.integer(4) != 0;
    r.draftText = optionalText(q.value(5));
    // draftTime is set only for a stored value, so a conversation without a draft time does not
    // come back with time 0.
    if (!q.value(6).isNull()) r.draftTime = q.int64(6);
    return r;
}

constexpr char kGroupColumns[] =
    "group_id, group_type, name, notification, introduction, face_url, owner, add_opt, "
    "all_muted, create_time, dismissed";
constexpr char kMemberColumns[] =
    "group_id, user_id, role, name_card, mute_until, join_time, join_order";
// Shared by readConversation() and the binds of putConversation(); the order must agree in all
// three.
constexpr char kConversationColumns[] =
    "user_id, conv_id, order_key, unread, pinned, draft_text, draft_time";

// Joins constant pieces into one statement text. As an argument, the temporary string lives until
// the Query is constructed, which is long enough because the cache copies the text.
std::string sql(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return s;
}

}  // namespace

ChatStore::ChatStore(ServerDatabase& db)
    : m_db(db), m_statements(std::make_unique<StatementCache>(db)) {}

// Defined here because destroying the unique_ptr needs the complete StatementCache, which this
// source file defines.
ChatStore::~ChatStore() = default;

bool ChatStore::initialise(QString* error) {
    // The tables come first, since the backfill reads messages and members and writes windows; &&
    // skips it when they fail. For key "g:abc@TOPIC#1" the marker is at position 6, so substr(key,
    // 3, 3) yields group "abc". With messages 1, 2 and 3 sent at seconds 100, 200 and 200 and a
    // member who joined at 200, the floor becomes 1, and messages 2 and 3 stay readable.
    if (!m_db.migrate(QStringLiteral("chat"), kSchema) ||
        !m_db.migrate(QStringLiteral("chat_topic_windows"), {kTopicWindowsBackfill})) {
        // The caller may pass null when it does not want the text.
        if (error) *error = QStringLiteral("chat tables could not be created");
        return false;
    }
    return true;
}

// Lets the caller group several store calls into one transaction. The body returns nothing and the
// wrapper always answers true, so a body cannot ask for a rollback through a return value.
void ChatStore::transaction(const std::function<void()>& body) {
    m_db.transaction([&body] {
        body();
        return true;
    });
}

// The smaller ID goes first, so both sides of a chat share one key: ("bob", "amy") and ("amy",
// "bob") both give "p:", amy, the separator, bob.
QString ChatStore::pairKey(const QString& a, const QString& b) {
    return QStringLiteral("p:") + (a < b ? a + kPairSeparator + b : b + kPairSeparator + a);
}

// Also serves topics: a topic's ID holds the group ID, the topic marker and the rest, so its key
// begins with the key of its group.
QString ChatStore::groupKey(const QString& groupID) {
    return kGroupKeyPrefix + groupID;
}

// ---- users -----------------------------------------------------------------------------------

bool ChatStore::userExists(const QString& userID) const {
    // Goes through the profile cache, so repeated checks cost no query. A stored profile that does
    // not decode counts as no user.
    return user(userID).has_value();
}

std::optional<UserInfo> ChatStore::user(const QString& userID) const {
    // Profiles are read for every message shown to anyone and change rarely; only putUser()
    // writes them, so a copy stays right until then or until a rollback.
    dropCachesAfterRollback();
    // At the limit the whole cache is emptied instead of choosing entries to evict; the profiles
    // still in use come back with their next read.
    if (m_profiles.size() >= kMaxCachedProfiles) m_profiles.clear();
    if (const auto cached = m_profiles.constFind(userID); cached != m_profiles.constEnd())
        return *cached;
    Query q(*m_statements, "SELECT profile FROM chat_users WHERE user_id = ?", {userID});
    std::optional<UserInfo> info;
    if (q.next()) info = decodeText<UserInfo>(q.text(0));
    // The row's key decides the ID, whatever the stored JSON says.
    if (info) info->userID = userID;
    // A missing user is cached as nullopt too, so asking again for an unknown ID does not reach
    // the database.
    m_profiles.insert(userID, info);
    return info;
}

void ChatStore::putUser(const UserInfo& info) {
    // Also removes a cached "no such user", without which a newly created user would stay unknown.
    // The next user() call reads the stored row back.
    m_profiles.remove(info.userID);
    Query(*m_statements, "INSERT OR REPLACE INTO chat_users (user_id, profile) VALUES (?, ?)",
          {info.userID, encodeText(info)});
}

// ---- friends ---------------------------------------------------------------------------------

std::optional<FriendRow> ChatStore::friendEntry(const QString& owner,
                                                const QString& friendID) const {
    // Entries have a direction: this is how `owner` lists `friendID`, and the opposite entry, if
    // there is one, is a row of its own.
    Query q(*m_statements,
            "SELECT owner, friend_id, remark, groups, add_time FROM chat_friends "
            "WHERE owner = ? AND friend_id = ?",
            {owner, friendID});
    if (!q.next()) return std::nullopt;
    return readFriend(q);
}

QList<FriendRow> ChatStore::friendsOf(const QString& owner) const {
    QList<FriendRow> rows;
    // The friend ID breaks ties between friends added in the same second, so the list keeps a
    // stable order.
    Query q(*m_statements,
            "SELECT owner, friend_id, remark, groups, add_time FROM chat_friends WHERE owner = ? "
            "ORDER BY add_time, friend_id",
            {owner});
    while (q.next()) rows.append(readFriend(q));
    return rows;
}

// The reverse of friendsOf(): who has this user in their list. The primary key starts with the
// owner, so the lookup relies on the index on friend_id.
QStringList ChatStore::ownersListing(const QString& friendID) const {
    QStringList owners;
    Query q(*m_statements, "SELECT owner FROM chat_friends WHERE friend_id = ? ORDER BY owner",
            {friendID});
    while (q.next()) owners.append(q.text(0));
    return owners;
}

int ChatStore::friendCount(const QString& owner) const {
    Query q(*m_statements, "SELECT COUNT(*) FROM chat_friends WHERE owner = ?", {owner});
    return q.next() ? q.integer(0) : 0;
}

// Replaces the whole row of this owner and friend, so a change of the remark alone must carry the
// groups and the add time along.
void ChatStore::putFriend(const FriendRow& row) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_friends (owner, friend_id, remark, groups, add_time) "
          "VALUES (?, ?, ?, ?, ?)",
          {row.owner, row.friendID, row.remark, encodeText(row.groups), row.addTime});
}

// Removes one direction only; ending a friendship on both sides takes a second call with the IDs
// swapped.
bool ChatStore::removeFriend(const QString& owner, const QString& friendID) {
    Query q(*m_statements, "DELETE FROM chat_friends WHERE owner = ? AND friend_id = ?",
            {owner, friendID});
    return q.rowsAffected() > 0;
}

// Asks whether `owner` has blocked `blockedID`; a block the other way round is a separate row and
// does not show here.
bool ChatStore::isBlocked(const QString& owner, const QString& blockedID) const {
    Query q(*m_statements, "SELECT 1 FROM chat_blocks WHERE owner = ? AND blocked_id = ?",
            {owner, blockedID});
    return q.next();
}

QList<BlockRow> ChatStore::blocksOf(const QString& owner) const {
    QList<BlockRow> rows;
    Query q(*m_statements,
            "SELECT owner, blocked_id, add_time FROM chat_blocks WHERE owner = ? "
            "ORDER BY add_time, blocked_id",
            {owner});
    while (q.next()) rows.append(BlockRow{q.text(0), q.text(1), q.int64(2)});
    return rows;
}

void ChatStore::putBlock(const BlockRow& row) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_blocks (owner, blocked_id, add_time) VALUES (?, ?, ?)",
          {row.owner, row.blockedID, row.addTime});
}

bool ChatStore::removeBlock(const QString& owner, const QString& blockedID) {
    Query q(*m_statements, "DELETE FROM chat_blocks WHERE owner = ? AND blocked_id = ?",
            {owner, blockedID});
    return q.rowsAffected() > 0;
}

// The direction matters here as well: an application from A to B is not found when asked for as B
// to A.
std::optional<FriendAppRow> ChatStore::friendApp(const QString& fromUser,
                                                 const QString& toUser) const {
    Query q(*m_statements,
            "SELECT from_user, to_user, wording, source, remark, friend_group, add_time "
            "FROM chat_friend_apps WHERE from_user = ? AND to_user = ?",
            {fromUser, toUser});
    if (!q.next()) return std::nullopt;
    return readFriendApp(q);
}

QList<FriendAppRow> ChatStore::friendAppsTo(const QString& toUser) const {
    QList<FriendAppRow> rows;
    Query q(*m_statements,
            "SELECT from_user, to_user, wording, source, remark, friend_group, add_time "
            "FROM chat_friend_apps WHERE to_user = ? ORDER BY add_time DESC, from_user",
            {toUser});
    while (q.next()) rows.append(readFriendApp(q));
    return rows;
}

QList<FriendAppRow> ChatStore::friendAppsFrom(const QString& fromUser) const {
    QList<FriendAppRow> rows;
    Query q(*m_statements,
            "SELECT from_user, to_user, wording, source, remark, friend_group, add_time "
            "FROM chat_friend_apps WHERE from_user = ? ORDER BY add_time DESC, to_user",
            {fromUser});
    while (q.next()) rows.append(readFriendApp(q));
    return rows;
}

// Sender and receiver form the primary key, so a repeated application takes the place of the
// earlier one instead of adding a second.
void ChatStore::putFriendApp(const FriendAppRow& row) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_friend_apps (from_user, to_user, wording, source, remark, "
          "friend_group, add_time) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {row.fromUser, row.toUser, row.wording, row.source, row.remark, row.friendGroup,
           row.addTime});
}

bool ChatStore::removeFriendApp(const QString& fromUser, const QString& toUser) {
    Query q(*m_statements, "DELETE FROM chat_friend_apps WHERE from_user = ? AND to_user = ?",
            {fromUser, toUser});
    return q.rowsAffected() > 0;
}

// ---- groups ----------------------------------------------------------------------------------

std::optional<GroupRow> ChatStore::group(const QString& groupID) const {
    Query q(*m_statements,
            sql({"SELECT ", kGroupColumns, " FROM chat_groups WHERE group_id = ?"}).c_str(),
            {groupID});
    if (!q.next()) return std::nullopt;
    return readGroup(q);
}

// Writes every column, so changing one field means reading the row, altering it and putting it
// back whole. The binds follow kGroupColumns.
void ChatStore::putGroup(const GroupRow& g) {
    Query(*m_statements,
          sql({"INSERT OR REPLACE INTO chat_groups (", kGroupColumns,
               ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"})
              .c_str(),
          {g.groupID, g.groupType, g.name, nullable(g.notification), nullable(g.introduction),
           nullable(g.faceUrl), g.owner, g.addOpt, g.allMuted ? 1 : 0, g.createTime,
           g.dismissed ? 1 : 0});
}

QList<GroupRow> ChatStore::groupsOf(const QString& userID) const {
    QList<GroupRow> rows;
    // The columns are written out with their table because group_id exists in both joined tables
    // and would be ambiguous in kGroupColumns. Dismissed groups are left out even where membership
    // rows remain.
    Query q(*m_statements,
            "SELECT g.group_id, g.group_type, g.name, g.notification, g.introduction, g.face_url, "
            "g.owner, g.add_opt, g.all_muted, g.create_time, g.dismissed FROM chat_groups g "
            "JOIN chat_members m ON m.group_id = g.group_id WHERE m.user_id = ? AND "
            "g.dismissed = 0 ORDER BY m.join_time, g.group_id",
            {userID});
    while (q.next()) rows.append(readGroup(q));
    return rows;
}

// nullopt means not a member, and window() decides by it whether somebody may read a group whose
// window has no ceiling.
std::optional<MemberRow> ChatStore::member(const QString& groupID, const QString& userID) const {
    Query q(
        *m_statements,
        sql({"SELECT ", kMemberColumns, " FROM chat_members WHERE group_id = ? AND user_id = ?"})
            .c_str(),
        {groupID, userID});
    if (!q.next()) return std::nullopt;
    return readMember(q);
}

QList<MemberRow> ChatStore::members(const QString& groupID) const {
    QList<MemberRow> rows;
    Query q(*m_statements,
            sql({"SELECT ", kMemberColumns,
                 " FROM chat_members WHERE group_id = ? ORDER BY join_order"})
                .c_str(),
            {groupID});
    while (q.next()) rows.append(readMember(q));
    return rows;
}

// Pages by the last join order seen and not by an offset, so members who leave between two calls
// shift nothing. With orders 1, 2 and 4 and a limit of 2, starting after 0 gives 1 and 2, and
// going on after 2 gives 4.
QList<MemberRow> ChatStore::memberPage(const QString& groupID, qint64 afterOrder, int limit) const {
    QList<MemberRow> rows;
    Query q(*m_statements,
            sql({"SELECT ", kMemberColumns,
                 " FROM chat_members WHERE group_id = ? AND join_order > ? ORDER BY join_order "
                 "LIMIT ?"})
                .c_str(),
            {groupID, afterOrder, limit});
    while (q.next()) rows.append(readMember(q));
    return rows;
}

int ChatStore::memberCount(const QString& groupID) const {
    Query q(*m_statements, "SELECT COUNT(*) FROM chat_members WHERE group_id = ?", {groupID});
    return q.next() ? q.integer(0) : 0;
}

// Gives 1 for an empty group and otherwise one more than the highest order: 2 and 3 lead to 4.
// Nothing is reserved, so each new member must be stored with putMember() before the next number
// is asked for.
qint64 ChatStore::nextJoinOrder(const QString& groupID) const {
    Query q(*m_statements,
            "SELECT COALESCE(MAX(join_order), 0) + 1 FROM chat_members WHERE group_id = ?",
            {groupID});
    return q.next() ? q.int64(0) : 1;
}

// Replaces an existing membership whole. An update of the role or mute time has to pass the old
// joinOrder, or the member changes place in members() and memberPage().
void ChatStore::putMember(const MemberRow& m) {
    Query(*m_statements,
          sql({"INSERT OR REPLACE INTO chat_members (", kMemberColumns,
               ") VALUES (?, ?, ?, ?, ?, ?, ?)"})
              .c_str(),
          {m.groupID, m.userID, m.role, m.nameCard, m.muteUntil, m.joinTime, m.joinOrder});
}

// Deletes the membership row and nothing else; the user's windows on the group and its topics are
// closed separately through setWindow().
bool ChatStore::removeMember(const QString& groupID, const QString& userID) {
    Query q(*m_statements, "DELETE FROM chat_members WHERE group_id = ? AND user_id = ?",
            {groupID, userID});
    return q.rowsAffected() > 0;
}

qint64 ChatStore::addGroupApp(const GroupApplication& app) {
    Query q(*m_statements, "INSERT INTO chat_group_apps (group_id, to_user, body) VALUES (?, ?, ?)",
            {app.groupID, app.toUser, encodeText(app)});
    // The ID the database gave the new row, which updateGroupApp() needs later; 0 when the insert
    // failed.
    return q.lastInsertId().toLongLong();
}

// Writes to_user together with the body so that groupAppsTo() keeps finding the row. The group_id
// column is not written, so an application stays with its group.
void ChatStore::updateGroupApp(const GroupAppRow& row) {
    Query(*m_statements, "UPDATE chat_group_apps SET to_user = ?, body = ? WHERE app_id = ?",
          {row.app.toUser, encodeText(row.app), row.appID});
}

QList<GroupAppRow> ChatStore::groupApps(const QString& groupID) const {
    QList<GroupAppRow> rows;
    // IDs grow with each insert, so descending order puts the newest application first.
    Query q(*m_statements,
            "SELECT app_id, body FROM chat_group_apps WHERE group_id = ? ORDER BY app_id DESC",
            {groupID});
    while (q.next()) {
        // A row whose body does not decode is skipped, and the rest of the list is still returned.
        if (auto row = readGroupApp(q)) rows.append(std::move(*row));
    }
    return rows;
}

QList<GroupAppRow> ChatStore::groupAppsTo(const QString& toUser) const {
    QList<GroupAppRow> rows;
    Query q(*m_statements,
            "SELECT app_id, body FROM chat_group_apps WHERE to_user = ? ORDER BY app_id DESC",
            {toUser});
    while (q.next()) {
        if (auto row = readGroupApp(q)) rows.append(std::move(*row));
    }
    return rows;
}

// ---- messages --------------------------------------------------------------------------------

ChatStore::Tail ChatStore::tail(const QString& convKey) const {
    // Must come before the lookup: a tail cached inside a transaction that was rolled back may
    // name a message that no longer exists.
    dropCachesAfterRollback();
    if (const auto cached = m_tails.constFind(convKey); cached != m_tails.constEnd())
        return *cached;
    Tail t;
    Query q(*m_statements,
            "SELECT seq, body FROM chat_messages WHERE conv_key = ? ORDER BY seq DESC LIMIT 1",
            {convKey});
    // An empty conversation keeps the default Tail, which is cached like any other until
    // insertMessage() replaces it.
    if (q.next()) {
        t.seq = q.int64(0);
        const auto message = decodeText<ChatMessage>(q.text(1));
        // An undecodable body or a missing timestamp counts as time 0, while the sequence number
        // comes from its column and stays right either way.
        t.timestamp = message ? message->timestamp.value_or(0) : 0;
    }
    // Checked just before inserting, so a hit on a full cache does not empty it.
    if (m_tails.size() >= kMaxCachedTails) m_tails.clear();
    m_tails.insert(convKey, t);
    return t;
}

qint64 ChatStore::maxSeq(const QString& convKey) const {
    return tail(convKey).seq;
}

qint64 ChatStore::lastTimestamp(const QString& convKey) const {
    return tail(convKey).timestamp;
}

// Compares the database's rollback counter with the one the caches were last checked against.
// Suppose a transaction caches an unread count of 5 and is rolled back to 4: the counter has
// moved, so the next read empties the caches and fetches 4.
void ChatStore::dropCachesAfterRollback() const {
    if (m_cachedAsOf == m_db.rollbacks()) return;
    dropCaches();
    m_cachedAsOf = m_db.rollbacks();
}

// Has to clear each cache that holds database values; one left out would keep rolled-back data.
void ChatStore::dropCaches() const {
    m_profiles.clear();
    m_tails.clear();
    m_conversations.clear();
}

void ChatStore::insertMessage(const StoredMessage& m) {
    // Messages are only ever added at the end of a conversation; its tail is this one now.
    const Tail before = tail(m.convKey);
    // The tail moves forward only: with the tail at 7, message 8 replaces it and a message 6 would
    // not. tail() has just made sure of an entry for this key, so the insert overwrites it and the
    // cache does not grow past its limit.
    if (m.seqNo >= before.seq)
        m_tails.insert(m.convKey, Tail{m.seqNo, m.message.timestamp.value_or(0)});
    // Status, the exclusion flag and custom data get columns of their own so that they can be
    // queried or changed without touching the JSON. A message without a status is stored as sent.
    // An empty client key becomes NULL, which the partial unique index ignores; stored as empty
    // texts, two such messages would collide.
    Query(*m_statements,
          "INSERT INTO chat_messages (msg_id, conv_key, seq, receiver, status, excl_last, "
          "cloud_custom_data, body, client_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {m.message.msgID, m.convKey, m.seqNo, m.receiver,
           m.message.status.value_or(toInt(MessageStatus::kSendSuccess)),
           m.message.isExcludedFromLastMessage ? 1 : 0, m.message.cloudCustomData,
           encodeText(m.message), m.clientKey.isEmpty() ? QVariant() : QVariant(m.clientKey)});
}

std::optional<StoredMessage> ChatStore::messageByClientKey(const QString& clientKey) const {
    // Messages without a client key are stored with NULL, so an empty key identifies none of them.
    if (clientKey.isEmpty()) return std::nullopt;
    Query q(*m_statements,
            sql({"SELECT ", kMessageColumns, " FROM chat_messages WHERE client_key = ?"}).c_str(),
            {clientKey});
    if (!q.next()) return std::nullopt;
    return readMessage(q, 0);
}

std::optional<StoredMessage> ChatStore::message(const QString& msgID) const {
    Query q(*m_statements,
            sql({"SELECT ", kMessageColumns, " FROM chat_messages WHERE msg_id = ?"}).c_str(),
            {msgID});
    if (!q.next()) return std::nullopt;
    return readMessage(q, 0);
}

// Changes the column, which readMessage() prefers over the body. Copies in chat_merged are not
// touched and keep the status they were stored with.
void ChatStore::setMessageStatus(const QString& msgID, int status) {
    Query(*m_statements, "UPDATE chat_messages SET status = ? WHERE msg_id = ?", {status, msgID});
}

void ChatStore::setCloudCustomData(const QString& msgID, const QString& data) {
    Query(*m_statements, "UPDATE chat_messages SET cloud_custom_data = ? WHERE msg_id = ?",
          {data, msgID});
}

// Returns one page of what `viewer` may see, from an optional anchor towards older or newer
// messages. Rows that do not decode are dropped after LIMIT has counted them, so a page shorter
// than `limit` does not prove that the end was reached.
QList<StoredMessage> ChatStore::history(const QString& convKey, const QString& viewer,
                                        std::optional<qint64> anchorSeq, bool inclusive, bool older,
                                        int limit) const {
    const ViewWindow w = window(viewer, convKey);
    const qint64 ceil = w.ceilSeq.value_or(std::numeric_limits<qint64>::max());
    qint64 low = w.floorSeq;  // exclusive
    qint64 high = ceil;       // inclusive
    // The anchor can narrow the window but never widen it. With floor 10, no ceiling and anchor
    // 15, exclusive, older gives low 10 and high 14, so messages 11 to 14; newer gives low 15, so
    // 16 onwards. Inclusive adds 15 to either.
    if (anchorSeq) {
        if (older)
            high = std::min(high, inclusive ? *anchorSeq : *anchorSeq - 1);
        else
            low = std::max(low, inclusive ? *anchorSeq - 1 : *anchorSeq);
    }
    QList<StoredMessage> rows;
    // An empty range needs no query. The check on the limit matters as well, since SQLite takes a
    // negative LIMIT as no limit at all.
    if (high <= low || limit <= 0) return rows;
    // The direction follows the paging so that LIMIT keeps the messages nearest the anchor: older
    // pages come back newest first, newer pages oldest first. Hidden messages are filtered inside
    // the query and so take up no places in the page.
    const std::string text = sql(
        {"SELECT ", kMessageColumns,
         " FROM chat_messages m WHERE conv_key = ? AND seq > ? AND seq <= ? AND NOT EXISTS "
         "(SELECT 1 FROM chat_hidden h WHERE h.user_id = ? AND h.msg_id = m.msg_id) ORDER BY seq ",
         older ? "DESC" : "ASC", " LIMIT ?"});
    Query q(*m_statements, text.c_str(), {convKey, low, high, viewer, limit});
    while (q.next()) {
        if (auto m = readMessage(q, 0)) rows.append(std::move(*m));
    }
    return rows;
}

// Applies the same window and hiding as history(), and also passes over messages flagged as
// excluded from being the last one, which history() does show.
std::optional<StoredMessage> ChatStore::lastVisible(const QString& convKey,
                                                    const QString& viewer) const {
    const ViewWindow w = window(viewer, convKey);
    Query q(*m_statements,
            sql({"SELECT ", kMessageColumns,
                 " FROM chat_messages m WHERE conv_key = ? AND excl_last = 0 AND seq > ? AND "
                 "seq <= ? AND NOT EXISTS (SELECT 1 FROM chat_hidden h WHERE h.user_id = ? AND "
                 "h.msg_id = m.msg_id) ORDER BY seq DESC LIMIT 1"})
                .c_str(),
            {convKey, w.floorSeq, w.ceilSeq.value_or(std::numeric_limits<qint64>::max()), viewer});
    if (!q.next()) return std::nullopt;
    return readMessage(q, 0);
}

// Checks one message by the rules of history(): above the floor, not beyond the ceiling, not
// hidden by this viewer. The two bounds come first because they can settle it without the second
// query.
bool ChatStore::isVisible(const StoredMessage& m, const QString& viewer) const {
    const ViewWindow w = window(viewer, m.convKey);
    if (m.seqNo <= w.floorSeq) return false;
    if (w.ceilSeq && m.seqNo > *w.ceilSeq) return false;
    Query q(*m_statements, "SELECT 1 FROM chat_hidden WHERE user_id = ? AND msg_id = ?",
            {viewer, m.message.msgID});
    return !q.next();
}

// Hides the message for this viewer alone; the message row stays for the others. Hiding it twice
// changes nothing.
void ChatStore::hideMessage(const QString& viewer, const QString& msgID) {
    Query(*m_statements, "INSERT OR IGNORE INTO chat_hidden (user_id, msg_id) VALUES (?, ?)",
          {viewer, msgID});
}

// The range of sequence numbers a viewer may read: the floor is exclusive, the ceiling inclusive,
// and no ceiling means open towards new messages. A stored ceiling is returned as it is, without a
// membership check, so a former member keeps the messages up to it.
ViewWindow ChatStore::window(const QString& viewer, const QString& convKey) const {
    Query q(*m_statements,
            "SELECT floor_seq, ceil_seq FROM chat_windows WHERE user_id = ? AND conv_key = ?",
            {viewer, convKey});
    ViewWindow w;
    const bool stored = q.next();
    if (stored) {
        w.floorSeq = q.int64(0);
        if (!q.value(1).isNull()) w.ceilSeq = q.int64(1);
    }
    // Joining and leaving a group write the windows of the group and of its topics; without one,
    // only a member sees the messages (of a topic begun since they joined), an outsider none.
    // A group's window still open is a member's alone: leaving closes it, so one left open for
    // somebody else shows nothing more than its floor.
    if (!w.ceilSeq && convKey.startsWith(kGroupKeyPrefix)) {
        // "g:abc@TOPIC#1" becomes "abc@TOPIC#1", and cutting at the marker leaves "abc", since
        // membership belongs to the group and topics have none of their own. A plain group key has
        // no marker and is used whole.
        const QString groupID = convKey.mid(kGroupKeyPrefix.size());
        const qsizetype topic = groupID.indexOf(kTopicMarker);
        // With a stored floor of 5 the ceiling becomes 5 as well, and no number is both above 5
        // and at most 5, so nothing is readable. Without a stored window the ceiling is 0.
        if (!member(topic < 0 ? groupID : groupID.left(topic), viewer))
            w.ceilSeq = stored ? w.floorSeq : 0;
    }
    return w;
}

// Lists the topics of a group that hold at least one message; a topic nobody has written in does
// not appear.
QStringList ChatStore::topicKeys(const QString& groupID) const {
    // The range of keys "g:<group>@TOPIC#..." on the (conv_key, seq) index.
    const QString low = groupKey(groupID) + kTopicMarker;
    QString high = low;
    // Raising the last character gives the first text after all keys with this prefix:
    // "g:abc@TOPIC#" becomes "g:abc@TOPIC$", so every topic of abc lies between them and no topic
    // of abcd does.
    high.back() = QChar(high.back().unicode() + 1);
    Query q(*m_statements,
            "SELECT DISTINCT conv_key FROM chat_messages WHERE conv_key >= ? AND conv_key < ?",
            {low, high});
    QStringList keys;
    while (q.next()) keys.append(q.text(0));
    return keys;
}

// Finds topics by the viewer's stored windows and not by messages, so it can list a topic without
// messages and leave out one for which the viewer has no window.
QStringList ChatStore::topicWindowKeys(const QString& viewer, const QString& groupID) const {
    const QString low = groupKey(groupID) + kTopicMarker;
    QString high = low;
    high.back() = QChar(high.back().unicode() + 1);
    Query q(*m_statements,
            "SELECT conv_key FROM chat_windows WHERE user_id = ? AND conv_key >= ? AND "
            "conv_key < ?",
            {viewer, low, high});
    QStringList keys;
    while (q.next()) keys.append(q.text(0));
    return keys;
}

// Both bounds are replaced together. An absent ceiling is stored as NULL, which leaves the window
// open.
void ChatStore::setWindow(const QString& viewer, const QString& convKey, const ViewWindow& w) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_windows (user_id, conv_key, floor_seq, ceil_seq) "
          "VALUES (?, ?, ?, ?)",
          {viewer, convKey, w.floorSeq, nullable(w.ceilSeq)});
}

// Stores a full copy of each message in a merged one, so that mergedInner() can show them without
// the original rows. The list index becomes the position, which keeps the order in which they were
// merged.
void ChatStore::putMergedInner(const QString& mergerID, const QList<StoredMessage>& inner) {
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const StoredMessage& m = inner.at(i);
        Query(*m_statements,
              "INSERT OR REPLACE INTO chat_merged (merger_id, position, msg_id, conv_key, seq, "
              "receiver, body) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {mergerID, qint64(i), m.message.msgID, m.convKey, m.seqNo, m.receiver,
               encodeText(m.message)});
    }
}

namespace {

// The copies have no status or custom data columns, so both come from the body as it was at
// merging. innerCopy marks the result as such a copy and not the message itself.
std::optional<StoredMessage> readInner(const Query& q) {
    auto message = decodeText<ChatMessage>(q.text(3));
    if (!message) return std::nullopt;
    StoredMessage m;
    m.convKey = q.text(0);
    m.seqNo = q.int64(1);
    m.receiver = q.text(2);
    m.message = std::move(*message);
    m.innerCopy = true;
    return m;
}

}  // namespace

QList<StoredMessage> ChatStore::mergedInner(const QString& mergerID) const {
    QList<StoredMessage> rows;
    Query q(*m_statements,
            "SELECT conv_key, seq, receiver, body FROM chat_merged WHERE merger_id = ? "
            "ORDER BY position",
            {mergerID});
    while (q.next()) {
        if (auto m = readInner(q)) rows.append(std::move(*m));
    }
    return rows;
}

// The same message may have been merged several times; ordering by rowid makes repeated calls
// settle on the same copy.
std::optional<StoredMessage> ChatStore::innerCopy(const QString& msgID) const {
    Query q(*m_statements,
            "SELECT conv_key, seq, receiver, body FROM chat_merged WHERE msg_id = ? "
            "ORDER BY rowid LIMIT 1",
            {msgID});
    if (!q.next()) return std::nullopt;
    return readInner(q);
}

QStringList ChatStore::mergersContaining(const QString& msgID) const {
    QStringList ids;
    // DISTINCT, because one merged message may hold the same message at several positions.
    Query q(*m_statements, "SELECT DISTINCT merger_id FROM chat_merged WHERE msg_id = ?", {msgID});
    while (q.next()) ids.append(q.text(0));
    return ids;
}

// The first reading counts: a repeated receipt is ignored, keeps the earlier time and returns
// false, so the caller can tell a new reader from a known one.
bool ChatStore::addReceipt(const QString& msgID, const QString& reader, qint64 time) {
    Query q(*m_statements,
            "INSERT OR IGNORE INTO chat_receipts (msg_id, reader, read_time) VALUES (?, ?, ?)",
            {msgID, reader, time});
    return q.rowsAffected() > 0;
}

std::optional<qint64> ChatStore::receiptTime(const QString& msgID, const QString& reader) const {
    Query q(*m_statements, "SELECT read_time FROM chat_receipts WHERE msg_id = ? AND reader = ?",
            {msgID, reader});
    if (!q.next()) return std::nullopt;
    return q.int64(0);
}

int ChatStore::receiptCount(const QString& msgID) const {
    Query q(*m_statements, "SELECT COUNT(*) FROM chat_receipts WHERE msg_id = ?", {msgID});
    return q.next() ? q.integer(0) : 0;
}

// 0 stands for nothing read yet, and is also the answer when no mark is stored.
qint64 ChatStore::readSeq(const QString& userID, const QString& convKey) const {
    Query q(*m_statements,
            "SELECT read_seq FROM chat_read_marks WHERE user_id = ? AND conv_key = ?",
            {userID, convKey});
    return q.next() ? q.int64(0) : 0;
}

// Overwrites the mark even with a lower number, so a caller that wants it to move forward only
// must compare with readSeq() first.
void ChatStore::setReadSeq(const QString& userID, const QString& convKey, qint64 seq) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_read_marks (user_id, conv_key, read_seq) VALUES (?, ?, ?)",
          {userID, convKey, seq});
}

// ---- conversations ---------------------------------------------------------------------------

std::optional<ConversationRow> ChatStore::conversation(const QString& userID,
                                                       const QString& conversationID) const {
    // Read several times for every message; only putConversation() and removeConversation()
    // write these rows.
    dropCachesAfterRollback();
    // putConversation() and removeConversation() must build the same key. The separator keeps user
    // "a" with conversation "bc" apart from user "ab" with conversation "c".
    const QString key = userID + kPairSeparator + conversationID;
    if (const auto cached = m_conversations.constFind(key); cached != m_conversations.constEnd())
        return *cached;
    Query q(*m_statements,
            sql({"SELECT ", kConversationColumns,
                 " FROM chat_conversations WHERE user_id = ? AND conv_id = ?"})
                .c_str(),
            {userID, conversationID});
    std::optional<ConversationRow> row;
    if (q.next()) row = readConversation(q);
    if (m_conversations.size() >= kMaxCachedConversations) m_conversations.clear();
    // A missing row is cached as nullopt, so a conversation the user does not have costs one query
    // and not one for each message.
    m_conversations.insert(key, row);
    return row;
}

void ChatStore::putConversation(const ConversationRow& r) {
    // Replaces a cached row or a cached absence. If a rollback came since the last check, the next
    // conversation() call clears this entry along with the rest and reads the table.
    m_conversations.insert(r.userID + kPairSeparator + r.conversationID, r);
    Query(*m_statements,
          sql({"INSERT OR REPLACE INTO chat_conversations (", kConversationColumns,
               ") VALUES (?, ?, ?, ?, ?, ?, ?)"})
              .c_str(),
          {r.userID, r.conversationID, r.orderKey, r.unread, r.pinned ? 1 : 0,
           nullable(r.draftText), nullable(r.draftTime)});
}

bool ChatStore::removeConversation(const QString& userID, const QString& conversationID) {
    // The mentions live in a table of their own and would otherwise show up again if the
    // conversation were created anew. The return value speaks for the conversation row alone.
    clearAtInfos(userID, conversationID);
    m_conversations.remove(userID + kPairSeparator + conversationID);
    Query q(*m_statements, "DELETE FROM chat_conversations WHERE user_id = ? AND conv_id = ?",
            {userID, conversationID});
    return q.rowsAffected() > 0;
}

// Pages through a user's conversations from the highest order key down, with `after` holding the
// order key and ID of the last row seen. It reads the table directly and leaves the row cache
// alone.
QList<ConversationRow> ChatStore::conversationPage(const QString& userID,
                                                   std::optional<std::pair<qint64, QString>> after,
                                                   int limit) const {
    QList<ConversationRow> rows;
    if (after) {
        // The ID breaks ties between equal order keys. For (9, a), (7, b), (7, c), (5, d) and a
        // limit of 2, the first page ends at (7, b); continuing after it gives (7, c), which has
        // the same key and a larger ID, and then (5, d). The order key is bound twice for the two
        // comparisons.
        Query q(*m_statements,
                sql({"SELECT ", kConversationColumns,
                     " FROM chat_conversations WHERE user_id = ? AND (order_key < ? OR "
                     "(order_key = ? AND conv_id > ?)) ORDER BY order_key DESC, conv_id LIMIT ?"})
                    .c_str(),
                {userID, after->first, after->first, after->second, limit});
        while (q.next()) rows.append(readConversation(q));
    } else {
        Query q(*m_statements,
                sql({"SELECT ", kConversationColumns,
                     " FROM chat_conversations WHERE user_id = ? "
                     "ORDER BY order_key DESC, conv_id LIMIT ?"})
                    .c_str(),
                {userID, limit});
        while (q.next()) rows.append(readConversation(q));
    }
    return rows;
}

QStringList ChatStore::usersWithConversation(const QString& conversationID) const {
    QStringList users;
    Query q(*m_statements,
            "SELECT user_id FROM chat_conversations WHERE conv_id = ? ORDER BY user_id",
            {conversationID});
    while (q.next()) users.append(q.text(0));
    return users;
}

qint64 ChatStore::totalUnread(const QString& userID) const {
    // SUM over no rows is NULL, which COALESCE turns into 0 for a user without conversations.
    Query q(*m_statements,
            "SELECT COALESCE(SUM(unread), 0) FROM chat_conversations WHERE user_id = ?", {userID});
    return q.next() ? q.int64(0) : 0;
}

// Taken over the conversations of all users, not of one; 0 when there are none yet.
qint64 ChatStore::maxOrderKey() const {
    Query q(*m_statements, "SELECT COALESCE(MAX(order_key), 0) FROM chat_conversations", {});
    return q.next() ? q.int64(0) : 0;
}

// The table holds the sequence number as an integer so that it sorts and compares as a number (9
// before 10); GroupAtInfo carries it as text.
QList<GroupAtInfo> ChatStore::atInfos(const QString& userID, const QString& conversationID) const {
    QList<GroupAtInfo> infos;
    Query q(*m_statements,
            "SELECT seq, at_type FROM chat_at WHERE user_id = ? AND conv_id = ? ORDER BY seq",
            {userID, conversationID});
    while (q.next()) infos.append(GroupAtInfo{QString::number(q.int64(0)), q.integer(1)});
    return infos;
}

void ChatStore::addAtInfo(const QString& userID, const QString& conversationID,
                          const GroupAtInfo& info) {
    // The table has no unique key, so adding the same mention twice gives two rows. A sequence
    // text that is not a number is stored as 0.
    Query(*m_statements, "INSERT INTO chat_at (user_id, conv_id, seq, at_type) VALUES (?, ?, ?, ?)",
          {userID, conversationID, info.seq.toLongLong(), info.atType});
}

void ChatStore::clearAtInfos(const QString& userID, const QString& conversationID) {
    Query(*m_statements, "DELETE FROM chat_at WHERE user_id = ? AND conv_id = ?",
          {userID, conversationID});
}

// The bound is inclusive: with mentions at 3, 5 and 8, clearing up to 5 leaves 8.
void ChatStore::clearAtInfos(const QString& userID, const QString& conversationID, qint64 upToSeq) {
    Query(*m_statements, "DELETE FROM chat_at WHERE user_id = ? AND conv_id = ? AND seq <= ?",
          {userID, conversationID, upToSeq});
}

int ChatStore::receiveOption(const QString& userID, const QString& conversationID) const {
    Query q(*m_statements, "SELECT opt FROM chat_recv_opts WHERE user_id = ? AND conv_id = ?",
            {userID, conversationID});
    // A conversation without a stored choice gets option 0.
    return q.next() ? q.integer(0) : 0;
}

void ChatStore::setReceiveOption(const QString& userID, const QString& conversationID, int option) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_recv_opts (user_id, conv_id, opt) VALUES (?, ?, ?)",
          {userID, conversationID, option});
}

// nullopt means there is no draft; an empty one does not come back, since setTopicDraft() deletes
// the row for an empty text.
std::optional<QString> ChatStore::topicDraft(const QString& userID, const QString& topicID) const {
    Query q(*m_statements, "SELECT draft FROM chat_topic_drafts WHERE user_id = ? AND topic_id = ?",
            {userID, topicID});
    if (!q.next()) return std::nullopt;
    return q.text(0);
}

void ChatStore::setTopicDraft(const QString& userID, const QString& topicID, const QString& draft) {
    if (draft.isEmpty()) {
        Query(*m_statements, "DELETE FROM chat_topic_drafts WHERE user_id = ? AND topic_id = ?",
              {userID, topicID});
        return;
    }
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_topic_drafts (user_id, topic_id, draft) VALUES (?, ?, ?)",
          {userID, topicID, draft});
}

// Keeps one row per user, so each report replaces the one before and no history builds up.
void ChatStore::recordPushState(const QString& userID, bool foreground, qint64 unread,
                                qint64 time) {
    Query(*m_statements,
          "INSERT OR REPLACE INTO chat_push_state (user_id, foreground, unread, report_time) "
          "VALUES (?, ?, ?, ?)",
          {userID, foreground ? 1 : 0, unread, time});
}

}  // namespace lumora::server
