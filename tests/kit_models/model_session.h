#pragma once

#include "chat_client.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <list>
#include <memory>
#include <optional>

class TestServer;
class CoreServicesImpl;

namespace lumora::server {
class ChatService;
}

// Runs a task to its end inside a nested event loop: the tests' way of awaiting a call.
template <class T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// The kit signed in as one user through its core service, on a chat client of the test's own,
// against an in-process server; other users sign in on further clients as peers. Every test gets
// a fresh kit: the locator is set up by signIn() and torn down when the session ends.
class ModelSession {
public:
    ModelSession();
    ~ModelSession();
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

    // Creates the user and signs the kit in; false (with a warning) when that failed.
    bool signIn(const QString& kitUser);
    // Another client signed in as `userID` (created with that nick name), owned by the session.
    ChatClient* addPeer(const QString& userID, const QString& nick = {});
    // Creates a chat user that stays offline.
    void createUser(const QString& userID, const QString& nick = {});

    TestServer& server() { return *m_server; }
    lumora::server::ChatService& chat();
    ChatClient& kitClient() { return *m_kitClient; }
    CoreServicesImpl& core();
    const QString& kitUser() const { return m_kitUser; }

    // A plain text (not encrypted: the device store can then search it) from one client.
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text);

private:
    std::unique_ptr<ChatClient> makeClient();

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ChatClient> m_kitClient;
    std::list<std::unique_ptr<ChatClient>> m_peers;
    ChatSdkListener m_sdkListener;
    QString m_kitUser;
};
