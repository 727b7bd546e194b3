#pragma once

#include "ui/widgets/kui_scroll_bar.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cmath>
#include <tuple>

// What the drawn pixels of a kit scroll bar hold: each one is the track's colour or a shade
// between the track and the handle's colour (the handle's round ends), and both are there.
// Returns an empty text when they are, else what was found.
inline QString scrollBarPixelFault(const QImage& image, const QRect& bar,
                                   const KUIScrollBar::Colours& colours) {
    int track = 0;
    int handle = 0;
    const auto between = [](const QColor& c, const QColor& a, const QColor& b) {
        // On the segment a..b (per channel, with rounding slack).
        double t = -1;
        for (const auto& [cv, av, bv] :
             {std::tuple{c.red(), a.red(), b.red()}, std::tuple{c.green(), a.green(), b.green()},
              std::tuple{c.blue(), a.blue(), b.blue()}}) {
            if (std::abs(bv - av) < 4) {
                if (std::abs(cv - av) > 2) return false;
                continue;
            }
            const double tc = double(cv - av) / double(bv - av);
            if (tc < -0.05 || tc > 1.05) return false;
            if (t >= 0 && std::abs(tc - t) > 0.08) return false;
            t = tc;
        }
        return true;
    };
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == colours.track) {
                ++track;
            } else if (c == colours.handle || c == colours.handleActive) {
                ++handle;
            } else if (!between(c, colours.track, colours.handleActive)) {
                return QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y);
            }
        }
    }
    if (track == 0) return QStringLiteral("no track");
    if (handle == 0) return QStringLiteral("no handle");
    return {};
}

// Whether the bar draws anything where it stands: a picture of it (which starts from its window
// colour) holds a pixel of another colour.
inline bool scrollBarDrawsSomething(QWidget* bar) {
    const QImage image = bar->grab().toImage();
    const QRgb ground = bar->palette().color(QPalette::Window).rgba();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 0 && pixel != ground) return true;
        }
    }
    return false;
}
