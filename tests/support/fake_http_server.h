#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on loopback that answers exactly as a test scripts it, for replies no
// sound server would give: bodies that are not JSON, HTML error pages, broken cipher texts,
// garbage instead of HTTP, silence. For pictures and pages it also serves fixed replies by path,
// replies that wait until the test releases them and bodies that never end, and counts the
// requests per path.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        enum class Mode {
            Reply,              // a normal reply, then the connection is closed
            Hang,               // read the request, never answer
            CloseWithoutReply,  // read the request, close the connection
            Raw,                // write `body` as it is (no status line), then close
        };
        Mode mode = Mode::Reply;
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    using Handler = std::function<Response(const Request&)>;

    // A fixed reply for one path (the query does not count).
    struct PathReply {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        bool hold = false;     // answer only after release(path)
        bool endless = false;  // after the body, keep sending filler and never finish
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Plain HTTP, or TLS with the given configuration (certificate and key set).
    bool listen();
    bool listenTls(const QSslConfiguration& tls);
    // TLS with the certificate of the tests' local CA (testCaCertificates()).
    bool listenTestTls();
    void close();

    // The local CA that signs the test certificate.
    static QList<QSslCertificate> testCaCertificates();

    QString baseUrl() const;  // "http://127.0.0.1:<port>" or "https://..."
    quint16 port() const;
    QUrl url(const QString& path) const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Every reply the same.
    void respondWith(Response response);

    const QList<Request>& requests() const { return m_requests; }

    // Once a path has a reply, every request is answered by path, 404 for a path without one.
    void setReply(const QString& path, const PathReply& reply) {
        m_pathReplies.insert(path, reply);
    }
    // Sends the held replies of `path`.
    void release(const QString& path);
    int hits(const QString& path) const { return m_hits.value(path); }
    // Bytes of filler written for endless replies so far.
    qint64 endlessBytesSent() const { return m_endlessSent; }

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        QString path;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respondByPath(QTcpSocket* socket, const QString& path);
    void feedEndless(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, PathReply> m_pathReplies;
    QHash<QString, int> m_hits;
    QList<Held> m_held;
    qint64 m_endlessSent = 0;
};
