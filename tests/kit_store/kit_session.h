#pragma once

#include "chat_client.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>

#include <list>
#include <memory>
#include <optional>

class TestServer;
class KUIChatGlobalModel;
class CoreServicesImpl;

// Records every message event a client receives, in order.
class RecordingMessageListener : public MessageListener {
public:
    void onNewMessage(const ChatMessage& message) override { received.append(message); }
    void onC2CReadReceipts(const QList<MessageReceipt>& receipts) override {
        c2cReceipts.append(receipts);
    }

    QList<ChatMessage> received;
    QList<MessageReceipt> c2cReceipts;
};

// The kit signed in as one user through its core service (on a chat client of the test's own),
// and a second chat client signed in as the peer, both on an in-process server. Every test gets
// a fresh kit: the service locator is set up here and torn down when the session ends.
class KitSession {
public:
    // The message key the kit and the peer share in the tests ("0123456789abcdef").
    static const QString kMessageKey;

    KitSession();
    ~KitSession();
    KitSession(const KitSession&) = delete;
    KitSession& operator=(const KitSession&) = delete;

    // Initialises and signs in both sides; false (with a test failure message) when either
    // could not. Additional users may sign in as extra peers afterwards.
    bool signIn(const QString& kitUser = QStringLiteral("alice"),
                const QString& peerUser = QStringLiteral("bob"));
    // Another client signed in as `userID` (owned by the session).
    ChatClient* addPeer(const QString& userID);

    TestServer& server() { return *m_server; }
    ChatClient& kitClient() { return *m_kitClient; }
    ChatClient& peer() { return *m_peer; }
    CoreServicesImpl& core();
    KUIChatGlobalModel& store();
    const QString& kitUser() const { return m_kitUser; }
    const QString& peerUser() const { return m_peerUser; }

    // Sends a text from `from` to a user (or a group): encrypted as typed texts are, unless
    // `plain`. Returns the sent message.
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text,
                                               const QString& cloudCustomData = {},
                                               bool needReadReceipt = false, bool plain = false);
    static std::optional<ChatMessage> sendCustom(ChatClient& from, const QString& receiver,
                                                 const QString& data,
                                                 const QString& cloudCustomData = {},
                                                 bool onlineUserOnly = false);
    static std::optional<ChatMessage> sendFile(ChatClient& from, const QString& receiver,
                                               const QString& path, bool asImage);

private:
    static std::unique_ptr<ChatClient> makeClient(TestServer& server);

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ChatClient> m_kitClient;
    std::unique_ptr<ChatClient> m_peer;
    std::list<std::unique_ptr<ChatClient>> m_extraPeers;
    ChatSdkListener m_sdkListener;
    QString m_kitUser;
    QString m_peerUser;
};
