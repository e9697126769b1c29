// One copy of the program at a time.
#include "app/SingleInstance.h"

#include "tests/common/QtPrinters.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

TEST(SingleInstance, ALaterCopyCallsTheFirstToTheFrontAndGivesWay) {
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_TRUE(first->claim());
    QSignalSpy shown(first.get(), &SingleInstance::showRequested);

    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.reachedRunningCopy());
    EXPECT_TRUE(shown.wait(5000));

    // Once the first has gone the next copy runs; the lock of a copy that ended is no obstacle.
    first.reset();
    SingleInstance third(folder.path());
    EXPECT_TRUE(third.claim());
}

TEST(SingleInstance, EachHomeAndEachFolderHasItsOwnCopy) {
    QTemporaryDir a;
    QTemporaryDir b;
    SingleInstance inA(a.path());
    SingleInstance inB(b.path());
    EXPECT_TRUE(inA.claim());
    EXPECT_TRUE(inB.claim());

    const QByteArray home = qgetenv("HOME");
    QTemporaryDir otherHome;
    qputenv("HOME", otherHome.path().toLocal8Bit());
    SingleInstance otherUser(a.path());
    EXPECT_TRUE(otherUser.claim());
    qputenv("HOME", home);
    EXPECT_NE(otherUser.lockPath(), inA.lockPath());
}

TEST(SingleInstance, ASocketLeftByACrashIsReplaced) {
    QTemporaryDir folder;
    {
        SingleInstance probe(folder.path());
        QFile leftover(probe.socketPath());
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(shown.wait(5000));
}
