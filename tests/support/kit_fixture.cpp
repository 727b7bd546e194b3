/*
 * Runs the kit and any number of peer clients against one in-process server, turning their
 * asynchronous calls into plain ones with await(). The fixture creates the server and the kit's
 * client; signIn() then initialises the core service and logs in, and addPeer() signs in further
 * users. sendText() prepares a text and passes it to send(), which works for any created message.
 * Teardown runs the other way round, since logging out needs both client and server alive.
 */
#include "kit_fixture.h"

#include "business_logic/kui_chat_global_model.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QDebug>
#include <QTest>

const QString KitFixture::kMessageKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

// Only configures the client; initialize() and login() are left to the caller. Its request
// time-out of 5000 ms lies well below the 60 s after which await() throws.
std::unique_ptr<ChatClient> makeTestChatClient(TestServer& server) {
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = server.chatUrl();
    config.caFile = server.caFile();
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    return client;
}

// Creates the user first, because login needs the signature that createUser() returns. Any failed
// step warns and returns early, leaving m_ok false, so the object exists but ok() tells that it is
// unusable.
TestPeer::TestPeer(TestServer& server, const QString& userID, const QString& nick,
                   std::unique_ptr<MessageListener> listener)
    : m_userID(userID), m_listener(std::move(listener)), m_client(makeTestChatClient(server)) {
    const QString sig = server.createUser(userID, nick);
    // Registered before login so that messages delivered during the sign-in are heard too.
    if (m_listener) m_client->messageManager().addListener(m_listener.get());
    if (!await(m_client->initialize(server.sdkAppID(), &m_sdkListener)).ok()) {
        qWarning("peer init failed");
        return;
    }
    const ChatResult login = await(m_client->login(userID, sig));
    if (!login.ok()) {
        qWarning("peer login failed: %d %s", login.code, qPrintable(login.desc));
        return;
    }
    m_ok = true;
}

// The listener is taken off while the client still exists, and only a peer that got through login
// logs out.
TestPeer::~TestPeer() {
    if (m_listener) m_client->messageManager().removeListener(m_listener.get());
    if (m_ok) await(m_client->logout());
}

// The server has to come first, as the client's configuration takes its address and CA file. The
// kit gets a plain pointer; the fixture stays the owner.
KitFixture::KitFixture() : m_server(std::make_unique<TestServer>()) {
    m_kitClient = makeTestChatClient(*m_server);
    setKitChatClient(m_kitClient.get());
}

KitFixture::~KitFixture() {
    // A fixture that never signed in may have no locator to ask for the core service.
    if (isServiceLocatorSetUp()) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>(); core && core->isLoginDone()) {
            await(core->logout());
        }
    }
    // The order matters: the kit's services go before the client they use, and the peers go before
    // the server, because their destructors still log out there.
    resetServiceLocator();
    setKitChatClient(nullptr);
    m_peers.clear();
    m_kitClient.reset();
    m_server.reset();
}

void KitFixture::useMessageKey() {
    MessageEncryption::configure(kMessageKey);
}

lumora::server::ChatService& KitFixture::chat() {
    return m_server->chat();
}

CoreServicesImpl& KitFixture::core() {
    return *KIMUIKitCore::getInstance();
}

// Needs signIn() first, which sets up the locator this reads from.
KUIChatGlobalModel& KitFixture::store() {
    return *serviceLocator.get<KUIChatGlobalModel>();
}

void KitFixture::createUser(const QString& userID, const QString& nick) {
    // An empty nick falls back to the user ID, so "anna" becomes "anna nick".
    m_server->createUser(userID, nick.isEmpty() ? userID + QStringLiteral(" nick") : nick);
}

bool KitFixture::signIn(const QString& kitUser) {
    // Set before the attempt, so kitUser() names the user even when signing in fails.
    m_kitUser = kitUser;
    const QString sig = m_server->createUser(kitUser, kitUser + QStringLiteral(" nick"));
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    // The callback captures this copy and not the fixture itself, so it holds a reference of its
    // own to the list.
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
    return true;
}

bool KitFixture::waitForSelfInfo() const {
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    // qWaitFor() keeps processing events, which lets the profile fetch finish while this waits up
    // to 5 s.
    return QTest::qWaitFor([core]() { return core->selfInfo().has_value(); }, 5000);
}

ChatClient* KitFixture::addPeer(const QString& userID, const QString& nick,
                                std::unique_ptr<MessageListener> listener) {
    // Built in place in a std::list, whose elements never move: TestPeer cannot be copied, and its
    // client holds the address of its m_sdkListener.
    m_peers.emplace_back(*m_server, userID,
                         nick.isEmpty() ? userID + QStringLiteral(" nick") : nick,
                         std::move(listener));
    if (!m_peers.back().ok()) {
        // Removing the failed peer destroys it at once, so peerListener() will not find it.
        m_peers.pop_back();
        return nullptr;
    }
    return &m_peers.back().client();
}

// Null means either that no such peer was added or that it came without a listener.
MessageListener* KitFixture::peerListener(const QString& userID) const {
    for (const TestPeer& peer : m_peers) {
        if (peer.userID() == userID) return peer.listener();
    }
    return nullptr;
}

// A failed encryption turns into an empty body, so the plain text is never sent in its place. The
// message is created on the sender's client and send() checks that result.
std::optional<ChatMessage> KitFixture::sendText(ChatClient& from, const QString& receiver,
                                                const QString& groupID, const QString& text,
                                                const SendOptions& options) {
    const QString body =
        options.encrypt ? MessageEncryption::encrypt(text).value_or(QString()) : text;
    if (body.isEmpty()) return std::nullopt;  // nothing to send, or the encryption failed
    return send(from, await(from.messageManager().createTextMessage(body)), receiver, groupID,
                options);
}

std::optional<ChatMessage> KitFixture::send(ChatClient& from,
                                            const ChatValueResult<MessageCreateResult>& created,
                                            const QString& receiver, const QString& groupID,
                                            const SendOptions& options) {
    // The creation result is checked here so that callers can pass it straight from await(); its
    // id is what sendMessage() needs.
    if (!created.ok() || !created.data) return std::nullopt;
    const auto sent = await(from.messageManager().sendMessage(
        created.data->id, receiver, groupID, MessagePriority::kNormal, options.onlineUserOnly,
        false, options.needReadReceipt, std::nullopt, options.cloudCustomData));
    if (!sent.ok()) return std::nullopt;
    return sent.data;
}
