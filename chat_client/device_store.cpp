/*
 * Keeps a user's messages on this device in SQLite: a searchable cache, created and failed sends,
 * ID aliases, inner messages and local fields such as file paths. Pages passed to cacheMessages()
 * are written by a worker thread on its own connection when there is one, otherwise here; the
 * other statements run on this store's connection. Messages are cached without their device-only
 * fields, and decorate() puts those back on the way out. open() must succeed first, since the
 * methods do nothing or return empty results while the store is closed. m_recentlyCached,
 * m_withLocalFields and m_failedWrites must be kept in step with the tables.
 */
#include "device_store.h"

#include "device_store_writer.h"
#include "protocol/chat_protocol.h"
#include "records/chat_enums.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcDeviceStore, "lumora.chat.store")

namespace {

// Qt registers connections by name for the whole process, and adding a name again replaces the
// earlier connection. Counting up gives each store its own name, and the atomic keeps that true
// when stores are built on several threads.
QAtomicInteger<quint64> g_storeCounter;

// How many messages the memo of the recently cached ones holds before it starts again.
constexpr qsizetype kRecentDeviceStore = 256;

// These names are stored in local_files.slot, so renaming one orphans the rows already written
// under it. The digit after "image." is read back as the variant type in
// applyLocalFileDeviceStore().
const char* slotName(DeviceStore::FileSlot slot) {
    switch (slot) {
        case DeviceStore::FileSlot::kImagePath:
            return "image.path";
        case DeviceStore::FileSlot::kSoundPath:
            return "sound.path";
        case DeviceStore::FileSlot::kVideoPath:
            return "video.path";
        case DeviceStore::FileSlot::kSnapshotPath:
            return "snapshot.path";
        case DeviceStore::FileSlot::kFilePath:
            return "file.path";
        case DeviceStore::FileSlot::kImageOriginal:
            return "image.0";
        case DeviceStore::FileSlot::kImageBig:
            return "image.1";
        case DeviceStore::FileSlot::kImageSmall:
            return "image.2";
        case DeviceStore::FileSlot::kSound:
            return "sound";
        case DeviceStore::FileSlot::kVideo:
            return "video";
        case DeviceStore::FileSlot::kSnapshot:
            return "snapshot";
        case DeviceStore::FileSlot::kFile:
            return "file";
    }
    return "";
}

QString encodeMessage(const ChatMessage& message) {
    return QString::fromUtf8(dumpCompact(encodeJson(message)));
}

// Text that is not valid JSON yields nullopt, so a damaged row is treated like a missing one by
// the callers.
std::optional<ChatMessage> decodeMessage(const QString& text) {
    const auto json = parseJson(text.toUtf8());
    if (!json) return std::nullopt;
    return decodeJson<ChatMessage>(*json);
}

// Used on both the stored match text and the search keywords. SQLite's instr() compares letter
// case exactly, so folding just one side would lose hits.
QString fold(const QString& text) {
    return text.toCaseFolded();
}

// Stores the textual sequence as a number so that SQL orders it by value: 10 comes after 9,
// whereas as text "10" would sort before "9". Text that is no number, or too large for 64 bits,
// becomes 0.
qint64 seqNumber(const QString& seq) {
    bool ok = false;
    const qint64 value = seq.toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

// The msgIDs whose cache writes failed, reported from whichever thread wrote them.
struct FailedCacheWrites {
    std::mutex mutex;
    QStringList msgIDs;

    void add(const QStringList& ids) {
        if (ids.isEmpty()) return;
        const std::lock_guard lock(mutex);
        msgIDs.append(ids);
    }
    // Empties the list under the lock in one step, so an ID added by the worker at the same moment
    // lands either in this batch or in the next one.
    QStringList take() {
        const std::lock_guard lock(mutex);
        return std::exchange(msgIDs, {});
    }
};

// Creates no connection yet; open() does. The failure list is held by shared pointer because tasks
// given to the writer keep their own reference to it and need no pointer to the store.
DeviceStore::DeviceStore()
    : m_connectionName(QStringLiteral("lumora-device-store-%1").arg(++g_storeCounter)),
      m_failedWrites(std::make_shared<FailedCacheWrites>()) {}

DeviceStore::~DeviceStore() {
    close();
}

bool DeviceStore::isOpen() const {
    return m_open;
}

// Closes whatever was open, so it can be called again with another path. An empty path selects an
// in-memory database, which belongs to one connection alone; that is why the journal settings and
// the writer thread are limited to real files. On failure the connection is unregistered and false
// is returned. The connection must then be used on the thread that called this, as Qt requires.
bool DeviceStore::open(const QString& filePath, QString* error) {
    close();
    {
        // The handle lives in its own block because QSqlDatabase::removeDatabase() expects no
        // QSqlDatabase object for that connection to be alive any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(filePath.isEmpty() ? QStringLiteral(":memory:") : filePath);
        if (!db.open()) {
            if (error) *error = db.lastError().text();
            qCWarning(lcDeviceStore) << "cannot open the device store:" << db.lastError().text();
        }
    }
    m_open = QSqlDatabase::database(m_connectionName, false).isOpen();
    if (!m_open) {
        QSqlDatabase::removeDatabase(m_connectionName);
        return false;
    }
    if (!filePath.isEmpty()) {
        // With a write-ahead log this connection can read while the worker's connection is
        // writing.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    // The order matters: the tables must exist before they are read or the worker writes to them,
    // and the writer is started before the reindexing so that the reindexed rows can go through
    // it.
    createSchema();
    loadWithLocalFields();
    if (!filePath.isEmpty()) {
        QString writerError;
        m_writer = DeviceStoreWriter::start(filePath, &writerError);
        if (!m_writer) {
            qCWarning(lcDeviceStore)
                << "no writer thread for the device store, pages are written here:" << writerError;
        }
    }
    reindexUntransformed();
    return true;
}

void DeviceStore::close() {
    // The worker's writes are committed before either connection goes.
    m_writer.reset();
    // Prepared queries hold on to the connection, so they are dropped before it is closed and
    // removed.
    m_statements.clear();
    forgetRecent();
    m_withLocalFields.clear();
    m_open = false;
    // Nothing is registered on the first open() or on a second close(), and both end here.
    if (!QSqlDatabase::contains(m_connectionName)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Empties the memo of written messages together with the reported failures. A failure report
// serves just to remove an ID from the memo, so with the memo empty it has no further use.
void DeviceStore::forgetRecent() {
    m_recentlyCached.clear();
    m_failedWrites->take();
}

// Fills the set of msgIDs that have a row in either local table. decorate() consults the set
// first, so a message without local fields costs no query.
void DeviceStore::loadWithLocalFields() {
    m_withLocalFields.clear();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT msg_id FROM local_custom UNION SELECT msg_id FROM local_files"))) {
        qCWarning(lcDeviceStore) << "reading the local fields failed:" << query.lastError().text();
        return;
    }
    while (query.next()) m_withLocalFields.insert(query.value(0).toString());
}

// Takes an ID out of the set once neither local table has a row for it. The ID goes only after a
// look-up that ran and found nothing; a failed query leaves it in, because a superfluous entry
// costs a query while a missing one would hide stored fields.
void DeviceStore::recheckLocalFields(const QString& msgID) {
    auto query = m_statements.use(
        QSqlDatabase::database(m_connectionName, false),
        QStringLiteral("SELECT 1 FROM local_custom WHERE msg_id = ? "
                       "UNION ALL SELECT 1 FROM local_files WHERE msg_id = ? LIMIT 1"));
    if (!query.isPrepared()) return;  // kept: one look-up too many costs less than a field lost
    query->bindValue(0, msgID);
    query->bindValue(1, msgID);
    if (query->exec() && !query->next()) m_withLocalFields.remove(msgID);
}

// Called before this connection writes, since SQLite lets one connection write at a time, and
// before message_cache is read, since posted pages may still be waiting. Reads of the other tables
// skip it: the tasks posted here write to message_cache alone.
void DeviceStore::flushWrites() const {
    if (m_writer) m_writer->flush();
}

bool DeviceStore::exec(const QString& sql) const {
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(sql)) {
        qCWarning(lcDeviceStore) << "statement failed:" << query.lastError().text();
        return false;
    }
    return true;
}

// Runs at each open. IF NOT EXISTS leaves an existing table exactly as it is, so a column added to
// one of these statements does not reach databases that already have the table; that needs an
// ALTER TABLE.
void DeviceStore::createSchema() {
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS local_custom(msg_id TEXT PRIMARY KEY, "
                       "data TEXT, int_value INTEGER)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS created_messages(creation_id TEXT PRIMARY KEY, "
                       "message TEXT NOT NULL, extras TEXT NOT NULL)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS failed_messages(msg_id TEXT PRIMARY KEY, "
                       "message TEXT NOT NULL, send_args TEXT NOT NULL)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS msg_aliases(alias TEXT PRIMARY KEY, "
                       "msg_id TEXT NOT NULL)"));
    // The message column holds the whole message as JSON and is what gets loaded; the other
    // columns are copies for filtering and sorting. raw_text is the text as sent and is NULL for
    // messages without a text element. match_text is the folded search text, and match_transformed
    // tells whether the search transform was applied to it.
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS message_cache(msg_id TEXT PRIMARY KEY, "
        "conversation_id TEXT NOT NULL, seq INTEGER NOT NULL, timestamp INTEGER NOT NULL, "
        "elem_type INTEGER NOT NULL, sender TEXT NOT NULL, status INTEGER NOT NULL, "
        "raw_text TEXT, match_text TEXT, match_transformed INTEGER NOT NULL DEFAULT 0, "
        "message TEXT NOT NULL)"));
    exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS message_cache_by_conversation "
                       "ON message_cache(conversation_id, timestamp)"));
    exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS message_cache_by_time "
                       "ON message_cache(timestamp)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS inner_messages(msg_id TEXT PRIMARY KEY, "
                       "message TEXT NOT NULL)"));
    // The primary key over both columns allows one path per message and slot, which lets INSERT OR
    // REPLACE in setLocalFile() overwrite the old path.
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS local_files(msg_id TEXT NOT NULL, "
                       "slot TEXT NOT NULL, path TEXT NOT NULL, PRIMARY KEY(msg_id, slot))"));
}

