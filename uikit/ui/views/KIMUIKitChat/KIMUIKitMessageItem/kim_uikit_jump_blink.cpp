/*
 * Runs the jump blink as a countdown on a repeating timer, announcing each phase through
 * changed().
 */
#include "kim_uikit_jump_blink.h"

#include "clock.h"

KIMUIKitJumpBlink::KIMUIKitJumpBlink(QObject* parent)
    : QObject(parent), m_timer(new ClockTimer(this)) {
    connect(m_timer, &ClockTimer::timeout, this, &KIMUIKitJumpBlink::tick);
}

bool KIMUIKitJumpBlink::start(std::function<void()> clearJump, qint64 clearDelayMs) {
    // A refused start also drops its clearJump.
    if (m_isBlinking) return false;
    m_isBlinking = true;
    m_counter = kStartCounter;
    m_isHighlighted = true;
    Q_EMIT changed();
    m_timer->start(kTickMs);
    if (clearJump) {
        if (clearDelayMs <= 0) {
            clearJump();
        } else {
            Clock::singleShot(clearDelayMs, this, std::move(clearJump));
        }
    }
    return true;
}

void KIMUIKitJumpBlink::tick() {
    m_isHighlighted = m_counter % 2 == 1;
    Q_EMIT changed();
    // The phase was set above, so the seventh tick, at counter 0, leaves the element plain before
    // stopping.
    if (m_counter == 0) {
        m_isBlinking = false;
        m_timer->stop();
    }
    --m_counter;
}
