#pragma once

#include "kit_fixture.h"

#include <QString>

#include <optional>

// The text a message carries, decrypted with the shared key ("" for other messages).
QString plainOf(const ChatMessage& message);

// The kit signed in through its core service as one user, on an in-process server, with peers
// as chat clients of their own that record what they receive. Texts go encrypted with the shared
// message key, as typed texts are.
class ChatSession : public KitFixture {
public:
    ChatSession();

    // Another client signed in as `userID`, with a listener that records what it receives.
    ChatClient* addPeer(const QString& userID);
    RecordingMessageListener& receivedBy(const QString& userID);

    // Sends a text from a peer (encrypted as typed texts are, unless `plain`).
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text,
                                               bool needReadReceipt = false, bool plain = false);
};
