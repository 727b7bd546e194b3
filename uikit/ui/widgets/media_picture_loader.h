#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

// Loads the picture at `url` for the media dialog and hands it to `done` (a null pixmap when it
// could not be loaded), unless `context` is gone by then.
void loadMediaPicture(const QString& url, QObject* context,
                      std::function<void(const QPixmap&)> done);
