#include "transfer/NumberFormat.h"

#include <QVarLengthArray>
#include <charconv>
#include <cmath>

// Texts are put together on the stack and handed to the QString in one append.
class NumberTextBuffer {
public:
    void add(QChar c) { m_data.append(c.unicode()); }
    void add(char16_t c) { m_data.append(c); }
    void add(char c) { m_data.append(char16_t(uchar(c))); }
    void add(QStringView s) { m_data.append(s.utf16(), s.size()); }
    void add(QLatin1StringView s) {
        for (const char c : s)
            add(c);
    }
    qsizetype size() const { return m_data.size(); }
    QChar back() const { return QChar(m_data.back()); }
    void chop() { m_data.removeLast(); }
    void appendTo(QString& out) const { out.append(QStringView(m_data.data(), m_data.size())); }

private:
    QVarLengthArray<char16_t, 96> m_data;
};

namespace {

char16_t asciiLower(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// The value's digits in its shortest decimal form (the one that reads back as the same double,
// so 1.005 is "1005" and not "1004999..."), and the place of the decimal point: the value is
// 0.d1d2d3... x 10^point.
struct Decimal {
    char digits[24];
    int count = 0;
    int point = 0;
};

Decimal toDecimal(double magnitude) {
    Decimal d;
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits[d.count++] = *p;
    }
    int exponent = 0;
    if (p < res.ptr)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
    d.point = exponent + 1;
    return d;
}

// Keeps `decimals` decimals, rounding a half away from zero (on the magnitude, so up).
void roundTo(Decimal& d, int decimals) {
    const int keep = d.point + decimals;
    if (keep >= d.count)
        return;
    if (keep < 0) {
        d.count = 0;
        return;
    }
    const bool up = d.digits[keep] >= '5';
    d.count = keep;
    if (!up)
        return;
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
        d.digits[i] = '0';
        --i;
    }
    if (i >= 0) {
        ++d.digits[i];
    } else {
        // All nines (or nothing kept): the value becomes one unit of the next place up.
        d.digits[0] = '1';
        d.count = 1;
        ++d.point;
    }
}

bool isZero(const Decimal& d) {
    for (int i = 0; i < d.count; ++i) {
        if (d.digits[i] != '0')
            return false;
    }
    return true;
}

char digitAt(const Decimal& d, int place) {
    return place >= 0 && place < d.count ? d.digits[place] : '0';
}

// Reads a quoted run starting at pattern[i] (a quote); returns the index after it.
qsizetype readQuoted(QStringView pattern, qsizetype i, QStringView* text = nullptr) {
    const QChar quote = pattern[i];
    qsizetype j = i + 1;
    while (j < pattern.size() && pattern[j] != quote)
        ++j;
    if (text)
        *text = pattern.mid(i + 1, j - i - 1);
    return j < pattern.size() ? j + 1 : j;
}

} // namespace

NumberPattern::NumberPattern(QStringView pattern) {
    // The integer part runs up to the decimal point, or to the last digit placeholder when
    // there is none; a "," there is the grouping switch, elsewhere a plain character.
    qsizetype pointAt = -1;
    qsizetype lastDigit = -1;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'' || c == u'"') {
            i = readQuoted(pattern, i) - 1;
        } else if (c == u'.' && pointAt < 0) {
            pointAt = i;
        } else if (c == u'0' || c == u'#') {
            lastDigit = i;
        }
    }
    const qsizetype intEnd = pointAt >= 0 ? pointAt : lastDigit + 1;

    auto literal = [this](const QString& text) {
        if (text.isEmpty())
            return;
        if (!m_items.empty() && m_items.back().kind == Kind::Literal)
            m_items.back().text += text;
        else
            m_items.push_back({Kind::Literal, text});
    };
    bool seenRequiredInt = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'' || c == u'"') {
            QStringView text;
            i = readQuoted(pattern, i, &text) - 1;
            literal(text.toString());
        } else if (i == pointAt) {
            m_items.push_back({Kind::Point, {}});
        } else if ((c == u'0' || c == u'#') && i < intEnd) {
            seenRequiredInt = seenRequiredInt || c == u'0';
            ++m_intPlaces;
            if (seenRequiredInt)
                ++m_intMin;
            m_items.push_back({Kind::IntDigit, {}});
        } else if (c == u'0' || c == u'#') {
            ++m_fracPlaces;
            if (c == u'0')
                m_fracMin = m_fracPlaces;
            m_items.push_back({Kind::FracDigit, {}});
        } else if (c == u',' && i < intEnd) {
            m_grouped = true;
        } else {
            literal(QString(c));
        }
    }
}

void NumberPattern::appendTo(QString& result, double value, const FormatSettings& fs) const {
    NumberTextBuffer out;
    format(out, value, fs);
    out.appendTo(result);
}

