#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class ClockTimer;

// One single-shot timer on the clock in force, for the wrappers of OptimizeUtils. It may be
// destroyed from inside its own callback: the timer object is then released on the event loop.
class OptimizeShotTimer {
public:
    OptimizeShotTimer();
    ~OptimizeShotTimer();
    OptimizeShotTimer(const OptimizeShotTimer&) = delete;
    OptimizeShotTimer& operator=(const OptimizeShotTimer&) = delete;

    // (Re)starts the timer; a pending run is cancelled.
    void start(qint64 ms, std::function<void()> fn);
    void stop();
    bool isActive() const;

private:
    struct DeferredDelete {
        void operator()(ClockTimer* timer) const;
    };
    std::unique_ptr<ClockTimer, DeferredDelete> m_timer;
    std::function<void()> m_fn;
};
