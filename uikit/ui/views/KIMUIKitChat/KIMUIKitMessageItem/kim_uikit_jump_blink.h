#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ClockTimer;

// The jump blink of one element: coloured at once, then every 300 ms the counter (from 6) decides
// the phase (odd: coloured), so the element is coloured at 0, 600, 1200 and 1800 ms and plain
// from 2100 ms on. `clearJump` runs `clearDelayMs` after the start (0: at once).
class KIMUIKitJumpBlink : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartCounter = 6;
    static constexpr qint64 kTickMs = 300;

    explicit KIMUIKitJumpBlink(QObject* parent = nullptr);

    // Starts a run unless one is running; false when one was.
    bool start(std::function<void()> clearJump = {}, qint64 clearDelayMs = 0);
    bool isBlinking() const { return m_isBlinking; }
    bool isHighlighted() const { return m_isHighlighted; }

Q_SIGNALS:
    void changed();

private:
    void tick();

    ClockTimer* m_timer;
    int m_counter = 0;
    bool m_isBlinking = false;
    bool m_isHighlighted = false;
};
