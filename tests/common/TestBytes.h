#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>

// The bytes of test files. Each byte depends on its offset and the seed through a mixing
// function, so there is no short period: a block written at the wrong place, twice or not at
// all shows in a comparison. Any part of a file of any size can be made on its own, which lets
// a server offer gigabytes without holding them.
void fillTestBytes(char* out, size_t count, qint64 offset = 0, quint32 seed = 1);
// `size` bytes starting at `offset` of the file named by `seed`.
QByteArray testBytes(qint64 size, quint32 seed = 1, qint64 offset = 0);
