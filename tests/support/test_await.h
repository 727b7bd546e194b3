#pragma once

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

// The tests' way of awaiting a call from plain test code: runs the task to its end in a nested
// event loop (as QCoro::waitFor does) and hands back its result, or rethrows what it threw
// (QCoro::waitFor would never return for a task that throws). A task still running after 60 s
// fails loudly.
namespace lumora::test::detail {

// `done` is set and `loop` (when given) quit once the task has ended.
template <class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
                       bool& done, QEventLoop* loop = nullptr) {
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    if (loop) loop->quit();
}

inline QCoro::Task<> runToEnd(QCoro::Task<> task, std::exception_ptr& error, bool& done,
                              QEventLoop* loop = nullptr) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    if (loop) loop->quit();
}

inline void waitUntilDone(QEventLoop& loop, const bool& done) {
    if (!done) {
        QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
        loop.exec();
    }
    if (!done) throw std::runtime_error("task never ended");
}

}  // namespace lumora::test::detail

template <class T>
T await(QCoro::Task<T>&& task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    lumora::test::detail::runToEnd(std::move(task), result, error, done, &loop);
    lumora::test::detail::waitUntilDone(loop, done);
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task) {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    lumora::test::detail::runToEnd(std::move(task), error, done, &loop);
    lumora::test::detail::waitUntilDone(loop, done);
    if (error) std::rethrow_exception(error);
}
