// Writers for the exact file layouts the program's resources use.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace art {

// Creates the file's folder and writes the bytes; exits the program on failure.
void writeFile(const QString& path, const QByteArray& bytes);
// PNG, truecolour RGB, 8 bits per channel, no alpha, not interlaced.
void writePngRgb(const QImage& img, const QString& path);
// PNG with an alpha channel (icons for the desktop).
void writePngRgba(const QImage& img, const QString& path);
// Uncompressed 24-bit Windows bitmap (BITMAPINFOHEADER, bottom-up rows).
QByteArray bmp24(const QImage& img);

void putLe16(QByteArray& out, quint32 v);
void putLe32(QByteArray& out, quint32 v);

} // namespace art
