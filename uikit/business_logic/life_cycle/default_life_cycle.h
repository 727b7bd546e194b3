#pragma once

#include "records/chat_message.h"
#include "records/user_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// The defaults of the life-cycle hook slots: confirmations say yes, filters pass their input on.
// Plain static functions (no captures), so they are safe to keep in std::function slots and to
// run as coroutines after the caller's frame is gone.
class DefaultLifeCycle {
public:
    static QCoro::Task<bool> defaultAsyncBooleanSolution(QString argument);
    static QCoro::Task<ChatMessage> defaultMessageSolution(ChatMessage message);
    static QCoro::Task<QList<ChatMessage>> defaultMessageListSolution(QList<ChatMessage> messages);
    static QCoro::Task<FriendInfo> defaultFriendInfoSolution(FriendInfo friendInfo);
    static void defaultNullCallbackSolution();
};
