/*
 * Brings up an in-process server with a kit signed in to it, and takes both down again. The
 * constructor starts the server, builds a client from the server's URL and CA file, and installs
 * it as the kit's client. signIn then creates the user on the server and uses the returned
 * signature to log the core in; addPeer does the same on a separate client, so that a second user
 * can write to the first. The destructor logs everyone out while the server still exists.
 */
#include "profile_session.h"

#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_server.h"

#include <QDebug>
#include <QTest>

ProfileSession::ProfileSession() : m_server(std::make_unique<TestServer>()) {
    m_kitClient = makeClient();
    setKitChatClient(m_kitClient.get());
}

ProfileSession::~ProfileSession() {
    if (isServiceLocatorSetUp()) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>(); core && core->isLoginDone()) {
            await(core->logout());
        }
    }
    resetServiceLocator();
    setKitChatClient(nullptr);
    // Logging out needs the server's answer, so it comes before the clients are destroyed, and the
    // server goes last.
    for (auto& peer : m_peers) await(peer->logout());
    m_peers.clear();
    m_kitClient.reset();
    m_server.reset();
}

std::unique_ptr<ChatClient> ProfileSession::makeClient() {
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = m_server->chatUrl();
    config.caFile = m_server->caFile();
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    return client;
}

lumora::server::ChatService& ProfileSession::chat() {
    return m_server->chat();
}

CoreServicesImpl& ProfileSession::core() {
    return *KIMUIKitCore::getInstance();
}

void ProfileSession::createUser(const QString& userID) {
    m_server->createUser(userID, userID + QStringLiteral(" nick"));
}

bool ProfileSession::signIn(const QString& kitUser) {
    m_kitUser = kitUser;
    const QString sig = m_server->createUser(kitUser, kitUser + QStringLiteral(" nick"));
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    // The callback keeps its own copy of the list pointer and does not capture the session.
    auto notices = m_notices;
    if (!await(core->init(m_server->sdkAppID(), &m_sdkListener, std::nullopt, std::nullopt, {},
                          [notices](const KIMCallback& notice) { notices->append(notice); }))) {
        qWarning("kit init failed");
        return false;
    }
    const ChatResult login = await(core->login(kitUser, sig));
    if (!login.ok()) {
        qWarning("kit login failed: %d %s", login.code, qPrintable(login.desc));
        return false;
    }
    // Operations that need the own profile (the name card) wait for the after-login fetch.
    return QTest::qWaitFor([core]() { return core->selfInfo().has_value(); }, 5000);
}

ChatClient* ProfileSession::addPeer(const QString& userID) {
    const QString sig = m_server->createUser(userID, userID + QStringLiteral(" nick"));
    auto client = makeClient();
    // A client that fails to initialize or log in is dropped and the caller gets null. A logged-in
    // one is owned by m_peers, and the returned pointer stays valid when that vector grows, until
    // the session ends.
    if (!await(client->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) return nullptr;
    if (!await(client->login(userID, sig)).ok()) return nullptr;
    m_peers.push_back(std::move(client));
    return m_peers.back().get();
}

std::optional<ChatMessage> ProfileSession::sendText(ChatClient& from, const QString& receiver,
                                                    const QString& groupID, const QString& text) {
    // The message is created first and then sent by the id that creation returned; a failure in
    // either step gives an empty result.
    const auto created = await(from.messageManager().createTextMessage(text));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = await(from.messageManager().sendMessage(
        created.data->id, receiver, groupID, MessagePriority::kNormal, false, false, false,
        std::nullopt, QString()));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}
