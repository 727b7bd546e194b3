/*
 * Accepts loopback connections, plain or TLS, gathers a request until it is complete and answers
 * it as the test arranged. onNewConnection() gives a socket its buffer in m_buffers, and
 * onReadyRead() fills the buffer, parses it, records the request and counts the hit. The reply
 * then comes from m_pathReplies once that holds an entry, otherwise from m_handler. Held requests
 * wait in m_held until release(). It is all driven by socket signals, so the thread needs a
 * running event loop.
 */
#include "fake_http_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// An unreadable file gives an empty array, so a missing certificate shows up later as a null
// certificate or an empty list.
QByteArray testCertFile(const char* name) {
    QFile file(QStringLiteral(LUMORA_TEST_CERT_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    // Without further setup a request gets the default Response: 200 OK with an empty body.
    m_handler = [](const Request&) { return Response{}; };
}

FakeHttpServer::~FakeHttpServer() {
    // Aborting the sockets here lets their disconnected handlers run while m_buffers still exists.
    close();
}

bool FakeHttpServer::listen() {
    m_tls = false;
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FakeHttpServer::listenTls(const QSslConfiguration& tls) {
    m_tls = true;
    // Kept in a QSslServer pointer until it is configured, because m_server's type has no
    // setSslConfiguration().
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // QSslServer queues a socket only after its handshake, so this signal, not newConnection,
    // tells when nextPendingConnection() has one.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FakeHttpServer::onNewConnection);
    m_server = std::move(server);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool FakeHttpServer::listenTestTls() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(testCertFile("server.pem"), QSsl::Pem));
    tls.setPrivateKey(QSslKey(testCertFile("server.key"), QSsl::Rsa, QSsl::Pem));
    return listenTls(tls);
}

QList<QSslCertificate> FakeHttpServer::testCaCertificates() {
    return QSslCertificate::fromData(testCertFile("ca.pem"), QSsl::Pem);
}

void FakeHttpServer::close() {
    if (!m_server) return;
    m_server->close();
    // Works on a copy of the keys, since abort() can emit disconnected, whose handler removes the
    // socket from m_buffers.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket* socket : sockets) socket->abort();
}

quint16 FakeHttpServer::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QString FakeHttpServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
}

QUrl FakeHttpServer::url(const QString& path) const {
    return QUrl(baseUrl() + path);
}

void FakeHttpServer::respondWith(Response response) {
    m_handler = [response](const Request&) { return response; };
}

void FakeHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The socket would otherwise belong to the QTcpServer and be deleted along with it.
        socket->setParent(this);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
    if (!m_buffers.contains(socket)) return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // A request may arrive in pieces; what is there stays in the buffer until the blank line has
    // come.
    if (headerEnd < 0) return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at the line feed leaves the carriage return behind; trimmed() takes it off.
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    // With headerEnd 50, a Content-Length of 10 and 60 bytes buffered, 60 - 54 = 6 body bytes are
    // there, so it waits for 4 more. A missing Content-Length counts as 0.
    if (buffer.size() - (headerEnd + 4) < length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    m_requests.append(request);

    QString path = QString::fromLatin1(request.target);
    // "/a.png?s=2" becomes "/a.png"; without a query indexOf() gives -1 and left(-1) keeps the
    // whole string.
    path = path.left(path.indexOf(u'?'));
    // Counted before any reply, so a test can see that a held request has arrived.
    m_hits[path] += 1;
    if (!m_pathReplies.isEmpty()) {
        // A path without an entry yields a default PathReply, whose hold is false, and goes on to
        // the 404.
        if (m_pathReplies.value(path).hold) {
            m_held.append(Held{socket, path});
            return;
        }
        respondByPath(socket, path);
        return;
    }

    const Response response = m_handler(request);
    switch (response.mode) {
        case Response::Mode::Hang:
            return;
        case Response::Mode::CloseWithoutReply:
            // disconnectFromHost() closes only after pending bytes are written, so the replies
            // below are not cut short.
            socket->disconnectFromHost();
            return;
        case Response::Mode::Raw:
            socket->write(response.body);
            socket->disconnectFromHost();
            return;
        case Response::Mode::Reply:
            break;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) hasContentType = true;
    }
    if (!hasContentType) out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

void FakeHttpServer::release(const QString& path) {
    // Goes through a copy while m_held is rebuilt from the entries of other paths, which keep
    // their order. A socket deleted in the meantime has become null in its QPointer and is
    // dropped.
    const QList<Held> held = m_held;
    m_held.clear();
    for (const Held& entry : held) {
        if (entry.path != path) {
            m_held.append(entry);
        } else if (entry.socket) {
            respondByPath(entry.socket, path);
        }
    }
}

// The reply is looked up at the time of sending, so a held request gets what setReply() last
// stored for its path.
void FakeHttpServer::respondByPath(QTcpSocket* socket, const QString& path) {
    const auto it = m_pathReplies.constFind(path);
    const PathReply reply =
        it != m_pathReplies.cend() ? *it : PathReply{404, "text/plain", "not found"};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.endless) {
        // No Content-Length is sent, so for the client the body ends only when the connection
        // closes.
        head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
        // Each time the socket has passed bytes on, more filler is queued; with the socket as
        // context the connection goes when it does.
        connect(socket, &QTcpSocket::bytesWritten, socket,
                [this, socket]() { feedEndless(socket); });
        feedEndless(socket);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    socket->disconnectFromHost();
}

// Tops up the queue by 16384 bytes unless more than 65536 are waiting, so filler takes it to 81920
// at most. m_endlessSent counts what was queued here, not what the peer read.
void FakeHttpServer::feedEndless(QTcpSocket* socket) {
    // Keep a little in flight so the peer decides when to stop reading.
    if (socket->bytesToWrite() > 64 * 1024) return;
    const QByteArray filler(16 * 1024, 'x');
    socket->write(filler);
    m_endlessSent += filler.size();
}
