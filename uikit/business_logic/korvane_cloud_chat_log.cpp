/*
 * Routes each kit line to exactly one sink, chosen anew per call by whether the chat client
 * exists.
 */
#include "business_logic/korvane_cloud_chat_log.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKitLog, "lumora.uikit")

void KorvaneCloudChatLog::i(const QString& text) {
    if (hasKitChatClient()) {
        kitChatClient().trace(text);
        return;
    }
    qCInfo(lcKitLog).noquote() << text;
}
