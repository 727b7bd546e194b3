#pragma once

#include <QObject>

class ClockTimer;

// The wait between two verification-code requests: counts down once a second on the clock in
// force and stops by itself at zero.
class CodeCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    explicit CodeCountdown(QObject* parent = nullptr);

    int remaining() const { return m_remaining; }
    bool isRunning() const { return m_remaining > 0; }

    // Starts at `seconds`; a running countdown is replaced.
    void start(int seconds = kSeconds);
    // Stops ticking; the remaining seconds stay as they are.
    void stop();

Q_SIGNALS:
    // After a start and after every tick.
    void changed();

private:
    void tick();

    ClockTimer* m_timer = nullptr;
    int m_remaining = 0;
};
