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

// How long a connection may take to get going, how many may be getting going at once, and how
// many may be open in all (0: what the descriptor limit leaves, see defaultMaxConnections()).
struct ConnectionLimits {
    int handshakeTimeoutMs = 5000;
    int pendingPerAddress = 64;
    int maxPending = 512;
    int maxConnections = 0;
    // The consumer owns the sockets it was handed (a QWebSocket does): one that expires is only
    // aborted, the consumer deletes it. Otherwise it is deleted as well (twice is harmless).
    bool consumerOwnsSockets = false;
};

// A listening port that does the TLS handshake itself before it hands a connection on, so that
// connections which never complete cannot stall it: every connection is accepted at once (the
// accept path never waits on anyone), a connection that is not settled within the time-out is
// closed, and beyond the caps on unsettled connections per address and in all a new connection
// is closed at once — except that at the cap in all, the oldest unsettled connection of the
// addresses holding the most gives way to a newcomer from an address holding fewer, so that a
// flood from many addresses, however spread, cannot shut out a fresh one. Beyond maxConnections
// open in all a newcomer is closed at once, before the process runs out of descriptors (a failed
// accept pauses a QTcpServer; it resumes by itself). A connection is unsettled from its accept
// until the consumer calls settle() — after the consumer's own opening step (the WebSocket upgrade,
// the first HTTP request) — or until it is gone. Consumers take encrypted sockets with
// nextPendingConnection() when pendingConnectionAvailable() is emitted, at once (QHttpServer
// through bind() does so).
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

    // At maxConnections, asked to close one connection the consumer can best do without (an
    // idle kept-alive one); true when it did, and the newcomer is let in.
    void setMakeRoom(std::function<bool()> makeRoom) { m_makeRoom = std::move(makeRoom); }

    void settle(QTcpSocket* socket);
    // The same by the peer's address and port, for consumers that only see a wrapper of the
    // socket (QWebSocket).
    void settle(const QHostAddress& peer, quint16 port);

    int unsettledCount() const { return int(m_unsettled.size()); }
    int unsettledCount(const QHostAddress& peer) const { return m_perAddress.value(peer); }
    int openCount() const { return m_open; }
    int maxConnections() const { return m_maxConnections; }

    // Half of the descriptors the process may open, less a reserve for files and the database:
    // the two ports share them.
    static int defaultMaxConnections();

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
        quint64 order = 0;
        bool handedOver = false;
    };

    void handOver(QSslSocket* socket);
    void expire(QSslSocket* socket);
    void forget(QObject* socket);
    // Makes room for a newcomer from `peer` at the cap in all; false when it must wait instead.
    bool evictFor(const QHostAddress& peer);
    void dropUnsettled(QSslSocket* socket);

    QSslConfiguration m_tls;
    ConnectionLimits m_limits;
    std::function<void(QSslSocket*)> m_before;
    std::function<void(QSslSocket*)> m_after;
    std::function<bool()> m_makeRoom;
    QHash<QObject*, Unsettled> m_unsettled;
    QHash<QHostAddress, int> m_perAddress;
    int m_open = 0;
    int m_maxConnections = 0;
    quint64 m_nextOrder = 0;
};

}  // namespace lumora::server
