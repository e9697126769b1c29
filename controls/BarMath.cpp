/*
 * Rounds and scales the numbers behind a progress bar without keeping any state. The filled length
 * and the percentage are worked out in double and share roundHalfEven, while colour blending goes
 * channel by channel through mulDiv, which stays in integers and rounds halves away from zero.
 */
#include "controls/BarMath.h"

#include <cmath>

namespace barmath {

double roundHalfEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    // An exact half is left here. For -2.5, below is -3 and fmod gives -1, so the result is the
    // even -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

qint64 mulDiv(qint64 a, qint64 b, qint64 c) {
    Q_ASSERT(c != 0);
    const qint64 product = a * b;
    const bool negative = (product < 0) != (c < 0);
    const qint64 p = product < 0 ? -product : product;
    const qint64 q = c < 0 ? -c : c;
    // Adds half the divisor before dividing: 7 / 2 becomes (14 + 2) / 4 = 4. The signs are taken
    // off first because integer division truncates towards zero. 2 * p + q must fit in 64 bits.
    const qint64 magnitude = (2 * p + q) / (2 * q);
    return negative ? -magnitude : magnitude;
}

TColor gradientStep(TColor a, TColor b, int k, int m) {
    if (m <= 1)
        return a & 0xffffff;
    TColor result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = (a >> shift) & 0xff;
        const int cb = (b >> shift) & 0xff;
        // Step 1 gives a and step m gives b. From 0 to 255, step 2 of 3 adds mulDiv(1, 255, 2) =
        // 128.
        const qint64 channel = ca + mulDiv(k - 1, cb - ca, m - 1);
        result |= TColor(channel & 0xff) << shift;
    }
    return result;
}

qint64 filledLength(qint64 position, qint64 min, qint64 max, qint64 length) {
    if (length <= 0 || position <= min || max == min)
        return 0;
    // Unsigned differences are exact for any pair of 64-bit values in this order.
    const double done = double(quint64(position) - quint64(min));
    const double range =
        double(max > min ? quint64(max) - quint64(min) : quint64(min) - quint64(max));
    const double filled = roundHalfEven(done / range * double(length));
    // Compared as double first, since converting a double beyond the qint64 range is undefined.
    return filled >= double(length) ? length : qint64(filled);
}

QString positionNumber(qint64 position, qint64 max, bool percentage) {
    if (!percentage)
        return QString::number(position);
    if (max == 0)
        return QStringLiteral("0");
    double value = roundHalfEven(double(position) / double(max) * 100.0);
    if (value == 0)
        value = 0; // no "-0"
    return QString::number(value, 'f', 0);
}

} // namespace barmath
