#include "chat_test_client.h"

#include "protocol/chat_protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// A bound for waits that only matters when the service is broken; never a timing assertion.
// A 20 MiB upload on a loaded machine takes several seconds on its own.
constexpr int kWaitMsChatTestClient = 30000;

// Each step of a round trip to the in-process service (the socket, TLS, the frame, the reply)
// is an event of its own: the wait takes them as they come instead of sleeping between them.
bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kWaitMsChatTestClient);
    // Wakes the wait when nothing comes, to look at the deadline.
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace

ChatTestClient::ChatTestClient(QObject* parent) : QObject(parent) {
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &ChatTestClient::onText);
}

ChatTestClient::~ChatTestClient() {
    m_socket.abort();
}

bool ChatTestClient::open(const QUrl& url) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QStringLiteral(LUMORA_TEST_CERT_DIR "/ca.pem"));
    m_socket.setSslConfiguration(tls);
    m_socket.setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    m_helloSeen = false;
    m_socket.open(url);
    return waitUntil([this] { return m_helloSeen; });
}

void ChatTestClient::close() {
    m_socket.close();
    waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
}

bool ChatTestClient::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void ChatTestClient::onText(const QString& text) {
    const auto frame = parseJson(text.toUtf8());
    if (!frame || !frame->is_object()) {
        qWarning("service sent a frame that is no JSON object");
        return;
    }
    if (frame->contains("event")) {
        const QString name = QString::fromStdString((*frame)["event"].get<std::string>());
        if (name == QLatin1String(ChatProtocol::Event::kHello)) m_helloSeen = true;
        m_events.append({name, frame->value("data", ordered_json::object())});
    } else {
        m_replies.append(*frame);
    }
}

std::optional<ordered_json> ChatTestClient::takeReply(qint64 id) {
    for (qsizetype i = 0; i < m_replies.size(); ++i) {
        const ordered_json& r = m_replies.at(i);
        if (r.contains("id") && r["id"].is_number_integer() && r["id"].get<qint64>() == id)
            return m_replies.takeAt(i);
    }
    return std::nullopt;
}

ordered_json ChatTestClient::callRaw(const QByteArray& text, qint64 replyId) {
    m_socket.sendTextMessage(QString::fromUtf8(text));
    std::optional<ordered_json> reply;
    waitUntil([&] {
        reply = takeReply(replyId);
        return reply.has_value() || !isOpen();
    });
    return reply.value_or(ordered_json());
}

qint64 ChatTestClient::send(const QString& op, const ordered_json& args) {
    const qint64 id = m_nextId++;
    m_socket.sendTextMessage(QString::fromUtf8(ChatProtocol::encodeRequest(id, op, args)));
    return id;
}

void ChatTestClient::sendText(const QByteArray& text) {
    m_socket.sendTextMessage(QString::fromUtf8(text));
}

QList<ordered_json> ChatTestClient::takeReplies(qsizetype count) {
    waitUntil([&] { return m_replies.size() >= count || !isOpen(); });
    return std::exchange(m_replies, {});
}

ordered_json ChatTestClient::call(const QString& op, const ordered_json& args) {
    const qint64 id = m_nextId++;
    return callRaw(ChatProtocol::encodeRequest(id, op, args), id);
}

void ChatTestClient::sendBinary(const QByteArray& data) {
    m_socket.sendBinaryMessage(data);
}

bool ChatTestClient::login(const QString& userID, const QString& userSig, int sdkAppID) {
    ordered_json args = ordered_json::object();
    args["sdkAppID"] = sdkAppID;
    args["userID"] = userID.toStdString();
    args["userSig"] = userSig.toStdString();
    const ordered_json reply = call(QString::fromLatin1(ChatProtocol::Op::kLogin), args);
    if (code(reply) != 0) return false;
    m_userID = userID;
    return true;
}

std::optional<ordered_json> ChatTestClient::waitEvent(const QString& name) {
    std::optional<ordered_json> found;
    waitUntil([&] {
        for (qsizetype i = 0; i < m_events.size(); ++i) {
            if (m_events.at(i).name == name) {
                found = m_events.takeAt(i).data;
                return true;
            }
        }
        return !isOpen();
    });
    return found;
}

QList<ordered_json> ChatTestClient::takeEvents(const QString& name) {
    QList<ordered_json> taken;
    for (qsizetype i = 0; i < m_events.size();) {
        if (m_events.at(i).name == name)
            taken.append(m_events.takeAt(i).data);
        else
            ++i;
    }
    return taken;
}

bool ChatTestClient::hasEvent(const QString& name) const {
    for (const Event& e : m_events) {
        if (e.name == name) return true;
    }
    return false;
}

void ChatTestClient::clearEvents() {
    m_events.clear();
}

void ChatTestClient::sync() {
    call(QString::fromLatin1(ChatProtocol::Op::kGetTotalUnreadCount));
}

int ChatTestClient::code(const ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_number_integer())
        return -999;
    return reply["code"].get<int>();
}

QString ChatTestClient::desc(const ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("desc") || !reply["desc"].is_string()) return {};
    return QString::fromStdString(reply["desc"].get<std::string>());
}

namespace chat_test {

ordered_json textMessage(const QString& text, int random) {
    ordered_json m = ordered_json::object();
    m["elemType"] = 1;
    m["random"] = random;
    m["textElem"] = ordered_json{{"text", text.toStdString()}};
    return m;
}

ordered_json sendArgs(const ordered_json& message, const QString& receiver,
                      const QString& groupID) {
    ordered_json args = ordered_json::object();
    args["message"] = message;
    args["receiver"] = receiver.toStdString();
    args["groupID"] = groupID.toStdString();
    return args;
}

ordered_json sendText(ChatTestClient& client, const QString& receiver, const QString& groupID,
                      const QString& text, const ordered_json& extraArgs) {
    ordered_json args = sendArgs(textMessage(text), receiver, groupID);
    for (auto it = extraArgs.begin(); it != extraArgs.end(); ++it) args[it.key()] = it.value();
    return client.call(QStringLiteral("message.sendMessage"), args);
}

QString msgID(const ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object()) return {};
    return text(reply["data"].value("msgID", ordered_json()));
}

QString text(const ordered_json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace chat_test
