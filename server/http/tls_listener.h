#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>

class QSslSocket;
class QTcpSocket;
class QTimer;

namespace lumora::server {

// How long a connection may take to get going and how many may be getting going at once.
struct ConnectionLimits {
    int handshakeTimeoutMs = 5000;
    int pendingPerAddress = 16;
    int maxPending = 512;
};

// A listening port that does the TLS handshake itself before it hands a connection on, so that
// connections which never complete cannot stall it: every connection is accepted at once (the
// accept path never waits on anyone), a connection that is not settled within the time-out is
// closed, and beyond the caps on unsettled connections per address and in all a new connection
// is closed at once. A connection is unsettled from its accept until the consumer calls settle()
// — after the consumer's own opening step (the WebSocket upgrade, the first HTTP request) — or
// until it is gone. Consumers take encrypted sockets with nextPendingConnection() when
// pendingConnectionAvailable() is emitted, at once (QHttpServer through bind() does so).
class TlsListener : public QTcpServer {
    Q_OBJECT

public:
    TlsListener(const QSslConfiguration& tls, const ConnectionLimits& limits,
                QObject* parent = nullptr);
    ~TlsListener() override;

    // Called with each encrypted socket right before it is handed on, and right after; a
    // consumer's watcher connects in the first so that it sees incoming data before the consumer
    // does (slots run in connection order).
    void setHandOverHooks(std::function<void(QSslSocket*)> before,
                          std::function<void(QSslSocket*)> after);

    void settle(QTcpSocket* socket);
    // The same by the peer's address and port, for consumers that only see a wrapper of the
    // socket (QWebSocket).
    void settle(const QHostAddress& peer, quint16 port);

    int unsettledCount() const { return int(m_unsettled.size()); }
    int unsettledCount(const QHostAddress& peer) const { return m_perAddress.value(peer); }

Q_SIGNALS:
    // A connection closed without being handed on or settled (caps, time-out, failed TLS).
    void connectionDropped();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Unsettled {
        QHostAddress peer;
        quint16 port = 0;
        QTimer* timer = nullptr;
        bool handedOver = false;
    };

    void handOver(QSslSocket* socket);
    void expire(QSslSocket* socket);
    void forget(QObject* socket);

    QSslConfiguration m_tls;
    ConnectionLimits m_limits;
    std::function<void(QSslSocket*)> m_before;
    std::function<void(QSslSocket*)> m_after;
    QHash<QObject*, Unsettled> m_unsettled;
    QHash<QHostAddress, int> m_perAddress;
};

}  // namespace lumora::server
