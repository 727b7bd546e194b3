#include "data_services/kit_chat_client.h"

#include "chat_client.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

QPointer<ChatClient> g_installed;
QPointer<ChatClient> g_own;

// Only when there is no application object to own the client (it then lives until exit).
std::unique_ptr<ChatClient>& unparentedClient() {
    static std::unique_ptr<ChatClient> client;
    return client;
}

}  // namespace

ChatClient& kitChatClient() {
    if (g_installed) return *g_installed;
    if (!g_own) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Owned by the application object, so it goes while Qt still runs and after the
            // kit's own objects (those are destroyed by a post routine).
            g_own = new ChatClient(app);
        } else {
            unparentedClient() = std::make_unique<ChatClient>();
            g_own = unparentedClient().get();
        }
    }
    return *g_own;
}

void setKitChatClient(ChatClient* client) {
    g_installed = client;
}

bool hasKitChatClient() {
    return g_installed || g_own;
}
