#pragma once

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>

class ClockTimer;

// The one source of "now" and of timers for all time-dependent logic. Production runs on the
// system time and QTimer; tests install a manual clock and advance it, so a 30 s rule is tested
// in microseconds and never flakes.
class Clock {
public:
    virtual ~Clock() = default;

    virtual qint64 nowMs() const = 0;
    qint64 nowSecs() const { return nowMs() / 1000; }

    // The clock in force for the process (the system clock unless a test installed another).
    static Clock& instance();
    // Installs `clock` (not owned); nullptr restores the system clock.
    static void install(Clock* clock);

    // Runs `fn` once after `ms`, unless `context` is destroyed first.
    static void singleShot(qint64 ms, QObject* context, std::function<void()> fn);
    // Waits `ms` on the clock in force (coroutines use this instead of QTimer).
    static QCoro::Task<> sleep(qint64 ms);

protected:
    friend class ClockTimer;
    virtual void startTimer(ClockTimer* timer, qint64 intervalMs) = 0;
    virtual void stopTimer(ClockTimer* timer) = 0;
};

// A QTimer look-alike driven by the clock in force when it is started.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(qint64 ms) { m_intervalMs = ms; }
    qint64 interval() const { return m_intervalMs; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const { return m_active; }

    void start();
    void start(qint64 ms);
    void stop();

Q_SIGNALS:
    void timeout();

private:
    friend class SystemClock;
    friend class ManualClockBase;
    void fire();

    qint64 m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
    Clock* m_runningOn = nullptr;
    QTimer m_qtimer;  // used only by the system clock
};

// Base of manual clocks: keeps the pending timers and fires them in due order on advance().
class ManualClockBase : public Clock {
public:
    explicit ManualClockBase(qint64 startMs);
    ~ManualClockBase() override;

    qint64 nowMs() const override { return m_nowMs; }
    void setNowMs(qint64 ms) { m_nowMs = ms; }

    // Moves time forward by `ms`, firing every timer that falls due on the way, in order, and
    // letting queued events run after each one.
    void advance(qint64 ms);
    int pendingTimerCount() const { return static_cast<int>(m_timers.size()); }

protected:
    void startTimer(ClockTimer* timer, qint64 intervalMs) override;
    void stopTimer(ClockTimer* timer) override;

private:
    struct Pending {
        ClockTimer* timer;
        qint64 dueMs;
        quint64 order;
    };
    std::vector<Pending> m_timers;
    qint64 m_nowMs;
    quint64 m_nextOrder = 0;
};
