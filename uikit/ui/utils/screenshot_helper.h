#pragma once

#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// What a capture gave: the saved file, or nothing (the caller then sends nothing). `error` is
// set only when the screenshot folder could not be made.
struct ScreenshotResult {
    std::optional<QString> path;
    std::optional<QString> error;
};

// Screenshots for the desktop message input: the primary screen is captured and saved as a PNG
// under the user's Documents folder, and the input sends the file.
class ScreenshotHelper {
public:
    // <Documents>/.KorvaneCloudChat/<application name>/screenshots
    static QString screenshotFolder();
    // The folder, "/screenshot_", a random UUID and ".png".
    static QString newScreenshotPath();

    static QCoro::Task<ScreenshotResult> captureScreen();
    // The image's width and height in pixels; none for a file that cannot be read or decoded.
    static QCoro::Task<std::optional<QSizeF>> getImageSize(QString path);
    // Nothing to ask on this platform.
    static bool requestScreenRecordingPermission() { return true; }
};