// May be called before open(), which then reindexes rows written without a transform, or while
// open, which rebuilds the match text of cached text messages at once. The memo must be emptied
// first, because cacheMessages() would otherwise skip unchanged messages and leave their old match
// text. search() folds its keywords but does not pass them through the transform.
void DeviceStore::setSearchTextTransform(std::function<QString(const QString&)> transform) {
    m_searchTransform = std::move(transform);
    // The match texts written change with it.
    forgetRecent();
    if (isOpen()) reindexAllTexts();
}

// A group wins over a user: groupID "g1" gives "group_g1". Without a group, userID "bob" gives
// "c2c_bob"; if userID is empty too, a message from "ann" that is not marked as one's own gives
// "c2c_ann". The result is stored in message_cache and must equal the ID that callers pass to
// search() and removeConversationMessages().
QString DeviceStore::conversationIDOf(const ChatMessage& message) {
    const QString groupID = message.groupID.value_or(QString());
    if (!groupID.isEmpty()) return QStringLiteral("group_") + groupID;
    QString peer = message.userID.value_or(QString());
    if (peer.isEmpty() && !message.isSelf.value_or(false)) peer = message.sender;
    return QStringLiteral("c2c_") + peer;
}

// ---- created and failed messages ----------------------------------------------------------------

bool DeviceStore::putCreated(const ChatMessage& message, const ordered_json& extras) {
    // The key is message.id, the creation ID, and not msgID. Storing the same creation ID again
    // replaces both the message and its extras.
    if (!isOpen() || !message.id || message.id->isEmpty()) return false;
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO created_messages(creation_id, message, "
                       "extras) VALUES(?, ?, ?)"));
    query.addBindValue(*message.id);
    query.addBindValue(encodeMessage(message));
    query.addBindValue(QString::fromUtf8(dumpCompact(extras)));
    return query.exec();
}

