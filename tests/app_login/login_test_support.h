#pragma once

#include "chat_client.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "manual_clock.h"
#include "preferences.h"
#include "secure_storage.h"
#include "test_await.h"
#include "test_env.h"
#include "test_server.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Points the configuration at `restBase` (the in-process server or a scripted one).
inline bool writeClientConfig(const QTemporaryDir& dir, const QString& restBase,
                              const QString& caFile, const QString& bodyKey, int sdkAppID) {
    return IMDemoConfig::loadFile(
        writeEnvFile(dir.filePath(QStringLiteral("client.env")),
                     QStringLiteral("APP_API_BASE=%1\nSMS_LOGIN_HTTP_BASE=%1\nCA_CERT_FILE=%2\n"
                                    "API_BODY_KEY=%3\nSDK_APP_ID=%4\n"
                                    "UPDATE_FEED_URL=http://127.0.0.1:9/version.json\n")
                         .arg(restBase, caFile, bodyKey)
                         .arg(sdkAppID)));
}

class ConnectionListener : public ChatSdkListener {
public:
    void onConnectSuccess() override { ++connected; }
    int connected = 0;
};

// The in-process server, a chat client for the kit and a started core service: what a real
// sign-in needs, with the kit's timers on a manual clock.
class LoginTestEnv {
public:
    // `kitCore`: sign in through the kit's own core service (what screens use) instead of a
    // private one.
    explicit LoginTestEnv(bool kitCore = false) {
        server = std::make_unique<TestServer>();
        clock = std::make_unique<ManualClock>();
        configured = writeClientConfig(dir, server->restBase(), server->caFile(),
                                       server->bodyKeyBase64(), server->sdkAppID());
        client = std::make_unique<ChatClient>();
        ChatClientConfig config;
        config.serviceUrl = server->chatUrl();
        config.caFile = server->caFile();
        client->setConfig(config);
        setKitChatClient(client.get());
        if (kitCore) {
            core = KIMUIKitCore::getInstance();
        } else {
            ownCore = std::make_unique<CoreServicesImpl>();
            core = ownCore.get();
        }
    }

    ~LoginTestEnv() {
        if (core && core->isLoginDone()) await(core->logout());
        ownCore.reset();
        setKitChatClient(nullptr);
        client.reset();
        clock.reset();
        server.reset();
    }

    // Starts the chat service (it connects at the chat sign-in); false when it did not start.
    bool startChat() {
        if (!await(core->init(server->sdkAppID(), &listener, std::nullopt, std::nullopt)))
            return false;
        clock->advance(CoreServicesImpl::kLanguageSwitchDelayMs);
        return true;
    }

    QTemporaryDir dir;
    ConnectionListener listener;  // outlives the client that calls it
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<ChatClient> client;
    std::unique_ptr<CoreServicesImpl> ownCore;
    CoreServicesImpl* core = nullptr;
    bool configured = false;
};

// Every remembered-login key and the secrets the tests write, so each test starts clean.
inline void clearLoginState() {
    Preferences& prefs = Preferences::instance();
    prefs.clear();
    TokenManager::instance().clearAll();
    await(SecureStorage().removeAll());
}

// A stored service list, so the login page's first-start fetch does not run in every test.
inline void seedServiceList() {
    Preferences::instance().setString(
        Preferences::Key::kServiceList,
        QStringLiteral(R"([{"id":18,"remark":"默认","default":true}])"));
}

// The stored secret under `name`, or nullopt.
inline std::optional<QString> storedSecret(const QString& name) {
    const SecureStorage::ReadResult read = await(SecureStorage().read(name));
    return read.ok ? read.value : std::nullopt;
}

// The whole preferences file as text (to prove a password never landed in it).
inline QString preferencesText() {
    QFile file(Preferences::instance().filePath());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}
