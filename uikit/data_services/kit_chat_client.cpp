#include "data_services/kit_chat_client.h"

#include "chat_client.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

QPointer<ChatClient> g_installed;
QPointer<ChatClient> g_own;

std::function<QString(const QString&)>& searchTextTransform() {
    static std::function<QString(const QString&)> transform;
    return transform;
}

void applySearchTextTransform(ChatClient& client) {
    client.messageManager().setSearchTextTransform(searchTextTransform());
}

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
        if (searchTextTransform()) applySearchTextTransform(*g_own);
    }
    return *g_own;
}

void setKitChatClient(ChatClient* client) {
    g_installed = client;
    if (client && searchTextTransform()) applySearchTextTransform(*client);
}

bool hasKitChatClient() {
    return g_installed || g_own;
}

void setKitSearchTextTransform(std::function<QString(const QString&)> transform) {
    searchTextTransform() = std::move(transform);
    if (hasKitChatClient()) applySearchTextTransform(kitChatClient());
}

const std::function<QString(const QString&)>& kitSearchTextTransform() {
    return searchTextTransform();
}
