#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;

namespace lumora::server {

class ServerClock;

// How long a kept-alive connection may sit between requests, and how long a request's head and
// body may take to arrive (the body: a base time plus its length at a slowest allowed rate).
struct RequestTimeouts {
    qint64 idleSecs = 30;
    qint64 headSecs = 10;
    qint64 bodySecs = 10;
    qint64 bodyMinBytesPerSec = 16 * 1024;
};

// The head of one request as far as a limit needs it.
struct RequestHead {
    QByteArray method;
    QString path;
    qint64 contentLength = 0;
    bool encrypted = false;          // X-Encrypt: 1
    bool lengthUnusable = false;     // Transfer-Encoding, or a Content-Length that is no number
    bool lengthBeyondRange = false;  // more digits than any limit could allow
    bool headTooLarge = false;       // nothing else is known then
};

// Watches the bytes of one HTTP/1.1 connection on their way to QHttpServer, which in Qt 6.4
// buffers a whole request, body included, before a handler sees it, and takes no limit. The
// guard frames the requests itself (a head, then exactly Content-Length bytes of body) and can
// refuse a request from its head alone, before its body is read: QHttpServer is cut off from
// the socket, the refusal is written and the connection ends. A head larger than maxHeadBytes is
// always refused.
//
// The socket must call before() ahead of every other reader of readyRead and after() behind
// them: before() sees exactly the bytes that arrived since, whatever the reader left unread.
class RequestGuard : public QObject {
    Q_OBJECT

public:
    // The complete HTTP response to refuse the request with, or nullopt to let it through
    // (never for a head that is too large).
    using Judge = std::function<std::optional<QByteArray>(const RequestHead&)>;

    RequestGuard(QTcpSocket* socket, QObject* reader, qint64 maxHeadBytes, Judge judge,
                 std::function<void()> firstHead, const ServerClock& clock);

    void before();
    void after();

    // Ends the connection when it is past a time-out on the clock: an idle kept-alive one is
    // closed, a slow head or body is answered with `timeoutResponse` first. True when it did.
    // The first head's time-out is the listener's (the connection is not settled before).
    bool expireIfDue(const RequestTimeouts& timeouts, const QByteArray& timeoutResponse);
    // Between requests with nothing left to send, and since when (server clock, ms).
    bool isIdle() const;
    qint64 lastActivityMs() const { return m_lastActivityMs; }
    void closeIdle();
    // Requests whose head was complete since the last call.
    qint64 takeRequestsSeen() { return std::exchange(m_requestsSeen, 0); }

    // An HTTP/1.1 response that closes the connection.
    static QByteArray closingResponse(int status, const QByteArray& contentType,
                                      const QByteArray& body,
                                      const QList<QPair<QByteArray, QByteArray>>& headers);

private:
    enum class State { Head, Body, Refused };

    void feed(QByteArray input);
    // Whether the head in m_head (end of head at `end`) may go on.
    bool judgeHead(qsizetype end);
    // drainBytes: how much of the refused body to read and drop before closing.
    void refuse(const QByteArray& response, qint64 drainBytes);
    void drain();

    QTcpSocket* m_socket;
    QObject* m_reader;
    qint64 m_maxHeadBytes;
    Judge m_judge;
    std::function<void()> m_firstHead;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;  // -1 once the connection is closing
    qint64 m_unreadSeen = 0;
    const ServerClock& m_clock;
    bool m_sawHead = false;
    qint64 m_lastActivityMs = 0;  // last byte in, or the end of the last request
    qint64 m_headStartMs = 0;     // first byte of the head under way
    qint64 m_bodyStartMs = 0;
    qint64 m_bodyLength = 0;
    qint64 m_requestsSeen = 0;
};

}  // namespace lumora::server
