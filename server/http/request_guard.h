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
                 std::function<void()> firstHead);

    void before();
    void after();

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
};

}  // namespace lumora::server
