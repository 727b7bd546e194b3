/*
 * Runs a WebSocket server over TLS on the loopback address and answers requests from a table of
 * handlers keyed by operation name. A new connection first gets a hello push with the server time.
 * After that, a frame that parses is logged, looked up in the table, answered if the handler gives
 * an answer, and announced through requestReceived. push() and sendRaw() write to the sockets that
 * still exist, and dropAll() cuts them without closing the server. url() needs a successful
 * listen() first, as that call sets the port.
 */
#include "fake_chat_service.h"

#include "protocol/chat_protocol.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
QString certDir() {
    return QStringLiteral(LUMORA_TEST_CERT_DIR);
}
}  // namespace

FakeChatService::FakeChatService(QObject* parent)
    : QObject(parent),
      m_server(new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::SecureMode, this)) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(
        QSslCertificate::fromPath(certDir() + QStringLiteral("/server.pem"), QSsl::Pem));
    QFile keyFile(certDir() + QStringLiteral("/server.key"));
    keyFile.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    // The server does not ask clients for a certificate. How a client checks the server is not
    // affected.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeChatService::onNewConnection);

    // Default answers let a client sign in before a test scripts anything; a later handle() or
    // reply() for the same op replaces them. This serverTime is taken once, at construction, and
    // does not follow m_clockOffsetMs.
    reply(QString::fromLatin1(ChatProtocol::Op::kLogin), 0, {},
          ordered_json{{"serverTime", QDateTime::currentSecsSinceEpoch()}});
    reply(QString::fromLatin1(ChatProtocol::Op::kGetUsersInfo), 0, {}, ordered_json::array());
    reply(QString::fromLatin1(ChatProtocol::Op::kGetFriendList), 0, {}, ordered_json::array());
    reply(QString::fromLatin1(ChatProtocol::Op::kGetBlackList), 0, {}, ordered_json::array());
}

FakeChatService::~FakeChatService() {
    dropAll();
}

QString FakeChatService::caFile() {
    return certDir() + QStringLiteral("/ca.pem");
}

bool FakeChatService::listen() {
    // The same port every time, so that a client reconnecting to url() finds it again.
    if (!m_server->listen(QHostAddress::LocalHost, m_port)) return false;
    // m_port is 0 at first, which lets the system pick a free port. Storing the result makes later
    // calls ask for that same port.
    m_port = m_server->serverPort();
    return true;
}

void FakeChatService::stopListening() {
    // Sockets already taken into m_sockets stay connected; dropAll() is what cuts those.
    m_server->close();
}

QUrl FakeChatService::url() const {
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_port));
}

void FakeChatService::handle(const QString& op, Handler handler) {
    m_handlers[op] = std::move(handler);
}

void FakeChatService::reply(const QString& op, int code, const QString& desc, ordered_json data) {
    handle(op, [code, desc, data](const ordered_json&) -> std::optional<Answer> {
        return Answer{code, desc, data};
    });
}

void FakeChatService::stayStill(const QString& op) {
    // The request is still logged and requestReceived still emitted, so a test can see that it
    // arrived.
    handle(op, [](const ordered_json&) -> std::optional<Answer> { return std::nullopt; });
}

void FakeChatService::onNewConnection() {
    // One signal may stand for several waiting sockets, so the queue is emptied.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        // The socket now belongs to this object. Once it has disconnected and been deleted, its
        // QPointer in m_sockets turns null, hence the null checks in the loops over that list.
        socket->setParent(this);
        ++m_connectionCount;
        m_sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // With an offset of 5000 both fields run five seconds ahead, serverTime in whole seconds
        // and serverTimeMs in milliseconds.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch() + m_clockOffsetMs;
        const ordered_json hello{{"serverTime", nowMs / 1000}, {"serverTimeMs", nowMs}};
        socket->sendTextMessage(QString::fromUtf8(
            ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kHello), hello)));
    }
}

void FakeChatService::onText(QWebSocket* socket, const QString& text) {
    const auto parsed = ChatProtocol::parseRequest(text.toUtf8());
    // A frame that does not parse gets an error under the id the parser returned, and is neither
    // logged nor announced.
    if (!parsed.frame) {
        socket->sendTextMessage(QString::fromUtf8(
            ChatProtocol::encodeReply(parsed.id, 90002, QStringLiteral("参数错误"))));
        return;
    }
    const ChatProtocol::RequestFrame& frame = *parsed.frame;
    m_requests.append(Request{frame.id, frame.op, frame.args});
    // An op without a handler is answered with the default Answer: code 0, no description, no
    // data.
    std::optional<Answer> answer = Answer{};
    const auto it = m_handlers.find(frame.op);
    if (it != m_handlers.end()) answer = it->second(frame.args);
    if (answer) {
        socket->sendTextMessage(QString::fromUtf8(
            ChatProtocol::encodeReply(frame.id, answer->code, answer->desc, answer->data)));
    }
    Q_EMIT requestReceived(frame.op);
}

void FakeChatService::push(const QString& event, const ordered_json& data) {
    const QString frame = QString::fromUtf8(ChatProtocol::encodePush(event, data));
    for (const auto& socket : std::as_const(m_sockets)) {
        if (socket) socket->sendTextMessage(frame);
    }
}

void FakeChatService::sendRaw(const QString& text) {
    for (const auto& socket : std::as_const(m_sockets)) {
        if (socket) socket->sendTextMessage(text);
    }
}

void FakeChatService::dropAll() {
    // abort() can emit disconnected at once. The loop walks a local list, so slots that run then
    // cannot disturb it through m_sockets.
    const auto sockets = std::exchange(m_sockets, {});
    for (const auto& socket : sockets) {
        if (socket) socket->abort();
    }
}

int FakeChatService::openConnections() const {
    int count = 0;
    for (const auto& socket : m_sockets) {
        // A closed socket can remain in the list until it is deleted, so the state counts as well
        // as the pointer.
        if (socket && socket->state() == QAbstractSocket::ConnectedState) ++count;
    }
    return count;
}

QList<FakeChatService::Request> FakeChatService::requestsFor(const QString& op) const {
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.op == op) result.append(request);
    }
    return result;
}
