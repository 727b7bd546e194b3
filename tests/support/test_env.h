#pragma once

#include <QByteArray>
#include <QString>

// Writes a client configuration file (KEY=VALUE lines) at `path`, making its folder, and returns
// the path, or an empty string when it cannot be written, so that
// `IMDemoConfig::loadFile(writeEnvFile(path, text))` fails as a whole.
QString writeEnvFile(const QString& path, const QByteArray& text);
inline QString writeEnvFile(const QString& path, const char* text) {
    return writeEnvFile(path, QByteArray(text));
}
inline QString writeEnvFile(const QString& path, const QString& text) {
    return writeEnvFile(path, text.toUtf8());
}