// Hands a created message out once: the row is deleted as it is read, so a second call with the
// same ID gives nullopt. The row also goes when its message cannot be decoded.
std::optional<DeviceStore::CreatedMessage> DeviceStore::takeCreated(const QString& creationID) {
    if (!isOpen() || creationID.isEmpty()) return std::nullopt;
    flushWrites();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT message, extras FROM created_messages WHERE creation_id = ?"));
    query.addBindValue(creationID);
    if (!query.exec() || !query.next()) return std::nullopt;
    auto message = decodeMessage(query.value(0).toString());
    const auto extras = parseJson(query.value(1).toString().toUtf8());
    // Both columns are read before this, as the values are gone afterwards. An active SELECT would
    // keep its read snapshot, and in WAL mode a write on top of a snapshot fails if another
    // connection has committed since.
    query.finish();
    QSqlQuery removal(db);
    removal.prepare(QStringLiteral("DELETE FROM created_messages WHERE creation_id = ?"));
    removal.addBindValue(creationID);
    removal.exec();
    if (!message) return std::nullopt;
    CreatedMessage created;
    created.message = std::move(*message);
    // Extras that are damaged or not an object become an empty object, so the message is still
    // handed out and the caller can look up keys without checking the type.
    created.extras = extras && extras->is_object() ? *extras : ordered_json::object();
    return created;
}

void DeviceStore::clearCreated() {
    if (!isOpen()) return;
    flushWrites();
    exec(QStringLiteral("DELETE FROM created_messages"));
}

// Keeps the message together with the arguments of its send, under its msgID. The message is
// stored as given, without stripDeviceOnlyFields(), unlike in the cache.
bool DeviceStore::putFailed(const ChatMessage& message, const ordered_json& sendArgs) {
    if (!isOpen() || message.msgID.isEmpty()) return false;
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO failed_messages(msg_id, message, send_args) VALUES(?, ?, ?)"));
    query.addBindValue(message.msgID);
    query.addBindValue(encodeMessage(message));
    query.addBindValue(QString::fromUtf8(dumpCompact(sendArgs)));
    return query.exec();
}

// Leaves the row in place; removeFailed() deletes it. Both the message and an object of send
// arguments must be readable, otherwise the entry counts as absent.
std::optional<DeviceStore::FailedSend> DeviceStore::failed(const QString& msgID) const {
    if (!isOpen() || msgID.isEmpty()) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(
        QStringLiteral("SELECT message, send_args FROM failed_messages WHERE msg_id = ?"));
    query.addBindValue(msgID);
    if (!query.exec() || !query.next()) return std::nullopt;
    auto message = decodeMessage(query.value(0).toString());
    const auto args = parseJson(query.value(1).toString().toUtf8());
    if (!message || !args || !args->is_object()) return std::nullopt;
    return FailedSend{std::move(*message), *args};
}

void DeviceStore::removeFailed(const QString& msgID) {
    if (!isOpen()) return;
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("DELETE FROM failed_messages WHERE msg_id = ?"));
    query.addBindValue(msgID);
    query.exec();
}

// Records that provisionalID now stands for msgID. An alias of an ID to itself is not stored,
// since resolveMsgID() returns an unknown ID unchanged anyway. Adding the same provisional ID
// again points it to the newer msgID.
void DeviceStore::addAlias(const QString& provisionalID, const QString& msgID) {
    if (!isOpen() || provisionalID.isEmpty() || msgID.isEmpty() || provisionalID == msgID) return;
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO msg_aliases(alias, msg_id) VALUES(?, ?)"));
    query.addBindValue(provisionalID);
    query.addBindValue(msgID);
    query.exec();
}

// Follows one step and no chain: with a stored as alias of b, and b as alias of c, asking for a
// gives b. An ID without an alias comes back as it was, so callers can pass either kind.
QString DeviceStore::resolveMsgID(const QString& msgID) const {
    if (!isOpen() || msgID.isEmpty()) return msgID;
    // Read per message shown, for its read receipt.
    auto query = m_statements.use(QSqlDatabase::database(m_connectionName, false),
                                  QStringLiteral("SELECT msg_id FROM msg_aliases WHERE alias = ?"));
    query->bindValue(0, msgID);
    if (query->exec() && query->next()) return query->value(0).toString();
    return msgID;
}

// ---- message cache ------------------------------------------------------------------------------

QString DeviceStore::matchTextOf(const ChatMessage& message) const {
    // Joins the searchable parts, one per line, and folds them: a file "Report.PDF" with no other
    // part gives "report.pdf". The line break keeps a keyword without one from matching across two
    // parts. Just the text element goes through the transform. With no part at all the result is a
    // null string, which is stored as NULL and left out of keyword searches.
    QStringList parts;
    if (message.textElem) {
        parts << (m_searchTransform ? m_searchTransform(message.textElem->text)
                                    : message.textElem->text);
    }
    if (message.fileElem) parts << message.fileElem->fileName;
    if (message.customElem) parts << message.customElem->desc;
    if (parts.isEmpty()) return QString();
    return fold(parts.join(QLatin1Char('\n')));
}

