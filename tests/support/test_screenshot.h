#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QWidget>

// Saves a picture of `widget` as <name>.png in LUMORA_SCREENSHOT_DIR (`name` may begin with a
// sub-folder), only when that is set: a plain run writes nothing. False when a picture was asked
// for and could not be written.
inline bool saveTestScreenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget) return true;
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QApplication::processEvents();
    return widget->grab().save(path);
}
