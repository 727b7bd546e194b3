#include "chat/chat_service.h"

#include "chat/chat_context.h"
#include "chat/chat_session.h"
#include "chat/chat_store.h"
#include "chat/client_ops.h"
#include "chat/conversation_ops.h"
#include "chat/friendship_ops.h"
#include "chat/group_ops.h"
#include "chat/media_ops.h"
#include "chat/message_ops.h"
#include "protocol/chat_protocol.h"
#include "server_config.h"

#include <QLoggingCategory>
#include <QSslError>
#include <QWebSocket>
#include <QWebSocketServer>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcChatService, "lumora.server.chat")

ChatService::ChatService(ServerDatabase& db, const ServerConfig& config, MediaStore& media,
                         QObject* parent)
    : QObject(parent),
      m_config(config),
      m_store(std::make_unique<ChatStore>(db)),
      m_context(std::make_unique<ChatContext>(*m_store, config, media)),
      m_clientOps(std::make_unique<ClientOps>(*m_context)),
      m_messageOps(std::make_unique<MessageOps>(*m_context)),
      m_conversationOps(std::make_unique<ConversationOps>(*m_context)),
      m_friendshipOps(std::make_unique<FriendshipOps>(*m_context)),
      m_groupOps(std::make_unique<GroupOps>(*m_context)),
      m_mediaOps(std::make_unique<MediaOps>(*m_context)) {
    QString error;
    if (!m_store->initialise(&error)) qCCritical(lcChatService) << error;
    m_clientOps->registerOps(m_ops);
    m_messageOps->registerOps(m_ops);
    m_conversationOps->registerOps(m_ops);
    m_friendshipOps->registerOps(m_ops);
    m_groupOps->registerOps(m_ops);
    m_mediaOps->registerOps(m_ops);
}

ChatService::~ChatService() {
    // Sessions go first: their last sign-outs still reach the context.
    for (ChatSession* s : m_context->sessions()) {
        s->disconnect(this);
        m_context->removeSession(s);
        delete s;
    }
}

bool ChatService::listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls,
                         QString* error) {
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    m_server =
        new QWebSocketServer(QStringLiteral("Lumora chat"), QWebSocketServer::SecureMode, this);
    m_server->setSslConfiguration(tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &ChatService::acceptConnections);
    connect(m_server, &QWebSocketServer::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& e : errors) qCInfo(lcChatService) << "TLS error:" << e.errorString();
    });
    connect(m_server, &QWebSocketServer::acceptError, this, [](QAbstractSocket::SocketError e) {
        qCWarning(lcChatService) << "accept failed:" << e;
    });
    if (!m_server->listen(address, port)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 ChatService::port() const {
    return m_server ? m_server->serverPort() : 0;
}

void ChatService::acceptConnections() {
    while (m_server->hasPendingConnections()) {
        QWebSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        auto* session = new ChatSession(socket, m_nextSerial++, this);
        connect(session, &ChatSession::textFrameReceived, this, &ChatService::handleText);
        connect(session, &ChatSession::binaryFrameReceived, this, [](ChatSession* s) {
            s->send(ChatProtocol::encodeReply(ChatProtocol::kUnknownRequestId,
                                              ChatCode::kInvalidArgument,
                                              ChatCode::defaultDesc(ChatCode::kInvalidArgument)));
        });
        connect(session, &ChatSession::closed, this, &ChatService::handleClosed);
        m_context->addSession(session);
        ordered_json hello = ordered_json::object();
        hello[ChatProtocol::Field::kServerTime] = m_context->now();
        hello[ChatProtocol::Field::kServerTimeMs] = m_context->nowMs();
        session->send(
            ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kHello), hello));
    }
}

void ChatService::handleClosed(ChatSession* session) {
    m_context->removeSession(session);
    session->deleteLater();
}

void ChatService::handleText(ChatSession* session, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const ChatProtocol::RequestParseResult parsed = ChatProtocol::parseRequest(bytes);
    if (!parsed.frame) {
        qCInfo(lcChatService) << "session" << session->serial() << "refused frame:" << parsed.error;
        session->send(ChatProtocol::encodeReply(parsed.id, ChatCode::kInvalidArgument,
                                                ChatCode::defaultDesc(ChatCode::kInvalidArgument)));
        return;
    }
    const ChatProtocol::RequestFrame& frame = *parsed.frame;
    const bool upload = frame.op == QLatin1String(ChatProtocol::Op::kMediaUpload);
    if (!ChatProtocol::frameSizeAllowed(bytes.size(), upload)) {
        session->send(ChatProtocol::encodeReply(frame.id, ChatCode::kTooLarge,
                                                ChatCode::defaultDesc(ChatCode::kTooLarge)));
        return;
    }
    m_context->beginBatch();
    const OpReply reply = dispatch(session, frame.op, frame.args);
    session->send(ChatProtocol::encodeReply(frame.id, reply.code, reply.desc, reply.data));
    m_context->endBatch();
}

