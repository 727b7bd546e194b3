/*
 * Supplies the process with its current time and its timers, either from the system or from a
 * clock moved by hand. A ClockTimer registers with the clock in force when it starts and remembers
 * it, so a later install() does not move running timers. Both kinds of clock end in
 * ClockTimer::fire(), which updates the timer's state and then emits timeout. The manual clock
 * fires its timers inside advance(), in order of due time.
 */
#include "clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <algorithm>

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

protected:
    void startTimer(ClockTimer* timer, qint64 intervalMs) override {
        timer->m_qtimer.setSingleShot(timer->m_singleShot);
        // QTimer takes an int here, so a negative interval becomes 0 and one above INT_MAX ms
        // (about 24.8 days) is cut to that.
        timer->m_qtimer.start(static_cast<int>(std::clamp<qint64>(intervalMs, 0, INT_MAX)));
    }
    void stopTimer(ClockTimer* timer) override { timer->m_qtimer.stop(); }
};

namespace {
SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
Clock* g_installedClock = nullptr;
}  // namespace

Clock& Clock::instance() {
    return g_installedClock ? *g_installedClock : systemClock();
}

void Clock::install(Clock* clock) {
    g_installedClock = clock;
}

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> fn) {
    // As a child of `context` the timer dies with it, and `fn` is then not called.
    auto* timer = new ClockTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, fn = std::move(fn)]() {
        // Scheduled before fn(), which may destroy `context` and the timer with it; deferred
        // because the timer is still emitting.
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

QCoro::Task<> Clock::sleep(qint64 ms) {
    ClockTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &ClockTimer::timeout);
}

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {
    connect(&m_qtimer, &QTimer::timeout, this, &ClockTimer::fire);
}

ClockTimer::~ClockTimer() {
    stop();
}

void ClockTimer::start(qint64 ms) {
    m_intervalMs = ms;
    start();
}

void ClockTimer::start() {
    // A restart first leaves the old clock, so the timer is not pending twice and may move to a
    // newly installed clock.
    stop();
    m_active = true;
    m_runningOn = &Clock::instance();
    m_runningOn->startTimer(this, m_intervalMs);
}

void ClockTimer::stop() {
    if (!m_active) return;
    m_active = false;
    m_runningOn->stopTimer(this);
    m_runningOn = nullptr;
}

void ClockTimer::fire() {
    if (m_singleShot) {
        // Cleared before the signal, so a slot can start the timer again without that being undone
        // here.
        m_active = false;
        m_runningOn = nullptr;
    }
    Q_EMIT timeout();
}

ManualClockBase::ManualClockBase(qint64 startMs) : m_nowMs(startMs) {}

ManualClockBase::~ManualClockBase() {
    // Timers still pending fall back to inactive rather than pointing at a dead clock.
    auto timers = m_timers;
    m_timers.clear();
    for (const auto& p : timers) {
        p.timer->m_active = false;
        p.timer->m_runningOn = nullptr;
    }
}

void ManualClockBase::startTimer(ClockTimer* timer, qint64 intervalMs) {
    // The running number breaks ties: of two timers due at the same moment, the one started first
    // fires first.
    m_timers.push_back({timer, m_nowMs + std::max<qint64>(0, intervalMs), m_nextOrder++});
}

void ManualClockBase::stopTimer(ClockTimer* timer) {
    std::erase_if(m_timers, [timer](const Pending& p) { return p.timer == timer; });
}

// With a repeating 10 ms timer started at 0, advance(25) fires it at 10 and 20, leaves it due at
// 30 and ends with the time at 25.
void ManualClockBase::advance(qint64 ms) {
    const qint64 target = m_nowMs + std::max<qint64>(0, ms);
    for (;;) {
        // Queued work, such as a resumed coroutine, may start or stop timers, so the next one is
        // looked up afresh after it.
        QCoreApplication::processEvents();
        auto next = std::min_element(
            m_timers.begin(), m_timers.end(), [](const Pending& a, const Pending& b) {
                return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
            });
        if (next == m_timers.end() || next->dueMs > target) break;
        ClockTimer* timer = next->timer;
        // setNowMs() may have moved the time past a due moment; an overdue timer must not turn it
        // back.
        m_nowMs = std::max(m_nowMs, next->dueMs);
        if (timer->isSingleShot()) {
            m_timers.erase(next);
        } else {
            // Counts from the due time, so repeats do not drift. The minimum of 1 ms keeps a zero
            // interval from looping here for ever.
            next->dueMs += std::max<qint64>(1, timer->interval());
            next->order = m_nextOrder++;
        }
        QPointer<ClockTimer> guard(timer);
        timer->fire();
    }
    m_nowMs = target;
    QCoreApplication::processEvents();
}
