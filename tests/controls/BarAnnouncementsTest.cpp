// The bar's value as assistive technology hears it: a few times a second however often the
// bar moves, and always ending on the bar's own value. Runs on an accessibility bus.
#include "BarTestSupport.h"
#include "controls/ControlsAccessible.h"
#include "tests/common/AccessibilityEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The value the listener heard last from the bar, or -1.
qint64 lastHeard(const AccessibilityEvents& heard, const TALProgressBar& bar) {
    const auto changes = heard.of(QAccessible::ValueChanged, &bar);
    return changes.empty() ? -1 : changes.back().value.toLongLong();
}

} // namespace

// A transfer moves the bar after every block, thousands of times a second, and pumps events
// between blocks: a listener hears a few values a second, and the last one it hears is the bar's.
TEST(ControlsAccessible, BarTellsItsValueAFewTimesASecondAndEndsOnTheLast) {
    AccessibilityEvents heard;
    ASSERT_TRUE(AccessibilityEvents::active()) << "not on an accessibility bus";
    auto bar = makePlainBar(463, 13);
    bar->setMax(1'000'000'000'000);
    QElapsedTimer spent;
    spent.start();
    qint64 position = 0;
    while (spent.elapsed() < 3 * BarValueAnnouncer::kIntervalMs) {
        position += 8192;
        bar->setPosition(position);
        QCoreApplication::processEvents();
    }
    const qint64 moves = position / 8192;
    const qint64 told = heard.count(QAccessible::ValueChanged, bar.get());
    EXPECT_GE(told, 2) << "the value was not told while the bar moved";
    EXPECT_LE(told, 2 + spent.elapsed() / BarValueAnnouncer::kIntervalMs) << "of " << moves;
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastHeard(heard, *bar) == position; }, 5000))
        << "last heard " << lastHeard(heard, *bar) << ", the bar is at " << position;
    // Then quiet: nothing is repeated.
    const qint64 afterLast = heard.count(QAccessible::ValueChanged, bar.get());
    QTest::qWait(2 * BarValueAnnouncer::kIntervalMs);
    EXPECT_EQ(heard.count(QAccessible::ValueChanged, bar.get()), afterLast);
}

// Moves further apart than the interval are each told at once, with their own value.
TEST(ControlsAccessible, SparseBarMovesAreEachToldAtOnce) {
    AccessibilityEvents heard;
    ASSERT_TRUE(AccessibilityEvents::active()) << "not on an accessibility bus";
    auto bar = makePlainBar(463, 13);
    for (const qint64 position : {10, 40, 90}) {
        bar->setPosition(position);
        EXPECT_EQ(lastHeard(heard, *bar), position);
        QTest::qWait(BarValueAnnouncer::kIntervalMs + 20);
    }
    EXPECT_EQ(heard.count(QAccessible::ValueChanged, bar.get()), 3);
}
