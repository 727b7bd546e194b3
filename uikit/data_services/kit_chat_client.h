#pragma once

#include <QString>

#include <functional>

class ChatClient;

// The chat client the whole kit talks to: one per process, created on first use (owned by the
// application object, so it goes away with it). Tests may install their own instance.
ChatClient& kitChatClient();

// Installs `client` (not owned) as the kit's chat client; nullptr goes back to the kit's own.
void setKitChatClient(ChatClient* client);

// Whether a kit chat client exists already (installed or created), without creating one.
bool hasKitChatClient();

// The text the kit's chat client indexes for local search instead of a stored message text (the
// application's decryption); none indexes texts as stored. It goes to the current client and to
// every client the kit creates or is given later, so it holds whichever comes first.
void setKitSearchTextTransform(std::function<QString(const QString&)> transform);
const std::function<QString(const QString&)>& kitSearchTextTransform();
