#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on loopback that answers exactly as a test scripts it, for replies no
// sound server would give: bodies that are not JSON, HTML error pages, broken cipher texts,
// garbage instead of HTTP, silence.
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

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Plain HTTP, or TLS with the given configuration (certificate and key set).
    bool listen();
    bool listenTls(const QSslConfiguration& tls);
    void close();

    QString baseUrl() const;  // "http://127.0.0.1:<port>" or "https://..."
    quint16 port() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Every reply the same.
    void respondWith(Response response);

    const QList<Request>& requests() const { return m_requests; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
