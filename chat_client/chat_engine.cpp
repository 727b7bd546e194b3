/*
 * Holds the state that the managers of one client share and turns their calls into requests on its
 * connection. beginSession() and endSession() set or clear the user, open or close the device
 * store and advance m_generation, by which a coroutine can tell after an await whether its session
 * is still current. call() waits for a running resume and for the connection before it sends, and
 * ingest() passes received records through the store. A session or a hold keeps the connection
 * wanted; without either, releaseConnection() closes it.
 */
#include "chat_engine.h"

#include "chat_connection.h"
#include "device_store.h"
#include "file_names.h"
#include "media_downloader.h"
#include "part_timer.h"
#include "protocol/chat_protocol.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSslCertificate>
#include <QTemporaryDir>

Q_LOGGING_CATEGORY(lcChatEngine, "lumora.chat.engine")

namespace {
constexpr char kStoreFileName[] = "chat.sqlite";
constexpr char kMediaFolderName[] = "media";

// The texts naming who sent a message repeat on every message of a page: equal ones share one
// copy, so a long history holds them once per page instead of once per message.
void shareSenderTextsChatEngine(QList<ChatMessage>& messages) {
    QSet<QString> seen;
    const auto share = [&seen](QString& text) {
        if (text.isEmpty()) return;
        const auto it = seen.constFind(text);
        if (it != seen.constEnd()) {
            // QString is implicitly shared, so this assignment points to the buffer already in the
            // set and lets the message's own copy go.
            text = *it;
        } else {
            seen.insert(text);
        }
    };
    const auto shareOptional = [&share](std::optional<QString>& text) {
        if (text) share(*text);
    };
    for (ChatMessage& message : messages) {
        share(message.sender);
        shareOptional(message.userID);
        shareOptional(message.groupID);
        shareOptional(message.nickName);
        shareOptional(message.faceUrl);
        shareOptional(message.friendRemark);
        shareOptional(message.nameCard);
    }
}
}  // namespace

ChatEngine::ChatEngine(QObject* parent)
    : QObject(parent),
      m_connection(new ChatConnection(this)),
      m_downloader(new MediaDownloader(this)),
      m_store(std::make_unique<DeviceStore>()) {}

ChatEngine::~ChatEngine() = default;

QSslConfiguration ChatEngine::tlsConfiguration() const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_config.caFile.isEmpty()) {
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(m_config.caFile, QSsl::Pem);
        if (certificates.isEmpty()) {
            qCWarning(lcChatEngine) << "no CA certificate could be read from" << m_config.caFile;
        }
        // Added to the default CA list, not put in its place; if none could be read, the default
        // list stands alone.
        tls.addCaCertificates(certificates);
    }
    return tls;
}

ChatResult ChatEngine::initialize(int sdkAppID, const std::optional<QString>& dataFolder) {
    // Zero is how isInitialized() recognizes an engine that has not been initialized, so it cannot
    // serve as an ID.
    if (sdkAppID == 0) return makeResult(ChatCode::kInvalidArgument);
    std::optional<QString> folder;
    if (dataFolder && !dataFolder->trimmed().isEmpty()) {
        const QString path = QDir::cleanPath(QFileInfo(*dataFolder).absoluteFilePath());
        // Checked before any member is assigned, so a failure leaves the earlier ID, folder and
        // session as they were.
        if (!QDir().mkpath(path) || !QFileInfo(path).isDir() || !QFileInfo(path).isWritable()) {
            return makeResult(ChatCode::kFileFailed, QStringLiteral("无法创建数据目录"));
        }
        folder = path;
    }
    // Both sides are cleaned absolute paths, so "data" and "./data/" count as the same folder and
    // do not reopen the store.
    const bool folderChanged = folder != m_dataFolder;
    m_sdkAppID = sdkAppID;
    m_dataFolder = folder;
    // A signed-in user's device store follows the data folder.
    if (folderChanged && isSignedIn()) {
        m_store->close();
        // The same user signs in again here, so the profile is kept, but the generation advances
        // and calls still waiting to be sent fail with kNotLoggedIn.
        beginSession(m_userID, m_userSig);
    }
    const QSslConfiguration tls = tlsConfiguration();
    m_downloader->setTlsConfiguration(tls);
    if (isSignedIn()) {
        // start() drops the existing socket, which is how a changed address or certificate takes
        // effect.
        m_connection->start(m_config.serviceUrl, tls, m_config.requestTimeoutMs);
    } else if (m_connectionHolds == 0) {
        m_connection->stop();
    }
    return ChatResult{};
}

