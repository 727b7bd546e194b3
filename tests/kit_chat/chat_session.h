#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>

#include <list>
#include <memory>
#include <optional>

class TestServer;
class KUIChatGlobalModel;

// Keeps every message a peer client receives, in order.
class ReceivedMessages : public MessageListener {
public:
    void onNewMessage(const ChatMessage& message) override { messages.append(message); }
    void onC2CReadReceipts(const QList<MessageReceipt>& list) override { receipts.append(list); }
    QList<ChatMessage> messages;
    QList<MessageReceipt> receipts;
};

// The kit signed in through its core service as one user, on an in-process server, with peers
// as chat clients of their own. Each test builds a fresh kit (locator set up here, torn down
// when the session ends) and sees every notice the kit hands to the application.
class ChatSession {
public:
    // The message key the kit and the peers share ("0123456789abcdef").
    static const QString kMessageKey;

    ChatSession();
    ~ChatSession();
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;

    // Signs the kit in as `kitUser`; false (with a warning) when it could not.
    bool signIn(const QString& kitUser);
    // Another client signed in as `userID`, with a listener that records what it receives.
    ChatClient* addPeer(const QString& userID);
    ReceivedMessages& receivedBy(const QString& userID);

    TestServer& server() { return *m_server; }
    ChatClient& kitClient() { return *m_kitClient; }
    KUIChatGlobalModel& store();
    const QString& kitUser() const { return m_kitUser; }
    // Notices delivered to the application's callback (500 ms after they were sent).
    const QList<KIMCallback>& notices() const { return m_notices; }

    // Sends a text from a peer (encrypted as typed texts are, unless `plain`).
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text,
                                               bool needReadReceipt = false, bool plain = false);

private:
    struct Peer {
        QString userID;
        std::unique_ptr<ChatClient> client;
        std::unique_ptr<ReceivedMessages> received;
    };
    std::unique_ptr<ChatClient> makeClient();

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ChatClient> m_kitClient;
    std::list<Peer> m_peers;
    ChatSdkListener m_sdkListener;
    QString m_kitUser;
    QList<KIMCallback> m_notices;
};
