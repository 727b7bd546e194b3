#pragma once

#include "clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

// A one-time result that any number of coroutines can await: the shared form of "wait for the
// same future", and of "wait until a device answers or the time is up". The first complete() or
// fail() wins; later ones change nothing. Waiters are resumed from the event loop, never from
// inside the code that completes it, so a completing object can finish its own bookkeeping (or
// its destructor) first.
//
// It is a QObject so that it can be the context of the signal connections and of the timer that
// complete it: they end with it. Held through std::shared_ptr (create()).
template <typename T>
class Completion : public QObject, public std::enable_shared_from_this<Completion<T>> {
public:
    static std::shared_ptr<Completion> create() { return std::make_shared<Completion>(); }

    bool isDone() const { return m_done; }

    void complete(T value) {
        if (m_done) return;
        m_value = std::move(value);
        finish();
    }
    void fail(std::exception_ptr error) {
        if (m_done) return;
        m_error = std::move(error);
        finish();
    }
    // Completes with `value` once `ms` have passed on the clock in force, unless it is done by
    // then: every wait on something that may never answer has an end.
    void completeAfter(qint64 ms, T value) {
        if (m_done) return;
        Clock::singleShot(ms, this, [this, value]() { complete(value); });
    }

    struct Awaiter {
        std::shared_ptr<Completion> state;
        bool await_ready() const noexcept { return state->m_done; }
        void await_suspend(std::coroutine_handle<> h) { state->m_waiters.push_back(h); }
        T await_resume() {
            if (state->m_error) std::rethrow_exception(state->m_error);
            return state->m_value;
        }
    };
    Awaiter wait() { return Awaiter{this->shared_from_this()}; }

private:
    void finish() {
        m_done = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        auto self = this->shared_from_this();
        for (auto h : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, h]() { h.resume(); }, Qt::QueuedConnection);
        }
    }

    bool m_done = false;
    T m_value{};
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};
