#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_server.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The application's side of a chat client in these tests: it only records what happens.
class RecordingSdkListener : public ChatSdkListener {
public:
    void onConnectSuccess() override { ++connected; }
    void onSelfInfoUpdated(const UserInfo& info) override { selfInfos.append(info); }
    void onUserStatusChanged(const QList<UserStatus>& statuses) override {
        statusEvents.append(statuses);
    }

    int connected = 0;
    QList<UserInfo> selfInfos;
    QList<QList<UserStatus>> statusEvents;
};

inline ChatClientConfig testClientConfig(const TestServer& server) {
    ChatClientConfig config;
    config.serviceUrl = server.chatUrl();
    config.caFile = server.caFile();
    return config;
}

// Collects the notices handed to the application's callback.
struct NoticeLog {
    std::shared_ptr<QList<KIMCallback>> notices = std::make_shared<QList<KIMCallback>>();

    std::function<void(const KIMCallback&)> callback() const {
        return [list = notices](const KIMCallback& notice) { list->append(notice); };
    }
    qsizetype count() const { return notices->size(); }
    const KIMCallback& last() const { return notices->last(); }
    void clear() const { notices->clear(); }
};

// A second signed-in client acting as another user.
class PeerClient {
public:
    PeerClient(TestServer& server, const QString& userID, const QString& nick = {}) {
        client.setConfig(testClientConfig(server));
        const QString sig = server.createUser(userID, nick);
        const ChatResult started = await(client.initialize(server.sdkAppID(), &listener));
        ok = started.code == 0 && QTest::qWaitFor([this]() { return listener.connected > 0; }) &&
             await(client.login(userID, sig)).code == 0;
    }

    RecordingSdkListener listener;  // outlives the client that calls it
    ChatClient client;
    bool ok = false;
};
