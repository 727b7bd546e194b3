#include "kit_session.h"

#include "business_logic/kui_chat_global_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QTest>

const QString KitSession::kMessageKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

KitSession::KitSession() : m_server(std::make_unique<TestServer>()) {
    MessageEncryption::configure(kMessageKey);
    m_kitClient = makeClient(*m_server);
    m_peer = makeClient(*m_server);
    setKitChatClient(m_kitClient.get());
}

KitSession::~KitSession() {
    if (isServiceLocatorSetUp()) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>(); core && core->isLoginDone()) {
            QCoro::waitFor(core->logout());
        }
    }
    resetServiceLocator();
    setKitChatClient(nullptr);
    for (auto& extra : m_extraPeers) QCoro::waitFor(extra->logout());
    QCoro::waitFor(m_peer->logout());
    m_extraPeers.clear();
    m_peer.reset();
    m_kitClient.reset();
    m_server.reset();
}

std::unique_ptr<ChatClient> KitSession::makeClient(TestServer& server) {
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = server.chatUrl();
    config.caFile = server.caFile();
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    return client;
}

CoreServicesImpl& KitSession::core() {
    return *KIMUIKitCore::getInstance();
}

KUIChatGlobalModel& KitSession::store() {
    return *serviceLocator.get<KUIChatGlobalModel>();
}

bool KitSession::signIn(const QString& kitUser, const QString& peerUser) {
    m_kitUser = kitUser;
    m_peerUser = peerUser;
    const QString kitSig = m_server->createUser(kitUser, kitUser + QStringLiteral(" nick"));
    const QString peerSig = m_server->createUser(peerUser, peerUser + QStringLiteral(" nick"));

    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    if (!QCoro::waitFor(
            core->init(m_server->sdkAppID(), &m_sdkListener, std::nullopt, std::nullopt))) {
        qWarning("kit init failed");
        return false;
    }
    const ChatResult kitLogin = QCoro::waitFor(core->login(kitUser, kitSig));
    if (!kitLogin.ok()) {
        qWarning("kit login failed: %d %s", kitLogin.code, qPrintable(kitLogin.desc));
        return false;
    }
    if (!QCoro::waitFor(m_peer->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) {
        qWarning("peer init failed");
        return false;
    }
    const ChatResult peerLogin = QCoro::waitFor(m_peer->login(peerUser, peerSig));
    if (!peerLogin.ok()) {
        qWarning("peer login failed: %d %s", peerLogin.code, qPrintable(peerLogin.desc));
        return false;
    }
    return true;
}

ChatClient* KitSession::addPeer(const QString& userID) {
    const QString sig = m_server->createUser(userID, userID + QStringLiteral(" nick"));
    auto client = makeClient(*m_server);
    if (!QCoro::waitFor(client->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) {
        return nullptr;
    }
    if (!QCoro::waitFor(client->login(userID, sig)).ok()) return nullptr;
    m_extraPeers.push_back(std::move(client));
    return m_extraPeers.back().get();
}

std::optional<ChatMessage> KitSession::sendText(ChatClient& from, const QString& receiver,
                                                const QString& groupID, const QString& text,
                                                const QString& cloudCustomData,
                                                bool needReadReceipt, bool plain) {
    const QString body = plain ? text : MessageEncryption::encrypt(text).value_or(QString());
    if (body.isEmpty()) return std::nullopt;
    const auto created = QCoro::waitFor(from.messageManager().createTextMessage(body));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = QCoro::waitFor(from.messageManager().sendMessage(
        created.data->id, receiver, groupID, MessagePriority::kNormal, false, false,
        needReadReceipt, std::nullopt, cloudCustomData));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}

std::optional<ChatMessage> KitSession::sendCustom(ChatClient& from, const QString& receiver,
                                                  const QString& data,
                                                  const QString& cloudCustomData,
                                                  bool onlineUserOnly) {
    const auto created = QCoro::waitFor(from.messageManager().createCustomMessage(data));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = QCoro::waitFor(from.messageManager().sendMessage(
        created.data->id, receiver, QString(), MessagePriority::kNormal, onlineUserOnly, false,
        false, std::nullopt, cloudCustomData));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}

std::optional<ChatMessage> KitSession::sendFile(ChatClient& from, const QString& receiver,
                                                const QString& path, bool asImage) {
    const auto created = QCoro::waitFor(
        asImage ? from.messageManager().createImageMessage(path)
                : from.messageManager().createFileMessage(path, QStringLiteral("report.txt")));
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = QCoro::waitFor(from.messageManager().sendMessage(
        created.data->id, receiver, QString(), MessagePriority::kNormal, false, false, false,
        std::nullopt, QString()));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}
