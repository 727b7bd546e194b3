/*
 * Lets plain test functions wait for coroutine tasks, and loads configurations from temporary
 * files. await() starts a wrapper coroutine that writes the task's value or exception into the
 * caller's variables and then sets a flag. The caller keeps the event loop running until it sees
 * the flag, then rethrows the exception or returns.
 */
#pragma once

#include "config.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace services_test {

// QCoro::waitFor never returns when the task throws, so the exception is carried across by hand.
template <class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
                       bool& done) {
    try {
        result = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    // Set last, because await() reads the result and the error as soon as it sees this flag.
    done = true;
}

// A separate version is needed because std::optional<void> does not exist.
inline QCoro::Task<> runToEndVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    runToEnd(std::move(task), result, error, done);
    if (!QTest::qWaitFor([&done] { return done; }, 30000))
        throw std::runtime_error("task never ended");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    runToEndVoid(std::move(task), error, done);
    if (!QTest::qWaitFor([&done] { return done; }, 30000))
        throw std::runtime_error("task never ended");
    if (error) std::rethrow_exception(error);
}

// Loads an installation configuration made of `lines` (KEY=VALUE) from a file in `dir`.
inline bool loadConfig(const QTemporaryDir& dir, const QString& lines) {
    // Gives each load its own file name: test-1.env, test-2.env and so on.
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("test-%1.env").arg(++counter));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(lines.toUtf8());
    // Closing writes out the buffered text before the loader opens the file.
    file.close();
    QString error;
    const bool loaded = IMDemoConfig::loadFile(path, &error);
    if (!loaded) qWarning("config not loaded: %s", qPrintable(error));
    return loaded;
}

}  // namespace services_test
