#include "http/tls_listener.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcListener, "lumora.server.listener", QtInfoMsg)

namespace {

// The kernel's queue of connections not yet accepted; we accept at once, this only absorbs bursts.
constexpr int kListenBacklog = 1024;

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

}  // namespace

TlsListener::TlsListener(const QSslConfiguration& tls, const ConnectionLimits& limits,
                         QObject* parent)
    : QTcpServer(parent), m_tls(tls), m_limits(limits) {
    setListenBacklogSize(kListenBacklog);
    setMaxPendingConnections(std::max(limits.maxPending, 30));
}

TlsListener::~TlsListener() {
    // The sockets go with us as our children; their destroyed() must not reach a half-gone us.
    for (auto it = m_unsettled.keyBegin(); it != m_unsettled.keyEnd(); ++it)
        (*it)->disconnect(this);
}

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
    if (int(m_unsettled.size()) >= m_limits.maxPending ||
        m_perAddress.value(peer) >= m_limits.pendingPerAddress) {
        qCDebug(lcListener) << "too many connections getting going; closing one from" << peer;
        socket->abort();
        socket->deleteLater();
        Q_EMIT connectionDropped();
        return;
    }

    Unsettled entry;
    entry.peer = peer;
    entry.port = socket->peerPort();
    entry.timer = new QTimer(socket);
    entry.timer->setSingleShot(true);
    connect(entry.timer, &QTimer::timeout, this, [this, socket] { expire(socket); });
    entry.timer->start(m_limits.handshakeTimeoutMs);
    m_unsettled.insert(socket, entry);
    ++m_perAddress[peer];

    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { handOver(socket); });
    // Before the hand-over the socket is ours alone: whatever ends it, it goes.
    const auto drop = [this, socket] {
        const auto it = m_unsettled.constFind(socket);
        if (it == m_unsettled.constEnd() || it->handedOver) return;
        forget(socket);
        socket->abort();
        socket->deleteLater();
        Q_EMIT connectionDropped();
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
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    if (m_before) m_before(socket);
    addPendingConnection(socket);
    if (m_after) m_after(socket);
}

void TlsListener::expire(QSslSocket* socket) {
    if (!m_unsettled.contains(socket)) return;
    qCDebug(lcListener) << "connection from" << m_unsettled.value(socket).peer
                        << "did not get going in time";
    forget(socket);
    // A consumer that holds the socket by now deletes it on disconnected(); deleting it here as
    // well covers one that does not (deleteLater() twice is harmless).
    socket->abort();
    socket->deleteLater();
    Q_EMIT connectionDropped();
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
