/*
 * Accepts encrypted sockets, upgrades them to WebSockets and runs the requests their sessions
 * collect. A session with waiting frames joins a ready list. A queued round takes a share of
 * frames from each listed session and runs them in batches, one transaction per batch, holding
 * replies and events back until the transaction has ended. Picture uploads and heavy reads leave
 * this path for other threads: the session is marked as preparing, its later frames wait, and the
 * result comes back through the event loop of this object's thread. The administration calls at
 * the end use the same operation objects directly, without a session or a frame.
 */
#include "chat/chat_service.h"

#include "chat/chat_context.h"
#include "chat/chat_session.h"
#include "chat/chat_store.h"
#include "chat/client_ops.h"
#include "chat/conversation_ops.h"
#include "chat/friendship_ops.h"
#include "chat/group_ops.h"
#include "chat/media_ops.h"
#include "chat/message_ops.h"
#include "http/tls_listener.h"
#include "protocol/chat_protocol.h"
#include "server_clock.h"
#include "server_config.h"
#include "server_database.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcChatService, "lumora.server.chat")

namespace {
// Frames that share one commit at most, and frames of one round (shared among the sessions
// with frames waiting); more waiting frames are taken in the next round.
constexpr qsizetype kMaxFramesPerCommit = 64;
constexpr qsizetype kMaxFramesPerRound = 512;
// Frames one session gets per round at least, however many sessions have frames waiting.
constexpr qsizetype kMinFramesPerTurn = 4;
// How often paused sessions are looked at.
constexpr int kFlowWatchMs = 20;
}  // namespace

// Members are initialised in the order the class declares them, which matters here: the context
// takes the store, and each operation object takes the context. Moving those declarations would
// hand out references to objects not yet built.
ChatService::ChatService(ServerDatabase& db, const ServerConfig& config, MediaStore& media,
                         const ServerClock& clock, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_config(config),
      m_frameLimits{config.chatMaxFrameBytes, config.chatMaxUploadFrameBytes,
                    JsonLimits{config.chatMaxUploadFrameBytes, config.jsonMaxDepth,
                               config.jsonMaxKeysPerObject}},
      m_store(std::make_unique<ChatStore>(db)),
      m_context(std::make_unique<ChatContext>(*m_store, config, media)),
      m_clientOps(std::make_unique<ClientOps>(*m_context)),
      m_messageOps(std::make_unique<MessageOps>(*m_context)),
      m_conversationOps(std::make_unique<ConversationOps>(*m_context)),
      m_friendshipOps(std::make_unique<FriendshipOps>(*m_context)),
      m_groupOps(std::make_unique<GroupOps>(*m_context)),
      m_mediaOps(std::make_unique<MediaOps>(*m_context)),
      m_clock(clock) {
    m_flowTimer = new QTimer(this);
    m_flowTimer->setInterval(kFlowWatchMs);
    connect(m_flowTimer, &QTimer::timeout, this, &ChatService::watchFlow);
    QString error;
    if (!m_store->initialise(&error)) qCCritical(lcChatService) << error;
    // All operation objects fill the one table in which dispatch() looks up a handler by the
    // frame's op name.
    m_clientOps->registerOps(m_ops);
    m_messageOps->registerOps(m_ops);
    m_conversationOps->registerOps(m_ops);
    m_friendshipOps->registerOps(m_ops);
    m_groupOps->registerOps(m_ops);
    m_mediaOps->registerOps(m_ops);
    // The readers open the database again by its path. An in-memory SQLite database belongs to the
    // connection that made it, so there, or with no reader threads configured, m_readers stays
    // null and runFrame() sends heavy reads through dispatch() on this thread.
    const QString path = db.path();
    if (config.chatReaderThreads > 0 && !path.isEmpty() && path != QLatin1String(":memory:"))
        m_readers = std::make_unique<ChatReaders>(path, config, media, config.chatReaderThreads);
}

ChatService::~ChatService() {
    // No reader may post a reply once this is going.
    m_readers.reset();
    // Sessions go first: their last sign-outs still reach the context.
    for (ChatSession* s : m_context->sessions()) {
        // Cuts the session's signals to this object first, so that closing during the delete
        // cannot reach handleClosed(), which would remove the session again and schedule a second
        // deletion.
        s->disconnect(this);
        m_context->removeSession(s);
        delete s;
    }
}

// Replaces the listener and WebSocket server of an earlier call, if there was one. Returns false
// with the listener's message in `error` when the address or port cannot be bound.
bool ChatService::listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls,
                         QString* error) {
    delete m_listener;
    delete m_server;
    // The upgrade runs over the already encrypted socket, so Qt's server is in plain mode.
    m_server =
        new QWebSocketServer(QStringLiteral("Lumora chat"), QWebSocketServer::NonSecureMode, this);
    m_server->setHandshakeTimeout(std::chrono::milliseconds(m_config.handshakeTimeoutMs));
    connect(m_server, &QWebSocketServer::newConnection, this, &ChatService::acceptConnections);
    ConnectionLimits limits = ConnectionLimits::from(m_config);
    // handleConnection() below passes each socket to the WebSocket server, which then owns and
    // deletes it.
    limits.consumerOwnsSockets = true;
    m_listener = new TlsListener(tls, limits, m_clock, this);
    // Encrypted sockets arrive by pendingConnectionAvailable (newConnection is only the accept).
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_listener->hasPendingConnections()) {
            auto* socket = static_cast<QSslSocket*>(m_listener->nextPendingConnection());
            // A QWebSocket tells its peer but not the socket beneath it, so peer address and port
            // are the key by which acceptConnections() finds the TLS socket again. The entry must
            // be there before handleConnection() starts the upgrade. The value is a QPointer, so a
            // socket that dies during its upgrade leaves a null entry for sweep() to clear.
            m_transports.insert({socket->peerAddress(), socket->peerPort()}, socket);
            m_server->handleConnection(socket);
        }
    });
    if (!m_listener->listen(address, port)) {
        if (error) *error = m_listener->errorString();
        return false;
    }
    return true;
}

