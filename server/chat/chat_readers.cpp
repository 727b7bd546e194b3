/*
 * Answers a fixed set of chat reads on background threads, so that the thread asking for them need
 * not wait for the database. A request joins one queue; an idle worker takes the oldest, runs its
 * handler through the Reader it owns and posts the encoded reply to the thread of the caller's
 * context object. The queue and the held and stopping flags are shared under one mutex, while each
 * database connection stays with a single worker. Reads start in queue order, but with several
 * workers their replies may come back in another.
 */
#include "chat/chat_readers.h"

#include "chat/chat_context.h"
#include "chat/chat_store.h"
#include "chat/conversation_ops.h"
#include "chat/message_ops.h"
#include "chat/op_call.h"
#include "protocol/chat_protocol.h"
#include "server_database.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <memory>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcChatReaders, "lumora.server.chat.readers")

namespace {

// takes() goes by this list alone, while a Reader's table holds whatever both operation classes
// register. An operation listed here runs on a connection opened for reading, so its handler must
// not write.
const char* const kReaderOps[] = {
    ChatProtocol::Op::kGetHistoryMessageList,  ChatProtocol::Op::kGetGroupHistoryMessages,
    ChatProtocol::Op::kGetPeerHistoryMessages, ChatProtocol::Op::kFindMessages,
    ChatProtocol::Op::kDownloadMergedMessages, ChatProtocol::Op::kGetConversationList,
};

QByteArray encodeReaderReply(qint64 id, const OpReply& reply) {
    return ChatProtocol::encodeReply(id, reply.code, reply.desc, reply.data);
}

}  // namespace

// What one reader thread holds: its connection and the same operation code the serving thread
// runs, over a store of its own (whose caches it drops before each read, since the writer
// changes what they would hold).
class ChatReaders::Reader {
public:
    Reader(const QString& dbPath, const ServerConfig& config, MediaStore& media)
        : m_db(dbPath),
          m_store(m_db),
          m_context(m_store, config, media),
          m_messages(m_context),
          m_conversations(m_context) {
        m_messages.registerOps(m_ops);
        m_conversations.registerOps(m_ops);
    }

    // A connection that won't open and an operation without a handler both give kNetwork; every
    // request gets a reply to its own id.
    QByteArray read(const ReadRequest& request) {
        const auto handler = m_ops.constFind(request.op);
        if (!open() || handler == m_ops.constEnd())
            return encodeReaderReply(request.id, OpReply::fail(ChatCode::kNetwork));
        OpCall call;
        call.userID = request.userID;
        call.args = request.args;
        OpReply reply;
        m_store.dropCaches();
        try {
            // One snapshot for the whole read.
            m_db.transaction([&] {
                reply = (*handler)(call);
                return true;
            });
        } catch (const nlohmann::json::exception& e) {
            // Handlers take their arguments straight from the JSON, so a missing or mistyped one
            // surfaces here and replaces whatever reply was begun.
            qCInfo(lcChatReaders) << request.op << "bad arguments:" << e.what();
            reply = OpReply::fail(ChatCode::kInvalidArgument);
        }
        return encodeReaderReply(request.id, reply);
    }

private:
    // Opens on first use and tries again with the next request after a failure, so a worker
    // outlasts a database that is not ready yet.
    bool open() {
        if (m_db.isOpen()) return true;
        QString error;
        if (m_db.openForReading(&error)) return true;
        qCCritical(lcChatReaders) << "cannot open a read connection:" << error;
        return false;
    }

    // The order matters: each member is built over the ones above it, and the handler table goes
    // first on destruction.
    ServerDatabase m_db;
    ChatStore m_store;
    ChatContext m_context;
    MessageOps m_messages;
    ConversationOps m_conversations;
    OpTable m_ops;
};

ChatReaders::ChatReaders(const QString& dbPath, const ServerConfig& config, MediaStore& media,
                         int threads)
    : m_dbPath(dbPath), m_config(config), m_media(media) {
    for (int i = 0; i < threads; ++i) {
        QThread* thread = QThread::create([this] { work(); });
        thread->setObjectName(QStringLiteral("chat reader %1").arg(i + 1));
        thread->start();
        m_threads.append(thread);
    }
}

// A read under way is finished first, while jobs still queued are dropped without their callback
// being called.
ChatReaders::~ChatReaders() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (QThread* thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

bool ChatReaders::takes(const QString& op) {
    return std::any_of(std::begin(kReaderOps), std::end(kReaderOps),
                       [&op](const char* name) { return op == QLatin1String(name); });
}

void ChatReaders::run(ReadRequest request, QObject* context, Done done) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(request), context, std::move(done)});
    }
    m_wake.notify_one();
}

// Holding only keeps workers from taking new jobs; it does not wait for reads already running. On
// release all are woken, since several jobs may have gathered: with three queued, waking one
// worker would leave the rest asleep.
void ChatReaders::hold(bool held) {
    {
        const std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void ChatReaders::work() {
    // Made and dropped on this thread: a SQLite connection belongs to the thread that opened it.
    Reader reader(m_dbPath, m_config, m_media);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Stopping is tested before the hold, so a held pool can still shut down.
            m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_jobs.empty()); });
            if (m_stopping) return;
            // The job leaves the queue under the lock, but the read runs after its release, so
            // other workers and run() are not blocked by it.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        QByteArray reply = reader.read(job.request);
        // Dropped with the context's other posted events should it go first.
        QMetaObject::invokeMethod(
            job.context,
            [done = std::move(job.done), reply = std::move(reply)]() mutable {
                done(std::move(reply));
            },
            Qt::QueuedConnection);
    }
}

}  // namespace lumora::server
