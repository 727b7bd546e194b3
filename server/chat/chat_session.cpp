#include "chat/chat_session.h"

#include "protocol/chat_protocol.h"

#include <QWebSocket>

namespace lumora::server {

ChatSession::ChatSession(QWebSocket* socket, quint64 serial, qint64 maxFrameBytes, QObject* parent)
    : QObject(parent), m_socket(socket), m_serial(serial) {
    m_socket->setParent(this);
    // Uploads are the only large frames; anything bigger than an upload ends the connection.
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maxFrameBytes));
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { Q_EMIT textFrameReceived(this, text); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray&) { Q_EMIT binaryFrameReceived(this); });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        if (!m_socket) return;
        m_socket->deleteLater();
        m_socket = nullptr;
        Q_EMIT closed(this);
    });
}

ChatSession::~ChatSession() = default;

void ChatSession::send(const QByteArray& frame) {
    if (m_socket) m_socket->sendTextMessage(QString::fromUtf8(frame));
}

void ChatSession::abort() {
    if (!m_socket) return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    Q_EMIT closed(this);
}

void ChatSession::signIn(const QString& userID, const QString& userSig, qint64 expiresAt) {
    m_userID = userID;
    m_userSig = userSig;
    m_sigExpiresAt = expiresAt;
}

void ChatSession::signOut() {
    m_userID.clear();
    m_userSig.clear();
    m_sigExpiresAt = 0;
}

}  // namespace lumora::server
