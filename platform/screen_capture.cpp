#include "screen_capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage ScreenCapture::grabPrimaryScreen() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    // Window 0 is the whole screen. Wayland compositors refuse (a null pixmap): the caller
    // then reports that nothing was captured.
    return screen->grabWindow(0).toImage();
}
