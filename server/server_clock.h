#pragma once

#include <QDateTime>

#include <optional>

namespace lumora::server {

// The application server's notion of "now" (code validity, lock-outs, token expiry). Tests move
// it forward instead of waiting.
class ServerClock {
public:
    qint64 now() const { return nowMs() / 1000; }
    qint64 nowMs() const {
        return (m_frozenMs ? *m_frozenMs : QDateTime::currentMSecsSinceEpoch()) + m_offsetMs;
    }
    void advance(qint64 seconds) { m_offsetMs += seconds * 1000; }
    void advanceMs(qint64 ms) { m_offsetMs += ms; }
    // Stops the clock where it stands, so that a test's whole-second windows (resend waits,
    // expiries, lock-outs) do not depend on how fast the machine gets from one step to the next;
    // only advance() moves it then.
    void freeze() {
        if (!m_frozenMs) m_frozenMs = QDateTime::currentMSecsSinceEpoch();
    }

private:
    qint64 m_offsetMs = 0;
    std::optional<qint64> m_frozenMs;
};

}  // namespace lumora::server
