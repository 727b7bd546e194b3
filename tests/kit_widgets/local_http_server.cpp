/*
 * Answers HTTP requests on a loopback port, over plain TCP or TLS, and closes the connection after
 * each finite reply. Incoming bytes collect in m_buffers until the request's headers are complete;
 * the path then decides whether respond() answers at once or the socket waits in m_held for
 * release(). An endless reply passes to feedEndless(), which the socket's own write progress keeps
 * calling. A disconnected socket deletes itself, and that removes its buffer.
 */
#include "local_http_server.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

namespace {

QByteArray readCertFile(const char* name) {
    QFile file(QStringLiteral(LUMORA_TEST_CERT_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QByteArray encodedPicture(const QSize& size, const char* format, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QList<QSslCertificate> LocalHttpServer::caCertificates() {
    return QSslCertificate::fromData(readCertFile("ca.pem"), QSsl::Pem);
}

LocalHttpServer::LocalHttpServer(Mode mode, QObject* parent) : QObject(parent), m_mode(mode) {
    if (mode == Mode::Tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(readCertFile("server.pem"), QSsl::Pem));
        tls.setPrivateKey(QSslKey(readCertFile("server.key"), QSsl::Rsa, QSsl::Pem));
        server->setSslConfiguration(tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system pick a free port; url() reads the chosen one back through
    // serverPort().
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this]() {
        // One signal may stand for several queued connections, so the queue is drained.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket]() { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // By the time this runs the socket is already being destroyed, so the pointer serves
            // only as a hash key.
            connect(socket, &QObject::destroyed, this,
                    [this, socket]() { m_buffers.remove(socket); });
        }
    });
}

LocalHttpServer::~LocalHttpServer() {
    // The connections go first: their clean-up uses the other members.
    m_server.reset();
}

QUrl LocalHttpServer::url(const QString& path) const {
    const QString scheme = m_mode == Mode::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_server->serverPort()).arg(path));
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A request may arrive in pieces; what has come so far stays in the buffer for the next
    // readyRead.
    if (end < 0) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : "/";
    // Without a query indexOf() gives -1, and left(-1) keeps the whole string; "/a.png?s=1"
    // becomes "/a.png".
    path = path.left(path.indexOf(u'?'));  // replies are by path; a query does not matter
    m_hits[path] += 1;
    if (m_replies.value(path).hold) {
        m_held.append(Held{socket, path});
        return;
    }
    respond(socket, path);
}

// The reply is looked up when it is sent, so setReply() can still change it while the request is
// held. Entries of other paths go back in their old order; those of this path whose socket has
// gone are dropped.
void LocalHttpServer::release(const QString& path) {
    const QList<Held> held = m_held;
    m_held.clear();
    for (const Held& entry : held) {
        if (entry.path != path) {
            m_held.append(entry);
        } else if (entry.socket) {
            respond(entry.socket, path);
        }
    }
}

void LocalHttpServer::respond(QTcpSocket* socket, const QString& path) {
    const auto it = m_replies.constFind(path);
    const Reply reply = it != m_replies.cend() ? *it : Reply{404, "text/plain", "not found"};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // No Content-Length is sent here, so the peer cannot tell where the body ends. The first
    // feedEndless() call starts the flow and bytesWritten continues it.
    if (reply.endless) {
        head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
        connect(socket, &QTcpSocket::bytesWritten, socket,
                [this, socket]() { feedEndless(socket); });
        feedEndless(socket);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Qt closes the connection only after the pending bytes are written, so the reply is not cut
    // short.
    socket->disconnectFromHost();
}

void LocalHttpServer::feedEndless(QTcpSocket* socket) {
    // Keep a little in flight so the peer decides when to stop reading.
    if (socket->bytesToWrite() > 64 * 1024) return;
    const QByteArray filler(16 * 1024, 'x');
    socket->write(filler);
    m_endlessSent += filler.size();
}
