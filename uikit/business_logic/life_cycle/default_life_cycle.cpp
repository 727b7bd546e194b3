/*
 * Supplies neutral hook bodies for slots the application leaves alone. The coroutines contain no
 * co_await, so their result is ready as soon as the call returns, and each filter hands back its
 * own copy of the argument.
 */
#include "business_logic/life_cycle/default_life_cycle.h"

QCoro::Task<bool> DefaultLifeCycle::defaultAsyncBooleanSolution(QString argument) {
    Q_UNUSED(argument);
    co_return true;
}

QCoro::Task<ChatMessage> DefaultLifeCycle::defaultMessageSolution(ChatMessage message) {
    co_return message;
}

QCoro::Task<QList<ChatMessage>> DefaultLifeCycle::defaultMessageListSolution(
    QList<ChatMessage> messages) {
    co_return messages;
}

QCoro::Task<FriendInfo> DefaultLifeCycle::defaultFriendInfoSolution(FriendInfo friendInfo) {
    co_return friendInfo;
}

void DefaultLifeCycle::defaultNullCallbackSolution() {}
