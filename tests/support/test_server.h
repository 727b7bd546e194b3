#pragma once

#include "lumora_server.h"
#include "server_config.h"
#include "test_api/test_api.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace lumora::server {
class ChatService;
}

using lumora::server::CreatedAccount;

// The whole local server started in-process for a test: ephemeral ports on 127.0.0.1, TLS
// with the test CA's server certificate, an in-memory database unless a config says otherwise,
// fresh random keys per fixture, fast password hashing and the test API switched on.
// The test drives the event loop (QSignalSpy::wait, QTRY_*) while talking to it.
class TestServer {
public:
    TestServer();
    // Full control, e.g. the same file database and keys for two servers in a row.
    explicit TestServer(const lumora::server::ServerConfig& config);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // The configuration TestServer() uses: fresh keys, :memory:, test certificates.
    static lumora::server::ServerConfig makeConfig();
    // TLS settings that trust the test CA, for QNetworkAccessManager and QWebSocket clients.
    static QSslConfiguration clientSslConfiguration();

    QUrl chatUrl() const;
    QString restBase() const;  // https://127.0.0.1:<port>, no trailing slash
    QString caFile() const;
    QString bodyKeyBase64() const;
    int sdkAppID() const;
    // A client configuration file (.env) pointing at this server, written as `path`.
    bool writeClientEnv(const QString& path, std::optional<int> sdkAppID = std::nullopt) const;
    const lumora::server::ServerConfig& config() const { return m_config; }

    lumora::server::LumoraServer& server() { return *m_server; }
    lumora::server::ChatService& chat();
    lumora::server::TestApi& testApi();

    // Ensures the chat user and returns a valid user signature for it.
    QString createUser(const QString& userID, const QString& nick = {});
    QString userSig(const QString& userID, qint64 lifetimeSecs = 3600);
    // An application account (phone and/or e-mail) with its chat user.
    CreatedAccount createAccount(const QString& phone, const QString& email,
                                 const QString& password, const QString& nick = {});
    // The last verification code sent for the account and scene ("" when none).
    QString lastCode(const QString& account, const QString& scene) const;
    // A session token for the chat user's application account ("" when it has none).
    QString token(const QString& chatID);
    // Privacy switches ("privacy.sms_code_only" ...) and group switches ("recall_permission" ...)
    // as the settings endpoints store them.
    bool setUserSetting(const QString& chatID, const QString& settingType, bool open);
    bool setGroupSetting(const QString& groupID, const QString& settingType, int value);

private:
    void start();

    lumora::server::ServerConfig m_config;
    std::unique_ptr<lumora::server::LumoraServer> m_server;
};
