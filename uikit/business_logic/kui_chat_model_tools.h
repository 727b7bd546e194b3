#pragma once

#include "records/chat_enums.h"
#include "records/chat_message.h"
#include "records/push_info.h"
#include "records/user_records.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Helpers every per-chat view model uses while it sends: stamping a created message with the
// signed-in user, the offline push record of a sent message, the quoted summary of a reply and
// the empty-file test. No state of its own.
class KUIChatModelTools {
public:
    // Where the signed-in user's own profile comes from (absent until it has arrived).
    using SelfInfoSource = std::function<std::optional<UserInfo>()>;

    // Reads the own profile from the kit's core service (none when the kit is not set up).
    KUIChatModelTools();
    explicit KUIChatModelTools(SelfInfoSource selfInfo);

    // Sets sender, nickName and faceUrl from the own profile when it is known; always sets the
    // timestamp (now, whole seconds rounded up), isSelf and the creation id. Returns `message`.
    ChatMessage& setUserInfoForMessage(ChatMessage& message, const QString& id) const;

    // The push record of a message about to be sent to `receiverID`.
    static PushInfo buildMessagePushInfo(const ChatMessage& message, const QString& receiverID,
                                         ConversationType conversationType);

    // One-line summary by element type (text: the text as it stands in the message).
    static QString getMessageSummary(const ChatMessage& message);
    // The JSON text of the message's reply abstract: summary, elemType, msgID, timestamp, seq.
    static QString getMessageAbstract(const ChatMessage& message);

    // True only for an existing, readable file of 0 bytes.
    static QCoro::Task<bool> hasZeroSize(QString path);

private:
    SelfInfoSource m_selfInfo;
};
