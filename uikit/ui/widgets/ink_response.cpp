/*
 * Computes the hover, press and splash levels from clock times instead of stepping them, so a late
 * frame affects smoothness but not the values. The setters retarget a fade and call tick(), which
 * asks for a repaint, keeps the ticker running while something moves and emits settled() at rest.
 * paint() reads the levels again at the moment it runs.
 */
#include "ui/widgets/ink_response.h"

#include "clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <cmath>

// Linear in time: a fade from 0 to 1 stands at 0.25 after 50 ms, and the clamp holds it at the
// target once 200 ms are over.
double InkResponse::Fade::level(qint64 nowMs) const {
    const double t = std::clamp(static_cast<double>(nowMs - changedMs) / kDurationMs, 0.0, 1.0);
    return from + (target - from) * t;
}

InkResponse::InkResponse(std::function<void()> repaint, QObject* parent)
    : QObject(parent), m_repaint(std::move(repaint)), m_ticker(new ClockTimer(this)) {
    m_ticker->setInterval(kFrameMs);
    connect(m_ticker, &ClockTimer::timeout, this, &InkResponse::tick);
}

void InkResponse::retarget(Fade& fade, double target) {
    // An unchanged target keeps the start time, so repeated calls do not restart a running fade.
    if (fade.target == target) return;
    const qint64 now = Clock::instance().nowMs();
    // A fade turned midway goes back from where it is.
    fade.from = fade.level(now);
    // Target and start time are overwritten last because level() reads both. A fade turned at 0.25
    // still takes the full 200 ms back to 0.
    fade.target = target;
    fade.changedMs = now;
}

void InkResponse::setHovered(bool hovered) {
    retarget(m_hover, hovered ? 1.0 : 0.0);
    tick();
}

void InkResponse::setPressed(bool pressed, QPointF point) {
    // isPressed() reads the target that retarget() sets below, so this test has to come first. A
    // repeated press keeps the running splash.
    if (pressed && !isPressed()) {
        m_splashCentre = point;
        m_splashStartMs = Clock::instance().nowMs();
        m_splashing = true;
    }
    retarget(m_press, pressed ? 1.0 : 0.0);
    tick();
}

double InkResponse::hoverLevel() const {
    return m_hover.level(Clock::instance().nowMs());
}

double InkResponse::pressLevel() const {
    return m_press.level(Clock::instance().nowMs());
}

double InkResponse::splashProgress() const {
    if (!m_splashing) return 0.0;
    return std::clamp(
        static_cast<double>(Clock::instance().nowMs() - m_splashStartMs) / kDurationMs, 0.0, 1.0);
}

bool InkResponse::Fade::isMoving(qint64 nowMs) const {
    return from != target && nowMs - changedMs < kDurationMs;
}

bool InkResponse::isAnimating() const {
    const qint64 now = Clock::instance().nowMs();
    return m_hover.isMoving(now) || m_press.isMoving(now) ||
           (m_splashing && now - m_splashStartMs < kDurationMs);
}

bool InkResponse::isIdle() const {
    return !isAnimating() && hoverLevel() <= 0.0 && pressLevel() <= 0.0;
}

void InkResponse::tick() {
    // Repainting before the check lets the last tick, when nothing moves any more, still show the
    // final state.
    if (m_repaint) m_repaint();
    if (isAnimating()) {
        if (!m_ticker->isActive()) m_ticker->start();
        return;
    }
    m_ticker->stop();
    // While the press is held the splash stays set at progress 1, and paint() then fills the whole
    // rect instead of drawing a disc.
    if (!isPressed()) m_splashing = false;
    if (isIdle()) Q_EMIT settled();
}

void InkResponse::paint(QPainter* painter, const QRectF& rect) const {
    const double hover = hoverLevel();
    const double press = pressLevel();
    if (hover <= 0.0 && press <= 0.0) return;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setPen(Qt::NoPen);
    if (hover > 0.0) {
        QColor shade = kHoverColor;
        shade.setAlphaF(shade.alphaF() * hover);
        painter->fillRect(rect, shade);
    }
    if (press > 0.0) {
        QColor shade = kPressColor;
        shade.setAlphaF(shade.alphaF() * press);
        if (m_splashing && splashProgress() < 1.0) {
            // The splash: a disc from the pressed point that covers the surface at its end.
            const QPointF centre = rect.topLeft() + m_splashCentre;
            // The distance to the farthest corner: pressed at (30, 20) on a 100 x 40 surface it is
            // hypot(70, 20), about 72.8, so the disc has radius 36.4 at half time.
            double reach = 0;
            for (const QPointF& corner :
                 {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
                reach =
                    std::max(reach, std::hypot(corner.x() - centre.x(), corner.y() - centre.y()));
            }
            const double radius = reach * splashProgress();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(shade);
            painter->drawEllipse(centre, radius, radius);
        } else {
            painter->fillRect(rect, shade);
        }
    }
    painter->restore();
}
