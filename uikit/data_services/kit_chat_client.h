#pragma once

class ChatClient;

// The chat client the whole kit talks to: one per process, created on first use (owned by the
// application object, so it goes away with it). Tests may install their own instance.
ChatClient& kitChatClient();

// Installs `client` (not owned) as the kit's chat client; nullptr goes back to the kit's own.
void setKitChatClient(ChatClient* client);

// Whether a kit chat client exists already (installed or created), without creating one.
bool hasKitChatClient();
