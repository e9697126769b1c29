#include "platform/os/Clock.h"

#include <QDate>
#include <gtest/gtest.h>

// The day count must match the calendar: today, counted from 1899-12-30.
TEST(SystemClock, NowCountsDaysFromTheClassicEpoch) {
    const double now = systemClock().now();
    const qint64 expectedDays = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    EXPECT_EQ(qint64(now), expectedDays);
    const qint64 a = systemClock().monotonicMs();
    systemClock().sleepMs(5);
    EXPECT_GE(systemClock().monotonicMs() - a, 5);
}
