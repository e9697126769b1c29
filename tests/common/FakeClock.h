#pragma once

#include "platform/os/Clock.h"

#include <optional>
#include <vector>

// The clock of the tests. Its sleeps return at once and are recorded in `sleeps`; what they do
// to the time depends on the mode:
//   Fake: time starts at a fixed moment and moves only when the code sleeps or the test calls
//         advance(); a 15-second countdown takes no time and every figure is reproducible.
//   Real: now() and monotonicMs() follow the system clock (plus what advance() added); sleeps
//         do not move it. For windows whose timers run in real time.
// With `tick` set, tickCount() returns that fixed value instead of the milliseconds.
class FakeClock final : public IClock {
public:
    enum class Time { Fake, Real };

    explicit FakeClock(Time time = Time::Fake, std::optional<quint32> fixedTick = {})
        : tick(fixedTick), m_time(time) {}

    double now() const override {
        if (m_time == Time::Real)
            return systemClock().now() + double(m_offsetMs) / 86'400'000.0;
        return kStartDay + double(m_offsetMs) / 86'400'000.0;
    }
    qint64 monotonicMs() const override {
        return m_time == Time::Real ? systemClock().monotonicMs() + m_offsetMs
                                    : kStartMs + m_offsetMs;
    }
    quint32 tickCount() const override { return tick ? *tick : quint32(monotonicMs()); }
    void sleepMs(int ms) override {
        sleeps.push_back(ms);
        if (m_time == Time::Fake)
            m_offsetMs += ms;
    }
    // Moves the time on as if that many milliseconds had passed.
    void advance(qint64 ms) { m_offsetMs += ms; }

    std::optional<quint32> tick;
    std::vector<int> sleeps;

private:
    // A day in 2023 (days since 1899-12-30), at noon, and a monotonic origin that is not zero.
    static constexpr double kStartDay = 45000.5;
    static constexpr qint64 kStartMs = 1000;
    Time m_time;
    qint64 m_offsetMs = 0;
};
