#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/message_records.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// Reading and toggling the user's own reactions on a message.
class MessageReactionUtils {
public:
    MessageReactionUtils() = delete;

    static constexpr int kMaxAttempts = 5;
    static constexpr qint64 kRetryDelayMs = 50;

    // Stores a modified message; the kit's message service unless a test put another in place.
    // Must not be a capturing coroutine lambda (its frame would outlive the captures).
    using Modify = std::function<QCoro::Task<ChatValueResult<MessageChangeInfo>>(ChatMessage)>;

    // The reply and reactions of the message; never fails (unreadable text: nothing).
    static CloudCustomData getCloudCustomData(const ChatMessage& message);
    // The emoji of the message that at least one user reacted with, in the stored order.
    static QList<int> emojiList(const CloudCustomData& data);
    static bool hasReactions(const ChatMessage& message);

    // One attempt: toggles the signed-in user's reaction with `codePoint` and stores the message
    // with the chat client. Without a signed-in user nothing is sent and the result is refused.
    // On success the result's message carries the new cloud custom data; on a refusal the
    // caller's copy is untouched, so a retry applies the same change again.
    static QCoro::Task<ChatValueResult<MessageChangeInfo>> clickOnSticker(ChatMessage message,
                                                                          int codePoint);
    // Up to five attempts, each 50 ms after the previous one, until one is stored. True when
    // one was.
    static QCoro::Task<bool> clickOnStickerWithRetry(ChatMessage message, int codePoint);

    // Test seams: the signed-in user and the store (empty functions restore the kit's own).
    static void setBackendForTests(std::function<QString()> selfUserID, Modify modify);

private:
    static QString selfUserID();
};
