#include "debounce.h"

Debounce::Debounce(qint64 delayMs) : m_delayMs(delayMs) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &ClockTimer::timeout, &m_timer, [this] {
        // Taken out first, so the action may schedule the next one.
        std::function<void()> action = std::move(m_action);
        m_action = nullptr;
        if (action) action();
    });
}

Debounce::~Debounce() {
    dispose();
}

void Debounce::run(std::function<void()> action) {
    m_action = std::move(action);
    m_timer.start(m_delayMs);
}

void Debounce::dispose() {
    m_timer.stop();
    m_action = nullptr;
}
