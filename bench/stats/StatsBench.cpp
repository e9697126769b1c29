// One block's statistics: the figures and the five label texts written after every block.
#include "transfer/NumberFormat.h"
#include "transfer/TransferStats.h"

#include <QLocale>
#include <benchmark/benchmark.h>

namespace {

void runBlocks(benchmark::State& state, const FormatSettings& fs) {
    const qint64 size = 367'001'600;
    qint64 position = 0;
    qint64 elapsedMs = 0;
    TransferFigures f;
    for (auto _ : state) {
        position += 8192;
        if (position > size)
            position = 8192;
        elapsedMs += 1;
        updateTransferFigures(f, elapsedMs, position, size, position);
        QString received = receivedText(position, size, fs);
        QString remaining = remainingText(position, size, fs);
        QString elapsed = elapsedText(elapsedMs, fs);
        QString timeLeft = timeLeftText(f.secondsLeft, fs);
        QString rate = rateText(f.rateKBps, fs);
        benchmark::DoNotOptimize(received);
        benchmark::DoNotOptimize(remaining);
        benchmark::DoNotOptimize(elapsed);
        benchmark::DoNotOptimize(timeLeft);
        benchmark::DoNotOptimize(rate);
    }
}

void BM_BlockStatistics(benchmark::State& state) {
    runBlocks(state, FormatSettings());
}
BENCHMARK(BM_BlockStatistics);

void BM_BlockStatistics12Hour(benchmark::State& state) {
    runBlocks(state, FormatSettings::fromLocale(QLocale(QStringLiteral("en_US"))));
}
BENCHMARK(BM_BlockStatistics12Hour);

void BM_FormatFloatOneOff(benchmark::State& state) {
    const FormatSettings fs;
    double v = 1234567.891;
    for (auto _ : state) {
        QString s = formatFloat(v, u"###,###,##0.00 KB", fs);
        benchmark::DoNotOptimize(s);
        v += 0.5;
    }
}
BENCHMARK(BM_FormatFloatOneOff);

} // namespace

BENCHMARK_MAIN();
