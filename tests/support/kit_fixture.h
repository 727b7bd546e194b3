#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "records/chat_records.h"
#include "test_await.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <list>
#include <memory>
#include <optional>

class CoreServicesImpl;
class KUIChatGlobalModel;
class TestServer;

namespace lumora::server {
class ChatService;
}

// Keeps every message event a peer client receives, in order.
class RecordingMessageListener : public MessageListener {
public:
    void onNewMessage(const ChatMessage& message) override { messages.append(message); }
    void onC2CReadReceipts(const QList<MessageReceipt>& list) override { receipts.append(list); }

    QList<ChatMessage> messages;
    QList<MessageReceipt> receipts;
};

// Another user on a chat client of its own, created on `server` with `nick` and signed in;
// `listener`, when given, hears its messages from before it signs in until it signs out. ok() tells
// whether the sign-in went through.
class TestPeer {
public:
    TestPeer(TestServer& server, const QString& userID, const QString& nick = {},
             std::unique_ptr<MessageListener> listener = nullptr);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    bool ok() const { return m_ok; }
    const QString& userID() const { return m_userID; }
    ChatClient& client() { return *m_client; }
    MessageListener* listener() const { return m_listener.get(); }

private:
    QString m_userID;
    ChatSdkListener m_sdkListener;  // outlives the client that calls it
    std::unique_ptr<MessageListener> m_listener;
    std::unique_ptr<ChatClient> m_client;
    bool m_ok = false;
};

// A chat client for `server`'s chat service, not yet initialised.
std::unique_ptr<ChatClient> makeTestChatClient(TestServer& server);

// How a fixture helper sends a prepared message.
struct KitSendOptions {
    QString cloudCustomData;
    bool needReadReceipt = false;
    bool onlineUserOnly = false;
    bool encrypt = false;  // texts only: encrypted with the configured key, as typed texts are
};

// The kit signed in through its core service as one user, on a chat client of the test's own,
// against an in-process server; other users sign in on further clients as peers. Every fixture
// builds a fresh kit: the locator is set up by signIn() and torn down when the fixture ends.
// The notices the kit hands to the application are recorded.
class KitFixture {
public:
    // The message key shared by the kit and the peers where texts go encrypted
    // ("0123456789abcdef").
    static const QString kMessageKey;

    using SendOptions = KitSendOptions;

    KitFixture();
    virtual ~KitFixture();
    KitFixture(const KitFixture&) = delete;
    KitFixture& operator=(const KitFixture&) = delete;

    // Makes kMessageKey the key texts are encrypted with, for the kit and the helpers.
    static void useMessageKey();

    // Creates the user and signs the kit in; false (with a warning) when that failed.
    bool signIn(const QString& kitUser);
    // Waits until the kit holds the own profile (the after-login fetch); false when it did not.
    bool waitForSelfInfo() const;
    // Another client signed in as `userID` (created with that nick name), owned by the fixture;
    // `listener`, when given, hears its messages from before it signs in until it signs out.
    ChatClient* addPeer(const QString& userID, const QString& nick = {},
                        std::unique_ptr<MessageListener> listener = nullptr);
    // The listener given to addPeer() for `userID` (null when none).
    MessageListener* peerListener(const QString& userID) const;
    // Creates a chat user that stays offline.
    void createUser(const QString& userID, const QString& nick = {});

    TestServer& server() { return *m_server; }
    lumora::server::ChatService& chat();
    ChatClient& kitClient() { return *m_kitClient; }
    CoreServicesImpl& core();
    KUIChatGlobalModel& store();
    const QString& kitUser() const { return m_kitUser; }
    // Notices delivered to the application's callback (they arrive after a short delay).
    const QList<KIMCallback>& notices() const { return *m_notices; }

    // A text from `from` to a user or a group (creates the conversation on both sides); plain
    // unless the options ask for encryption.
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text,
                                               const SendOptions& options = {});
    // Sends a message `from` created; nullopt when the creation or the send failed.
    static std::optional<ChatMessage> send(ChatClient& from,
                                           const ChatValueResult<MessageCreateResult>& created,
                                           const QString& receiver, const QString& groupID,
                                           const SendOptions& options = {});

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ChatClient> m_kitClient;
    std::list<TestPeer> m_peers;
    ChatSdkListener m_sdkListener;
    QString m_kitUser;
    // Shared with the callback, which may still hold it after the fixture ended.
    std::shared_ptr<QList<KIMCallback>> m_notices = std::make_shared<QList<KIMCallback>>();
};