namespace {

// One message of a page, as the worker writes it.
struct CachedRowDeviceStore {
    ChatMessage message;
    // Made by matchTextOf() on the store's own thread; the worker writes it as it is.
    QString matchText;
    bool matchTransformed = false;
};

QStringList msgIDsOfDeviceStore(const QList<CachedRowDeviceStore>& rows) {
    QStringList ids;
    ids.reserve(rows.size());
    for (const CachedRowDeviceStore& row : rows) ids.append(row.message.msgID);
    return ids;
}

// The msgIDs of the rows that could not be written.
QStringList upsertCachedDeviceStore(QSqlDatabase& db, SqlStatements& statements,
                                    const QList<CachedRowDeviceStore>& rows) {
    // Updates in place where INSERT OR REPLACE would delete the row and insert it under a new
    // rowid; the rowid is the last sort key of search(). The statements passed in must belong to
    // db: the function runs with the worker's pair as well as with the store's own.
    auto query = statements.use(
        db,
        QStringLiteral(
            "INSERT INTO message_cache(msg_id, conversation_id, seq, timestamp, elem_type, sender, "
            "status, raw_text, match_text, match_transformed, message) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(msg_id) DO UPDATE SET conversation_id = excluded.conversation_id, "
            "seq = excluded.seq, timestamp = excluded.timestamp, elem_type = excluded.elem_type, "
            "sender = excluded.sender, status = excluded.status, raw_text = excluded.raw_text, "
            "match_text = excluded.match_text, match_transformed = excluded.match_transformed, "
            "message = excluded.message"));
    if (!query.isPrepared()) {
        qCWarning(lcDeviceStore) << "caching" << rows.size()
                                 << "messages failed:" << query->lastError().text();
        return msgIDsOfDeviceStore(rows);
    }
    QStringList failed;
    // Each row is copied because the stripping below changes the message, while the list is const.
    for (CachedRowDeviceStore row : rows) {
        ChatMessage& message = row.message;
        // Device-only fields have their own tables and are added again by decorate(); a copy kept
        // in the cache could go stale.
        ChatProtocol::stripDeviceOnlyFields(message);
        // Values are bound by position, so these eleven calls must keep the order of the column
        // list in the INSERT.
        query->addBindValue(message.msgID);
        query->addBindValue(DeviceStore::conversationIDOf(message));
        query->addBindValue(seqNumber(message.seq));
        query->addBindValue(message.timestamp.value_or(0));
        query->addBindValue(message.elemType);
        query->addBindValue(message.sender);
        query->addBindValue(message.status.value_or(0));
        // NULL here marks a message without a text element. Both reindexing queries select on
        // raw_text IS NOT NULL and so pass over it.
        query->addBindValue(message.textElem ? QVariant(message.textElem->text) : QVariant());
        query->addBindValue(row.matchText.isNull() ? QVariant() : QVariant(row.matchText));
        query->addBindValue(row.matchTransformed ? 1 : 0);
        query->addBindValue(encodeMessage(message));
        // A row that fails does not stop the rest of the page; its ID is returned so that the memo
        // can forget it.
        if (!query->exec()) {
            qCWarning(lcDeviceStore) << "caching a message failed:" << query->lastError().text();
            failed.append(message.msgID);
        }
    }
    return failed;
}

}  // namespace

