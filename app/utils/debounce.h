#pragma once

#include "clock.h"

#include <functional>

// Runs only the last of a burst of actions, once the burst has been quiet for the delay.
class Debounce {
public:
    static constexpr qint64 kDefaultDelayMs = 300;

    explicit Debounce(qint64 delayMs = kDefaultDelayMs);
    ~Debounce();
    Debounce(const Debounce&) = delete;
    Debounce& operator=(const Debounce&) = delete;

    // Drops the pending action, if any, and schedules this one after the delay.
    void run(std::function<void()> action);
    // Drops the pending action; it will not run.
    void dispose();

    bool isPending() const { return m_timer.isActive(); }

private:
    qint64 m_delayMs;
    ClockTimer m_timer;
    std::function<void()> m_action;
};
