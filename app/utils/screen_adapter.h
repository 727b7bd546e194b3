#pragma once

#include <QSizeF>

#include <optional>

class QWidget;

// Scales lengths that a page gives for a design size to the window at hand. The design size is
// taken once per process from the first window, so the first layout is drawn at scale 1.
class ScreenAdapter {
public:
    static constexpr QSizeF kFallbackDesignSize{1920, 1080};

    // Fixes the design size from `window` the first time it is called; later calls do nothing.
    static void init(const QWidget* window);
    static bool isInitialized();
    // The fixed design size (the fallback until init ran).
    static QSizeF designSize();

    // The design size for a window of `physicalSize` device pixels at `devicePixelRatio`; the
    // fallback when the size is unknown or a side is not a positive number.
    static QSizeF designSizeFor(std::optional<QSizeF> physicalSize, double devicePixelRatio);

    // `length` given for the design width (height) scaled to `window`'s width (height).
    static double scaleWidth(double length, const QWidget* window);
    static double scaleHeight(double length, const QWidget* window);

    // Forgets the design size (tests only).
    static void resetForTests();
};
