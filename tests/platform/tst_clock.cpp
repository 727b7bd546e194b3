/*
 * Checks that one-shot timers, ClockTimer and the coroutine sleep follow the clock in force, be it
 * hand-driven or the system's. A test with a ManualClock declares it before arming anything; the
 * static Clock calls and ClockTimer then run on it, and time moves only through advance(), which
 * runs due callbacks before it returns. The last test declares none and so waits on real time.
 */
#include "clock.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualTimersFireInDueOrder() {
        ManualClock clock;
        QObject context;
        QStringList fired;
        Clock::singleShot(300, &context,
                          [&] { fired << QStringLiteral("300@%1").arg(clock.nowMs() % 100000); });
        Clock::singleShot(100, &context,
                          [&] { fired << QStringLiteral("100@%1").arg(clock.nowMs() % 100000); });
        Clock::singleShot(100, &context, [&] { fired << QStringLiteral("100b"); });
        clock.advance(99);
        QVERIFY(fired.isEmpty());
        clock.advance(1);
        // The start time is a multiple of 100000, so the remainder after 100 ms is 100 and the
        // first text is "100@100". The two timers tie and must fire in the order they were armed.
        QCOMPARE(fired,
                 (QStringList{"100@" + QString::number((1767225600000LL + 100) % 100000), "100b"}));
        clock.advance(1000);
        QCOMPARE(fired.size(), 3);
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    void periodicTimerRearmsAndStops() {
        ManualClock clock;
        ClockTimer timer;
        timer.setInterval(30000);
        QSignalSpy spy(&timer, &ClockTimer::timeout);
        timer.start();
        // Due at 30000, 60000 and 90000: one jump must deliver each missed period, not merge them
        // into one.
        clock.advance(95000);
        QCOMPARE(spy.count(), 3);
        QVERIFY(timer.isActive());
        timer.stop();
        clock.advance(60000);
        QCOMPARE(spy.count(), 3);
        QVERIFY(!timer.isActive());
    }

    void restartPushesTheDeadlineBack() {
        ManualClock clock;
        ClockTimer timer;
        timer.setSingleShot(true);
        QSignalSpy spy(&timer, &ClockTimer::timeout);
        timer.start(5000);
        clock.advance(4000);
        // Moves the deadline from 5000 to 9000, so 8000 is still too early.
        timer.start(5000);
        clock.advance(4000);
        QCOMPARE(spy.count(), 0);
        clock.advance(1000);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!timer.isActive());
    }

    void destroyedContextCancelsSingleShot() {
        ManualClock clock;
        bool fired = false;
        {
            QObject context;
            Clock::singleShot(10, &context, [&] { fired = true; });
        }
        clock.advance(100);
        QVERIFY(!fired);
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    void timerStartedInsideCallbackUsesTheCallbackTime() {
        ManualClock clock;
        QObject context;
        qint64 secondAt = 0;
        const qint64 start = clock.nowMs();
        Clock::singleShot(100, &context, [&] {
            Clock::singleShot(100, &context, [&] { secondAt = clock.nowMs(); });
        });
        // The outer callback sees 100, not 250, so the inner timer falls due at 200 within this
        // same call. Armed from 250 it would be due at 350 and secondAt would stay 0.
        clock.advance(250);
        QCOMPARE(secondAt - start, 200);
    }

    void sleepResumesOnAdvance() {
        ManualClock clock;
        bool done = false;
        // The flag is a parameter because the lambda object dies at the end of this statement
        // while the coroutine is still suspended; a capture would dangle.
        auto task = [](bool& flag) -> QCoro::Task<> {
            co_await Clock::sleep(2000);
            flag = true;
        }(done);
        clock.advance(1999);
        QVERIFY(!done);
        clock.advance(1);
        QVERIFY(done);
    }

    void systemClockRunsRealTimers() {
        QCOMPARE(&Clock::instance() == nullptr, false);
        ClockTimer timer;
        timer.setSingleShot(true);
        QSignalSpy spy(&timer, &ClockTimer::timeout);
        timer.start(1);
        QVERIFY(spy.wait(2000));
        QVERIFY(qAbs(Clock::instance().nowMs() - QDateTime::currentMSecsSinceEpoch()) < 5000);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
