/*
 * Keeps one WebSocket going as a four-state machine and turns its text frames into awaited replies
 * and ordered pushes. openSocket() begins an attempt, onSocketConnected() or onSocketLost()
 * settles it, and a loss leads through scheduleRetry() back to openSocket() until stop(). A
 * request parks a Deferred in m_pending under its id; the reply, its timer or the loss of the
 * socket takes the entry out and resolves it. Pushes pass through a queue of batches, and a batch
 * is closed when a continuation is queued behind it.
 */
#include "chat_connection.h"

#include "part_timer.h"
#include "protocol/chat_protocol.h"
#include "records/chat_codes.h"

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QWebSocket>

#include <variant>

Q_LOGGING_CATEGORY(lcChatConnection, "lumora.chat.connection")

ChatConnection::ChatConnection(QObject* parent) : QObject(parent) {
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ChatConnection::openSocket);
    m_attemptTimer.setSingleShot(true);
    // A handshake that hangs (a peer that accepts TCP but never answers) counts as a failure.
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting) onSocketLost();
    });
}

ChatConnection::~ChatConnection() {
    // Waiters are not resumed from here: their context (this) is going away.
    dropSocket();
}

void ChatConnection::start(const QUrl& url, const QSslConfiguration& tls, int requestTimeoutMs) {
    // Fails the requests and connect waiters of the previous connection, so nothing carries over
    // to the new address.
    stop();
    m_url = url;
    m_tls = tls;
    m_requestTimeoutMs = requestTimeoutMs > 0 ? requestTimeoutMs : 15000;
    m_retryDelayMs = kFirstRetryDelayMs;
    openSocket();
}

void ChatConnection::stop() {
    m_retryTimer.stop();
    m_attemptTimer.stop();
    const bool wasActive = m_state != State::Idle;
    // Set before anything is failed, so whoever looks at the state from here on finds the
    // connection stopped.
    m_state = State::Idle;
    dropSocket();
    failPending();
    resolveConnectWaiters(false);
    if (wasActive) qCDebug(lcChatConnection) << "stopped";
}

void ChatConnection::dropSocket() {
    if (!m_socket) return;
    QWebSocket* socket = m_socket.data();
    // Cleared and disconnected before abort(), so that a signal raised by abort() cannot reach
    // onSocketLost() and start a retry. deleteLater() is needed because this can run inside one of
    // the socket's own signals.
    m_socket.clear();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ChatConnection::openSocket() {
    dropSocket();
    // Set before connecting() is emitted, so a listener that calls ensureConnected() from it waits
    // for this attempt.
    m_state = State::Connecting;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    socket->setSslConfiguration(m_tls);
    // Replies are bounded by the service; this only guards against a runaway peer.
    socket->setMaxAllowedIncomingMessageSize(ChatProtocol::kMaxUploadFrameBytes);
    connect(socket, &QWebSocket::connected, this, &ChatConnection::onSocketConnected);
    connect(socket, &QWebSocket::disconnected, this, &ChatConnection::onSocketLost);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                qCDebug(lcChatConnection) << "socket error" << error;
                onSocketLost();
            });
    connect(socket, &QWebSocket::textMessageReceived, this, &ChatConnection::onTextMessage);
    m_attemptTimer.start(m_requestTimeoutMs);
    Q_EMIT connecting();
    // The listener may have stopped us from inside connecting().
    if (m_socket != socket) return;
    socket->open(QNetworkRequest(m_url));
}

void ChatConnection::onSocketConnected() {
    // A socket that has been replaced no longer matches m_socket, so its late signal changes
    // nothing.
    if (sender() != m_socket || m_state != State::Connecting) return;
    m_attemptTimer.stop();
    m_state = State::Connected;
    m_retryDelayMs = kFirstRetryDelayMs;
    qCDebug(lcChatConnection) << "connected";
    // The continuations are queued, so a slot directly connected to connected() still runs before
    // them, although the signal comes second.
    resolveConnectWaiters(true);
    Q_EMIT connected();
}

void ChatConnection::onSocketLost() {
    // error() and disconnected() both arrive for one loss; only the first one counts.
    QObject* origin = sender();
    // The attempt timer is let through because its lambda calls this method, and sender() is then
    // the timer.
    if (origin != nullptr && origin != m_socket && origin != &m_attemptTimer) return;
    const State previous = m_state;
    if (previous != State::Connecting && previous != State::Connected) return;
    m_attemptTimer.stop();
    dropSocket();
    failPending();
    m_state = State::WaitingToRetry;
    if (previous == State::Connected) {
        qCDebug(lcChatConnection) << "connection lost";
        Q_EMIT disconnected();
    } else {
        qCDebug(lcChatConnection) << "connection attempt failed";
        resolveConnectWaiters(false);
        Q_EMIT connectFailed(ChatCode::kNetwork, ChatCode::defaultDesc(ChatCode::kNetwork));
    }
    // A slot of either signal may have called start() or stop(); a retry is due only if the state
    // is still the one set above.
    if (m_state == State::WaitingToRetry) scheduleRetry();
}

// Waits the current delay, then doubles it up to the limit: 500, 1000, 2000, 4000, 8000 and from
// then on 10000 ms, until a connection or start() resets it.
void ChatConnection::scheduleRetry() {
    m_retryTimer.start(m_retryDelayMs);
    m_retryDelayMs = qMin(m_retryDelayMs * 2, kMaxRetryDelayMs);
}

void ChatConnection::failPending() {
    // Moved out first, so a request registered later is not failed along with these; clear() gives
    // the moved-from map a defined state.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, entry] : pending) {
        Q_UNUSED(id);
        if (entry.timer) entry.timer->deleteLater();
        resolveReply(entry.reply, ServiceReply::failure(ChatCode::kNetwork));
    }
}

