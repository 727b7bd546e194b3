#pragma once

#include "config.h"
#include "test_await.h"
#include "test_env.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace services_test {

// Loads an installation configuration made of `lines` (KEY=VALUE) from a file in `dir`.
inline bool loadConfig(const QTemporaryDir& dir, const QString& lines) {
    static int counter = 0;
    const QString path =
        writeEnvFile(dir.filePath(QStringLiteral("test-%1.env").arg(++counter)), lines);
    QString error;
    const bool loaded = IMDemoConfig::loadFile(path, &error);
    if (!loaded) qWarning("config not loaded: %s", qPrintable(error));
    return loaded;
}

}  // namespace services_test
