/*
 * Exercises Completion<int> through small coroutines that wait on it and note what they got.
 * waitFor() runs at once up to its co_await, so a waiter is suspended, or already served, when the
 * call returns. Completing or failing leaves suspended waiters to the event loop, which
 * QTRY_VERIFY spins until they have resumed. Tests with a deadline move it with a ManualClock
 * declared before the completion.
 */
#include "completion.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

// Records what one waiter got.
struct Outcome {
    bool resumed = false;
    // No test completes with -1, so it tells an untouched outcome from the 0 that a timeout
    // delivers.
    int value = -1;
    QString error;
};

// The shared_ptr is taken by value so the coroutine frame keeps the completion alive while
// suspended. The Outcome is only pointed to, so it has to outlive the wait.
QCoro::Task<> waitFor(std::shared_ptr<Completion<int>> completion, Outcome* outcome) {
    try {
        outcome->value = co_await completion->wait();
    } catch (const std::runtime_error& e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    // Reached on success and on a runtime_error, after value or error is stored, so a test that
    // sees resumed can read either.
    outcome->resumed = true;
}

// Emits on request, to feed a completion from a signal.
class Source : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

}  // namespace

// The one awaitable of the application and the device layers: a one-time result any number of
// coroutines wait for, resumed from the event loop, with an optional end on the clock.
class TestCompletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWaiterGetsTheValueFromTheEventLoop() {
        auto completion = Completion<int>::create();
        Outcome first;
        Outcome second;
        waitFor(completion, &first);
        waitFor(completion, &second);
        completion->complete(7);
        // Not from inside complete(): the completing code finishes first.
        QVERIFY(!first.resumed);
        QVERIFY(!second.resumed);
        QTRY_VERIFY(first.resumed && second.resumed);
        QCOMPARE(first.value, 7);
        QCOMPARE(second.value, 7);
    }

    void aLateWaiterHasTheValueAtOnce() {
        auto completion = Completion<int>::create();
        completion->complete(3);
        QVERIFY(completion->isDone());
        Outcome late;
        waitFor(completion, &late);
        // No event loop has run here: waiting on a finished completion does not suspend.
        QVERIFY(late.resumed);
        QCOMPARE(late.value, 3);
    }

    void failureReachesEveryWaiter() {
        auto completion = Completion<int>::create();
        Outcome first;
        Outcome second;
        waitFor(completion, &first);
        waitFor(completion, &second);
        completion->fail(std::make_exception_ptr(std::runtime_error("start failed")));
        QTRY_VERIFY(first.resumed && second.resumed);
        QCOMPARE(first.error, QStringLiteral("start failed"));
        QCOMPARE(second.error, QStringLiteral("start failed"));
    }

    void theFirstOutcomeWins() {
        auto completion = Completion<int>::create();
        completion->complete(1);
        completion->complete(2);
        completion->fail(std::make_exception_ptr(std::runtime_error("late")));
        Outcome outcome;
        waitFor(completion, &outcome);
        QCOMPARE(outcome.value, 1);
        QVERIFY(outcome.error.isEmpty());
    }

    void completeAfterEndsTheWaitOnTheClock() {
        ManualClock clock;
        auto completion = Completion<int>::create();
        Outcome outcome;
        waitFor(completion, &outcome);
        completion->completeAfter(5000, 0);
        clock.advance(4999);
        QVERIFY(!completion->isDone());
        clock.advance(1);
        QVERIFY(completion->isDone());
        // isDone() turns true inside advance(), but the waiter still needs a turn of the event
        // loop.
        QTRY_VERIFY(outcome.resumed);
        QCOMPARE(outcome.value, 0);
    }

    void anAnswerBeforeTheTimeKeepsItsValue() {
        ManualClock clock;
        auto completion = Completion<int>::create();
        Outcome outcome;
        waitFor(completion, &outcome);
        completion->completeAfter(5000, 0);
        clock.advance(100);
        completion->complete(1);
        // Runs past the deadline at 5000; the timeout must not replace 1 with 0.
        clock.advance(10000);
        QTRY_VERIFY(outcome.resumed);
        QCOMPARE(outcome.value, 1);
    }

    void connectionsEndWithTheCompletion() {
        Source source;
        int calls = 0;
        {
            auto completion = Completion<int>::create();
            // A raw pointer, because a shared_ptr captured in the lambda would be held by the
            // connection and keep the completion alive past this scope. As the context object,
            // target ends the connection when it is destroyed.
            Completion<int>* target = completion.get();
            QObject::connect(&source, &Source::fired, target, [&calls, target] {
                ++calls;
                target->complete(calls);
            });
            Q_EMIT source.fired();
            QCOMPARE(calls, 1);
            QVERIFY(completion->isDone());
        }
        // Gone with its last holder: the signal reaches nothing any more.
        Q_EMIT source.fired();
        QCOMPARE(calls, 1);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
