/*
 * Answers how often a key has had events lately and how long it stays blocked, from lists of event
 * times held per key. record() appends the present time and does the trimming, while count() and
 * blockedFor() only read and filter by their own window. A key must therefore be recorded with a
 * keepSecs at least as long as the longest window asked about it.
 */
#include "rate_limiter.h"

#include "server_clock.h"

#include <algorithm>

namespace lumora::server {

namespace {
constexpr int kMaxEventsPerKey = 1000;
constexpr int kPruneAboveKeys = 10000;
constexpr qint64 kForgetAfterSecs = 86400;
}  // namespace

RateLimiter::RateLimiter(const ServerClock& clock) : m_clock(clock) {}

int RateLimiter::count(const QString& key, qint64 windowSecs) const {
    const auto it = m_events.constFind(key);
    if (it == m_events.constEnd()) return 0;
    const qint64 since = m_clock.now() - windowSecs;
    return int(std::count_if(it->begin(), it->end(), [since](qint64 t) { return t > since; }));
}

qint64 RateLimiter::blockedFor(const QString& key, int limit, qint64 windowSecs) const {
    const auto it = m_events.constFind(key);
    if (it == m_events.constEnd() || limit <= 0) return 0;
    const qint64 now = m_clock.now();
    QList<qint64> recent;
    for (qint64 t : *it) {
        if (t > now - windowSecs) recent.append(t);
    }
    if (recent.size() < limit) return 0;
    std::sort(recent.begin(), recent.end());
    // Free again once the event that keeps the count at the limit has aged out.
    const qint64 releasing = recent.at(recent.size() - limit);
    // With limit 3, a 60-second window and events at 100, 110, 120 and 130, the releasing one is
    // 110. At time 135 the wait is 110 + 60 - 135 = 35 seconds.
    return std::max<qint64>(1, releasing + windowSecs - now);
}

void RateLimiter::record(const QString& key, qint64 keepSecs) {
    const qint64 now = m_clock.now();
    if (m_events.size() > kPruneAboveKeys) {
        m_events.removeIf([now](const auto& entry) {
            return entry.value().isEmpty() || entry.value().constLast() <= now - kForgetAfterSecs;
        });
    }
    // Taken after the prune above, since removing hash entries can invalidate references into it.
    auto& events = m_events[key];
    events.removeIf([&](qint64 t) { return t <= now - keepSecs; });
    if (events.size() >= kMaxEventsPerKey) events.removeFirst();
    events.append(now);
}

void RateLimiter::reset(const QString& key) {
    m_events.remove(key);
}

}  // namespace lumora::server
