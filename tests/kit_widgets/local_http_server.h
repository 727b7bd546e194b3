#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSslCertificate>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QTcpSocket;

// A picture of one colour, encoded ("PNG", "JPEG" ...), for the server to serve.
QByteArray encodedPicture(const QSize& size, const char* format = "PNG", QColor colour = Qt::red);

// An HTTP/1.1 server on loopback for the widgets' network tests: fixed replies by path, replies
// that wait until the test releases them, and a count of requests per path. Plain by default;
// with TLS it serves the test certificate of the local CA (caCertificates()).
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        bool hold = false;     // answer only after release(path)
        bool endless = false;  // after the body, keep sending filler and never finish
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    enum class Mode { Plain, Tls };

    explicit LocalHttpServer(Mode mode = Mode::Plain, QObject* parent = nullptr);
    ~LocalHttpServer() override;

    void setReply(const QString& path, const Reply& reply) { m_replies.insert(path, reply); }
    // Sends the held replies of `path`.
    void release(const QString& path);

    QUrl url(const QString& path) const;
    // The local CA that signs the TLS certificate.
    static QList<QSslCertificate> caCertificates();
    int hits(const QString& path) const { return m_hits.value(path); }
    // Bytes written for endless replies so far.
    qint64 endlessBytesSent() const { return m_endlessSent; }

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        QString path;
    };

    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QString& path);
    void feedEndless(QTcpSocket* socket);

    Mode m_mode;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_hits;
    QList<Held> m_held;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    qint64 m_endlessSent = 0;
};
