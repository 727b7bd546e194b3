#pragma once

#include "clock.h"

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>

// Waits, on the clock in force, until `done()` holds after one of the watched signals of a
// media object, or the time is up. Device back-ends answer asynchronously and may never answer
// at all (no device, broken pipeline), so every wait has an end.
class DeviceWait : public QObject {
    Q_OBJECT
public:
    explicit DeviceWait(std::function<bool()> done, QObject* parent = nullptr)
        : QObject(parent), m_done(std::move(done)) {}

    // Call from each watched signal.
    void check() {
        if (!m_finished && m_done()) finish(true);
    }

    QCoro::Task<bool> wait(qint64 timeoutMs) {
        if (m_finished) co_return m_ok;
        if (m_done()) co_return true;
        Clock::singleShot(timeoutMs, this, [this]() { finish(false); });
        const bool ok = co_await qCoro(this, &DeviceWait::finished);
        co_return ok;
    }

Q_SIGNALS:
    void finished(bool ok);

private:
    void finish(bool ok) {
        if (m_finished) return;
        m_finished = true;
        m_ok = ok;
        Q_EMIT finished(ok);
    }

    std::function<bool()> m_done;
    bool m_finished = false;
    bool m_ok = false;
};
