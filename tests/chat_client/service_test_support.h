/*
 * Puts test clients to work against an in-process server. signedInClient() creates the user on the
 * server, starts a client and signs it in; sendText() then creates and sends a message through
 * such a client. Both block until the answers are in.
 */
#pragma once

#include "chat/chat_service.h"
#include "chat_client_test_support.h"
#include "test_server.h"

#include <QTest>

#include <memory>

// A client of the in-process server, signed in as a fresh user.
inline std::unique_ptr<TestClient> signedInClient(TestServer& server, const QString& userID,
                                                  const QString& nick = {}) {
    // Without a nick the user ID serves as one. A null result means that start or sign-in failed,
    // so callers check the pointer first.
    const QString sig = server.createUser(userID, nick.isEmpty() ? userID : nick);
    auto client = std::make_unique<TestClient>(server.chatUrl(), server.caFile());
    if (!client->start(server.sdkAppID())) return nullptr;
    if (!client->login(userID, sig).ok()) return nullptr;
    return client;
}

// Sends a text message and returns the sender's copy (status 2 on success).
inline ChatValueResult<ChatMessage> sendText(TestClient& from, const QString& text,
                                             const QString& toUser, const QString& toGroup = {},
                                             bool onlineUserOnly = false) {
    auto& messages = from.client->messageManager();
    const auto created = await(messages.createTextMessage(text));
    // A failed creation comes back in the send's result type, so callers check one code.
    if (!created.ok()) return ChatValueResult<ChatMessage>::failure(created.code, created.desc);
    return await(messages.sendMessage(created.data->id, toUser, toGroup, MessagePriority::kNormal,
                                      onlineUserOnly, false, false, std::nullopt, QString()));
}
