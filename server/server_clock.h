#pragma once

#include <QDateTime>

namespace lumora::server {

// The application server's notion of "now" (code validity, lock-outs, token expiry). Tests move
// it forward instead of waiting.
class ServerClock {
public:
    qint64 now() const { return QDateTime::currentSecsSinceEpoch() + m_offsetSecs; }
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch() + m_offsetSecs * 1000; }
    void advance(qint64 seconds) { m_offsetSecs += seconds; }

private:
    qint64 m_offsetSecs = 0;
};

}  // namespace lumora::server
