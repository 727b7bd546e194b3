/*
 * Saves the primary screen as a new PNG file and measures image files. captureScreen() makes the
 * folder, grabs the screen, lets a worker thread write the file and answers with the path once the
 * file exists. getImageSize() decodes on a worker too. Only a folder failure carries an error
 * text; a failed grab or save gives an empty result and a debug message.
 */
#include "ui/utils/screenshot_helper.h"

#include "screen_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace {

Q_LOGGING_CATEGORY(lcScreenshot, "lumora.kit.screenshot")

}  // namespace

QString ScreenshotHelper::screenshotFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QChar sep = QDir::separator();
    return documents + sep + QStringLiteral(".KorvaneCloudChat") + sep +
           QCoreApplication::applicationName() + sep + QStringLiteral("screenshots");
}

QString ScreenshotHelper::newScreenshotPath() {
    // Each call names another file, so a caller must keep the path it got instead of asking again.
    return screenshotFolder() + QStringLiteral("/screenshot_") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
}

QCoro::Task<ScreenshotResult> ScreenshotHelper::captureScreen() {
    requestScreenRecordingPermission();
    const QString folder = screenshotFolder();
    // mkpath() creates missing parents and also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        co_return ScreenshotResult{std::nullopt,
                                   QStringLiteral("cannot create folder %1").arg(folder)};
    }
    const QString path = newScreenshotPath();
    const QImage image = ScreenCapture::grabPrimaryScreen();
    if (image.isNull()) {
        qCDebug(lcScreenshot, "the window system gave no screen image");
        co_return ScreenshotResult{};
    }
    // Encoding a whole screen as PNG takes a while: off the UI thread.
    // GCC 12: named locals before co_await (see README, Contributing)
    QFuture<bool> saving = QtConcurrent::run([image, path]() { return image.save(path, "PNG"); });
    // The coroutine is suspended while the worker encodes, so the event loop keeps running. The
    // worker holds its own copies of image and path.
    const bool saved = co_await saving;
    if (!saved || !QFileInfo::exists(path)) {
        qCDebug(lcScreenshot, "the screenshot could not be saved");
        co_return ScreenshotResult{};
    }
    co_return ScreenshotResult{path, std::nullopt};
}

QCoro::Task<std::optional<QSizeF>> ScreenshotHelper::getImageSize(QString path) {
    // Decodes the whole picture instead of asking for the size in its header, so a size is given
    // only for an image that was really read.
    QFuture<QImage> reading = QtConcurrent::run([path]() {
        QImageReader reader(path);
        return reader.read();
    });
    const QImage image = co_await reading;
    if (image.isNull()) co_return std::nullopt;
    co_return QSizeF(image.width(), image.height());
}
