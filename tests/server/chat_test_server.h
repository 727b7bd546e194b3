#pragma once

#include "chat_test_client.h"
#include "server_clock.h"
#include "server_config.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

namespace lumora::server {
class ChatService;
class MediaStore;
class ServerDatabase;
}  // namespace lumora::server

// The chat service alone, in-process on an ephemeral loopback port with the test certificates:
// no REST half, so a test sees only what the chat service does.
class ChatTestServer {
public:
    // A file path keeps the data for a second server on the same file.
    explicit ChatTestServer(const QString& dbPath = QStringLiteral(":memory:"));
    ~ChatTestServer();
    ChatTestServer(const ChatTestServer&) = delete;
    ChatTestServer& operator=(const ChatTestServer&) = delete;

    bool isReady() const { return m_ready; }
    lumora::server::ChatService& chat() { return *m_chat; }
    // The clock of the connection time-outs; move it, then chat().sweep().
    lumora::server::ServerClock& clock() { return m_clock; }
    QUrl url() const;
    int sdkAppID() const { return m_config.sdkAppID; }
    const QByteArray& secret() const { return m_config.userSigSecret; }

    // A valid signature for the user, expiring lifetimeSecs after the service's now.
    QString sig(const QString& userID, qint64 lifetimeSecs = 3600) const;
    // Creates the user when needed and returns a client signed in as them (null on failure).
    std::unique_ptr<ChatTestClient> signedIn(const QString& userID, const QString& nick = {});
    // An open connection nobody signed in on.
    std::unique_ptr<ChatTestClient> anonymous();

private:
    lumora::server::ServerConfig m_config;
    lumora::server::ServerClock m_clock;
    std::unique_ptr<lumora::server::ServerDatabase> m_db;
    std::unique_ptr<lumora::server::MediaStore> m_media;
    std::unique_ptr<lumora::server::ChatService> m_chat;
    bool m_ready = false;
};

// The same secret for every server of a test run, so a restarted server accepts old signatures.
QByteArray chatTestSecret();
