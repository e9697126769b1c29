#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Pictures for high-density screens: every picture of the window has a companion drawn at
// twice the pixels, named with "@2x" before its extension (or at the end of a name without
// one). On a screen whose device pixel ratio is above 1 the companion is used, marked with
// ratio 2 so that it covers the same logical size; without one, or when it is not exactly
// twice the size of the ordinary picture, the ordinary picture is used.

// The companion's name: "a/b.png" gives "a/b@2x.png", "a/NAME" gives "a/NAME@2x".
QString hiDpiName(const QString& path);

// The picture at path (read with format, or guessed when null), or its companion when
// devicePixelRatio is above 1 and the companion fits. A null image when path cannot be read.
QImage loadPictureFor(const QString& path, qreal devicePixelRatio, const char* format = nullptr);

// The logical size of what loadPictureFor gives for path, read from the picture's header alone
// (the companion, when used, covers the same size); invalid when path cannot be read.
QSize pictureSizeFor(const QString& path, const char* format = nullptr);
