#pragma once

#include "kit_fixture.h"

#include <QString>

#include <optional>

// The kit signed in as one user through its core service and a second chat client signed in
// as the peer, both on an in-process server. Texts go encrypted with the shared message key,
// as typed texts are.
class KitSession : public KitFixture {
public:
    KitSession();

    // Signs in both sides; false (with a warning) when either could not. Additional users may
    // sign in as extra peers afterwards.
    bool signIn(const QString& kitUser = QStringLiteral("alice"),
                const QString& peerUser = QStringLiteral("bob"));
    // Another client signed in as `userID` (owned by the session).
    ChatClient* addPeer(const QString& userID) { return KitFixture::addPeer(userID); }

    ChatClient& peer() { return *m_peer; }
    const QString& peerUser() const { return m_peerUser; }

    // Sends a text from `from` to a user (or a group): encrypted as typed texts are, unless
    // `plain`. Returns the sent message.
    static std::optional<ChatMessage> sendText(ChatClient& from, const QString& receiver,
                                               const QString& groupID, const QString& text,
                                               const QString& cloudCustomData = {},
                                               bool needReadReceipt = false, bool plain = false);
    static std::optional<ChatMessage> sendCustom(ChatClient& from, const QString& receiver,
                                                 const QString& data,
                                                 const QString& cloudCustomData = {},
                                                 bool onlineUserOnly = false);
    static std::optional<ChatMessage> sendFile(ChatClient& from, const QString& receiver,
                                               const QString& path, bool asImage);

private:
    ChatClient* m_peer = nullptr;
    QString m_peerUser;
};
