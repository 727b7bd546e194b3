#pragma once

#include <QDateTime>

namespace lumora::server {

// The service's one clock: mute ends, the recall limit, signature expiry and message times all
// read it, so a test that moves it forward moves all of them together.
class ChatClock {
public:
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch() + m_offsetMs; }
    qint64 now() const { return nowMs() / 1000; }
    void advance(qint64 seconds) { m_offsetMs += seconds * 1000; }

private:
    qint64 m_offsetMs = 0;
};

}  // namespace lumora::server
