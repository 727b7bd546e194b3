#pragma once

#include "records/chat_result.h"

#include <QCoroTask>

class ChatEngine;

// Tells the service whether the application is in the foreground (there is no push service; the
// service records it).
class OfflinePushManager {
public:
    explicit OfflinePushManager(ChatEngine& engine) : m_engine(engine) {}
    OfflinePushManager(const OfflinePushManager&) = delete;
    OfflinePushManager& operator=(const OfflinePushManager&) = delete;

    QCoro::Task<ChatResult> reportForeground();
    QCoro::Task<ChatResult> reportBackground(qint64 unreadCount);

private:
    ChatEngine& m_engine;
};