OpReply ChatService::dispatch(ChatSession* session, const QString& op, const ordered_json& args) {
    if (auto it = m_failures.find(op); it != m_failures.end() && !it->isEmpty()) {
        const Failure f = it->takeFirst();
        return OpReply::fail(f.code, f.desc);
    }
    const auto handler = m_ops.constFind(op);
    if (handler == m_ops.constEnd()) {
        qCInfo(lcChatService) << "session" << session->serial() << "unknown op" << op;
        return OpReply::fail(ChatCode::kInvalidArgument);
    }
    if (op != QLatin1String(ChatProtocol::Op::kLogin) && !session->isSignedIn())
        return OpReply::fail(ChatCode::kNotLoggedIn);
    OpCall call;
    call.session = session;
    call.userID = session->userID();
    call.args = args;
    try {
        return (*handler)(call);
    } catch (const nlohmann::json::exception& e) {
        qCInfo(lcChatService) << "session" << session->serial() << op
                              << "bad arguments:" << e.what();
        return OpReply::fail(ChatCode::kInvalidArgument);
    }
}

// ---- administration --------------------------------------------------------------------------

void ChatService::ensureUser(const QString& userID, const QString& nickName,
                             const QString& faceUrl) {
    m_clientOps->ensureUser(userID, nickName, faceUrl);
}

bool ChatService::userExists(const QString& userID) const {
    return m_store->userExists(userID);
}

void ChatService::setUserProfile(const UserInfo& partial) {
    const ChatResult r = m_clientOps->setSelfInfo(partial.userID, partial);
    if (!r.ok()) qCWarning(lcChatService) << "profile not changed:" << r.code;
}

void ChatService::makeFriends(const QString& a, const QString& b) {
    m_friendshipOps->makeFriends(a, b);
}

ChatValueResult<QString> ChatService::createGroupAs(
    const QString& ownerID, const QString& groupType, const QString& groupName,
    const QList<NewGroupMember>& members, const QString& faceUrl, const QString& groupID) {
    return m_groupOps->createGroup(ownerID, groupName, groupType, members, groupID, faceUrl);
}

ChatResult ChatService::addMembersAs(const QString& inviterID, const QString& groupID,
                                     const QStringList& userIDs) {
    return m_groupOps->inviteMembers(inviterID, groupID, userIDs);
}

ChatValueResult<ChatMessage> ChatService::sendTextAs(const QString& senderID,
                                                     const QString& receiverUserID,
                                                     const QString& groupID, const QString& text) {
    if (!m_store->userExists(senderID))
        return ChatValueResult<ChatMessage>::failure(ChatCode::kNotFound);
    SendRequest request;
    request.message.elemType = toInt(ElemType::kText);
    request.message.textElem = TextContent{text};
    request.receiver = receiverUserID;
    request.groupID = groupID;
    return m_messageOps->sendMessage(senderID, std::move(request), nullptr);
}

std::optional<int> ChatService::memberRole(const QString& groupID, const QString& userID) const {
    const auto member = m_store->member(groupID, userID);
    if (!member) return std::nullopt;
    return member->role;
}

std::optional<GroupInfo> ChatService::groupInfo(const QString& groupID) const {
    const auto group = m_store->group(groupID);
    if (!group) return std::nullopt;
    return m_context->groupView(*group, QString());
}

void ChatService::failNext(const QString& op, int code, const QString& desc) {
    m_failures[op].append(Failure{code, desc.isEmpty() ? ChatCode::defaultDesc(code) : desc});
}

void ChatService::setAllowMultipleSessions(bool allow) {
    m_context->allowMultipleSessions = allow;
}

void ChatService::setMemberPageSize(int size) {
    m_context->memberPageSize = std::max(1, size);
}

void ChatService::advanceClock(qint64 seconds) {
    m_context->clock().advance(seconds);
    m_context->expireSessions();
}

qint64 ChatService::now() const {
    return m_context->now();
}

int ChatService::onlineSessionCount(const QString& userID) const {
    return int(m_context->sessionsOf(userID).size());
}

void ChatService::dropAllConnections() {
    for (ChatSession* s : m_context->sessions()) s->abort();
}

}  // namespace lumora::server