void NumberPattern::format(NumberTextBuffer& out, double value, const FormatSettings& fs) const {
    if (std::isnan(value)) {
        out.add(QLatin1StringView("NAN"));
        return;
    }
    if (std::isinf(value)) {
        out.add(value < 0 ? QLatin1StringView("-INF") : QLatin1StringView("INF"));
        return;
    }
    Decimal d = toDecimal(std::fabs(value));
    roundTo(d, m_fracPlaces);
    if (std::signbit(value) && !isZero(d))
        out.add(u'-');

    // Integer digits without leading zeros, then padded to the pattern's minimum.
    int first = 0;
    while (first < d.point && digitAt(d, first) == '0')
        ++first;
    const int significant = d.point > first ? d.point - first : 0;
    const int intLen = qMax(significant, m_intMin);
    auto intDigit = [&](int j) { return digitAt(d, d.point - intLen + j); };
    auto emitInt = [&](int j) {
        out.add(intDigit(j));
        const int rest = intLen - 1 - j;
        if (m_grouped && rest > 0 && rest % 3 == 0)
            out.add(fs.thousandSeparator);
    };

    // Decimals, without the trailing zeros the pattern leaves optional.
    int fracLen = m_fracPlaces;
    while (fracLen > m_fracMin && digitAt(d, d.point + fracLen - 1) == '0')
        --fracLen;

    int intPlace = 0;
    int fracPlace = 0;
    for (const Item& item : m_items) {
        switch (item.kind) {
        case Kind::Literal:
            out.add(QStringView(item.text));
            break;
        case Kind::IntDigit: {
            const int j = intLen - m_intPlaces + intPlace;
            if (intPlace == 0) {
                for (int k = 0; k <= j; ++k)
                    emitInt(k);
            } else if (j >= 0) {
                emitInt(j);
            }
            ++intPlace;
            break;
        }
        case Kind::Point:
            if (m_intPlaces == 0) {
                for (int k = 0; k < intLen; ++k)
                    emitInt(k);
            }
            if (fracLen > 0)
                out.add(fs.decimalSeparator);
            break;
        case Kind::FracDigit:
            if (fracPlace < fracLen)
                out.add(digitAt(d, d.point + fracPlace));
            ++fracPlace;
            break;
        }
    }
}

QString NumberPattern::format(double value, const FormatSettings& fs) const {
    QString out;
    out.reserve(32);
    appendTo(out, value, fs);
    return out;
}

QString formatFloat(double value, QStringView pattern, const FormatSettings& fs) {
    return NumberPattern(pattern).format(value, fs);
}

namespace {

void appendNumber(NumberTextBuffer& out, qint64 n, int minDigits) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    for (int pad = minDigits - int(res.ptr - buf); pad > 0; --pad)
        out.add('0');
    for (const char* p = buf; p < res.ptr; ++p)
        out.add(*p);
}

// Length of the run of `letter` (any case) at pattern[i].
int runOf(QStringView pattern, qsizetype i, char16_t letter) {
    int n = 0;
    while (i + n < pattern.size() && asciiLower(pattern[i + n]) == letter)
        ++n;
    return n;
}

bool markerAt(QStringView pattern, qsizetype i) {
    return i + 4 <= pattern.size() && asciiLower(pattern[i]) == u'a' &&
           asciiLower(pattern[i + 1]) == u'm' && asciiLower(pattern[i + 2]) == u'p' &&
           asciiLower(pattern[i + 3]) == u'm';
}

bool hasMarker(QStringView pattern) {
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'' || c == u'"') {
            i = readQuoted(pattern, i) - 1;
        } else if (markerAt(pattern, i)) {
            return true;
        }
    }
    return false;
}

} // namespace

void appendDuration(QString& result, qint64 milliseconds, QStringView pattern,
                    const FormatSettings& fs) {
    NumberTextBuffer out;
    const qint64 ms = qMax<qint64>(milliseconds, 0);
    const qint64 totalSeconds = ms / 1000;
    const qint64 hours = totalSeconds / 3600;
    const bool twelveHour = hours < 24 && hasMarker(pattern);
    const qint64 shownHours = twelveHour ? (hours % 12 == 0 ? 12 : hours % 12) : hours;

    bool skipSpaces = false; // after a left-out marker at the start
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const char16_t lower = asciiLower(c);
        if (skipSpaces && c.isSpace()) {
            ++i;
            continue;
        }
        skipSpaces = false;
        if (c == u'\'' || c == u'"') {
            QStringView text;
            i = readQuoted(pattern, i, &text);
            out.add(text);
        } else if (markerAt(pattern, i)) {
            if (twelveHour) {
                out.add(QStringView(hours < 12 ? fs.timeAMString : fs.timePMString));
            } else {
                while (out.size() > 0 && out.back().isSpace())
                    out.chop();
                skipSpaces = out.size() == 0;
            }
            i += 4;
        } else if (lower == u'h' || lower == u'n' || lower == u's') {
            const int run = runOf(pattern, i, lower);
            const int width = qMin(run, 2);
            const qint64 v = lower == u'h'   ? shownHours
                             : lower == u'n' ? (totalSeconds / 60) % 60
                                             : totalSeconds % 60;
            appendNumber(out, v, width);
            i += width;
        } else if (lower == u'z') {
            const int run = runOf(pattern, i, u'z');
            const int width = run >= 3 ? 3 : 1;
            appendNumber(out, ms % 1000, width);
            i += width;
        } else if (c == u':') {
            out.add(fs.timeSeparator);
            ++i;
        } else {
            out.add(c);
            ++i;
        }
    }
    out.appendTo(result);
}

QString formatDuration(qint64 milliseconds, QStringView pattern, const FormatSettings& fs) {
    QString out;
    out.reserve(pattern.size() + 8);
    appendDuration(out, milliseconds, pattern, fs);
    return out;
}

qint64 secondsToMilliseconds(double seconds) {
    constexpr double century = 100.0 * 366 * 86400 * 1000;
    const double ms = seconds * 1000.0;
    if (!(ms > 0))
        return 0;
    if (ms >= century)
        return qint64(century);
    return qint64(std::llround(ms));
}
