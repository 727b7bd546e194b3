/*
 * Runs an in-process server with the kit's client and any number of peer clients connected to it,
 * so that tests can exercise the kit against real replies. The constructor starts the server and
 * hands the kit its client; signIn() then initializes the kit and logs in, while addPeer() logs in
 * further users who can send to it. Calls wait for their answers, and failures are returned to the
 * caller. The session owns the server and the clients, and its destructor takes them down in a
 * fixed order.
 */
#include "model_session.h"

#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_server.h"

#include <QDebug>

ModelSession::ModelSession() : m_server(std::make_unique<TestServer>()) {
    m_kitClient = makeClient();
    setKitChatClient(m_kitClient.get());
}

// Logouts need the server, so it goes last. The kit's pointer to its client is cleared before that
// client is destroyed.
ModelSession::~ModelSession() {
    if (isServiceLocatorSetUp()) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>(); core && core->isLoginDone()) {
            await(core->logout());
        }
    }
    resetServiceLocator();
    setKitChatClient(nullptr);
    for (auto& peer : m_peers) await(peer->logout());
    m_peers.clear();
    m_kitClient.reset();
    m_server.reset();
}

std::unique_ptr<ChatClient> ModelSession::makeClient() {
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = m_server->chatUrl();
    config.caFile = m_server->caFile();
    // A request left unanswered fails after five seconds and does not hang the test.
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    return client;
}

lumora::server::ChatService& ModelSession::chat() {
    return m_server->chat();
}

CoreServicesImpl& ModelSession::core() {
    return *KIMUIKitCore::getInstance();
}

void ModelSession::createUser(const QString& userID, const QString& nick) {
    // Without a nick, "bob" becomes "bob nick", which keeps name and ID distinguishable.
    m_server->createUser(userID, nick.isEmpty() ? userID + QStringLiteral(" nick") : nick);
}

bool ModelSession::signIn(const QString& kitUser) {
    m_kitUser = kitUser;
    const QString sig = m_server->createUser(kitUser, kitUser + QStringLiteral(" nick"));
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    if (!await(core->init(m_server->sdkAppID(), &m_sdkListener, std::nullopt, std::nullopt))) {
        qWarning("kit init failed");
        return false;
    }
    const ChatResult login = await(core->login(kitUser, sig));
    if (!login.ok()) {
        qWarning("kit login failed: %d %s", login.code, qPrintable(login.desc));
        return false;
    }
    return true;
}

// The pointer stays owned by the session and is valid until it ends; null means that initializing
// or logging in failed.
ChatClient* ModelSession::addPeer(const QString& userID, const QString& nick) {
    const QString sig =
        m_server->createUser(userID, nick.isEmpty() ? userID + QStringLiteral(" nick") : nick);
    auto client = makeClient();
    if (!await(client->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) return nullptr;
    if (!await(client->login(userID, sig)).ok()) return nullptr;
    m_peers.push_back(std::move(client));
    return m_peers.back().get();
}

// Sending takes two steps: the message is created first, then sent by the ID it was given.
std::optional<ChatMessage> ModelSession::sendText(ChatClient& from, const QString& receiver,
                                                  const QString& groupID, const QString& text) {
    const auto created = await(from.messageManager().createTextMessage(text));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = await(from.messageManager().sendMessage(
        created.data->id, receiver, groupID, MessagePriority::kNormal, false, false, false,
        std::nullopt, QString()));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}
