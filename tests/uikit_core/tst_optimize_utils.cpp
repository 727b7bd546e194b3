/*
 * Checks on a hand-driven clock which calls the throttle and debounce wrappers pass on, when, and
 * with which argument. The two table-driven tests send timed calls through drive() and compare
 * "ms:arg" strings; the others call the wrappers directly and move the clock themselves. No test
 * waits for real time: pending timers fire inside advance(), with the clock reading their due
 * time, so the expected stamps are exact. Each test makes its own clock and wrappers, so no gate
 * carries over.
 */
#include "manual_clock.h"
#include "test_main.h"
#include "ui/utils/optimize_utils.h"

#include <QtTest>

namespace {

using Calls = QList<QPair<int, QString>>;  // (ms after start, argument)

// Feeds `calls` into `wrapper` at their times and lets every pending timer fire.
QStringList drive(ManualClock& clock, const std::function<void(QString)>& wrapper,
                  const Calls& calls, QStringList& runs) {
    const qint64 start = clock.nowMs();
    // Times must not decrease from one call to the next, as a smaller one would ask the clock to
    // step back. For {100, "b"} after {0, "a"} the advance is start + 100 - start = 100 ms.
    for (const auto& [at, arg] : calls) {
        clock.advance(start + at - clock.nowMs());
        wrapper(arg);
    }
    // Far longer than the longest interval in the tables (300 ms), so a run that should not happen
    // would show up in the result too.
    clock.advance(10'000);
    return runs;
}

}  // namespace

class TestOptimizeUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void throttle_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<QStringList>("expected");  // "ms:arg" of each run
        // The call a opens the window from 0 to 300, so b at 100 is dropped; c at 350 finds the
        // gate open and runs at 350 + 300 = 650.
        QTest::newRow("first call of each window runs at its end")
            << 300 << Calls{{0, "a"}, {100, "b"}, {350, "c"}} << QStringList{"300:a", "650:c"};
        QTest::newRow("single call") << 300 << Calls{{0, "a"}} << QStringList{"300:a"};
        QTest::newRow("burst inside one window")
            << 100 << Calls{{0, "a"}, {10, "b"}, {50, "c"}, {99, "d"}} << QStringList{"100:a"};
        // The advance to 300 fires the run of a before b is called, so b finds the gate open
        // instead of being dropped.
        QTest::newRow("a call right after the run opens a new window")
            << 300 << Calls{{0, "a"}, {300, "b"}} << QStringList{"300:a", "600:b"};
        QTest::newRow("zero interval still defers")
            << 0 << Calls{{0, "a"}, {5, "b"}} << QStringList{"0:a", "5:b"};
    }
    void throttle() {
        QFETCH(int, interval);
        QFETCH(Calls, calls);
        QFETCH(QStringList, expected);
        ManualClock clock;
        const qint64 start = clock.nowMs();
        QStringList runs;
        auto throttled = OptimizeUtils::throttle<QString>(
            [&](QString arg) {
                runs.append(QStringLiteral("%1:%2").arg(clock.nowMs() - start).arg(arg));
            },
            interval);
        QCOMPARE(drive(clock, throttled, calls, runs), expected);
    }

    void multiThrottleKeepsBothArguments() {
        ManualClock clock;
        QList<QPair<int, QString>> runs;
        auto throttled = OptimizeUtils::multiThrottle<int, const QString&>(
            [&](int n, const QString& s) {
                runs.append({n, s});
            },
            200);
        QString temporary = QStringLiteral("first");
        throttled(1, temporary);
        temporary = QStringLiteral("changed");  // the wrapper keeps its own copy
        throttled(2, QStringLiteral("second"));
        clock.advance(200);
        QCOMPARE(runs, (QList<QPair<int, QString>>{{1, QStringLiteral("first")}}));
    }

    void wrappersAreIndependent() {
        ManualClock clock;
        QStringList runs;
        // Both wrappers get this same callback, so b runs only if each has its own gate; a shared
        // one would leave just a.
        auto callback = [&](QString arg) { runs.append(arg); };
        auto first = OptimizeUtils::throttle<QString>(callback, 300);
        auto second = OptimizeUtils::throttle<QString>(callback, 300);
        first(QStringLiteral("a"));
        second(QStringLiteral("b"));
        clock.advance(300);
        QCOMPARE(runs, (QStringList{"a", "b"}));
    }

    // The gate opens before the callback runs, so a call made by the callback itself starts
    // the next window.
    void gateOpensBeforeCallback() {
        ManualClock clock;
        const qint64 start = clock.nowMs();
        QList<qint64> runAt;
        std::function<void(int)> throttled;
        throttled = OptimizeUtils::throttle<int>(
            [&](int depth) {
                runAt.append(clock.nowMs() - start);
                // Depth 0 runs at 100, depth 1 at 200, depth 2 at 300 and ends the chain. Were the
                // gate still closed here, the inner call would be dropped and 100 would stay the
                // only entry.
                if (depth < 2) throttled(depth + 1);
            },
            100);
        throttled(0);
        clock.advance(1000);
        QCOMPARE(runAt, (QList<qint64>{100, 200, 300}));
    }

    void debounce_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<QStringList>("expected");
        // The call b moves the due time from 300 to 400, and c at 350 moves it from 400 to 650;
        // the argument of the last call wins.
        QTest::newRow("burst runs once after the last call")
            << 300 << Calls{{0, "a"}, {100, "b"}, {350, "c"}} << QStringList{"650:c"};
        QTest::newRow("single call") << 300 << Calls{{0, "a"}} << QStringList{"300:a"};
        QTest::newRow("calls further apart than the interval each run")
            << 100 << Calls{{0, "a"}, {150, "b"}, {400, "c"}}
            << QStringList{"100:a", "250:b", "500:c"};
        QTest::newRow("a call just before the end restarts the wait")
            << 100 << Calls{{0, "a"}, {99, "b"}} << QStringList{"199:b"};
    }
    void debounce() {
        QFETCH(int, interval);
        QFETCH(Calls, calls);
        QFETCH(QStringList, expected);
        ManualClock clock;
        const qint64 start = clock.nowMs();
        QStringList runs;
        auto debounced = OptimizeUtils::debounce<QString>(
            [&](QString arg) {
                runs.append(QStringLiteral("%1:%2").arg(clock.nowMs() - start).arg(arg));
            },
            std::chrono::milliseconds(interval));
        QCOMPARE(drive(clock, debounced, calls, runs), expected);
    }

    // A screen that goes away drops its wrapper; nothing pending may call into it afterwards.
    void droppedWrapperRunsNothing() {
        ManualClock clock;
        int runs = 0;
        {
            auto throttled = OptimizeUtils::throttle<int>([&](int) { ++runs; }, 100);
            auto debounced =
                OptimizeUtils::debounce<int>([&](int) { ++runs; }, std::chrono::milliseconds(100));
            throttled(1);
            debounced(1);
        }
        clock.advance(500);
        QCOMPARE(runs, 0);
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    void copiesShareOneGate() {
        ManualClock clock;
        QStringList runs;
        auto throttled =
            OptimizeUtils::throttle<QString>([&](QString arg) { runs.append(arg); }, 100);
        auto copy = throttled;
        throttled(QStringLiteral("a"));
        // Dropped by the window the original opened; with a gate per copy, b would run too.
        copy(QStringLiteral("b"));
        throttled = nullptr;  // the copy keeps the state alive
        clock.advance(100);
        QCOMPARE(runs, QStringList{"a"});
    }

    void wrapperMayBeDroppedByItsOwnCallback() {
        ManualClock clock;
        int runs = 0;
        std::function<void(int)> debounced;
        debounced = OptimizeUtils::debounce<int>(
            [&](int) {
                ++runs;
                debounced = nullptr;  // last copy: the state dies inside its own callback
            },
            std::chrono::milliseconds(50));
        debounced(1);
        clock.advance(100);
        // No event loop runs here, so objects handed to deleteLater() are destroyed by this call,
        // still within the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(runs, 1);
        QVERIFY(!debounced);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestOptimizeUtils)
#include "tst_optimize_utils.moc"
