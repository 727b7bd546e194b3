#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "test_server.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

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
