#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <list>
#include <memory>
#include <optional>

class CoreServicesImpl;
class TestServer;

namespace lumora::server {
class ChatService;
}

// Runs a task to its end inside a nested event loop.
template <class T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// The kit signed in as one user on a chat client of the test's own, against an in-process
// server, with the notices it hands to the application recorded. Peers sign in on further
// clients. Each session builds a fresh kit and tears it down at its end.
class ProfileSession {
public:
    ProfileSession();
    ~ProfileSession();
    ProfileSession(const ProfileSession&) = delete;
    ProfileSession& operator=(const ProfileSession&) = delete;

    // Creates the user, signs the kit in and waits for the own profile; false on failure.
    bool signIn(const QString& kitUser);
    ChatClient* addPeer(const QString& userID);
    void createUser(const QString& userID);

    TestServer& server() { return *m_server; }
    lumora::server::ChatService& chat();
    ChatClient& kitClient() { return *m_kitClient; }
    CoreServicesImpl& core();
    const QString& kitUser() const { return m_kitUser; }
    const QList<KIMCallback>& notices() const { return *m_notices; }

    // A plain text from `from` to a user or a group (creates the conversation on both sides).
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text);

private:
    std::unique_ptr<ChatClient> makeClient();

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ChatClient> m_kitClient;
    std::list<std::unique_ptr<ChatClient>> m_peers;
    ChatSdkListener m_sdkListener;
    QString m_kitUser;
    std::shared_ptr<QList<KIMCallback>> m_notices = std::make_shared<QList<KIMCallback>>();
};
