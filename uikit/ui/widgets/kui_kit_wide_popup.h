#pragma once

#include <QPointer>
#include <QWidget>

// The kit's desktop popup window: at most one is open, as one overlay widget over the window
// plus a shown flag.
class KUIKitWidePopup {
public:
    // Shows `content` as the one popup over `host`'s window (closing an open one first); the
    // popup owns the content.
    static void showPopup(QWidget* host, QWidget* content);
    // Removes the open popup when there is one and clears the flag; nothing otherwise.
    static void closeWidePopup();
    static bool isShowing();
    static QWidget* currentPopup();
};
