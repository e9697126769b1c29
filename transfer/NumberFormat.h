#pragma once

#include "transfer/FormatSettings.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

class NumberTextBuffer;

// Number patterns as the progress texts use them:
//   "0"  a digit that is always shown
//   "#"  a digit shown only when significant
//   "."  where the decimal separator goes (shown only when decimals follow)
//   ","  anywhere in the integer part: group the integer digits by thousands
//   '...' or "..."  quoted text, copied without the quotes
//   anything else is copied unchanged.
// The value is rounded to the decimals the pattern shows, a half away from zero, as written in
// its shortest decimal form (1.005 rounds to 1.01). Integer digits beyond the pattern's
// placeholders are all shown. Not a number and infinities read "NAN", "INF" and "-INF".
// Sections (";") and exponents are not supported.
class NumberPattern {
public:
    explicit NumberPattern(QStringView pattern);

    void appendTo(QString& out, double value, const FormatSettings& fs) const;
    QString format(double value, const FormatSettings& fs) const;

private:
    void format(NumberTextBuffer& out, double value, const FormatSettings& fs) const;

    enum class Kind : quint8 { Literal, IntDigit, Point, FracDigit };
    struct Item {
        Kind kind;
        QString text; // literal text
    };
    std::vector<Item> m_items;
    int m_intPlaces = 0;  // integer placeholders
    int m_intMin = 0;     // integer digits always shown
    int m_fracPlaces = 0; // decimal placeholders
    int m_fracMin = 0;    // decimals always shown
    bool m_grouped = false;
};

// One-off formatting with a pattern as above.
QString formatFloat(double value, QStringView pattern, const FormatSettings& fs);

// A duration with a time pattern:
//   "h"/"hh"    hours, at least one or two digits
//   "n"/"nn"    minutes, "s"/"ss" seconds, "z"/"zzz" milliseconds
//   "ampm"      the morning/afternoon marker; with it the hours count on a 12-hour clock
//   ":"         the time separator
//   '...' or "..."  quoted text; anything else is copied. Letters are not case sensitive.
// Hours are the duration's total hours, so 25 hours read "25". With a marker, a duration
// under 24 hours reads like a clock time after midnight (0 h 40 s is "12:00:40 AM"); from
// 24 hours on the total hours are shown and the marker, with the spaces before it, is left out.
QString formatDuration(qint64 milliseconds, QStringView pattern, const FormatSettings& fs);
void appendDuration(QString& out, qint64 milliseconds, QStringView pattern,
                    const FormatSettings& fs);

// Seconds as whole milliseconds, rounded to the nearest; negative or not-a-number values give
// 0 and values beyond a century are held at a century, so callers can format any estimate.
qint64 secondsToMilliseconds(double seconds);
