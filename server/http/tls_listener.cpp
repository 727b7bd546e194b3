#include "http/tls_listener.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <sys/resource.h>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcListener, "lumora.server.listener", QtInfoMsg)

namespace {

// The kernel's queue of connections not yet accepted; we accept at once, this only absorbs bursts.
constexpr int kListenBacklog = 1024;
// Descriptors kept back from connections: database, media files, logs, the listening sockets.
constexpr int kReservedDescriptors = 64;
// After a failed accept (descriptors run out) the port listens again this much later.
constexpr int kAcceptRetryMs = 100;

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Lives as a child of a socket and tells the listener when the socket is gone. A signal
// connection would not do: a QWebSocket that takes a socket over drops every connection of it.
class SocketWatch : public QObject {
public:
    SocketWatch(QSslSocket* socket, TlsListener* listener, std::function<void(QObject*)> gone)
        : QObject(socket), m_socket(socket), m_listener(listener), m_gone(std::move(gone)) {}
    ~SocketWatch() override {
        if (m_listener) m_gone(m_socket);
    }

private:
    QObject* m_socket;
    QPointer<TlsListener> m_listener;
    std::function<void(QObject*)> m_gone;
};

}  // namespace

TlsListener::TlsListener(const QSslConfiguration& tls, const ConnectionLimits& limits,
                         QObject* parent)
    : QTcpServer(parent), m_tls(tls), m_limits(limits) {
    setListenBacklogSize(kListenBacklog);
    setMaxPendingConnections(std::max(limits.maxPending, 30));
    m_maxConnections = limits.maxConnections > 0 ? limits.maxConnections : defaultMaxConnections();
    // QTcpServer stops accepting for good after an accept that failed for want of descriptors.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError e) {
        qCWarning(lcListener) << "accept failed:" << e << "- listening again shortly";
        QTimer::singleShot(kAcceptRetryMs, this, [this] { resumeAccepting(); });
    });
}

int TlsListener::defaultMaxConnections() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 100000;
    const qint64 usable = qint64(limit.rlim_cur) - kReservedDescriptors;
    return int(std::clamp<qint64>(usable / 2, 16, 1000000));
}

TlsListener::~TlsListener() = default;

void TlsListener::setHandOverHooks(std::function<void(QSslSocket*)> before,
                                   std::function<void(QSslSocket*)> after) {
    m_before = std::move(before);
    m_after = std::move(after);
}

void TlsListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = plainAddress(socket->peerAddress());
    // At the cap in all, a connection still getting going from a more crowded address, or
    // one the consumer can best do without, makes room.
    const bool full =
        m_open >= m_maxConnections && !evictFor(peer) && !(m_makeRoom && m_makeRoom());
    if (full || m_perAddress.value(peer) >= m_limits.pendingPerAddress ||
        (int(m_unsettled.size()) >= m_limits.maxPending && !evictFor(peer))) {
        qCDebug(lcListener) << (full ? "too many connections open" : "too many getting going")
                            << "- closing one from" << peer;
        socket->abort();
        socket->deleteLater();
        Q_EMIT connectionDropped();
        return;
    }
    ++m_open;

    Unsettled entry;
    entry.peer = peer;
    entry.port = socket->peerPort();
    entry.order = m_nextOrder++;
    entry.timer = new QTimer(socket);
    entry.timer->setSingleShot(true);
    connect(entry.timer, &QTimer::timeout, this, [this, socket] { expire(socket); });
    entry.timer->start(m_limits.handshakeTimeoutMs);
    m_unsettled.insert(socket, entry);
    ++m_perAddress[peer];

    // Counted until it is gone, whoever holds it by then.
    new SocketWatch(socket, this, [this](QObject* gone) {
        --m_open;
        forget(gone);
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { handOver(socket); });
    // Before the hand-over the socket is ours alone: whatever ends it, it goes.
    const auto drop = [this, socket] {
        const auto it = m_unsettled.constFind(socket);
        if (it == m_unsettled.constEnd() || it->handedOver) return;
        dropUnsettled(socket);
    };
    connect(socket, &QAbstractSocket::disconnected, this, drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, drop);
    socket->setSslConfiguration(m_tls);
    socket->startServerEncryption();
}

void TlsListener::handOver(QSslSocket* socket) {
    const auto it = m_unsettled.find(socket);
    if (it == m_unsettled.end()) return;
    it->handedOver = true;
    socket->disconnect(this);
    if (m_before) m_before(socket);
    addPendingConnection(socket);
    if (m_after) m_after(socket);
}

void TlsListener::expire(QSslSocket* socket) {
    if (!m_unsettled.contains(socket)) return;
    qCDebug(lcListener) << "connection from" << m_unsettled.value(socket).peer
                        << "did not get going in time";
    dropUnsettled(socket);
}

void TlsListener::dropUnsettled(QSslSocket* socket) {
    const auto it = m_unsettled.constFind(socket);
    if (it == m_unsettled.constEnd()) return;
    const bool handedOver = it->handedOver;
    forget(socket);
    socket->abort();
    if (!handedOver || !m_limits.consumerOwnsSockets) socket->deleteLater();
    Q_EMIT connectionDropped();
}

bool TlsListener::evictFor(const QHostAddress& peer) {
    const int newcomerCount = m_perAddress.value(peer);
    // Of the addresses holding the most, the oldest connection overall gives way: under a
    // flood of one connection per address a fresh client is then the last to go, not one picked
    // by hash order, and it has the whole round of the cap to get going.
    QObject* victim = nullptr;
    int most = newcomerCount;
    quint64 victimOrder = 0;
    for (auto it = m_unsettled.cbegin(); it != m_unsettled.cend(); ++it) {
        const int count = m_perAddress.value(it->peer);
        if (count > most || (victim && count == most && it->order < victimOrder)) {
            victim = it.key();
            most = count;
            victimOrder = it->order;
        }
    }
    if (!victim) return false;
    qCDebug(lcListener) << "making room: closing the oldest connection getting going from"
                        << m_unsettled.value(victim).peer;
    dropUnsettled(static_cast<QSslSocket*>(victim));
    return true;
}

void TlsListener::settle(QTcpSocket* socket) {
    const auto it = m_unsettled.constFind(socket);
    if (it == m_unsettled.constEnd()) return;
    QTimer* timer = it->timer;
    forget(socket);
    timer->stop();
    timer->deleteLater();
}

void TlsListener::settle(const QHostAddress& peer, quint16 port) {
    const QHostAddress plain = plainAddress(peer);
    for (auto it = m_unsettled.cbegin(); it != m_unsettled.cend(); ++it) {
        if (it->port == port && it->peer == plain) {
            settle(static_cast<QTcpSocket*>(it.key()));
            return;
        }
    }
}

void TlsListener::forget(QObject* socket) {
    const auto it = m_unsettled.find(socket);
    if (it == m_unsettled.end()) return;
    const QHostAddress peer = it->peer;
    m_unsettled.erase(it);
    if (--m_perAddress[peer] <= 0) m_perAddress.remove(peer);
}

}  // namespace lumora::server
