#pragma once

#include <QImage>

// Screenshots on the desktop: the whole primary screen, as the window system hands it out.
class ScreenCapture {
public:
    // A null image when there is no screen or the window system refuses.
    static QImage grabPrimaryScreen();
};