quint16 ChatService::port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

// Turns each upgraded socket into a session: finds its TLS socket, connects the signals, adds the
// session to the context and greets the client. If no TLS socket is found, `transport` is null and
// the listener is not told about this connection, hence the null checks in the handlers.
void ChatService::acceptConnections() {
    while (m_server->hasPendingConnections()) {
        QWebSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        // Until its sign-in the connection still counts as getting going (caps and time-out).
        QSslSocket* transport =
            m_transports.take({socket->peerAddress(), socket->peerPort()}).data();
        ChatSessionLimits limits;
        limits.signInFrameBytes = m_config.chatMaxSignInFrameBytes;
        // The session has to let through frames up to the upload size, since the op is known only
        // after parsing; parseRequest() later gets both size bounds.
        limits.frameBytes = m_frameLimits.maxUploadFrameBytes;
        limits.maxQueuedOutput = m_config.chatMaxQueuedOutputBytes;
        auto* session = new ChatSession(socket, transport, m_nextSerial++, limits, m_clock, this);
        connect(session, &ChatSession::framesArrived, this, &ChatService::handleFrames);
        // Upgraded, it waits for its sign-in: among those getting going, it gives way first.
        if (transport) m_listener->markWaiting(transport);
        connect(session, &ChatSession::signedIn, this, [this](ChatSession* s) {
            if (s->transport()) m_listener->settle(s->transport());
        });
        // Signed out by its client or by its signature's expiry, it is getting going again (a
        // sign-in, maybe as someone else, may follow on it) until it signs in or its time is up.
        connect(session, &ChatSession::signedOut, this, [this](ChatSession* s) {
            // Runs from the event loop rather than inside the signal, because the session may be
            // on its way to closing or to another sign-in. By then it may be deleted, closed or
            // signed in again, and in each of these cases it is left alone.
            QMetaObject::invokeMethod(
                this,
                [this, session = QPointer<ChatSession>(s)] {
                    if (session && session->isOpen() && !session->isSignedIn() &&
                        session->transport())
                        m_listener->unsettle(session->transport());
                },
                Qt::QueuedConnection);
        });
        connect(session, &ChatSession::readingPaused, this, [this](ChatSession* s) {
            qCInfo(lcChatService) << "session" << s->serial() << "leaves its output unread;"
                                  << "not reading it for now";
            m_paused.append(s);
            if (!m_flowTimer->isActive()) m_flowTimer->start();
        });
        // A binary frame is not parsed, so there is no request ID to answer to. The refusal goes
        // out at once under the unknown-request ID, outside any batch.
        connect(session, &ChatSession::binaryFrameReceived, this, [](ChatSession* s) {
            s->send(ChatProtocol::encodeReply(ChatProtocol::kUnknownRequestId,
                                              ChatCode::kInvalidArgument,
                                              ChatCode::defaultDesc(ChatCode::kInvalidArgument)));
        });
        connect(session, &ChatSession::closed, this, &ChatService::handleClosed);
        m_context->addSession(session);
        ordered_json hello = ordered_json::object();
        hello[ChatProtocol::Field::kServerTime] = m_context->now();
        hello[ChatProtocol::Field::kServerTimeMs] = m_context->nowMs();
        session->send(
            ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kHello), hello));
    }
}