// Messages without a msgID or seq and exact repeats are dropped, then the rest are written by the
// worker or, without one, in a transaction here. With a worker the call returns before the outcome
// is known, so failures are picked up at the start of a later call.
void DeviceStore::cacheMessages(const QList<ChatMessage>& messages) {
    if (!isOpen() || messages.isEmpty()) return;
    // Writes that failed are not remembered as written: an identical copy is written again.
    for (const QString& msgID : m_failedWrites->take()) m_recentlyCached.remove(msgID);
    QList<CachedRowDeviceStore> rows;
    rows.reserve(messages.size());
    for (const ChatMessage& message : messages) {
        // Online-only messages (typing notices) and unsent ones are no part of any history.
        if (message.msgID.isEmpty() || message.seq.isEmpty()) continue;
        const auto recent = m_recentlyCached.constFind(message.msgID);
        // The whole message is compared and not just its ID, so an edited or recalled copy differs
        // from the remembered one and is written.
        if (recent != m_recentlyCached.constEnd() && *recent == message) continue;
        // At 256 entries the memo starts over and holds just the new message. Forgetting costs
        // nothing but a repeated write of an identical row.
        if (m_recentlyCached.size() >= kRecentDeviceStore) m_recentlyCached.clear();
        // Remembered before it is written, which also drops a second identical copy in the same
        // page. This is why each way a write can fail must take the ID out again.
        m_recentlyCached.insert(message.msgID, message);
        // The match text is made here: the search transform is the caller's and need not be
        // safe to run on another thread.
        rows.append({message, matchTextOf(message), message.textElem && m_searchTransform});
    }
    if (rows.isEmpty()) return;
    if (m_writer) {
        // The IDs are collected before rows is moved into the task, as the failure callback needs
        // them to report the whole page. Both callbacks own what they use and touch no member of
        // the store from the worker's thread.
        QStringList ids = msgIDsOfDeviceStore(rows);
        m_writer->post(
            [rows = std::move(rows), failed = m_failedWrites](QSqlDatabase& db,
                                                              SqlStatements& statements) {
                failed->add(upsertCachedDeviceStore(db, statements, rows));
            },
            [ids = std::move(ids), failed = m_failedWrites]() { failed->add(ids); });
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.transaction();
    const QStringList failed = upsertCachedDeviceStore(db, m_statements, rows);
    // When the commit fails nothing of the page is stored, so each of its messages is forgotten
    // and not only those whose own statement failed.
    if (!db.commit()) {
        qCWarning(lcDeviceStore) << "caching" << rows.size()
                                 << "messages failed:" << db.lastError().text();
        db.rollback();
        for (const CachedRowDeviceStore& row : std::as_const(rows))
            m_recentlyCached.remove(row.message.msgID);
        return;
    }
    for (const QString& msgID : failed) m_recentlyCached.remove(msgID);
}

// Returns the messages in the order of msgIDs. IDs that are not cached or cannot be decoded are
// left out, so the result may be shorter than the request and must not be matched to it by index.
// Local fields are not filled in; that is up to decorate().
QList<ChatMessage> DeviceStore::loadCached(const QStringList& msgIDs) const {
    QList<ChatMessage> result;
    if (!isOpen()) return result;
    flushWrites();
    auto query =
        m_statements.use(QSqlDatabase::database(m_connectionName, false),
                         QStringLiteral("SELECT message FROM message_cache WHERE msg_id = ?"));
    for (const QString& msgID : msgIDs) {
        query->bindValue(0, msgID);
        if (query->exec() && query->next()) {
            if (auto message = decodeMessage(query->value(0).toString())) {
                result.append(std::move(*message));
            }
        }
        // Resets the shared statement before the next ID is bound, and ends its read after the
        // last one.
        query->finish();
    }
    return result;
}

std::optional<ChatMessage> DeviceStore::cachedMessage(const QString& msgID) const {
    if (msgID.isEmpty()) return std::nullopt;
    QList<ChatMessage> found = loadCached({msgID});
    if (found.isEmpty()) return std::nullopt;
    return found.takeFirst();
}

// Keeps the row and changes its status, which takes the message out of search results. The changed
// status also makes it differ from a remembered copy, so the memo does not suppress the write.
// Returns false when the message is not cached.
bool DeviceStore::markRecalled(const QString& msgID) {
    auto message = cachedMessage(msgID);
    if (!message) return false;
    message->status = toInt(MessageStatus::kRecalled);
    cacheMessage(*message);
    return true;
}

void DeviceStore::removeMessages(const QStringList& msgIDs) {
    if (!isOpen()) return;
    flushWrites();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM message_cache WHERE msg_id = ?"));
    for (const QString& msgID : msgIDs) {
        // Without this an identical copy that arrives later would be taken for already written and
        // would not return to the cache.
        m_recentlyCached.remove(msgID);
        query.addBindValue(msgID);
        query.exec();
    }
    db.commit();
}

void DeviceStore::removeConversationMessages(const QString& conversationID) {
    if (!isOpen()) return;
    // Pages still waiting for the worker must be written first; otherwise messages of this
    // conversation could reappear after the delete.
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // The memo is keyed by msgID and not by conversation, so it is emptied as a whole.
    m_recentlyCached.clear();
    query.prepare(QStringLiteral("DELETE FROM message_cache WHERE conversation_id = ?"));
    query.addBindValue(conversationID);
    query.exec();
}

// Inner messages have a table of their own, so they neither turn up in search() nor disappear with
// removeConversationMessages(). One transaction covers the list, which saves a commit per message.
void DeviceStore::putInnerMessages(const QList<ChatMessage>& messages) {
    if (!isOpen() || messages.isEmpty()) return;
    flushWrites();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.transaction();
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO inner_messages(msg_id, message) VALUES(?, ?)"));
    for (ChatMessage message : messages) {
        if (message.msgID.isEmpty()) continue;
        ChatProtocol::stripDeviceOnlyFields(message);
        query.addBindValue(message.msgID);
        query.addBindValue(encodeMessage(message));
        query.exec();
    }
    db.commit();
}

std::optional<ChatMessage> DeviceStore::innerMessage(const QString& msgID) const {
    if (!isOpen() || msgID.isEmpty()) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("SELECT message FROM inner_messages WHERE msg_id = ?"));
    query.addBindValue(msgID);
    if (!query.exec() || !query.next()) return std::nullopt;
    return decodeMessage(query.value(0).toString());
}

// Tries the cache, then inner messages, then failed sends, and returns the first match. No local
// fields are added here, though a failed send still carries what it was stored with.
std::optional<ChatMessage> DeviceStore::knownMessage(const QString& msgID) const {
    if (auto message = cachedMessage(msgID)) return message;
    if (auto message = innerMessage(msgID)) return message;
    if (auto entry = failed(msgID)) return entry->message;
    return std::nullopt;
}

// ---- device-only fields -------------------------------------------------------------------------

bool DeviceStore::setLocalCustomData(const QString& msgID, const QString& data) {
    if (!isOpen() || msgID.isEmpty()) return false;
    // Entered before the write, so even if that fails the set errs on the side of an extra
    // look-up. The same order is kept in setLocalCustomInt() and setLocalFile().
    m_withLocalFields.insert(msgID);
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // The upsert names a single column, so an integer set earlier for this message survives.
    // INSERT OR REPLACE would reset it to NULL.
    query.prepare(
        QStringLiteral("INSERT INTO local_custom(msg_id, data) VALUES(?, ?) "
                       "ON CONFLICT(msg_id) DO UPDATE SET data = excluded.data"));
    query.addBindValue(msgID);
    // A null QString is bound as SQL NULL, which decorateDeviceStore() reads as data that was
    // never set.
    query.addBindValue(data.isNull() ? QString(QLatin1String("")) : data);
    return query.exec();
}

