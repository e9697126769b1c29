#pragma once

#include "controls/TColor.h"

#include <QString>
#include <QtGlobal>

// Arithmetic of the painted progress bar, free of any widget.
namespace barmath {

// Nearest whole number, an exact half going to the even neighbour (230.5 -> 230, 231.5 -> 232).
double roundHalfEven(double x);

// a * b / c in 64-bit arithmetic, rounded to the nearest integer, halves away from zero.
// c must not be 0.
qint64 mulDiv(qint64 a, qint64 b, qint64 c);

// Step k (1..m) of m between two plain RGB colours; the caller checks k.
TColor gradientStep(TColor a, TColor b, int k, int m);

// Filled length for a full length `length`: 0 when position <= min or max == min, otherwise
// (position - min) / |max - min| * length rounded half to even, never more than length (a
// position above max shows a full bar). A negative length counts as 0.
qint64 filledLength(qint64 position, qint64 min, qint64 max, qint64 length);

// The number of the position text: position / max * 100 rounded half to even with
// `percentage`, otherwise the position itself; "0" for a percentage of a zero max.
QString positionNumber(qint64 position, qint64 max, bool percentage);

} // namespace barmath
