#pragma once

#include "protocol/records_json.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/message_records.h"
#include "sql_statements.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DeviceStoreWriter;
struct FailedCacheWrites;

// What a device keeps of one signed-in user, in SQLite (a file in the user's folder, or memory
// when the client has no data folder): local custom data and integers, created and failed
// messages, the cache of every stored message this client has seen (local search, reads while the
// service is out of reach), the inner messages of merged records, and the local files of sends and
// downloads. A file-backed store writes pages of the message cache on a worker thread; every
// other read or write of the cache waits for those handed over before it, so callers see their
// writes in order, and closing the store finishes them.
class DeviceStore {
public:
    // Where a local file belongs in a message: the sender's own files, and downloads per item.
    enum class FileSlot {
        kImagePath,
        kSoundPath,
        kVideoPath,
        kSnapshotPath,
        kFilePath,
        kImageOriginal,
        kImageBig,
        kImageSmall,
        kSound,
        kVideo,
        kSnapshot,
        kFile,
    };

    struct CreatedMessage {
        ChatMessage message;
        ordered_json extras;  // what sendMessage needs besides the record (merged message IDs)
    };

    struct FailedSend {
        ChatMessage message;    // status 3, provisional msgID, local paths kept
        ordered_json sendArgs;  // the first attempt's arguments
    };

    // Results per conversation in a search across conversations, before a page is cut.
    static constexpr int kMaxHitsPerItem = 100;

    DeviceStore();
    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    // An empty path keeps everything in memory.
    bool open(const QString& filePath, QString* error = nullptr);
    void close();
    bool isOpen() const;
    // Returns once every page write handed to the worker so far is committed (or has failed and
    // been logged).
    void flushWrites() const;

    // Applied to text elements when they are indexed for search (the kit decrypts there).
    void setSearchTextTransform(std::function<QString(const QString&)> transform);

    static QString conversationIDOf(const ChatMessage& message);

    // ---- created and failed messages ----
    bool putCreated(const ChatMessage& message,
                    const ordered_json& extras = ordered_json::object());
    std::optional<CreatedMessage> takeCreated(const QString& creationID);
    void clearCreated();

    bool putFailed(const ChatMessage& message, const ordered_json& sendArgs);
    std::optional<FailedSend> failed(const QString& msgID) const;
    void removeFailed(const QString& msgID);

    // A resent message keeps its provisional msgID for its caller; later calls may use either.
    void addAlias(const QString& provisionalID, const QString& msgID);
    QString resolveMsgID(const QString& msgID) const;

    // ---- message cache (stored messages only: msgID and seq set), undecorated ----
    void cacheMessages(const QList<ChatMessage>& messages);
    void cacheMessage(const ChatMessage& message) { cacheMessages({message}); }
    std::optional<ChatMessage> cachedMessage(const QString& msgID) const;
    bool markRecalled(const QString& msgID);
    void removeMessages(const QStringList& msgIDs);
    void removeConversationMessages(const QString& conversationID);

    void putInnerMessages(const QList<ChatMessage>& messages);
    std::optional<ChatMessage> innerMessage(const QString& msgID) const;

    // Any message this device knows by that ID: cache, inner messages, failed messages.
    std::optional<ChatMessage> knownMessage(const QString& msgID) const;

    // ---- device-only fields ----
    bool setLocalCustomData(const QString& msgID, const QString& data);
    bool setLocalCustomInt(const QString& msgID, int value);
    void setLocalFile(const QString& msgID, FileSlot slot, const QString& path);
    QString localFile(const QString& msgID, FileSlot slot) const;
    void rememberSenderPaths(const ChatMessage& message);

    // Fills the device-only fields of a message that was read off the wire (already stripped).
    void decorate(ChatMessage& message) const;
    void decorate(QList<ChatMessage>& messages) const;

    ChatValueResult<MessageSearchResult> search(const MessageSearchParam& param,
                                                qint64 nowSecs) const;

private:
    bool exec(const QString& sql) const;
    void createSchema();
    void reindexUntransformed();
    void reindexAllTexts();
    QString matchTextOf(const ChatMessage& message) const;
    QList<ChatMessage> loadCached(const QStringList& msgIDs) const;

    // Forgets what the memos of recent writes hold (all of them, and the failed writes).
    void forgetRecent();
    // Reads which msgIDs have local fields in the open file.
    void loadWithLocalFields();
    // After a local field of `msgID` was removed: whether any is left.
    void recheckLocalFields(const QString& msgID);

    QString m_connectionName;
    // Whether the connection is open: kept by open() and close(), the only ones that open or close
    // it, so the per-message calls do not look the connection up by name to ask.
    bool m_open = false;
    // A received message comes twice, as itself and as its conversation's last message: the
    // messages cached last, as they were written, are not written again unchanged...
    QHash<QString, ChatMessage> m_recentlyCached;
    // ...unless their write failed: the worker leaves their msgIDs here, and the next page
    // written forgets them first.
    std::shared_ptr<FailedCacheWrites> m_failedWrites;
    // The msgIDs with a row in local_custom or local_files, read when the store opens and kept
    // by every write to those tables (none but this store's): a message without any, as nearly
    // every one that arrives, is decorated without a look-up.
    QSet<QString> m_withLocalFields;
    // The statements run per message on this connection; cleared before it closes.
    mutable SqlStatements m_statements;
    std::unique_ptr<DeviceStoreWriter> m_writer;  // null for a store in memory
    std::function<QString(const QString&)> m_searchTransform;
};
