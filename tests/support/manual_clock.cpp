/*
 * Makes a hand-moved clock the installed one for its lifetime.
 */
#include "manual_clock.h"

ManualClock::ManualClock(qint64 startMs) : ManualClockBase(startMs) {
    Clock::install(this);
}

ManualClock::~ManualClock() {
    // If another clock was installed since, it stays in place.
    if (&Clock::instance() == this) Clock::install(nullptr);
}
