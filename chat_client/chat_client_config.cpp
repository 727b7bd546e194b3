/*
 * Builds the settings from two environment variables, trimmed first; a URL that QUrl finds invalid
 * leaves the default address in place.
 */
#include "chat_client_config.h"

#include <QtGlobal>

ChatClientConfig ChatClientConfig::fromEnvironment() {
    ChatClientConfig config;
    const QString url = qEnvironmentVariable("CHAT_SERVICE_URL").trimmed();
    if (!url.isEmpty()) {
        const QUrl parsed(url);
        if (parsed.isValid()) config.serviceUrl = parsed;
    }
    const QString caFile = qEnvironmentVariable("CHAT_CA_FILE").trimmed();
    if (!caFile.isEmpty()) config.caFile = caFile;
    return config;
}
