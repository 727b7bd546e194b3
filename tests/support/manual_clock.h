#pragma once

#include "clock.h"

// A clock that only moves when the test says so. Installs itself for its lifetime.
class ManualClock : public ManualClockBase {
public:
    // 2026-01-01 00:00:00 UTC unless told otherwise.
    explicit ManualClock(qint64 startMs = 1767225600000LL);
    ~ManualClock() override;
};
