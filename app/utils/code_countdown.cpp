/*
 * Counts down in one-second steps and emits changed() at the start and after each step; the timer
 * is made on the first start() and reused.
 */
#include "code_countdown.h"

#include "clock.h"

CodeCountdown::CodeCountdown(QObject* parent) : QObject(parent) {}

void CodeCountdown::start(int seconds) {
    if (!m_timer) {
        m_timer = new ClockTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &ClockTimer::timeout, this, &CodeCountdown::tick);
    }
    m_timer->stop();
    m_remaining = seconds;
    Q_EMIT changed();
    m_timer->start();
}

void CodeCountdown::stop() {
    if (m_timer) m_timer->stop();
}

void CodeCountdown::tick() {
    if (m_remaining >= 1) {
        --m_remaining;
        Q_EMIT changed();
    }
    // From 1, this tick emits 0 and then stops.
    if (m_remaining <= 0) m_timer->stop();
}