// The session leaves the context at once but is deleted later, since this runs inside its own
// signal and a batch may still hold its plain pointer. Until the deletion the QPointers in the
// lists stay set, which is why their users test isOpen() as well as null.
void ChatService::handleClosed(ChatSession* session) {
    m_context->removeSession(session);
    session->deleteLater();
}

void ChatService::handleFrames(ChatSession* session) {
    // m_readySet mirrors m_ready for a quick lookup, so that a session stands in the list once
    // however often it reports frames. The two must be changed together.
    if (!m_readySet.contains(session)) {
        m_readySet.insert(session);
        m_ready.append(session);
    }
    queueRound();
}

void ChatService::queueRound() {
    // One queued call at a time is enough, as runInbox() takes all that is waiting. With nothing
    // waiting none is queued, so an idle service does not wake itself.
    if (m_inboxQueued || (m_ready.isEmpty() && m_prepared.isEmpty())) return;
    m_inboxQueued = true;
    QMetaObject::invokeMethod(this, &ChatService::runInbox, Qt::QueuedConnection);
}

void ChatService::runInbox() {
    // Flag, list and set are reset before any frame runs, so whatever arrives or is put back
    // during this round goes into the next one.
    m_inboxQueued = false;
    const QList<QPointer<ChatSession>> turn = std::exchange(m_ready, {});
    m_readySet.clear();
    // The share falls as more sessions wait: 10 sessions get 512 / 10 = 51 frames each, 200
    // sessions would get 2 but are raised to 4. A round of 200 busy sessions can thus hold 800
    // frames, above kMaxFramesPerRound.
    const qsizetype perSession =
        std::max(kMinFramesPerTurn, kMaxFramesPerRound / std::max<qsizetype>(turn.size(), 1));
    // Prepared uploads start the round, ahead of the frames taken below. A session's upload is
    // therefore stored before the frames that waited behind it, which keeps the order its client
    // sent them in.
    QList<Incoming> round = std::exchange(m_prepared, {});
    for (const QPointer<ChatSession>& session : turn) {
        if (!session || !session->isOpen() || session->isPreparing()) continue;
        // One over its output bound sits out until its client has caught up (watchFlow).
        if (session->isOutputOverBound()) continue;
        for (qsizetype i = 0; i < perSession && session->hasFrames(); ++i)
            round.append(Incoming{session, session->takeFrame()});
    }
    // mid() stops at the end of the list, so 130 frames make batches of 64, 64 and 2.
    for (qsizetype at = 0; at < round.size(); at += kMaxFramesPerCommit)
        runBatch(round.mid(at, kMaxFramesPerCommit));
    m_framesRun += round.size();
    for (const QPointer<ChatSession>& session : turn) {
        if (!session || !session->isOpen()) continue;
        // Looks at each session's output now that the round's replies are queued. This may close
        // the session, so it is tested again before further use.
        session->updateFlow();
        if (!session->isOpen()) continue;
        if (session->isOutputOverBound()) {
            // The readingPaused handler may have listed the session already, in which case it must
            // not be added twice.
            if (!m_paused.contains(session)) m_paused.append(session);
            if (!m_flowTimer->isActive()) m_flowTimer->start();
            continue;
        }
        // One waiting for a read or a picture comes back when that is done; taken in rounds
        // meanwhile it would only keep the event loop spinning.
        if (session->isPreparing()) continue;
        if (session->hasFrames() && !m_readySet.contains(session)) {
            m_readySet.insert(session);
            m_ready.append(session);
        }
    }
    // The next round comes after the event loop has read and written for everyone.
    queueRound();
}

