#pragma once

#include "ui/utils/optimize_shot_timer.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// Wrappers that limit how often a callback runs, on the UI thread and the kit's clock. The state
// of a wrapper lives as long as a copy of the returned function does; once the last copy is gone,
// nothing pending runs any more.
class OptimizeUtils {
public:
    OptimizeUtils() = delete;

    // The first call of each window closes the gate and runs the callback with its own arguments
    // when the window ends (the gate opens just before the callback runs); calls while the gate
    // is closed are dropped.
    template <class A>
    static std::function<void(A)> throttle(std::function<void(A)> callback, int intervalMs) {
        return makeThrottle<A>(std::move(callback), intervalMs);
    }

    template <class A, class B>
    static std::function<void(A, B)> multiThrottle(std::function<void(A, B)> callback,
                                                   int intervalMs) {
        return makeThrottle<A, B>(std::move(callback), intervalMs);
    }

    // Every call restarts the wait; the callback runs once, one interval after the last call of
    // a burst, with that call's argument.
    template <class A>
    static std::function<void(A)> debounce(std::function<void(A)> callback,
                                           std::chrono::milliseconds interval) {
        struct State {
            std::function<void(A)> callback;
            OptimizeShotTimer timer;
        };
        auto state = std::make_shared<State>();
        state->callback = std::move(callback);
        const qint64 ms = interval.count();
        return [state, ms](A arg) {
            State* s = state.get();
            s->timer.start(ms, [s, arg = std::decay_t<A>(std::forward<A>(arg))]() {
                // A copy: the callback may drop the wrapper (and this state) while it runs.
                auto cb = s->callback;
                if (cb) cb(arg);
            });
        };
    }

private:
    template <class... Args>
    static std::function<void(Args...)> makeThrottle(std::function<void(Args...)> callback,
                                                     int intervalMs) {
        struct State {
            std::function<void(Args...)> callback;
            OptimizeShotTimer timer;
            bool open = true;
        };
        auto state = std::make_shared<State>();
        state->callback = std::move(callback);
        return [state, intervalMs](Args... args) {
            State* s = state.get();
            if (!s->open) return;
            s->open = false;
            s->timer.start(
                intervalMs,
                [s, saved = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() {
                    s->open = true;
                    auto cb = s->callback;
                    if (cb) std::apply(cb, saved);
                });
        };
    }
};
