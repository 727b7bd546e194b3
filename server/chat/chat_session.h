#pragma once

#include <QObject>
#include <QString>

class QWebSocket;

namespace lumora::server {

// One client connection. It starts signed out; a successful login binds it to a user until
// logout, a newer sign-in elsewhere, the signature's expiry or the end of the connection.
class ChatSession : public QObject {
    Q_OBJECT

public:
    // maxFrameBytes: a larger incoming message ends the connection.
    ChatSession(QWebSocket* socket, quint64 serial, qint64 maxFrameBytes,
                QObject* parent = nullptr);
    ~ChatSession() override;

    quint64 serial() const { return m_serial; }
    bool isOpen() const { return m_socket != nullptr; }
    void send(const QByteArray& frame);
    // Ends the connection at once, as a lost network would.
    void abort();

    bool isSignedIn() const { return !m_userID.isEmpty(); }
    QString userID() const { return m_userID; }
    QString userSig() const { return m_userSig; }
    qint64 sigExpiresAt() const { return m_sigExpiresAt; }
    void signIn(const QString& userID, const QString& userSig, qint64 expiresAt);
    void signOut();

Q_SIGNALS:
    void textFrameReceived(lumora::server::ChatSession* session, const QString& text);
    void binaryFrameReceived(lumora::server::ChatSession* session);
    void closed(lumora::server::ChatSession* session);

private:
    QWebSocket* m_socket = nullptr;
    quint64 m_serial = 0;
    QString m_userID;
    QString m_userSig;
    qint64 m_sigExpiresAt = 0;
};

}  // namespace lumora::server
