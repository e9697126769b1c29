// The download's per-block pair on the window's bar: Max written again with the same value,
// then Position one 8 KiB block further on; 463 x 13 with the 370 x 12 stripe picture.
#include "controls/ALProgressBar.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr qint64 kBlock = 8192;

// Diagonal orange and light-orange stripes whose last row is the dark background colour.
QImage stripePicture() {
    QImage picture(370, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 370; ++x)
            picture.setPixel(x, y, ((x + y) / 6) % 2 ? qRgb(255, 140, 0) : qRgb(255, 190, 90));
    for (int x = 0; x < 370; ++x)
        picture.setPixel(x, 11, qRgb(43, 47, 53));
    return picture;
}

std::unique_ptr<TALProgressBar> windowBar(qint64 max, bool shown) {
    auto bar = std::make_unique<TALProgressBar>();
    bar->setGeometry(10, 10, 463, 13);
    bar->setBarBitmap(stripePicture());
    bar->setBackgroundColor(3485483);
    bar->setBorderColor1(3485483);
    bar->setBorderColor2(7367781);
    bar->setPercentage(true);
    bar->setPosTextSuffix(QStringLiteral("%"));
    bar->setShowPosText(false);
    bar->setMax(max);
    if (shown) {
        bar->show();
        QApplication::processEvents();
    }
    return bar;
}

void reportCounters(benchmark::State& state, const TALProgressBar& bar, quint64 compositions0,
                    quint64 builds0) {
    state.counters["compositions/pair"] =
        benchmark::Counter(double(bar.compositions() - compositions0) / double(state.iterations()));
    state.counters["rebuilds"] = double(bar.barPictureBuilds() - builds0);
}

// No pixel changes: the range is so large that a block never moves the fill by a column.
void BM_PairNoPixelChange(benchmark::State& state) {
    const qint64 max = qint64(1) << 62;
    auto bar = windowBar(max, state.range(0) != 0);
    qint64 position = 0;
    const quint64 c0 = bar->compositions();
    const quint64 b0 = bar->barPictureBuilds();
    for (auto _ : state) {
        position += kBlock;
        bar->setMax(max);
        bar->setPosition(position);
    }
    reportCounters(state, *bar, c0, b0);
}
BENCHMARK(BM_PairNoPixelChange)->Arg(0)->Arg(1)->ArgName("shown");

// Every pair grows (or, on the way back, shrinks) the filled length by one column.
void BM_PairOneColumn(benchmark::State& state) {
    const qint64 max = 461 * kBlock;
    auto bar = windowBar(max, state.range(0) != 0);
    qint64 position = 0;
    qint64 step = kBlock;
    const quint64 c0 = bar->compositions();
    const quint64 b0 = bar->barPictureBuilds();
    for (auto _ : state) {
        if (position + step > max || position + step < 0)
            step = -step;
        position += step;
        bar->setMax(max);
        bar->setPosition(position);
    }
    reportCounters(state, *bar, c0, b0);
}
BENCHMARK(BM_PairOneColumn)->Arg(0)->Arg(1)->ArgName("shown");

// As above, with the event loop run after each pair as the download does, so that every
// change also reaches the (offscreen) screen.
void BM_PairOneColumnPainted(benchmark::State& state) {
    const qint64 max = 461 * kBlock;
    auto bar = windowBar(max, true);
    qint64 position = 0;
    qint64 step = kBlock;
    for (auto _ : state) {
        if (position + step > max || position + step < 0)
            step = -step;
        position += step;
        bar->setMax(max);
        bar->setPosition(position);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PairOneColumnPainted);

// A 1 GiB download: 131,072 pairs, one column every 284 or so.
void BM_PairDownload1GiB(benchmark::State& state) {
    const qint64 max = qint64(1) << 30;
    auto bar = windowBar(max, true);
    qint64 position = 0;
    for (auto _ : state) {
        position = position + kBlock > max ? 0 : position + kBlock;
        bar->setMax(max);
        bar->setPosition(position);
    }
}
BENCHMARK(BM_PairDownload1GiB);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