void ChatEngine::unholdConnection() {
    // Kept from going below zero: at -1 the next hold would bring the count to 0 and protect
    // nothing.
    if (m_connectionHolds > 0) --m_connectionHolds;
    releaseConnection();
}

void ChatEngine::openConnection() {
    const ChatConnection::State state = m_connection->state();
    if (state == ChatConnection::State::Connected || state == ChatConnection::State::Connecting)
        return;
    // Also reached while waiting to retry, where it cuts the back-off short and tries at once.
    m_connection->start(m_config.serviceUrl, tlsConfiguration(), m_config.requestTimeoutMs);
}

void ChatEngine::releaseConnection() {
    // Later, not now: the caller may be inside the socket's own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the queued call runs, so a sign-in that began in the meantime keeps its
            // connection.
            if (isSignedIn() || m_connectionHolds > 0) return;
            if (m_connection->state() == ChatConnection::State::Idle) return;
            qCDebug(lcChatEngine) << "nobody signed in: closing the connection";
            m_connection->stop();
        },
        Qt::QueuedConnection);
}

QString ChatEngine::userFolder() const {
    if (!isSignedIn()) return QString();
    QString base;
    if (m_dataFolder) {
        base = *m_dataFolder;
    } else {
        // Made on first use, and QTemporaryDir removes it together with the engine; if it cannot
        // be created, the system's temporary folder serves instead.
        if (!m_scratch) {
            auto* self = const_cast<ChatEngine*>(this);
            self->m_scratch = std::make_unique<QTemporaryDir>();
        }
        base = m_scratch->isValid() ? m_scratch->path() : QDir::tempPath();
    }
    return base + QLatin1Char('/') + FileNames::folderNameFor(m_userID);
}

QString ChatEngine::mediaFolder() const {
    const QString folder = userFolder();
    return folder.isEmpty() ? folder : folder + QLatin1Char('/') + QLatin1String(kMediaFolderName);
}

void ChatEngine::beginSession(const QString& userID, const QString& userSig) {
    // Compared before m_userID is overwritten; only a different user loses the stored profile.
    const bool sameUser = userID == m_userID;
    m_userID = userID;
    m_userSig = userSig;
    ++m_generation;
    if (!sameUser) m_selfProfile.reset();

    QString storePath;
    if (m_dataFolder) {
        // userFolder() depends on m_userID, so the path can be built only after the assignment
        // above.
        const QString folder = userFolder();
        QDir().mkpath(folder);
        storePath = folder + QLatin1Char('/') + QLatin1String(kStoreFileName);
    }
    QString error;
    if (!m_store->open(storePath, &error)) {
        // Without its file the device still works, it just forgets at sign-out.
        qCWarning(lcChatEngine) << "device store unavailable, keeping it in memory:" << error;
        m_store->open(QString());
    }
}

void ChatEngine::endSession() {
    if (!isSignedIn()) return;
    m_userID.clear();
    m_userSig.clear();
    m_selfProfile.reset();
    // Signing out at generation 5 makes it 6 and the next sign-in 7, so a call that noted 5 is
    // refused even if the same user is back.
    ++m_generation;
    m_downloader->abortAll(-4, QStringLiteral("已取消"));
    m_store->clearCreated();
    m_store->close();
    // Lets go the calls that wait for a resume; they find their session over and fail instead of
    // hanging.
    setResuming(false);
    releaseConnection();
}

