/*
 * Extends the kit fixture for chat tests: peers are added with a recording listener that tests
 * read back, and texts are sent encrypted unless asked for plain.
 */
#include "chat_session.h"

#include "ui/utils/message_encryption.h"

// A message without a text element gives an empty string.
QString plainOf(const ChatMessage& message) {
    if (!message.textElem) return {};
    return MessageEncryption::decrypt(message.textElem->text);
}

ChatSession::ChatSession() {
    useMessageKey();
}

ChatClient* ChatSession::addPeer(const QString& userID) {
    return KitFixture::addPeer(userID, {}, std::make_unique<RecordingMessageListener>());
}

RecordingMessageListener& ChatSession::receivedBy(const QString& userID) {
    // The cast is unchecked and relies on the peer having been added through addPeer() above,
    // which installs this listener type. A null pointer stays null through it.
    auto* listener = static_cast<RecordingMessageListener*>(peerListener(userID));
    if (listener == nullptr) qFatal("no such peer");
    return *listener;
}

std::optional<ChatMessage> ChatSession::sendText(ChatClient& from, const QString& receiver,
                                                 const QString& groupID, const QString& text,
                                                 bool needReadReceipt, bool plain) {
    SendOptions options;
    options.needReadReceipt = needReadReceipt;
    options.encrypt = !plain;
    return KitFixture::sendText(from, receiver, groupID, text, options);
}
