#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace lumora::server {

class ServerClock;

// Sliding-window event counts per key (failed logins per account or address, codes sent per
// hour). Kept in memory: a restart forgetting them costs nothing.
class RateLimiter {
public:
    explicit RateLimiter(const ServerClock& clock);

    int count(const QString& key, qint64 windowSecs) const;
    // Seconds until fewer than `limit` events remain in the window; 0 when below the limit now.
    qint64 blockedFor(const QString& key, int limit, qint64 windowSecs) const;
    void record(const QString& key, qint64 keepSecs);
    void reset(const QString& key);

private:
    const ServerClock& m_clock;
    mutable QHash<QString, QList<qint64>> m_events;
};

}  // namespace lumora::server
