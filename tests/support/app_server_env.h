#pragma once

#include "chat/chat_service.h"
#include "config.h"
#include "kit_fixture.h"
#include "test_server.h"
#include "utils/token_manager.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The kit signed in as a user with an application account, and the application's REST client
// pointed at the same in-process server with that user's session token (application tests
// only: the header needs lumora_app_core).
struct AppServerEnv {
    static inline const QString kPassword = QStringLiteral("secret123");

    std::unique_ptr<KitFixture> kit = std::make_unique<KitFixture>();
    QTemporaryDir dir;
    CreatedAccount me;

    bool start() {
        KitFixture::useMessageKey();
        const QString env = dir.filePath(QStringLiteral("client.env"));
        if (!kit->server().writeClientEnv(env) || !IMDemoConfig::loadFile(env)) return false;
        me = kit->server().createAccount(QStringLiteral("13900000001"), QString(), kPassword,
                                         QStringLiteral("我"));
        if (me.chatID.isEmpty() || !kit->signIn(me.chatID) || !kit->waitForSelfInfo()) {
            return false;
        }
        TokenManager::instance().setToken(kit->server().token(me.chatID));
        return true;
    }

    ~AppServerEnv() { TokenManager::instance().clearAll(); }

    // Further application accounts beside `me` (phones 139000000xx).
    CreatedAccount addAccount(int index, const QString& nick) {
        return kit->server().createAccount(
            QStringLiteral("139000000%1").arg(index, 2, 10, QLatin1Char('0')), QString(), kPassword,
            nick);
    }
    // The REST client speaks as `chatID` from now on.
    void actAs(const QString& chatID) {
        TokenManager::instance().setToken(kit->server().token(chatID));
    }

    TestServer& server() { return kit->server(); }
    lumora::server::ChatService& chat() { return kit->chat(); }
};
