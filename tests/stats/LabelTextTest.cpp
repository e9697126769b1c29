#include "transfer/TransferStats.h"

#include <gtest/gtest.h>
#include <string>

namespace {

FormatSettings pointComma24() {
    return {};
}

FormatSettings commaPoint24() {
    FormatSettings fs;
    fs.decimalSeparator = u',';
    fs.thousandSeparator = u'.';
    return fs;
}

FormatSettings pointComma12() {
    FormatSettings fs;
    fs.longTimeFormat = QStringLiteral("h:nn:ss ampm");
    return fs;
}

struct Texts {
    const char* total;
    const char* received;
    const char* remaining;
    const char* elapsed;
    const char* timeLeft;
    const char* rate;
};

struct LabelCase {
    const char* name;
    FormatSettings (*settings)();
    qint64 size;
    qint64 position;
    qint64 bytesReceived;
    qint64 elapsedMs;
    Texts expected;
};

constexpr qint64 kSize = 367'001'600; // 350 MB

const LabelCase kLabelCases[] = {
    {"worked example",
     pointComma24,
     kSize,
     52'428'800,
     52'428'800,
     40'000,
     {"358,400.00 KB", "50 MB / 350 MB (14%)", "307,200.00 KB (85.71%)",
      "Tempo decorrido: 00:00:40 s", "00:04:00 Remaining", "1280.00 Kb/s"}},
    {"worked example, comma decimals",
     commaPoint24,
     kSize,
     52'428'800,
     52'428'800,
     40'000,
     {"358.400,00 KB", "50 MB / 350 MB (14%)", "307.200,00 KB (85,71%)",
      "Tempo decorrido: 00:00:40 s", "00:04:00 Remaining", "1280,00 Kb/s"}},
    {"worked example, 12-hour clock",
     pointComma12,
     kSize,
     52'428'800,
     52'428'800,
     40'000,
     {"358,400.00 KB", "50 MB / 350 MB (14%)", "307,200.00 KB (85.71%)",
      "Tempo decorrido: 12:00:40 AM s", "00:04:00 Remaining", "1280.00 Kb/s"}},
    {"first block at 0 ms",
     pointComma24,
     kSize,
     8'192,
     8'192,
     0,
     {"358,400.00 KB", "0 MB / 350 MB (0%)", "358,392.00 KB (100.00%)",
      "Tempo decorrido: 00:00:00 s", "00:00:00 Remaining", "0.00 Kb/s"}},
    {"last block",
     pointComma24,
     kSize,
     kSize,
     kSize,
     200'000,
     {"358,400.00 KB", "350 MB / 350 MB (100%)", "0.00 KB (0.00%)", "Tempo decorrido: 00:03:20 s",
      "00:00:00 Remaining", "1792.00 Kb/s"}},
    {"1.5 MB file, below half a megabyte received",
     pointComma24,
     1'572'864,
     400'000,
     400'000,
     1'000,
     {"1,536.00 KB", "0 MB / 2 MB (25%)", "1,145.38 KB (74.57%)", "Tempo decorrido: 00:00:01 s",
      "00:00:02 Remaining", "390.63 Kb/s"}},
    // 70,000 s is past the 65,536 s a 16-bit count of seconds holds; the rate stays 100 KB/s
    // and 25 hours are left.
    {"long download, 24-hour clock",
     pointComma24,
     16'384'000'000,
     7'168'000'000,
     7'168'000'000,
     70'000'000,
     {"16,000,000.00 KB", "6,836 MB / 15,625 MB (44%)", "9,000,000.00 KB (56.25%)",
      "Tempo decorrido: 19:26:40 s", "25:00:00 Remaining", "100.00 Kb/s"}},
    {"past a day, 12-hour clock",
     pointComma12,
     18'432'000'000,
     9'216'000'000,
     9'216'000'000,
     90'000'000,
     {"18,000,000.00 KB", "8,789 MB / 17,578 MB (50%)", "9,000,000.00 KB (50.00%)",
      "Tempo decorrido: 25:00:00 s", "25:00:00 Remaining", "100.00 Kb/s"}},
};

TEST(LabelTexts, MatchTheCaseTable) {
    for (const LabelCase& c : kLabelCases) {
        SCOPED_TRACE(c.name);
        const FormatSettings fs = c.settings();
        TransferFigures f;
        updateTransferFigures(f, c.elapsedMs, c.bytesReceived, c.size, c.position);
        EXPECT_EQ(totalText(c.size, fs), QString::fromUtf8(c.expected.total));
        EXPECT_EQ(receivedText(c.position, c.size, fs), QString::fromUtf8(c.expected.received));
        EXPECT_EQ(remainingText(c.position, c.size, fs), QString::fromUtf8(c.expected.remaining));
        EXPECT_EQ(elapsedText(c.elapsedMs, fs), QString::fromUtf8(c.expected.elapsed));
        EXPECT_EQ(timeLeftText(f.secondsLeft, fs), QString::fromUtf8(c.expected.timeLeft));
        EXPECT_EQ(rateText(f.rateKBps, fs), QString::fromUtf8(c.expected.rate));
    }
}

TEST(TransferFigures, WorkedExample) {
    TransferFigures f;
    updateTransferFigures(f, 40'000, 52'428'800, kSize, 52'428'800);
    EXPECT_DOUBLE_EQ(f.elapsedSeconds, 40.0);
    EXPECT_DOUBLE_EQ(f.rateKBps, 1280.0);
    EXPECT_DOUBLE_EQ(f.secondsLeft, 240.0);
    EXPECT_DOUBLE_EQ(f.elapsedDays, 40.0 / 86400.0);
    EXPECT_EQ(f.seconds, 40u);
}

TEST(TransferFigures, NoElapsedTimeKeepsRateAndEstimate) {
    TransferFigures f;
    f.rateKBps = 512.0;
    f.secondsLeft = 77.0;
    updateTransferFigures(f, 0, 8'192, kSize, 8'192);
    EXPECT_EQ(f.elapsedSeconds, 0.0);
    EXPECT_EQ(f.rateKBps, 512.0);
    EXPECT_EQ(f.secondsLeft, 77.0);
    updateTransferFigures(f, 1, 8'192, kSize, 8'192);
    EXPECT_DOUBLE_EQ(f.elapsedSeconds, 0.001);
    EXPECT_DOUBLE_EQ(f.rateKBps, 8'000.0);
}

// Elapsed seconds count on past 65,536 s and past whole days: the rate of a steady download
// does not jump and the time parts add up to the elapsed time.
class LongDownload : public ::testing::TestWithParam<qint64> {};

std::string secondsName(const ::testing::TestParamInfo<qint64>& param) {
    return std::to_string(param.param) + "s";
}

TEST_P(LongDownload, KeepsCounting) {
    const qint64 seconds = GetParam();
    const qint64 rate = 100 * 1024; // bytes per second
    TransferFigures f;
    const qint64 received = rate * seconds;
    updateTransferFigures(f, seconds * 1000 + 250, received, received * 2, received);
    EXPECT_EQ(f.seconds, quint32(seconds));
    EXPECT_EQ(f.hours, quint32(seconds / 3600));
    EXPECT_EQ(f.minutes, quint32(seconds / 60 % 60));
    EXPECT_EQ(f.milliseconds, 250u);
    EXPECT_DOUBLE_EQ(f.elapsedSeconds, double(seconds) + 0.25);
    EXPECT_NEAR(f.rateKBps, 100.0, 0.001);
    EXPECT_NEAR(f.secondsLeft, double(seconds), 0.5);
    EXPECT_DOUBLE_EQ(f.elapsedDays, (double(seconds) * 1000 + 250) / 86'400'000.0);
}

INSTANTIATE_TEST_SUITE_P(TransferFigures, LongDownload,
                         ::testing::Values(65'535LL, 65'536LL, 65'537LL, 86'399LL, 86'400LL,
                                           90'000LL, 10LL * 86'400 + 1),
                         secondsName);

} // namespace
