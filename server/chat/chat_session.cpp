#include "chat/chat_session.h"

#include "server_clock.h"

#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

namespace lumora::server {

namespace {

// Frames waiting for their turn beyond which the connection is not read for a while.
constexpr qsizetype kMaxWaitingFrames = 2048;
constexpr qint64 kMaxWaitingBytes = 1024 * 1024;
// What the TLS socket keeps of a connection that is not being read.
constexpr qint64 kPausedReadBuffer = 64 * 1024;
// Output beyond this many times the bound ends the connection at once (events keep coming
// for a client that reads nothing).
constexpr qint64 kHardOutputFactor = 4;
// A connection closed after its last notice is cut off this much later if it is still there
// (its client does not read, or does not answer the close).
constexpr int kCloseGraceMs = 5000;

}  // namespace

ChatSession::ChatSession(QWebSocket* socket, QSslSocket* transport, quint64 serial,
                         const ChatSessionLimits& limits, const ServerClock& clock, QObject* parent)
    : QObject(parent),
      m_socket(socket),
      m_transport(transport),
      m_serial(serial),
      m_limits(limits),
      m_clock(clock),
      m_lastHeardMs(clock.nowMs()) {
    m_socket->setParent(this);
    // Until sign-in only a sign-in fits; a larger frame is refused from its header.
    setFrameLimit(m_limits.signInFrameBytes);
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_lastHeardMs = m_clock.nowMs();
        m_frames.append(text);
        m_frameBytes += text.size() * qint64(sizeof(QChar));
        if (m_frames.size() > kMaxWaitingFrames || m_frameBytes > kMaxWaitingBytes) pauseReading();
        Q_EMIT framesArrived(this);
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
        m_lastHeardMs = m_clock.nowMs();
        Q_EMIT binaryFrameReceived(this);
    });
    connect(m_socket, &QWebSocket::pong, this, [this] {
        m_lastHeardMs = m_clock.nowMs();
        m_pingSentMs = 0;
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        if (!m_socket) return;
        m_socket->deleteLater();
        m_socket = nullptr;
        Q_EMIT closed(this);
    });
}

ChatSession::~ChatSession() = default;

void ChatSession::setFrameLimit(qint64 bytes) {
    m_socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
    m_socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
}

void ChatSession::send(const QByteArray& frame) {
    if (!m_socket) return;
    m_socket->sendTextMessage(QString::fromUtf8(frame));
    if (!isOutputOverBound()) return;
    if (queuedOutput() > kHardOutputFactor * m_limits.maxQueuedOutput) {
        abort();
        return;
    }
    if (m_overBoundSinceMs == 0) m_overBoundSinceMs = m_clock.nowMs();
    if (m_reading) {
        pauseReading();
        Q_EMIT readingPaused(this);
    }
}

void ChatSession::abort() {
    if (!m_socket) return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    if (m_transport) m_transport->blockSignals(false);
    socket->abort();
    socket->deleteLater();
    m_frames.clear();
    m_frameBytes = 0;
    Q_EMIT closed(this);
}

void ChatSession::closeAfterOutput() {
    if (!m_socket || m_closing) return;
    m_closing = true;
    m_frames.clear();
    m_frameBytes = 0;
    // Later, not now: the notice may still wait for the end of the running batch.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_socket) return;
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
            QTimer::singleShot(kCloseGraceMs, this, [this] { abort(); });
        },
        Qt::QueuedConnection);
}

void ChatSession::signIn(const QString& userID, const QString& userSig, qint64 expiresAt) {
    m_userID = userID;
    m_userSig = userSig;
    m_sigExpiresAt = expiresAt;
    if (m_socket) setFrameLimit(m_limits.frameBytes);
    Q_EMIT signedIn(this);
}

void ChatSession::signOut() {
    m_userID.clear();
    m_userSig.clear();
    m_sigExpiresAt = 0;
    if (m_socket) setFrameLimit(m_limits.signInFrameBytes);
    Q_EMIT signedOut(this);
}

QString ChatSession::takeFrame() {
    if (m_frames.isEmpty()) return {};
    QString text = m_frames.takeFirst();
    m_frameBytes -= text.size() * qint64(sizeof(QChar));
    if (m_frames.isEmpty()) {
        // A burst's list must not keep its largest size for the life of the connection.
        m_frames = QList<QString>();
        m_frameBytes = 0;
    }
    return text;
}

void ChatSession::setPreparing(bool preparing) {
    m_preparing = preparing;
    if (preparing || m_heldBack.isEmpty()) return;
    for (const QString& text : std::as_const(m_heldBack))
        m_frameBytes += text.size() * qint64(sizeof(QChar));
    m_frames = std::exchange(m_heldBack, {}) + m_frames;
}

void ChatSession::returnFrames(const QList<QString>& frames) {
    for (const QString& text : frames) m_frameBytes += text.size() * qint64(sizeof(QChar));
    m_frames = frames + m_frames;
}

qint64 ChatSession::queuedOutput() const {
    if (m_transport) return m_transport->bytesToWrite() + m_transport->encryptedBytesToWrite();
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void ChatSession::pauseReading() {
    if (!m_reading) return;
    m_reading = false;
    if (!m_transport) return;
    m_transport->setReadBufferSize(kPausedReadBuffer);
    m_transport->blockSignals(true);
}

void ChatSession::resumeReading() {
    if (m_reading) return;
    m_reading = true;
    if (!m_transport) return;
    m_transport->setReadBufferSize(0);
    m_transport->blockSignals(false);
    // What arrived while the signals were held is announced once more.
    if (m_transport->bytesAvailable() > 0) Q_EMIT m_transport->readyRead();
}

bool ChatSession::updateFlow() {
    if (!m_socket) return false;
    // A disconnect while the signals were held went unseen.
    if (m_transport && m_transport->state() != QAbstractSocket::ConnectedState) {
        abort();
        return false;
    }
    const qint64 queued = queuedOutput();
    if (queued <= m_limits.maxQueuedOutput) m_overBoundSinceMs = 0;
    const bool backlog = m_frames.size() > kMaxWaitingFrames / 2 || m_frameBytes > kMaxWaitingBytes;
    if (!m_reading && queued <= m_limits.maxQueuedOutput / 2 && !backlog) resumeReading();
    return m_reading;
}

void ChatSession::ping() {
    if (!m_socket) return;
    m_pingSentMs = m_clock.nowMs();
    m_socket->ping();
}

}  // namespace lumora::server
