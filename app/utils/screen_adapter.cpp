/*
 * Converts lengths given for a design size by the ratio of the window's side to the design side.
 * init() stores that size once for the process, and both scale methods read it through
 * designSize().
 */
#include "utils/screen_adapter.h"

#include <QWidget>

#include <cmath>

namespace {

std::optional<QSizeF> g_designSize;

bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

void ScreenAdapter::init(const QWidget* window) {
    if (g_designSize) return;
    std::optional<QSizeF> physical;
    double ratio = 1;
    if (window) {
        ratio = window->devicePixelRatioF();
        // designSizeFor() divides the ratio out again, so the stored size is in logical pixels:
        // width 1280 at ratio 2 becomes 2560 here and 1280 there.
        physical = QSizeF(window->width() * ratio, window->height() * ratio);
    }
    // A null window fixes the fallback, and a later call with a real window no longer changes it.
    g_designSize = designSizeFor(physical, ratio);
}

bool ScreenAdapter::isInitialized() {
    return g_designSize.has_value();
}

QSizeF ScreenAdapter::designSize() {
    return g_designSize.value_or(kFallbackDesignSize);
}

QSizeF ScreenAdapter::designSizeFor(std::optional<QSizeF> physicalSize, double devicePixelRatio) {
    if (!physicalSize || !positive(devicePixelRatio)) return kFallbackDesignSize;
    const double w = physicalSize->width() / devicePixelRatio;
    const double h = physicalSize->height() / devicePixelRatio;
    if (!positive(w) || !positive(h)) return kFallbackDesignSize;
    return {w, h};
}

double ScreenAdapter::scaleWidth(double length, const QWidget* window) {
    if (!window || window->width() <= 0) return length;
    // With a design width of 1920 and a window 960 wide, 100 becomes 50.
    return length * window->width() / designSize().width();
}

double ScreenAdapter::scaleHeight(double length, const QWidget* window) {
    if (!window || window->height() <= 0) return length;
    return length * window->height() / designSize().height();
}

void ScreenAdapter::resetForTests() {
    g_designSize.reset();
}
