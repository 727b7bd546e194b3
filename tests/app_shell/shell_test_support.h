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
    if (!server.writeClientEnv(path, sdkAppID)) return false;
    return IMDemoConfig::loadFile(path);
}