void ChatConnection::resolveConnectWaiters(bool connected) {
    // Swapping the list out means a waiter is resolved once, and a coroutine that waits again
    // joins the next attempt.
    const QList<Deferred<bool>> waiters = std::exchange(m_connectWaiters, {});
    if (!waiters.isEmpty()) m_batchOpen = false;  // their continuations come after those pushes
    for (const Deferred<bool>& waiter : waiters) waiter.resolve(connected);
}

QCoro::Task<bool> ChatConnection::ensureConnected() {
    if (m_state == State::Connected) co_return true;
    // In WaitingToRetry the answer is false at once; the caller does not sit out a back-off of up
    // to 10 s.
    if (m_state != State::Connecting) co_return false;
    Deferred<bool> waiter(this);
    m_connectWaiters.append(waiter);
    const bool connected = co_await waiter;
    co_return connected;
}

QCoro::Task<ServiceReply> ChatConnection::request(QString op, ordered_json args, int timeoutMs) {
    if (m_state != State::Connected || !m_socket) {
        co_return ServiceReply::failure(ChatCode::kNetwork);
    }
    const bool isUpload = op == QLatin1String(ChatProtocol::Op::kMediaUpload);
    // Ids count on across reconnects and are not reused, so a late reply finds no entry instead of
    // another request's.
    const qint64 id = ++m_nextRequestId;
    const QByteArray frame = ChatProtocol::encodeRequest(id, op, args);
    // The service refuses oversized frames anyway; refusing here spares sending them.
    if (!ChatProtocol::frameSizeAllowed(frame.size(), isUpload)) {
        co_return ServiceReply::failure(ChatCode::kTooLarge);
    }

    Deferred<ServiceReply> reply(this);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Captures the id, not an iterator, because the entry may be gone from the map by the time the
    // timer fires.
    connect(timer, &QTimer::timeout, this, [this, id] {
        const auto it = m_pending.find(id);
        if (it == m_pending.end()) return;
        Pending entry = std::move(it->second);
        m_pending.erase(it);
        entry.timer->deleteLater();
        qCDebug(lcChatConnection) << "request timed out" << id;
        resolveReply(entry.reply, ServiceReply::failure(ChatCode::kNetwork));
    });
    // Registered before sending, so a reply or a loss, however early, finds the entry.
    m_pending.emplace(id, Pending{reply, timer});
    timer->start(timeoutMs > 0 ? timeoutMs : m_requestTimeoutMs);
    m_socket->sendTextMessage(QString::fromUtf8(frame));

    ServiceReply result = co_await reply;
    co_return result;
}

void ChatConnection::onTextMessage(const QString& text) {
    if (sender() != m_socket) return;
    const part_timer::Scope timed(part_timer::Part::frame);
    auto frame = ChatProtocol::parseServiceFrame(text.toUtf8());
    if (!frame) {
        qCWarning(lcChatConnection) << "ignoring a malformed frame from the service";
        return;
    }
    if (auto* reply = std::get_if<ChatProtocol::ReplyFrame>(&*frame)) {
        const auto it = m_pending.find(reply->id);
        if (it == m_pending.end()) return;  // timed out already, or not ours
        Pending entry = std::move(it->second);
        m_pending.erase(it);
        if (entry.timer) entry.timer->deleteLater();
        ServiceReply answer;
        answer.code = reply->code;
        answer.desc = std::move(reply->desc);
        answer.data = std::move(reply->data);
        if (!answer.ok() && answer.desc.isEmpty()) answer.desc = ChatCode::defaultDesc(answer.code);
        resolveReply(entry.reply, std::move(answer));
        return;
    }
    auto& push = std::get<ChatProtocol::PushFrame>(*frame);
    queuePush(std::move(push.event), std::move(push.data));
}

// For pushes A and B, reply R and push C read in one go, A and B share a batch of 2, R closes it
// and C opens a batch of 1. The event loop then runs A, B, the continuation of R, and C.
void ChatConnection::queuePush(QString event, ordered_json data) {
    m_queuedPushes.push_back(QueuedPush{std::move(event), std::move(data)});
    if (m_batchOpen) {
        ++m_batchSizes.back();
        return;
    }
    // Queued like the replies' continuations, so that a reply and the events after it are seen
    // in the order the service sent them.
    m_batchSizes.push_back(1);
    m_batchOpen = true;
    QMetaObject::invokeMethod(this, &ChatConnection::deliverPushBatch, Qt::QueuedConnection);
}

void ChatConnection::deliverPushBatch() {
    if (m_batchSizes.empty()) return;
    int count = m_batchSizes.front();
    m_batchSizes.pop_front();
    // The count of this batch has been read, so a push that arrives during its delivery must open
    // a new one.
    if (m_batchSizes.empty()) m_batchOpen = false;
    // A handler may run a nested event loop (a later batch is then delivered from inside it, still
    // oldest first) or end this connection.
    const QPointer<ChatConnection> self(this);
    while (count-- > 0 && !m_queuedPushes.empty()) {
        // Taken off the queue before the handler runs, so a nested delivery goes on with the next
        // push and does not repeat this one.
        QueuedPush push = std::move(m_queuedPushes.front());
        m_queuedPushes.pop_front();
        if (m_pushHandler) m_pushHandler(push.event, push.data);
        // Once the handler has destroyed this object, not even the loop condition may touch a
        // member.
        if (!self) return;
    }
}

void ChatConnection::resolveReply(const Deferred<ServiceReply>& reply, ServiceReply answer) {
    // The continuation is queued behind the open batch: later pushes go into a batch after it.
    m_batchOpen = false;
    reply.resolve(std::move(answer));
}