// Order matters throughout: beginBatch() starts holding replies and events back, the transaction
// runs the frames, a failed commit discards what was held, endBatch() releases the rest, and only
// then are the reads collected by runFrame() handed over.
void ChatService::runBatch(const QList<Incoming>& batch) {
    m_context->beginBatch();
    // Frames of a connection whose replies would pass its output bound wait for a later round.
    QHash<ChatSession*, QList<QString>> leftOver;
    const bool committed = m_db.transaction([&] {
        for (const Incoming& in : batch) {
            // An earlier frame of the same batch may have closed this session.
            if (!in.session || !in.session->isOpen()) continue;
            if (in.prepared) {
                runPrepared(in.session, in.id, *in.prepared);
            } else if (leftOver.contains(in.session) || in.session->isRoundFull()) {
                // Once one frame of a session is left over, its later frames in the batch must
                // follow it, even if there were room again; otherwise they would overtake it.
                leftOver[in.session].append(in.text);
            } else {
                runFrame(in.session, in.text);
            }
        }
        // A refused operation still returns true here: it is answered with its own error and must
        // not undo the other sessions' work in the batch.
        return true;
    });
    // The plain pointers used as keys are still valid, because handleClosed() deletes sessions
    // only from the event loop.
    for (auto it = leftOver.cbegin(); it != leftOver.cend(); ++it) it.key()->returnFrames(*it);
    if (!committed) {
        // Nothing of the batch is stored: no event may go out and no reply say otherwise.
        qCCritical(lcChatService) << "a batch of" << batch.size() << "frames was not stored";
        m_context->discardBatch([](ChatSession* session, qint64 id) {
            session->send(ChatProtocol::encodeReply(id, ChatCode::kNetwork,
                                                    ChatCode::defaultDesc(ChatCode::kNetwork)));
        });
    }
    m_context->endBatch();
    startReads();
}

// m_reads is filled only where m_readers is set, so m_readers is not null inside the loop. The
// reply callback runs on this thread, outside any batch, and therefore sends directly instead of
// using queueReply().
void ChatService::startReads() {
    for (PendingRead& read : std::exchange(m_reads, {})) {
        QPointer<ChatSession> session = read.session;
        m_readers->run(std::move(read.request), this, [this, session](QByteArray reply) {
            if (!session || !session->isOpen()) return;
            // Sending can itself close the session, so it is tested again. The preparing mark must
            // be cleared before handleFrames(), because runInbox() skips sessions that still carry
            // it.
            session->send(reply);
            if (!session->isOpen()) return;
            session->setPreparing(false);
            if (session->hasFrames()) handleFrames(session);
        });
    }
}

void ChatService::holdReads(bool held) {
    if (m_readers) m_readers->hold(held);
}

