#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QWidget>

// Where a picture called <name>.png goes in LUMORA_SCREENSHOT_DIR (`name` may begin with a
// sub-folder, which is made), or an empty text when that is not set: a plain run writes nothing.
inline QString testScreenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return QString();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// Saves a picture of `widget` as testScreenshotPath(name), only when LUMORA_SCREENSHOT_DIR is
// set. False when a picture was asked for and could not be written.
inline bool saveTestScreenshot(QWidget* widget, const QString& name) {
    const QString path = testScreenshotPath(name);
    if (path.isEmpty() || !widget) return true;
    QApplication::processEvents();
    return widget->grab().save(path);
}
