#include "transfer/NumberFormat.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

FormatSettings pointComma() {
    return {};
}

FormatSettings commaPoint() {
    FormatSettings fs;
    fs.decimalSeparator = u',';
    fs.thousandSeparator = u'.';
    return fs;
}

struct NumberCase {
    const char* pattern;
    double value;
    const char* pointComma; // '.' decimal, ',' thousands
    const char* commaPoint; // ',' decimal, '.' thousands
};

// Rounding (half away from zero, on the value's decimal digits), optional and required
// digits, grouping only where the integer part asks for it, and literals.
const NumberCase kNumberCases[] = {
    {"0.00", 0.125, "0.13", "0,13"},
    {"0.00", -0.125, "-0.13", "-0,13"},
    {"0", 2.5, "3", "3"},
    {"0", -2.5, "-3", "-3"},
    {"##0", 0.5, "1", "1"},
    {"##0", 0.4999, "0", "0"},
    {"0.00", 1.005, "1.01", "1,01"},
    {"0.00", 9.995, "10.00", "10,00"},
    {"0.00", 0.004, "0.00", "0,00"},
    {"0.00", 0.006, "0.01", "0,01"},
    {"0.00", -0.001, "0.00", "0,00"},
    {"###,###,##0.00", 999999.995, "1,000,000.00", "1.000.000,00"},
    {"###,###,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
    {"###,###,##0", 12345678901.0, "12,345,678,901", "12.345.678.901"},
    {"###,###,##0", 999.0, "999", "999"},
    {"###,###,##0", 1000.0, "1,000", "1.000"},
    {"##,###,##0.00", 0.0, "0.00", "0,00"},
    {"0.00 Kb/s", 1234567.0, "1234567.00 Kb/s", "1234567,00 Kb/s"},
    {"##0%", 0.0, "0%", "0%"},
    {"##0%", 99.5, "100%", "100%"},
    {"###,###,##0 MB", 1.5, "2 MB", "2 MB"},
    {"0.##", 1.5, "1.5", "1,5"},
    {"0.##", 1.0, "1", "1"},
    {"#.##", 0.5, ".5", ",5"},
    {"'#'0 \"units\"", 5.0, "#5 units", "#5 units"},
    {"0.00", 1e20, "100000000000000000000.00", "100000000000000000000,00"},
};

TEST(NumberPattern, FormatsTheCaseTable) {
    for (const NumberCase& c : kNumberCases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(formatFloat(c.value, pattern, pointComma()), QString::fromUtf8(c.pointComma))
            << c.pattern << " " << c.value;
        EXPECT_EQ(formatFloat(c.value, pattern, commaPoint()), QString::fromUtf8(c.commaPoint))
            << c.pattern << " " << c.value;
    }
}

TEST(NumberPattern, NotANumberAndInfinitiesAreWords) {
    const FormatSettings fs;
    EXPECT_EQ(formatFloat(std::numeric_limits<double>::quiet_NaN(), u"0.00", fs), u"NAN");
    EXPECT_EQ(formatFloat(std::numeric_limits<double>::infinity(), u"0.00", fs), u"INF");
    EXPECT_EQ(formatFloat(-std::numeric_limits<double>::infinity(), u"0.00", fs), u"-INF");
}

struct DurationCase {
    const char* pattern;
    qint64 ms;
    const char* expected;
};

// Total hours from 24 hours on; the 12-hour clock only below 24 hours; the marker and its
// spaces left out past that, wherever it stands.
const DurationCase kDurationCases[] = {
    {"hh:nn:ss", 0, "00:00:00"},
    {"hh:nn:ss", 40'999, "00:00:40"},
    {"hh:nn:ss", 3'723'000, "01:02:03"},
    {"hh:nn:ss", 25 * 3'600'000LL, "25:00:00"},
    {"hh:nn:ss", 65'536'000, "18:12:16"},
    {"hh:nn:ss", 1'000 * 3'600'000LL, "1000:00:00"},
    {"h:nn:ss", 40'000, "0:00:40"},
    {"h:nn:ss ampm", 40'000, "12:00:40 AM"},
    {"h:nn:ss ampm", 13 * 3'600'000LL, "1:00:00 PM"},
    {"h:nn:ss ampm", 12 * 3'600'000LL + 5'000, "12:00:05 PM"},
    {"h:nn:ss ampm", 24 * 3'600'000LL + 40'000, "24:00:40"},
    {"ampm h:nn:ss", 25 * 3'600'000LL, "25:00:00"},
    {"ampm h:nn:ss", 3'600'000LL, "AM 1:00:00"},
    {"hh:nn:ss.zzz", 1'234, "00:00:01.234"},
    {"HH:NN:SS", 61'000, "00:01:01"},
    {"hh \"h\" nn \"min\" ss \"s\"", 3'723'000, "01 h 02 min 03 s"},
    {"hh:nn:ss", -5'000, "00:00:00"},
};

TEST(Duration, FormatsTheCaseTable) {
    FormatSettings fs;
    for (const DurationCase& c : kDurationCases) {
        EXPECT_EQ(formatDuration(c.ms, QString::fromUtf8(c.pattern), fs),
                  QString::fromUtf8(c.expected))
            << c.pattern << " " << c.ms;
    }
    fs.timeSeparator = u'.';
    EXPECT_EQ(formatDuration(240'000, u"hh:nn:ss", fs), u"00.04.00");
}

TEST(Duration, SecondsRoundToTheNearestMillisecondAndStayInRange) {
    EXPECT_EQ(secondsToMilliseconds(239.9996), 240'000);
    EXPECT_EQ(secondsToMilliseconds(239.9), 239'900);
    EXPECT_EQ(secondsToMilliseconds(-3.0), 0);
    EXPECT_EQ(secondsToMilliseconds(std::numeric_limits<double>::quiet_NaN()), 0);
    // Beyond a hundred years (of 366 days) the figure stops there.
    const qint64 century = 100LL * 366 * 86'400 * 1'000;
    EXPECT_EQ(secondsToMilliseconds(double(century) / 1000 - 1), century - 1'000);
    EXPECT_EQ(secondsToMilliseconds(std::numeric_limits<double>::infinity()), century);
    EXPECT_EQ(secondsToMilliseconds(1e300), century);
}

} // namespace