void ChatService::watchFlow() {
    const qint64 now = m_clock.nowMs();
    const qint64 limitMs = m_config.chatSlowReaderSecs * 1000;
    // The index moves on only when an entry is kept, since removeAt() shifts the next entry into
    // the same place. The QPointer is copied for the same reason: a reference would then point at
    // another entry.
    for (qsizetype i = 0; i < m_paused.size();) {
        const QPointer<ChatSession> session = m_paused.at(i);
        if (!session || !session->isOpen()) {
            m_paused.removeAt(i);
            continue;
        }
        // Zero means the session is not over its bound at present, so only a positive start time
        // counts towards the limit.
        const qint64 since = session->overBoundSinceMs();
        if (since > 0 && now - since >= limitMs) {
            qCInfo(lcChatService) << "session" << session->serial()
                                  << "left its output unread too long; closing it";
            m_paused.removeAt(i);
            session->abort();
            continue;
        }
        session->updateFlow();
        if (!session->isOpen()) {
            m_paused.removeAt(i);
            continue;
        }
        if (!session->isOutputOverBound()) {
            m_paused.removeAt(i);
            // Frames that waited while the session sat out raise no new signal, so the session has
            // to be put back on the ready list here.
            if (session->hasFrames()) handleFrames(session);
            continue;
        }
        ++i;
    }
    if (m_paused.isEmpty()) {
        m_flowTimer->stop();
        // Assigning a new list gives back the storage a busy period had grown, which an emptied
        // list would keep.
        m_paused = QList<QPointer<ChatSession>>();
    }
}

void ChatService::sweep() {
    const qint64 now = m_clock.nowMs();
    const qint64 idleMs = m_config.chatIdlePingSecs * 1000;
    const qint64 pongMs = m_config.chatPongTimeoutSecs * 1000;
    for (ChatSession* session : m_context->sessions()) {
        if (!session->isOpen()) continue;
        // A positive pingSentMs means a ping is unanswered, and its age alone then decides. If,
        // say, the idle limit were 30 s and the pong limit 10 s, a client silent from second 0
        // would be pinged by the first sweep at or after second 30, and aborted by the first sweep
        // at least 10 s after that ping.
        if (session->pingSentMs() > 0) {
            if (now - session->pingSentMs() >= pongMs) {
                qCInfo(lcChatService)
                    << "session" << session->serial() << "did not answer its ping; closing it";
                session->abort();
            }
        } else if (now - session->lastHeardMs() >= idleMs) {
            session->ping();
        }
    }
    // Sockets whose upgrade never came.
    for (auto it = m_transports.begin(); it != m_transports.end();) {
        if (it.value())
            ++it;
        else
            it = m_transports.erase(it);
    }
    if (m_transports.isEmpty()) m_transports = {};
    if (m_ready.isEmpty()) m_ready = QList<QPointer<ChatSession>>();
}

int ChatService::pausedConnectionCount() const {
    // Closed sessions stay in m_paused until watchFlow() next passes over them, so they are left
    // out of the count.
    return int(std::count_if(m_paused.begin(), m_paused.end(),
                             [](const QPointer<ChatSession>& s) { return s && s->isOpen(); }));
}

qint64 ChatService::largestQueuedOutput() const {
    qint64 largest = 0;
    for (ChatSession* s : m_context->sessions()) largest = std::max(largest, s->queuedOutput());
    return largest;
}

int ChatService::connectionCount() const {
    return m_listener ? m_listener->openCount() : 0;
}