bool DeviceStore::setLocalCustomInt(const QString& msgID, int value) {
    if (!isOpen() || msgID.isEmpty()) return false;
    m_withLocalFields.insert(msgID);
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(
        QStringLiteral("INSERT INTO local_custom(msg_id, int_value) VALUES(?, ?) "
                       "ON CONFLICT(msg_id) DO UPDATE SET int_value = excluded.int_value"));
    query.addBindValue(msgID);
    query.addBindValue(value);
    return query.exec();
}

// Stores the path for one slot, replacing an earlier one. An empty path deletes the slot instead,
// after which the message may have no local fields left.
void DeviceStore::setLocalFile(const QString& msgID, FileSlot slot, const QString& path) {
    if (!isOpen() || msgID.isEmpty()) return;
    flushWrites();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (path.isEmpty()) {
        query.prepare(QStringLiteral("DELETE FROM local_files WHERE msg_id = ? AND slot = ?"));
        query.addBindValue(msgID);
        query.addBindValue(QString::fromLatin1(slotName(slot)));
        query.exec();
        query.finish();
        // Other slots or custom data may remain, so the ID leaves the set only if the look-up
        // finds neither.
        if (m_withLocalFields.contains(msgID)) recheckLocalFields(msgID);
        return;
    }
    m_withLocalFields.insert(msgID);
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO local_files(msg_id, slot, path) VALUES(?, ?, ?)"));
    query.addBindValue(msgID);
    query.addBindValue(QString::fromLatin1(slotName(slot)));
    query.addBindValue(path);
    query.exec();
}

// Returns the stored path without checking that the file exists, whereas decorate() checks this
// for downloads.
QString DeviceStore::localFile(const QString& msgID, FileSlot slot) const {
    if (!isOpen() || msgID.isEmpty()) return QString();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("SELECT path FROM local_files WHERE msg_id = ? AND slot = ?"));
    query.addBindValue(msgID);
    query.addBindValue(QString::fromLatin1(slotName(slot)));
    if (query.exec() && query.next()) return query.value(0).toString();
    return QString();
}

// Copies the paths found in the message's elements into the slots for the sender's own files.
// Empty ones are skipped, because setLocalFile() would take them as a request to delete what is
// stored.
void DeviceStore::rememberSenderPaths(const ChatMessage& message) {
    const QString& id = message.msgID;
    if (message.imageElem && !message.imageElem->path.isEmpty())
        setLocalFile(id, FileSlot::kImagePath, message.imageElem->path);
    if (message.soundElem && !message.soundElem->path.isEmpty())
        setLocalFile(id, FileSlot::kSoundPath, message.soundElem->path);
    if (message.videoElem && !message.videoElem->videoPath.isEmpty())
        setLocalFile(id, FileSlot::kVideoPath, message.videoElem->videoPath);
    if (message.videoElem && !message.videoElem->snapshotPath.isEmpty())
        setLocalFile(id, FileSlot::kSnapshotPath, message.videoElem->snapshotPath);
    if (message.fileElem && !message.fileElem->path.isEmpty())
        setLocalFile(id, FileSlot::kFilePath, message.fileElem->path);
}

namespace {

// One local file of a message in its place: the path the user gave, or a download.
void applyLocalFileDeviceStore(ChatMessage& message, const QString& slot, const QString& path) {
    // Downloads show only while their file is still there; the sender's own paths are handed
    // back as they were given.
    const auto downloaded = [&path] { return QFileInfo::exists(path); };
    // "image.path" must be tested before the "image." prefix further down. That branch would turn
    // "path" into the number 0 and set the path on variants of type 0. A slot whose element the
    // message lacks is ignored.
    if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kImagePath))) {
        if (message.imageElem) message.imageElem->path = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kSoundPath))) {
        if (message.soundElem) message.soundElem->path = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kVideoPath))) {
        if (message.videoElem) message.videoElem->videoPath = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kSnapshotPath))) {
        if (message.videoElem) message.videoElem->snapshotPath = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kFilePath))) {
        if (message.fileElem) message.fileElem->path = path;
    } else if (slot.startsWith(QLatin1String("image."))) {
        if (!message.imageElem || !downloaded()) return;
        // Takes the digits after the six characters of "image.": "image.1" gives 1, and the path
        // goes to variants of type 1.
        const int type = slot.mid(6).toInt();
        for (ImageVariant& variant : message.imageElem->imageList) {
            if (variant.type == type) variant.localUrl = path;
        }
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kSound))) {
        if (message.soundElem && downloaded()) message.soundElem->localUrl = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kVideo))) {
        if (message.videoElem && downloaded()) message.videoElem->localVideoUrl = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kSnapshot))) {
        if (message.videoElem && downloaded()) message.videoElem->localSnapshotUrl = path;
    } else if (slot == QLatin1String(slotName(DeviceStore::FileSlot::kFile))) {
        if (message.fileElem && downloaded()) message.fileElem->localUrl = path;
    }
}

// msgIDs per look-up, each bound twice: well under SQLite's limit on a statement's parameters (999
// before 3.32).
constexpr qsizetype kDecorateChunkDeviceStore = 400;

// Both tables of local fields in one statement for `n` msgIDs, so one look-up takes the read lock
// once: rows of local_custom (kind 0: data, int_value) and of local_files (kind 1: slot, path).
QString decorateSqlDeviceStore(qsizetype n) {
    // For n = 2 the marks are "?, ?", and arg() fills both places of %1. The statement then has
    // four parameters: the two msgIDs for local_custom, then the same two for local_files.
    QString marks;
    for (qsizetype i = 0; i < n; ++i) marks += i == 0 ? QLatin1String("?") : QLatin1String(", ?");
    return QStringLiteral(
               "SELECT msg_id, 0, data, int_value FROM local_custom WHERE msg_id IN (%1) "
               "UNION ALL SELECT msg_id, 1, slot, path FROM local_files WHERE msg_id IN (%1)")
        .arg(marks);
}

