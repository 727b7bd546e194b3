#pragma once

#include "business_logic/life_cycle/default_life_cycle.h"
#include "records/chat_message.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

// The per-message display filter's answer for one message: shown as it is (the default), another
// message shown in its place, or dropped from the display list.
struct MessageFilterResult {
    bool dropped = false;
    std::optional<ChatMessage> replacement;

    static MessageFilterResult shown() { return {}; }
    static MessageFilterResult drop() { return {true, std::nullopt}; }
    static MessageFilterResult replace(ChatMessage message) {
        return {false, std::optional<ChatMessage>(std::move(message))};
    }
};

// The application's hooks into the chat logic. An empty slot (one the application supplies and
// did not) applies no hook: messages and lists pass unchanged.
//
// Hooks take their arguments by value: they may run as coroutines that outlive the caller's
// frame.
struct ChatLifeCycle {
    // Receive path: an absent result drops the message.
    std::function<QCoro::Task<std::optional<ChatMessage>>(ChatMessage)> incomingMessageHook;
    // Modified-message path.
    std::function<QCoro::Task<ChatMessage>(ChatMessage)> modifiedMessageHook =
        &DefaultLifeCycle::defaultMessageSolution;
    // Kept for the application; nothing in the kit calls it.
    std::function<void()> afterSendHook = &DefaultLifeCycle::defaultNullCallbackSolution;
    // Each loaded history list before it is stored.
    std::function<QCoro::Task<QList<ChatMessage>>(QList<ChatMessage>)> historyPageHook =
        &DefaultLifeCycle::defaultMessageListSolution;
    // Deleting one message (by message ID): false cancels.
    std::function<QCoro::Task<bool>(QString)> confirmDeleteMessage =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    // Clearing a chat's stored list (by the chat's conversation ID): false cancels.
    std::function<QCoro::Task<bool>(QString)> confirmClearHistory =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    // Display list: false hides the message, absent shows it.
    std::function<std::optional<bool>(const ChatMessage&)> messageVisibleFilter;
    // Display list, per message, after messageVisibleFilter: the message as it is, another one in
    // its place, or none. Answers are kept per message and a message equal in every field is not
    // asked again, so the answer must depend on the message alone. Unlike messageListFilter it
    // lets an older page join the display list without rebuilding it.
    std::function<MessageFilterResult(const ChatMessage&)> messageFilter;
    // Display list, after messageFilter: absent keeps the list. It sees the whole list, so every
    // change of the stored list rebuilds the display list and copies each message.
    std::function<std::optional<QList<ChatMessage>>(const QList<ChatMessage>&)> messageListFilter;
};
