#pragma once

#include <QString>

class QLabel;
class QWidget;

// A short message at the bottom of a window that goes away by itself after 4 s.
class KUIKitSnackBar {
public:
    static constexpr int kShownMs = 4000;

    // Shows `text` over `context`'s window; nullptr shows nothing.
    static QLabel* show(QWidget* context, const QString& text);
    // The look of a snack bar label, for the places that show their own.
    static QString styleSheet();
};