// The local fields of `messages` (each with a msgID), one look-up per chunk of msgIDs.
void decorateDeviceStore(const QSqlDatabase& db, SqlStatements& statements,
                         const QList<ChatMessage*>& messages) {
    // A page may contain the same message twice. The map collects all copies under one msgID, so
    // the ID is looked up once and each copy gets the fields.
    QHash<QString, QList<ChatMessage*>> byID;
    QStringList ids;
    for (ChatMessage* message : messages) {
        auto& copies = byID[message->msgID];
        if (copies.isEmpty()) ids.append(message->msgID);
        copies.append(message);
    }
    for (qsizetype from = 0; from < ids.size(); from += kDecorateChunkDeviceStore) {
        // With 900 IDs the rounds take 400, 400 and 100; a full round binds 800 parameters.
        const qsizetype n = std::min(kDecorateChunkDeviceStore, ids.size() - from);
        // A look-up that fails leaves its messages as they came.
        auto query = statements.use(db, decorateSqlDeviceStore(n));
        if (!query.isPrepared()) continue;
        for (qsizetype i = 0; i < n; ++i) {
            // Bind positions count from 0 and the second IN list starts at n: with n = 400 the
            // first ID goes to positions 0 and 400.
            query->bindValue(int(i), ids.at(from + i));
            query->bindValue(int(n + i), ids.at(from + i));
        }
        if (!query->exec()) continue;
        // A message can have several rows here, one from local_custom and one for each of its
        // slots; each row fills its own field.
        while (query->next()) {
            const QSqlQuery& row = query.query();
            const bool isFile = row.value(1).toInt() == 1;
            const QString msgID = row.value(0).toString();
            for (ChatMessage* message : byID.value(msgID)) {
                if (isFile) {
                    applyLocalFileDeviceStore(*message, row.value(2).toString(),
                                              row.value(3).toString());
                    continue;
                }
                // A row of local_custom may have just one of its two values, as the setters write
                // them separately. NULL means not set and leaves the field as it came.
                if (!row.value(2).isNull()) message->localCustomData = row.value(2).toString();
                if (!row.value(3).isNull()) message->localCustomInt = row.value(3).toInt();
            }
        }
    }
}

}  // namespace

void DeviceStore::decorate(ChatMessage& message) const {
    if (!m_withLocalFields.contains(message.msgID) || !isOpen()) return;
    decorateDeviceStore(QSqlDatabase::database(m_connectionName, false), m_statements, {&message});
}

// Fills in local fields in place. The pointers collected here refer into messages, so the list
// must not grow or shrink until the look-up is done.
void DeviceStore::decorate(QList<ChatMessage>& messages) const {
    if (!isOpen() || messages.isEmpty()) return;
    QList<ChatMessage*> stored;
    stored.reserve(messages.size());
    for (ChatMessage& message : messages) {
        if (m_withLocalFields.contains(message.msgID)) stored.append(&message);
    }
    if (stored.isEmpty()) return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // One look-up is a snapshot of its own; the look-ups of a longer page share one, so they see
    // the same commits of the worker.
    const bool chunked = stored.size() > kDecorateChunkDeviceStore;
    if (chunked) db.transaction();
    decorateDeviceStore(db, m_statements, stored);
    if (chunked) db.commit();
}

// ---- search -------------------------------------------------------------------------------------

void DeviceStore::reindexUntransformed() {
    // Handles text messages cached while no transform was set. They are read into memory and
    // cached again, which makes their match text anew. This relies on a memo without those
    // messages; open() provides that by calling close() first.
    if (!m_searchTransform) return;
    flushWrites();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery select(db);
    if (!select.exec(QStringLiteral("SELECT msg_id, message FROM message_cache WHERE "
                                    "raw_text IS NOT NULL AND match_transformed = 0"))) {
        return;
    }
    QList<ChatMessage> stale;
    while (select.next()) {
        if (auto message = decodeMessage(select.value(1).toString())) stale.append(*message);
    }
    // Ends the read before cacheMessages() writes, which without a worker happens in a transaction
    // on this same connection.
    select.finish();
    cacheMessages(stale);
}

// Unlike reindexUntransformed() it also runs when the transform was taken away, giving texts their
// plain match text again. The caller must empty the memo first.
void DeviceStore::reindexAllTexts() {
    flushWrites();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery select(db);
    if (!select.exec(
            QStringLiteral("SELECT message FROM message_cache WHERE raw_text IS NOT NULL"))) {
        return;
    }
    QList<ChatMessage> texts;
    while (select.next()) {
        if (auto message = decodeMessage(select.value(0).toString())) texts.append(*message);
    }
    select.finish();
    cacheMessages(texts);
}

