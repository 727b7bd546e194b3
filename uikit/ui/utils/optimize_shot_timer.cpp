#include "ui/utils/optimize_shot_timer.h"

#include "clock.h"

void OptimizeShotTimer::DeferredDelete::operator()(ClockTimer* timer) const {
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    // Not deleted at once: the owner may be destroyed inside this timer's own timeout signal.
    timer->deleteLater();
}

OptimizeShotTimer::OptimizeShotTimer() : m_timer(new ClockTimer()) {
    m_timer->setSingleShot(true);
    ClockTimer* timer = m_timer.get();
    QObject::connect(timer, &ClockTimer::timeout, timer, [this]() {
        // Moved out first: the callback may destroy this object.
        auto fn = std::move(m_fn);
        m_fn = nullptr;
        if (fn) fn();
    });
}

OptimizeShotTimer::~OptimizeShotTimer() = default;

void OptimizeShotTimer::start(qint64 ms, std::function<void()> fn) {
    m_fn = std::move(fn);
    m_timer->start(ms);
}

void OptimizeShotTimer::stop() {
    m_timer->stop();
    m_fn = nullptr;
}

bool OptimizeShotTimer::isActive() const {
    return m_timer->isActive();
}