// Marks the session as preparing, so that runFrame() holds back its later frames, and decodes the
// picture on the media worker pool. The worker gets copies of the arguments and the pixel limit
// and touches neither session nor context. The result returns through m_prepared and is stored by
// runPrepared() within a normal batch.
void ChatService::startPreparation(ChatSession* session, qint64 id, const ordered_json& args) {
    session->setPreparing(true);
    const qint64 maxPixels = m_context->media().maxPicturePixels();
    QtConcurrent::run(m_context->media().workers(), [args, maxPixels] {
        try {
            return MediaOps::prepare(args, maxPixels);
        } catch (const nlohmann::json::exception&) {
            PreparedUpload refused;
            refused.refusal = OpReply::fail(ChatCode::kInvalidArgument);
            return refused;
        }
    }).then(this, [this, session = QPointer<ChatSession>(session), id](PreparedUpload done) {
        m_prepared.append(
            Incoming{session, {}, id, std::make_shared<PreparedUpload>(std::move(done))});
        // If the session is gone, its entry is skipped by runBatch(); queueRound() below still
        // runs so that the entry does not linger. If the session is alive, handleFrames() has
        // already queued the round and that second call does nothing.
        if (session) {
            session->setPreparing(false);
            handleFrames(session);
        }
        queueRound();
    });
}

// Stores a prepared upload and queues its reply. The sign-in is checked afresh, since the session
// may have signed out while the worker was busy, and the upload is stored under the user signed in
// now.
void ChatService::runPrepared(ChatSession* session, qint64 id, const PreparedUpload& upload) {
    const qsizetype mark = m_context->pendingMark();
    OpReply reply = OpReply::fail(ChatCode::kNotLoggedIn);
    if (session->isSignedIn()) {
        OpCall call;
        call.session = session;
        call.userID = session->userID();
        m_db.savepoint([&] {
            reply = m_mediaOps->finish(call, upload);
            return true;
        });
    }
    m_context->queueReply(mark, session, id,
                          ChatProtocol::encodeReply(id, reply.code, reply.desc, reply.data));
}

