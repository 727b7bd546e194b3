#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A value that arrives later, awaited by at most one coroutine.
//
// The waiting coroutine is resumed from the event loop, never from inside the code that delivers
// the value: a reply handler then never runs a caller's continuation (which may destroy the
// client) in the middle of reading a frame. Values delivered in order also resume their waiters
// in order, interleaved correctly with events queued the same way. Once the context object is
// gone the waiter is never resumed, so a coroutine of a destroyed client stays suspended instead
// of running against freed members.
template <class T>
class Deferred {
    struct State {
        QPointer<QObject> context;
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    explicit Deferred(QObject* context) : m_state(std::make_shared<State>()) {
        m_state->context = context;
    }

    bool isResolved() const { return m_state->value.has_value(); }

    // The first value wins; later ones are ignored (a reply racing its own time-out).
    void resolve(T value) const {
        State& state = *m_state;
        if (state.value) return;
        state.value = std::move(value);
        if (!state.waiter) return;
        const std::coroutine_handle<> handle = std::exchange(state.waiter, {});
        if (state.context) {
            QMetaObject::invokeMethod(
                state.context.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() { return std::move(*state->value); }
    };

    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};
