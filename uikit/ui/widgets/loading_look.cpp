/*
 * Paints one frame of a loading look and keeps no state: the caller advances `phase` and paints
 * again. The fading circle is drawn here, while the other two looks go to the widgets that own
 * them.
 */
#include "ui/widgets/loading_look.h"

#include "ui/widgets/kui_kit_progress_spinner.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QPainter>

#include <cmath>

namespace {

void paintFadingCircleLoadingLook(QPainter* painter, const QRectF& box, const QColor& color,
                                  qreal phase) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double size = box.width();
    const QPointF centre = box.center();
    // For a size of 60 the centres lie 24 out and the dots have radius 5, so they reach 29 of the
    // 30 available.
    const double radius = size / 2.0 - size / 10.0;
    for (int i = 0; i < 12; ++i) {
        const double angle = 2 * M_PI * i / 12.0;
        // The dot that leads is the darkest; the ones behind it fade.
        const double lead = std::fmod(phase * 12.0 - i + 12.0, 12.0) / 12.0;
        QColor c = color;
        c.setAlphaF(0.15 + 0.85 * (1.0 - lead));
        painter->setBrush(c);
        painter->drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)),
                             size / 12.0, size / 12.0);
    }
    painter->restore();
}

}  // namespace

void kuiPaintLoadingFrame(QPainter* painter, KUILoadingLook look, const QRectF& box,
                          const QColor& color, qreal phase) {
    switch (look) {
        case KUILoadingLook::fadingCircle:
            paintFadingCircleLoadingLook(painter, box, color, phase);
            return;
        case KUILoadingLook::dotsWave:
            StaggeredDotsWave::paintFrame(painter, box, color, phase);
            return;
        case KUILoadingLook::ring: {
            // The inset keeps the stroke inside the box: a width of 40 gives a pen of 4 and a ring
            // box of 32.
            const qreal pen = qMax(2.0, box.width() / 10.0);
            KUIKitProgressSpinner::paintFrame(painter, box.adjusted(pen, pen, -pen, -pen), color,
                                              pen, phase * 360.0);
        }
            return;
    }
}
