/*
 * Signs one user in through the fixture and a second one as a separate client, then sends texts,
 * custom data and files from whichever client the caller names. signIn must succeed before peer()
 * is used, because only it sets the pointer that peer() dereferences. The send functions are
 * static and share no session state: each turns its flags into the fixture's options, or takes the
 * defaults, and passes on the fixture's result.
 */
#include "kit_session.h"

#include "test_server.h"

KitSession::KitSession() {
    useMessageKey();
}

bool KitSession::signIn(const QString& kitUser, const QString& peerUser) {
    m_peerUser = peerUser;
    // Both users exist before the kit signs in.
    createUser(kitUser);
    createUser(peerUser);
    // A failure here leaves m_peer as it was, null on a first call, although m_peerUser is already
    // set.
    if (!KitFixture::signIn(kitUser)) return false;
    m_peer = KitFixture::addPeer(peerUser);
    return m_peer != nullptr;
}

std::optional<ChatMessage> KitSession::sendText(ChatClient& from, const QString& receiver,
                                                const QString& groupID, const QString& text,
                                                const QString& cloudCustomData,
                                                bool needReadReceipt, bool plain) {
    SendOptions options;
    options.cloudCustomData = cloudCustomData;
    options.needReadReceipt = needReadReceipt;
    options.encrypt = !plain;
    return KitFixture::sendText(from, receiver, groupID, text, options);
}

std::optional<ChatMessage> KitSession::sendCustom(ChatClient& from, const QString& receiver,
                                                  const QString& data,
                                                  const QString& cloudCustomData,
                                                  bool onlineUserOnly) {
    SendOptions options;
    options.cloudCustomData = cloudCustomData;
    options.onlineUserOnly = onlineUserOnly;
    return send(from, await(from.messageManager().createCustomMessage(data)), receiver, QString(),
                options);
}

std::optional<ChatMessage> KitSession::sendFile(ChatClient& from, const QString& receiver,
                                                const QString& path, bool asImage) {
    // A file is sent under the name report.txt whatever `path` is called; an image gets no name
    // here.
    const auto created = await(
        asImage ? from.messageManager().createImageMessage(path)
                : from.messageManager().createFileMessage(path, QStringLiteral("report.txt")));
    return send(from, created, receiver, QString());
}