void ChatService::runFrame(ChatSession* session, const QString& text) {
    // An earlier frame of this batch may have started an upload or a read for the session. The
    // frames taken along with it go back to wait, so that replies keep the order of requests.
    if (session->isPreparing()) {
        session->holdBack(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    const ChatProtocol::RequestParseResult parsed =
        ChatProtocol::parseRequest(bytes, m_frameLimits);
    // The reply goes out ahead of the events its operation raised.
    const qsizetype mark = m_context->pendingMark();
    if (!parsed.frame) {
        qCInfo(lcChatService) << "session" << session->serial() << "refused frame:" << parsed.error;
        const int code = parsed.tooLarge ? ChatCode::kTooLarge : ChatCode::kInvalidArgument;
        m_context->queueReply(
            mark, session, parsed.id,
            ChatProtocol::encodeReply(parsed.id, code, ChatCode::defaultDesc(code)));
        return;
    }
    const ChatProtocol::RequestFrame& frame = *parsed.frame;
    // Only a signed-in user's picture goes to a worker. Without a sign-in, or with a failure
    // planted by failNext(), the frame goes on to dispatch(), which gives the right refusal; other
    // uploads are handled there too.
    if (frame.op == QLatin1String(ChatProtocol::Op::kMediaUpload) && session->isSignedIn() &&
        m_failures.value(frame.op).isEmpty() && MediaOps::isPictureUpload(frame.args)) {
        startPreparation(session, frame.id, frame.args);
        return;
    }
    // The same conditions as for pictures: planted failures and missing sign-ins are answered by
    // dispatch(). The request keeps the user ID of this moment, and startReads() hands it over
    // after the commit.
    if (m_readers && session->isSignedIn() && ChatReaders::takes(frame.op) &&
        m_failures.value(frame.op).isEmpty()) {
        session->setPreparing(true);
        m_reads.append(
            PendingRead{session, ReadRequest{frame.id, frame.op, session->userID(), frame.args}});
        return;
    }
    const OpReply reply = dispatch(session, frame.op, frame.args);
    m_context->queueReply(mark, session, frame.id,
                          ChatProtocol::encodeReply(frame.id, reply.code, reply.desc, reply.data));
}

// Checks in a fixed order: a planted failure, then an unknown op, then a missing sign-in. A
// planted failure therefore also answers a client that has not signed in, and the handler does not
// run.
OpReply ChatService::dispatch(ChatSession* session, const QString& op, const ordered_json& args) {
    if (auto it = m_failures.find(op); it != m_failures.end() && !it->isEmpty()) {
        // Failures for one op are used up in the order they were planted, one per call. The
        // emptied list stays in the hash, so the tests look for an empty list and not just for a
        // missing key.
        const Failure f = it->takeFirst();
        return OpReply::fail(f.code, f.desc);
    }
    const auto handler = m_ops.constFind(op);
    if (handler == m_ops.constEnd()) {
        qCInfo(lcChatService) << "session" << session->serial() << "unknown op" << op;
        return OpReply::fail(ChatCode::kInvalidArgument);
    }
    if (op != QLatin1String(ChatProtocol::Op::kLogin) && !session->isSignedIn())
        return OpReply::fail(ChatCode::kNotLoggedIn);
    OpCall call;
    call.session = session;
    call.userID = session->userID();
    call.args = args;
    try {
        // One operation is one unit of the batch's transaction: one that throws half-way leaves
        // nothing behind.
        OpReply reply;
        m_db.savepoint([&] {
            reply = (*handler)(call);
            return true;
        });
        // Reached for refusals as well: a handler reports them in its reply, and only an exception
        // leaves through the savepoint.
        return reply;
    } catch (const nlohmann::json::exception& e) {
        qCInfo(lcChatService) << "session" << session->serial() << op
                              << "bad arguments:" << e.what();
        return OpReply::fail(ChatCode::kInvalidArgument);
    }
}

// ---- administration --------------------------------------------------------------------------

void ChatService::ensureUser(const QString& userID, const QString& nickName,
                             const QString& faceUrl) {
    m_clientOps->ensureUser(userID, nickName, faceUrl);
}

bool ChatService::userExists(const QString& userID) const {
    return m_store->userExists(userID);
}

void ChatService::setUserProfile(const UserInfo& partial) {
    const ChatResult r = m_clientOps->setSelfInfo(partial.userID, partial);
    if (!r.ok()) qCWarning(lcChatService) << "profile not changed:" << r.code;
}

void ChatService::makeFriends(const QString& a, const QString& b) {
    m_friendshipOps->makeFriends(a, b);
}

ChatValueResult<QString> ChatService::createGroupAs(
    const QString& ownerID, const QString& groupType, const QString& groupName,
    const QList<NewGroupMember>& members, const QString& faceUrl, const QString& groupID) {
    // createGroup() takes the name before the type and the ID before the face URL, the reverse of
    // this method's order. All four are strings, so a swap would still compile.
    return m_groupOps->createGroup(ownerID, groupName, groupType, members, groupID, faceUrl);
}

ChatResult ChatService::addMembersAs(const QString& inviterID, const QString& groupID,
                                     const QStringList& userIDs) {
    return m_groupOps->inviteMembers(inviterID, groupID, userIDs);
}

ChatResult ChatService::dismissGroupAs(const QString& ownerID, const QString& groupID) {
    return m_groupOps->dismissGroup(ownerID, groupID);
}

ChatValueResult<ChatMessage> ChatService::sendTextAs(const QString& senderID,
                                                     const QString& receiverUserID,
                                                     const QString& groupID, const QString& text) {
    if (!m_store->userExists(senderID))
        return ChatValueResult<ChatMessage>::failure(ChatCode::kNotFound);
    SendRequest request;
    request.message.elemType = toInt(ElemType::kText);
    request.message.textElem = TextContent{text};
    request.receiver = receiverUserID;
    request.groupID = groupID;
    return m_messageOps->sendMessage(senderID, std::move(request), nullptr);
}

ChatResult ChatService::seedMessages(const QString& groupID, const QStringList& senders, int count,
                                     const std::function<QString(int)>& textOf) {
    // An empty sender list would make the modulo below divide by zero. Without a group there must
    // be two senders, as each message goes to the other one.
    if (senders.isEmpty() || count < 0 || (groupID.isEmpty() && senders.size() != 2))
        return makeResult(ChatCode::kInvalidArgument);
    return sendInOneBatch(count, [&](int i) {
        const QString& sender = senders.at(i % senders.size());
        // With senders A and B and no group, message 0 goes from A to B, message 1 from B to A,
        // message 2 from A to B again. In a group the receiver stays empty.
        const QString receiver =
            groupID.isEmpty() ? senders.at((i + 1) % senders.size()) : QString();
        return sendTextAs(sender, receiver, groupID, textOf(i));
    });
}

ChatResult ChatService::sendTextsAs(const QString& senderID, const QString& receiverUserID,
                                    const QString& groupID, int count,
                                    const std::function<QString(int)>& textOf) {
    // Exactly one target must be given; both empty and both set are refused.
    if (count < 0 || (groupID.isEmpty() == receiverUserID.isEmpty()))
        return makeResult(ChatCode::kInvalidArgument);
    return sendInOneBatch(
        count, [&](int i) { return sendTextAs(senderID, receiverUserID, groupID, textOf(i)); });
}

ChatResult ChatService::sendInOneBatch(
    int count, const std::function<ChatValueResult<ChatMessage>(int)>& sendOne) {
    ChatResult result;
    m_context->beginBatch();
    m_store->transaction([&] {
        // A refusal ends the loop but rolls nothing back here. If message 2 of 5 is refused,
        // messages 0 and 1 have been sent, 3 and 4 are not tried, and the caller gets the code of
        // message 2.
        for (int i = 0; i < count && result.ok(); ++i) {
            const auto sent = sendOne(i);
            if (!sent.ok()) result = makeResult(sent.code, sent.desc);
        }
    });
    m_context->endBatch();
    return result;
}

std::optional<int> ChatService::memberRole(const QString& groupID, const QString& userID) const {
    const auto group = m_store->group(groupID);
    // Dismissed groups keep their record in the store, so finding one is not enough.
    // groupIDTaken() leaves this test out on purpose, because there a dismissed group still
    // counts.
    if (!group || group->dismissed) return std::nullopt;
    const auto member = m_store->member(groupID, userID);
    if (!member) return std::nullopt;
    return member->role;
}

std::optional<GroupInfo> ChatService::groupInfo(const QString& groupID) const {
    const auto group = m_store->group(groupID);
    if (!group || group->dismissed) return std::nullopt;
    return m_context->groupView(*group, QString());
}

bool ChatService::groupIDTaken(const QString& groupID) const {
    return m_store->group(groupID).has_value();
}

void ChatService::failNext(const QString& op, int code, const QString& desc) {
    m_failures[op].append(Failure{code, desc.isEmpty() ? ChatCode::defaultDesc(code) : desc});
}

void ChatService::setAllowMultipleSessions(bool allow) {
    m_context->allowMultipleSessions = allow;
}

void ChatService::setMemberLimitLookup(
    std::function<std::optional<int>(const QString& groupID)> lookup) {
    m_context->memberLimitLookup = std::move(lookup);
}

void ChatService::setMemberPageSize(int size) {
    // Zero and negative sizes become 1, so that a page holds at least one member.
    m_context->memberPageSize = std::max(1, size);
}

void ChatService::advanceClock(qint64 seconds) {
    // This moves the context's clock only. The ping and slow-reader time-outs read m_clock and are
    // not affected. Sessions whose sign-in has run out by the new time are expired at once.
    m_context->clock().advance(seconds);
    m_context->expireSessions();
}

qint64 ChatService::now() const {
    return m_context->now();
}

int ChatService::onlineSessionCount(const QString& userID) const {
    return int(m_context->sessionsOf(userID).size());
}

void ChatService::dropAllConnections() {
    for (ChatSession* s : m_context->sessions()) s->abort();
}

}  // namespace lumora::server
