/*
 * Redirects the home and XDG variables of the whole process to a temporary folder and puts the old
 * values back at the end.
 */
#include "temp_home.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace {
const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}

TempHome::TempHome() {
    for (const char* var : kVars) {
        // An unset variable is saved as nullopt, apart from one set to an empty value, so that
        // each can be restored as it was.
        m_saved[var] = qEnvironmentVariableIsSet(var) ? std::optional(qgetenv(var)) : std::nullopt;
    }
    const QString root = m_dir.path();
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/cache");
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
}

// Runs before m_dir is destroyed, so the variables stop pointing at the folder before it is
// removed.
TempHome::~TempHome() {
    for (const auto& [var, value] : m_saved) {
        if (value) {
            qputenv(var.constData(), *value);
        } else {
            qunsetenv(var.constData());
        }
    }
}
