#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The tests' way of awaiting a call from plain test code: runs the task to its end in a nested
// event loop (as QCoro::waitFor does) and hands back its result, or rethrows what it threw
// (QCoro::waitFor would never return for a task that throws). A task still running after 60 s
// fails loudly.
namespace lumora::test::detail {

// Shared with the running task, so a task that ends after the time-out touches nothing freed.
template <class T>
struct AwaitState {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

struct Nothing {};

template <class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        state->result.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}

inline QCoro::Task<> runToEnd(QCoro::Task<> task, std::shared_ptr<AwaitState<Nothing>> state) {
    try {
        co_await task;
        state->result.emplace();
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}

template <class T, class Value>
std::shared_ptr<AwaitState<Value>> runAndWait(QCoro::Task<T>&& task) {
    auto state = std::make_shared<AwaitState<Value>>();
    QEventLoop loop;
    state->loop = &loop;
    runToEnd(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
        loop.exec();
    }
    if (!state->done) throw std::runtime_error("task never ended");
    if (state->error) std::rethrow_exception(state->error);
    return state;
}

}  // namespace lumora::test::detail

template <class T>
T await(QCoro::Task<T>&& task) {
    return std::move(*lumora::test::detail::runAndWait<T, T>(std::move(task))->result);
}

inline void await(QCoro::Task<>&& task) {
    lumora::test::detail::runAndWait<void, lumora::test::detail::Nothing>(std::move(task));
}
