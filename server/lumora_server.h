#pragma once

#include "server_clock.h"
#include "server_config.h"

#include <QObject>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>

class QTimer;

namespace lumora::server {

class AccountEndpoints;
class AuthEndpoints;
class AuthService;
class ChatService;
class CollectionEndpoints;
class CollectionStore;
class GroupEndpoints;
class GroupExtras;
class MediaStore;
class RestServer;
class ServerDatabase;
class TestApi;

// The whole local server in one object: configuration, database, media, the REST API, the chat
// service and (when enabled) the test API. Ports 0 pick free ports; restPort()/chatPort() tell.
class LumoraServer : public QObject {
    Q_OBJECT
public:
    explicit LumoraServer(ServerConfig config, QObject* parent = nullptr);
    ~LumoraServer() override;

    bool start(QString* error = nullptr);
    bool isRunning() const { return m_running; }

    quint16 restPort() const;
    quint16 chatPort() const;
    QString restBaseUrl() const;  // https://<host>:<restPort>
    QUrl chatUrl() const;         // wss://<host>:<chatPort>

    const ServerConfig& config() const { return m_config; }
    ServerClock& clock() { return m_clock; }
    ServerDatabase& database();
    MediaStore& media();
    ChatService& chat();
    AuthService& auth();
    RestServer& rest();
    GroupExtras& groupExtras();
    CollectionStore& collections();
    // nullptr unless the configuration enables the test API.
    TestApi* testApi();

    // Closes the connections past their time-outs on clock() (idle, slow heads and bodies,
    // unanswered pings) and, once a burst is over, hands its memory back. A timer runs it every
    // connectionSweepMs; tests move the clock and call it.
    void sweepConnections();
    // Hands freed memory back to the system (allocator arenas, the database's page cache).
    void releaseMemory();
    int memoryReleases() const { return m_memoryReleases; }

    // A chat signature for userID valid for lifetimeSecs on the chat service's clock.
    QString issueUserSig(const QString& userID, qint64 lifetimeSecs);

    // The suites both ports offer.
    static QList<QSslCipher> modernCiphers();
    static std::optional<QSslConfiguration> loadTls(const QString& certFile, const QString& keyFile,
                                                    QString* error);

private:
    QString publicHost() const;

    ServerConfig m_config;
    ServerClock m_clock;
    bool m_running = false;
    QTimer* m_sweepTimer = nullptr;
    int m_quietSweeps = 0;
    bool m_trimDue = false;
    int m_memoryReleases = 0;
    std::unique_ptr<ServerDatabase> m_db;
    std::unique_ptr<MediaStore> m_media;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<ChatService> m_chat;
    std::unique_ptr<AuthEndpoints> m_authEndpoints;
    std::unique_ptr<AccountEndpoints> m_accountEndpoints;
    std::unique_ptr<GroupExtras> m_groupExtras;
    std::unique_ptr<GroupEndpoints> m_groupEndpoints;
    std::unique_ptr<CollectionStore> m_collections;
    std::unique_ptr<CollectionEndpoints> m_collectionEndpoints;
    std::unique_ptr<TestApi> m_testApi;
    std::unique_ptr<RestServer> m_rest;
};

}  // namespace lumora::server
