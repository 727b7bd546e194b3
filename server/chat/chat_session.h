#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslSocket;
class QWebSocket;

namespace lumora::server {

class ServerClock;

// What one connection may send and leave unread.
struct ChatSessionLimits {
    qint64 signInFrameBytes = 16 * 1024;  // any frame or message before sign-in
    qint64 frameBytes = 0;                // after sign-in (uploads are the largest)
    qint64 maxQueuedOutput = 4 * 1024 * 1024;
};

// One client connection. It starts signed out; a successful login binds it to a user until
// logout, a newer sign-in elsewhere, the signature's expiry or the end of the connection.
//
// Frames are refused from their header when they announce more than the limit (Qt checks the
// frame size before it waits for the payload). Incoming frames wait in the session until the
// service takes them. While the client leaves more than maxQueuedOutput of our output unread,
// or too many of its frames wait, the connection is not read at all: the TLS socket stops
// passing data on (its signals are held) and keeps only a small buffer, so the client's
// requests back up in its own kernel buffers, not in ours.
class ChatSession : public QObject {
    Q_OBJECT

public:
    ChatSession(QWebSocket* socket, QSslSocket* transport, quint64 serial,
                const ChatSessionLimits& limits, const ServerClock& clock,
                QObject* parent = nullptr);
    ~ChatSession() override;

    quint64 serial() const { return m_serial; }
    // Open and not being closed: its frames are still taken.
    bool isOpen() const { return m_socket != nullptr && !m_closing; }
    void send(const QByteArray& frame);
    // Ends the connection at once, as a lost network would.
    void abort();
    // Ends it once what was sent so far has gone out (a notice that it is over): no more of its
    // frames are taken, and a client that does not take the rest is cut off shortly after.
    void closeAfterOutput();

    bool isSignedIn() const { return !m_userID.isEmpty(); }
    QString userID() const { return m_userID; }
    QString userSig() const { return m_userSig; }
    qint64 sigExpiresAt() const { return m_sigExpiresAt; }
    void signIn(const QString& userID, const QString& userSig, qint64 expiresAt);
    void signOut();
    QSslSocket* transport() const { return m_transport; }

    // ---- incoming frames, taken by the service in turns ----
    bool hasFrames() const { return !m_frames.isEmpty(); }
    QString takeFrame();

    // While a picture upload of this connection is being prepared elsewhere, its later frames
    // wait behind it (held back in order), so that they still run in the order sent.
    bool isPreparing() const { return m_preparing; }
    void setPreparing(bool preparing);
    void holdBack(const QString& text) { m_heldBack.append(text); }

    // ---- flow ----
    // Our output the client has not taken yet (plain and encrypted).
    qint64 queuedOutput() const;
    bool isOutputOverBound() const { return queuedOutput() > m_limits.maxQueuedOutput; }
    // Replies of the running batch not sent yet: a round takes no more of this connection's
    // frames once these pass the round's budget (heavy requests take their turns a few at a
    // time, so a round stays short for everyone else) or, with the queued output, the bound.
    void notePendingReply(qint64 bytes) { m_pendingReplyBytes += bytes; }
    bool isRoundFull() const {
        return m_pendingReplyBytes >= kRoundReplyBudget ||
               queuedOutput() + m_pendingReplyBytes > m_limits.maxQueuedOutput;
    }
    static constexpr qint64 kRoundReplyBudget = 256 * 1024;
    // Frames taken for a round but left for a later one, in their order, ahead of the rest.
    void returnFrames(const QList<QString>& frames);
    bool isReading() const { return m_reading; }
    // Since when the output has been over the bound (server clock, ms); 0 when it is not.
    qint64 overBoundSinceMs() const { return m_overBoundSinceMs; }
    // Reads again once the output is down to half the bound and few frames wait; true when the
    // connection is reading afterwards. A connection found gone meanwhile is ended.
    bool updateFlow();

    // ---- liveness (server clock, ms) ----
    qint64 lastHeardMs() const { return m_lastHeardMs; }
    qint64 pingSentMs() const { return m_pingSentMs; }  // 0: none outstanding
    void ping();

Q_SIGNALS:
    void framesArrived(lumora::server::ChatSession* session);
    void binaryFrameReceived(lumora::server::ChatSession* session);
    void closed(lumora::server::ChatSession* session);
    // Signed in (it has got going) and signed out again.
    void signedIn(lumora::server::ChatSession* session);
    void signedOut(lumora::server::ChatSession* session);
    // Reading stopped because of the client's unread output; the service watches it from now.
    void readingPaused(lumora::server::ChatSession* session);

private:
    void setFrameLimit(qint64 bytes);
    void pauseReading();
    void resumeReading();

    QWebSocket* m_socket = nullptr;
    QPointer<QSslSocket> m_transport;
    quint64 m_serial = 0;
    ChatSessionLimits m_limits;
    const ServerClock& m_clock;
    QString m_userID;
    QString m_userSig;
    qint64 m_sigExpiresAt = 0;
    bool m_closing = false;
    QList<QString> m_frames;
    QList<QString> m_heldBack;
    bool m_preparing = false;
    qint64 m_pendingReplyBytes = 0;
    qint64 m_frameBytes = 0;
    bool m_reading = true;
    qint64 m_overBoundSinceMs = 0;
    qint64 m_lastHeardMs = 0;
    qint64 m_pingSentMs = 0;
};

}  // namespace lumora::server