// Builds one query from the filters given, groups the hits by conversation and loads the messages
// of the requested page. At least one non-empty keyword, a sender or a type is required. A closed
// store gives an empty success and not an error.
ChatValueResult<MessageSearchResult> DeviceStore::search(const MessageSearchParam& param,
                                                         qint64 nowSecs) const {
    using Result = ChatValueResult<MessageSearchResult>;
    QStringList keywords;
    for (const QString& keyword : param.keywordList) {
        if (!keyword.isEmpty()) keywords << fold(keyword);
    }
    const QList<QString> senders = param.senderUserIDList.value_or(QList<QString>());
    const QList<int> types = param.messageTypeList.value_or(QList<int>());
    // Callers drop this refusal silently by its text.
    if (keywords.isEmpty() && senders.isEmpty() && types.isEmpty()) {
        return Result::failure(ChatCode::kInvalidArgument,
                               QStringLiteral("keyword_list is invalid"));
    }
    // Match type 0 accepts a message with any of the keywords, 1 asks for all of them. Page
    // indexes start at 0.
    if (param.pageIndex < 0 || param.keywordListMatchType < 0 || param.keywordListMatchType > 1) {
        return Result::failure(ChatCode::kInvalidArgument);
    }
    if (!isOpen()) return Result::success(MessageSearchResult{});
    flushWrites();

    QString sql =
        QStringLiteral("SELECT msg_id, conversation_id FROM message_cache WHERE status <> %1")
            .arg(toInt(MessageStatus::kRecalled));
    // Values are bound in the order they are added, so each condition must append its marks and
    // its values together.
    QVariantList binds;
    const QString conversationID = param.conversationID.value_or(QString());
    if (!conversationID.isEmpty()) {
        sql += QStringLiteral(" AND conversation_id = ?");
        binds << conversationID;
    }
    if (!senders.isEmpty()) {
        QStringList marks;
        for (const QString& sender : senders) {
            marks << QStringLiteral("?");
            binds << sender;
        }
        sql += QStringLiteral(" AND sender IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (!types.isEmpty()) {
        QStringList numbers;
        for (int type : types) numbers << QString::number(type);
        sql += QStringLiteral(" AND elem_type IN (%1)").arg(numbers.join(QLatin1Char(',')));
    }
    // The window reaches back searchTimePeriod seconds from searchTimePosition (0: now).
    const qint64 position = param.searchTimePosition.value_or(0);
    const qint64 period = param.searchTimePeriod.value_or(0);
    // With position 1000 and period 300 the window is 700 to 1000, both included. With position 0
    // and nowSecs 5000 it starts at 4700 and has no upper end. A period of 0 sets no lower end.
    if (position > 0) {
        sql += QStringLiteral(" AND timestamp <= ?");
        binds << position;
    }
    if (period > 0) {
        sql += QStringLiteral(" AND timestamp >= ?");
        binds << (position > 0 ? position : nowSecs) - period;
    }
    if (!keywords.isEmpty()) {
        QStringList terms;
        for (const QString& keyword : keywords) {
            // instr() looks for the keyword literally, so % and _ have no special meaning as they
            // would with LIKE.
            terms << QStringLiteral("instr(match_text, ?) > 0");
            binds << keyword;
        }
        const QString joiner =
            param.keywordListMatchType == 1 ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        // The brackets keep the OR-joined terms together; without them a single keyword match
        // would bypass the filters before it.
        sql += QStringLiteral(" AND match_text IS NOT NULL AND (%1)").arg(terms.join(joiner));
    }
    // Messages of the same second are ordered by seq and then by rowid, so repeated searches over
    // unchanged rows give the same order and pages do not overlap.
    sql += QStringLiteral(" ORDER BY timestamp DESC, seq DESC, rowid DESC");

    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(sql);
    for (const QVariant& value : binds) query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcDeviceStore) << "search failed:" << query.lastError().text();
        return Result::failure(ChatCode::kInvalidArgument);
    }
    // Conversations in the order of their newest hit, each with its hits newest first.
    QStringList conversationOrder;
    QHash<QString, QStringList> hits;
    while (query.next()) {
        const QString msgID = query.value(0).toString();
        const QString conversation = query.value(1).toString();
        // For hits m9 in A, m8 in B and m7 in A the order becomes A, B, with m9 and m7 under A.
        auto it = hits.find(conversation);
        if (it == hits.end()) {
            conversationOrder << conversation;
            it = hits.insert(conversation, {});
        }
        it->append(msgID);
    }
    query.finish();

    // A page size of 0 or less means one page with everything, and pageIndex is then ignored. With
    // 25 entries and page size 10, index 2 covers 20 to 25; index 3 starts at 25 as well and is
    // empty.
    const qsizetype pageSize = param.pageSize > 0 ? param.pageSize : 0;
    const auto pageOf = [&](qsizetype total) {
        if (pageSize == 0) return std::pair<qsizetype, qsizetype>(0, total);
        const qsizetype begin = qMin<qsizetype>(qsizetype(param.pageIndex) * pageSize, total);
        return std::pair<qsizetype, qsizetype>(begin, qMin(begin + pageSize, total));
    };

    MessageSearchResult result;
    // When a conversation is given, paging runs over its messages and totalCount is 1 if there are
    // hits. Otherwise paging runs over conversations and totalCount is their number.
    if (!conversationID.isEmpty()) {
        const QStringList found = hits.value(conversationID);
        if (found.isEmpty()) return Result::success(result);
        const auto [begin, end] = pageOf(found.size());
        MessageSearchResultItem item;
        item.conversationID = conversationID;
        // Counts all hits in the conversation and not just those on this page.
        item.messageCount = int(found.size());
        item.messageList = loadCached(found.mid(begin, end - begin));
        decorate(item.messageList);
        result.totalCount = 1;
        result.messageSearchResultItems.append(std::move(item));
        return Result::success(result);
    }
    result.totalCount = int(conversationOrder.size());
    const auto [begin, end] = pageOf(conversationOrder.size());
    for (qsizetype i = begin; i < end; ++i) {
        const QString& conversation = conversationOrder.at(i);
        // The name is a reference into conversationOrder and the list one into hits; neither
        // container is changed in this loop in a way that would invalidate them, as each key
        // already exists.
        const QStringList& found = hits[conversation];
        MessageSearchResultItem item;
        item.conversationID = conversation;
        item.messageCount = int(found.size());
        // Shows at most the newest kMaxHitsPerItem hits per conversation, while messageCount still
        // gives the full number. The rest can be paged through by searching again with the
        // conversation's ID.
        item.messageList = loadCached(found.mid(0, kMaxHitsPerItem));
        decorate(item.messageList);
        result.messageSearchResultItems.append(std::move(item));
    }
    return Result::success(result);
}
