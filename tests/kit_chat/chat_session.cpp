#include "chat_session.h"

#include "business_logic/kui_chat_global_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QTest>

const QString ChatSession::kMessageKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

ChatSession::ChatSession() : m_server(std::make_unique<TestServer>()) {
    MessageEncryption::configure(kMessageKey);
    m_kitClient = makeClient();
    setKitChatClient(m_kitClient.get());
}

ChatSession::~ChatSession() {
    if (isServiceLocatorSetUp()) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>(); core && core->isLoginDone()) {
            QCoro::waitFor(core->logout());
        }
    }
    resetServiceLocator();
    setKitChatClient(nullptr);
    for (Peer& peer : m_peers) {
        peer.client->messageManager().removeListener(peer.received.get());
        QCoro::waitFor(peer.client->logout());
    }
    m_peers.clear();
    m_kitClient.reset();
    m_server.reset();
}

std::unique_ptr<ChatClient> ChatSession::makeClient() {
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = m_server->chatUrl();
    config.caFile = m_server->caFile();
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    return client;
}

KUIChatGlobalModel& ChatSession::store() {
    return *serviceLocator.get<KUIChatGlobalModel>();
}

bool ChatSession::signIn(const QString& kitUser) {
    m_kitUser = kitUser;
    const QString sig = m_server->createUser(kitUser, kitUser + QStringLiteral(" nick"));
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    const bool started = QCoro::waitFor(
        core->init(m_server->sdkAppID(), &m_sdkListener, std::nullopt, std::nullopt, {},
                   [this](const KIMCallback& notice) { m_notices.append(notice); }));
    if (!started) {
        qWarning("kit init failed");
        return false;
    }
    const ChatResult login = QCoro::waitFor(core->login(kitUser, sig));
    if (!login.ok()) {
        qWarning("kit login failed: %d", login.code);
        return false;
    }
    return true;
}

ChatClient* ChatSession::addPeer(const QString& userID) {
    const QString sig = m_server->createUser(userID, userID + QStringLiteral(" nick"));
    Peer peer{userID, makeClient(), std::make_unique<ReceivedMessages>()};
    peer.client->messageManager().addListener(peer.received.get());
    if (!QCoro::waitFor(peer.client->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) {
        return nullptr;
    }
    if (!QCoro::waitFor(peer.client->login(userID, sig)).ok()) return nullptr;
    m_peers.push_back(std::move(peer));
    return m_peers.back().client.get();
}

ReceivedMessages& ChatSession::receivedBy(const QString& userID) {
    for (Peer& peer : m_peers) {
        if (peer.userID == userID) return *peer.received;
    }
    qFatal("no such peer");
}

std::optional<ChatMessage> ChatSession::sendText(ChatClient& from, const QString& receiver,
                                                 const QString& groupID, const QString& text,
                                                 bool needReadReceipt, bool plain) {
    const QString body = plain ? text : MessageEncryption::encrypt(text).value_or(QString());
    if (body.isEmpty()) return std::nullopt;
    const auto created = QCoro::waitFor(from.messageManager().createTextMessage(body));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = QCoro::waitFor(from.messageManager().sendMessage(
        created.data->id, receiver, groupID, MessagePriority::kNormal, false, false,
        needReadReceipt, std::nullopt, QString()));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}
