// The progress step inside a real download: a resumed attempt from a loopback server, with a
// clock the test moves by one second per block.
#include "platform/http/InetLayer.h"
#include "tests/common/FakeClock.h"
#include "tests/common/TestBytes.h"
#include "tests/common/TestServer.h"
#include "transfer/Bindings.h"
#include "transfer/MHttpGetResume.h"
#include "transfer/TransferStats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Serves one file with HEAD and byte ranges on 127.0.0.1; with `stallAfter`, the body stops
// after that many of its bytes for `stallMs` once before it goes on.
class FileServer : public TestServer {
public:
    explicit FileServer(const QByteArray& data, qint64 stallAfter = -1, int stallMs = 0) {
        ServeOptions options;
        options.stallAfter = stallAfter;
        options.stallMs = stallMs;
        route("/game/setup.exe", contentOf(data), options);
    }
    QString fileUrl() const { return url(QStringLiteral("/game/setup.exe")); }
};

struct Step {
    qint64 total;
    qint64 bytes;
    double elapsedSeconds;
    double elapsedDays;
    double rate;
    qint64 bar;
    QString received, remaining, elapsed, timeLeft, rateCaption;
};

class ResumedProgress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        localPath = dir.filePath(QStringLiteral("setup.exe"));
        QFile part(localPath);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(data.left(kStart));
        part.close();

        d.setClock(&clock);
        d.setFormatSettings(fs);
        d.setMessagePump([] {});
        d.setMURL(server.fileUrl());
        d.setMArquivoLocal(localPath);
        d.setMProgressBar(&bar);
        d.setMLblTotal(&total);
        d.setMLblRecebido(&received);
        d.setMLblRestante(&remaining);
        d.setMLblTempoDecorrido(&elapsed);
        d.setMLblTempoRestante(&timeLeft);
        d.setMLblTaxaTransferencia(&rate);
        d.setMOnStatus([this](TMHttpGetResume*, const QString& s) { statuses << s; });
        d.setMOnConcluido([this](TMHttpGetResume*) { ++finishEvents; });
    }

    // Whether the transfer finished once, without an error, with the whole file on disk.
    ::testing::AssertionResult endedWithTheWholeFile() const {
        if (finishEvents != 1)
            return ::testing::AssertionFailure() << finishEvents << " finish events; statuses:\n"
                                                 << statuses.join(u'\n').toStdString();
        if (d.MErro())
            return ::testing::AssertionFailure() << "finished with an error";
        QFile result(localPath);
        if (!result.open(QIODevice::ReadOnly) || result.readAll() != data)
            return ::testing::AssertionFailure() << "the file on disk is not the server's";
        return ::testing::AssertionSuccess();
    }

    // The bar and the amounts of a step taken `seconds` into the attempt count the whole file.
    void expectWholeFileFigures(const Step& s, double seconds) const {
        EXPECT_EQ(s.bytes, s.total - kStart);
        EXPECT_EQ(s.bar, s.total);
        EXPECT_DOUBLE_EQ(s.elapsedSeconds, seconds);
        EXPECT_DOUBLE_EQ(s.elapsedDays, seconds / 86'400.0);
        EXPECT_EQ(s.received, receivedText(s.total, kSize, fs));
        EXPECT_EQ(s.remaining, remainingText(s.total, kSize, fs));
        EXPECT_EQ(s.elapsed, elapsedText(qint64(seconds * 1'000), fs));
    }

    // The last step shows the whole file received and nothing left.
    static void expectWholeFileShown(const Step& last) {
        EXPECT_EQ(last.total, kSize);
        EXPECT_TRUE(last.received.endsWith(QStringLiteral("(100%)")))
            << last.received.toStdString();
        EXPECT_EQ(last.remaining, QStringLiteral("0.00 KB (0.00%)"));
        EXPECT_EQ(last.timeLeft, QStringLiteral("00:00:00 Remaining"));
    }

    // The rate of a step taken `seconds` (more than none) into the attempt counts this
    // attempt's bytes only, and the estimate follows from it.
    void expectRateOfThisAttempt(const Step& s, double seconds) const {
        const double expectedRate = double(s.total - kStart) / 1024.0 / seconds;
        EXPECT_DOUBLE_EQ(s.rate, expectedRate);
        EXPECT_EQ(s.rateCaption, rateText(expectedRate, fs));
        EXPECT_EQ(s.timeLeft, timeLeftText(double(kSize - s.total) / 1024.0 / expectedRate, fs));
    }

    static constexpr int kSize = 300'000;
    static constexpr int kStart = 120'000;
    const QByteArray data = testBytes(kSize);
    FileServer server{data};
    QTemporaryDir dir;
    QString localPath;
    FakeClock clock;
    FormatSettings fs;
    TMHttpGetResume d;
    ProgressHolder bar;
    CaptionHolder total, received, remaining, elapsed, timeLeft, rate;
    QStringList statuses;
    int finishEvents = 0;
};

// The rate counts only this attempt's bytes over this attempt's time, while the bar, the amount
// and the percentages count the whole file.
TEST_F(ResumedProgress, RateCountsNewBytesWhilePercentagesCountTheWholeFile) {
    std::vector<Step> steps;
    d.setMOnProgress([&](TMHttpGetResume* s) {
        steps.push_back({s->MTotalRecebido(), s->MBytesRecebidos(), s->MTempoDownload(),
                         s->MTempoDecorrido(), s->MTaxaTransferencia(), bar.position,
                         received.caption, remaining.caption, elapsed.caption, timeLeft.caption,
                         rate.caption});
        clock.advance(1'000); // the next block arrives one second later
    });
    d.IniciarDownload();

    ASSERT_TRUE(endedWithTheWholeFile());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Resumindo download...")));
    EXPECT_EQ(total.caption, QStringLiteral("292.97 KB"));
    EXPECT_EQ(bar.max, kSize);
    ASSERT_GE(steps.size(), size_t(2));
    // No time has passed at the first step: the rate and the estimate of a new component.
    EXPECT_EQ(steps[0].rateCaption, QStringLiteral("0.00 Kb/s"));
    EXPECT_EQ(steps[0].timeLeft, QStringLiteral("00:00:00 Remaining"));
    // One second passes per step.
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        expectWholeFileFigures(steps[k], double(k));
    }
    for (size_t k = 1; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        expectRateOfThisAttempt(steps[k], double(k));
    }
    expectWholeFileShown(steps.back());
}

// A handler that throws does not end the transfer: its message becomes a status text and the
// next block is written as usual.
TEST_F(ResumedProgress, AnExceptionInTheProgressHandlerIsReportedAndTheTransferGoesOn) {
    int calls = 0;
    d.setMOnProgress([&](TMHttpGetResume*) {
        if (++calls == 2)
            throw std::runtime_error("falha no manipulador de progresso");
    });
    d.IniciarDownload();

    EXPECT_GT(calls, 2);
    EXPECT_EQ(statuses.count(QStringLiteral("falha no manipulador de progresso")), 1)
        << statuses.join(u'\n').toStdString();
    EXPECT_EQ(finishEvents, 1);
    EXPECT_FALSE(d.MErro());
    EXPECT_EQ(d.MTotalRecebido(), kSize);
    EXPECT_EQ(remaining.caption, QStringLiteral("0.00 KB (0.00%)"));
}

// Whether every one of a series of checks held; the first that did not, otherwise.
::testing::AssertionResult allHold(const std::vector<::testing::AssertionResult>& checks) {
    for (size_t i = 0; i < checks.size(); ++i) {
        if (!checks[i])
            return ::testing::AssertionFailure()
                   << "check " << i << " of " << checks.size() << ": " << checks[i].message();
    }
    return ::testing::AssertionSuccess();
}

// With a pump interval the steps between pumps only fire MOnProgress, yet whatever can look at
// the bar and the labels (the pump's handlers and timers, a status handler) finds exactly the
// last block's position and texts.
class PumpInterval : public ResumedProgress {
protected:
    // Whether the bar and every label show what the block now in the file gives.
    ::testing::AssertionResult showsLastBlock() const {
        const qint64 at = d.MTotalRecebido();
        const qint64 elapsedMs = qint64(d.MTempoDownload() * 1000.0 + 0.5);
        const std::pair<QString, QString> pairs[] = {
            {received.caption, receivedText(at, kSize, fs)},
            {remaining.caption, remainingText(at, kSize, fs)},
            {elapsed.caption, elapsedText(elapsedMs, fs)},
            {timeLeft.caption, timeLeftText(d.MTempoEstimado(), fs)},
            {rate.caption, rateText(d.MTaxaTransferencia(), fs)},
        };
        if (bar.position != at)
            return ::testing::AssertionFailure() << "bar at " << bar.position << ", file at " << at;
        for (const auto& [shown, expected] : pairs) {
            if (shown != expected)
                return ::testing::AssertionFailure()
                       << "shows \"" << shown.toStdString() << "\" instead of \""
                       << expected.toStdString() << "\"";
        }
        return ::testing::AssertionSuccess();
    }

    // Whether the bar and the amounts show the whole file received and nothing left.
    ::testing::AssertionResult showsTheWholeFile() const {
        if (bar.position != kSize)
            return ::testing::AssertionFailure() << "bar at " << bar.position;
        if (!received.caption.endsWith(QStringLiteral("(100%)")))
            return ::testing::AssertionFailure() << "received: " << received.caption.toStdString();
        if (remaining.caption != QStringLiteral("0.00 KB (0.00%)"))
            return ::testing::AssertionFailure()
                   << "remaining: " << remaining.caption.toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PumpInterval, PumpsFindTheLastBlockAndTheLastBlockIsAFullStep) {
    d.setProgressPumpIntervalMs(10);
    int blocks = 0;
    int pumpsWhileReading = 0;
    std::vector<::testing::AssertionResult> seen;
    d.setMOnProgress([&](TMHttpGetResume*) {
        ++blocks;
        clock.advance(3); // a block every 3 ms: about one pump for every four blocks
    });
    d.setMessagePump([&] {
        if (blocks > 0 && d.MBaixando()) {
            ++pumpsWhileReading;
            seen.push_back(showsLastBlock());
        }
    });
    d.IniciarDownload();

    ASSERT_EQ(finishEvents, 1) << statuses.join(u'\n').toStdString();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Verificando tamanho do download..."),
                                     QStringLiteral("Download a ser resumido, definindo escopo..."),
                                     QStringLiteral("Enviando requisição ao servidor..."),
                                     QStringLiteral("Resumindo download..."),
                                     QStringLiteral("Download concluído com sucesso!")}));
    EXPECT_GE(blocks, (kSize - kStart) / 8192);
    EXPECT_GT(pumpsWhileReading, 1);
    EXPECT_LT(pumpsWhileReading, blocks);
    EXPECT_TRUE(allHold(seen));
    EXPECT_TRUE(showsTheWholeFile());
    EXPECT_TRUE(showsLastBlock());
}

// A progress handler that reads the labels between pumps asks for them first.
TEST_F(PumpInterval, AHandlerThatFlushesFindsItsBlocksTexts) {
    d.setProgressPumpIntervalMs(60'000);
    std::vector<::testing::AssertionResult> seen;
    d.setMOnProgress([&](TMHttpGetResume* sender) {
        sender->flushProgress();
        seen.push_back(showsLastBlock());
    });
    d.IniciarDownload();

    ASSERT_EQ(finishEvents, 1) << statuses.join(u'\n').toStdString();
    ASSERT_GE(seen.size(), size_t((kSize - kStart) / 8192));
    EXPECT_TRUE(allHold(seen));
}

// While the component waits for the network its idle pumps run the window's handlers: they
// find the last block's texts although no progress step pumped since.
TEST_F(PumpInterval, PumpsWhileWaitingForTheNetworkFindTheLastBlock) {
    FileServer stalling(data, 200'000 - kStart, 300); // the resumed body stops at byte 200'000
    d.setMURL(stalling.fileUrl());
    d.setProgressPumpIntervalMs(60'000); // the progress steps never pump before the last block
    inet::SessionOptions options = d.sessionOptions();
    options.idleIntervalMs = 5;
    d.setSessionOptions(options);
    int blocks = 0;
    d.setMOnProgress([&](TMHttpGetResume*) { ++blocks; });
    std::vector<::testing::AssertionResult> whileWaiting;
    d.setMessagePump([&] {
        if (blocks > 0 && d.MBaixando() && d.MTotalRecebido() < kSize)
            whileWaiting.push_back(showsLastBlock());
    });
    d.IniciarDownload();

    ASSERT_EQ(finishEvents, 1) << statuses.join(u'\n').toStdString();
    QFile result(localPath);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), data);
    ASSERT_FALSE(whileWaiting.empty());
    EXPECT_TRUE(allHold(whileWaiting));
}

// A status text reported between pumps (here a handler's exception on a block whose step did
// not pump) comes after the block's texts, as it would without the interval.
TEST_F(PumpInterval, AStatusTextBetweenPumpsFindsTheBlocksTexts) {
    d.setProgressPumpIntervalMs(1000); // no pump from the progress steps until the last block
    int blocks = 0;
    d.setMOnProgress([&](TMHttpGetResume*) {
        clock.advance(1);
        if (++blocks == 3)
            throw std::runtime_error("falha no manipulador de progresso");
    });
    std::vector<::testing::AssertionResult> atStatus;
    d.setMOnStatus([&](TMHttpGetResume*, const QString& s) {
        statuses << s;
        if (blocks > 0)
            atStatus.push_back(showsLastBlock());
    });
    d.IniciarDownload();

    ASSERT_EQ(finishEvents, 1) << statuses.join(u'\n').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("falha no manipulador de progresso")));
    ASSERT_EQ(atStatus.size(), 2u); // the exception's text and the success text
    EXPECT_TRUE(allHold(atStatus));
}

} // namespace
