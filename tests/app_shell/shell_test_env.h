/*
 * Turns a running test server into a loaded client configuration: its addresses, certificate path
 * and body key go into a file in the caller's directory, which the loader then reads back.
 */
#pragma once

#include "config.h"
#include "test_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Writes a configuration file that points the client at `server` and loads it.
inline bool loadConfigFor(const TestServer& server, QTemporaryDir& dir,
                          std::optional<int> sdkAppID = std::nullopt) {
    const QString path = dir.filePath(QStringLiteral("shell.env"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // `%2` stands twice, so the REST base fills both entries. The first `arg` uses up `%1`,
    // leaving `%2` to `%5` for the second.
    const QString text =
        QStringLiteral("SDK_APP_ID=%1\nAPP_API_BASE=%2\nSMS_LOGIN_HTTP_BASE=%2\n"
                       "CHAT_SERVICE_URL=%3\nCA_CERT_FILE=%4\nAPI_BODY_KEY=%5\n"
                       "MESSAGE_TEXT_KEY=MDEyMzQ1Njc4OWFiY2RlZg==\n")
            .arg(sdkAppID.value_or(server.sdkAppID()))
            .arg(server.restBase(), server.chatUrl().toString(), server.caFile(),
                 server.bodyKeyBase64());
    file.write(text.toUtf8());
    file.close();
    return IMDemoConfig::loadFile(path);
}
