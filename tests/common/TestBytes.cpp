#include "tests/common/TestBytes.h"

namespace {

quint8 byteAt(qint64 offset, quint32 seed) {
    quint64 x = quint64(offset) * 0x9E3779B97F4A7C15ull + seed;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return quint8(x);
}

} // namespace

void fillTestBytes(char* out, size_t count, qint64 offset, quint32 seed) {
    for (size_t i = 0; i < count; ++i)
        out[i] = char(byteAt(offset + qint64(i), seed));
}

QByteArray testBytes(qint64 size, quint32 seed, qint64 offset) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    fillTestBytes(bytes.data(), size_t(size), offset, seed);
    return bytes;
}
