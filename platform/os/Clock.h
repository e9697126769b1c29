#pragma once

#include <QtGlobal>

// Time as the program sees it. Everything that waits or measures goes through an IClock so
// that tests can run a 15-second countdown without waiting 15 seconds.
class IClock {
public:
    virtual ~IClock() = default;
    // Wall-clock moment as a day count with the time of day as its fraction (days since
    // 1899-12-30, local time), the representation the transfer's time properties use.
    virtual double now() const = 0;
    // Monotonic milliseconds from an arbitrary origin; use this for elapsed times.
    virtual qint64 monotonicMs() const = 0;
    // Milliseconds since an arbitrary origin, truncated to 32 bits (wraps after 49.7 days).
    virtual quint32 tickCount() const = 0;
    virtual void sleepMs(int ms) = 0;
};

// The real clock. Shared, stateless.
IClock& systemClock();