void ChatEngine::setSelfProfile(const UserInfo& info) {
    // A profile that arrives after sign-out, or belongs to another user, is dropped.
    if (!isSignedIn() || info.userID != m_userID) return;
    m_selfProfile = info;
}

void ChatEngine::setResuming(bool resuming) {
    m_resuming = resuming;
    if (resuming) return;
    const QList<Deferred<bool>> waiters = std::exchange(m_resumeWaiters, {});
    // True only says that the wait is over, not that the resume succeeded; call() checks the
    // session itself.
    for (const Deferred<bool>& waiter : waiters) waiter.resolve(true);
}

QCoro::Task<bool> ChatEngine::waitForResume() {
    if (!m_resuming) co_return true;
    Deferred<bool> waiter(this);
    m_resumeWaiters.append(waiter);
    const bool done = co_await waiter;
    co_return done;
}

QCoro::Task<ServiceReply> ChatEngine::call(QString op, ordered_json args, int timeoutMs) {
    if (!isSignedIn()) co_return ServiceReply::failure(ChatCode::kNotLoggedIn);
    // Noted before the first await and compared after each wait, since the user may sign out or
    // change meanwhile.
    const quint64 generation = m_generation;
    // Twice: a connection that comes up while we wait starts a resume of its own.
    for (int round = 0; round < 2; ++round) {
        if (m_resuming) {
            co_await waitForResume();
            if (!isSession(generation)) co_return ServiceReply::failure(ChatCode::kNotLoggedIn);
        }
        const bool connected = co_await m_connection->ensureConnected();
        if (!isSession(generation)) co_return ServiceReply::failure(ChatCode::kNotLoggedIn);
        if (!connected) co_return ServiceReply::failure(ChatCode::kNetwork);
        // If a resume began during the connect wait, the second round waits for it to end and then
        // checks the connection again.
        if (!m_resuming) break;
    }
    // The session is not checked again after the reply, so a caller that stores the result has to
    // compare the generation itself.
    ServiceReply reply = co_await m_connection->request(std::move(op), std::move(args), timeoutMs);
    co_return reply;
}

void ChatEngine::setServerClockMs(qint64 serverMs) {
    m_clockOffsetMs = serverMs - QDateTime::currentMSecsSinceEpoch();
    m_hasServerClock = true;
}

// With the service at 1000500 ms and the device at 1000000, the offset is 500; when the device
// shows 1002000, the result is 1002 s. Before the first service time it is the device's own clock.
qint64 ChatEngine::serverTimeSecs() const {
    const qint64 nowMs =
        QDateTime::currentMSecsSinceEpoch() + (m_hasServerClock ? m_clockOffsetMs : 0);
    return nowMs / 1000;
}

void ChatEngine::ingest(ChatMessage& message, bool cache) {
    // Stripping comes first so that device-only fields from the wire are not cached, and
    // decorate() comes last so that the cache receives the message without what it fills in.
    ChatProtocol::stripDeviceOnlyFields(message);
    if (cache) m_store->cacheMessage(message);
    m_store->decorate(message);
}

void ChatEngine::ingest(QList<ChatMessage>& messages, bool cache) {
    const part_timer::Scope timed(part_timer::Part::ingest);
    for (ChatMessage& message : messages) ChatProtocol::stripDeviceOnlyFields(message);
    if (cache) m_store->cacheMessages(messages);
    m_store->decorate(messages);
    // Done last, so that texts set by decorate() are shared too.
    shareSenderTextsChatEngine(messages);
}

void ChatEngine::ingest(ChatConversation& conversation) {
    // The last message is cached like any other received message, because the default of the cache
    // argument applies.
    if (conversation.lastMessage) ingest(*conversation.lastMessage);
}

void ChatEngine::ingest(QList<ChatConversation>& conversations) {
    for (ChatConversation& conversation : conversations) ingest(conversation);
}
