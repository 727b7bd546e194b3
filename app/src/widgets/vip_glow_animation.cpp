/*
 * Suspends the glow while the surrounding list scrolls fast. watchNearestScrollArea() picks the
 * scroll bar, onScrolled() measures the speed between two of its steps, and setFling() passes
 * changes on to the base class through setDeferred(). The m_settle timer ends the suspension when
 * scrolling stops.
 */
#include "src/widgets/vip_glow_animation.h"

#include "clock.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cmath>

namespace app {

VIPGlowAnimation::VIPGlowAnimation(const QString& text, const QFont& font,
                                   const std::optional<QColor>& colour, QWidget* parent)
    : ::VIPGlowAnimation(text, font, colour, kDurationMs, kGlowColors, parent),
      m_settle(new ClockTimer(this)) {
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &ClockTimer::timeout, this, [this]() { setFling(false); });
    watchNearestScrollArea();
}

VIPGlowAnimation::~VIPGlowAnimation() = default;

qreal VIPGlowAnimation::flingSpeed() const {
    // The physical size of the screen's longest side, as Flutter-like lists judge a fling.
    const QScreen* shown = screen();
    // Stands in for the longest side when the widget has no screen.
    if (!shown) return 1920.0;
    const QSize size = shown->size();
    return qMax(size.width(), size.height()) * shown->devicePixelRatio();
}

bool VIPGlowAnimation::event(QEvent* event) {
    // ParentChange reaches only the widget that is moved itself; checking again on Show covers a
    // change higher up.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        watchNearestScrollArea();
    }
    return ::VIPGlowAnimation::event(event);
}

void VIPGlowAnimation::watchNearestScrollArea() {
    QScrollBar* bar = nullptr;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            bar = area->verticalScrollBar();
            break;
        }
    }
    if (bar == m_watched) return;
    if (m_watched) disconnect(m_watched, nullptr, this, nullptr);
    m_watched = bar;
    // Marks that no step has been timed, so the first one on a new bar only sets the baseline.
    m_lastMs = -1;
    if (bar) {
        m_lastValue = bar->value();
        connect(bar, &QScrollBar::valueChanged, this, &VIPGlowAnimation::onScrolled);
    }
}

void VIPGlowAnimation::onScrolled(int value) {
    const qint64 now = Clock::instance().nowMs();
    const int moved = std::abs(value - m_lastValue);
    const qint64 elapsed = m_lastMs < 0 ? 0 : now - m_lastMs;
    m_lastValue = value;
    m_lastMs = now;
    // A jump with no time between two steps says nothing about the speed.
    if (elapsed <= 0) return;
    // 40 px in 16 ms gives 2500 px per second, a fling against a limit of 1920.
    const qreal speed = moved * 1000.0 / qreal(elapsed);
    setFling(speed > flingSpeed());
    // A scroll that simply stops sends no slower step, so the timer has to clear the state.
    if (m_deferred) m_settle->start();
}

void VIPGlowAnimation::setFling(bool fling) {
    if (!fling) m_settle->stop();
    if (fling == m_deferred) return;
    m_deferred = fling;
    setDeferred(fling);
}

}  // namespace app
