/*
 * Writes a file, making its folder first, and turns any failure into an empty path.
 */
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString writeEnvFile(const QString& path, const QByteArray& text) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // Flushing here brings out write errors that buffering would hide until the file closes.
    if (file.write(text) != text.size() || !file.flush()) return {};
    return path;
}
