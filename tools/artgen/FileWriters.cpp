#include "FileWriters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>

namespace art {

void putLe16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void putLe32(QByteArray& out, quint32 v) {
    putLe16(out, v & 0xffff);
    putLe16(out, v >> 16);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("wrote %s (%lld bytes)\n", qPrintable(path), qlonglong(bytes.size()));
}

namespace {

QByteArray encodePng(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "png");
    writer.setQuality(0); // the PNG writer maps quality 0 to the strongest deflate level
    if (!writer.write(img)) {
        std::fprintf(stderr, "PNG encoding failed: %s\n", qPrintable(writer.errorString()));
        std::exit(1);
    }
    return bytes;
}

} // namespace

void writePngRgb(const QImage& img, const QString& path) {
    // RGB888 has no alpha and is not grey, so the encoder picks colour type 2, 8 bits.
    writeFile(path, encodePng(img.convertToFormat(QImage::Format_RGB888)));
}

void writePngRgba(const QImage& img, const QString& path) {
    writeFile(path, encodePng(img.convertToFormat(QImage::Format_ARGB32)));
}

QByteArray bmp24(const QImage& src) {
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    const int w = img.width();
    const int h = img.height();
    const int stride = (w * 3 + 3) & ~3;
    const quint32 pixelBytes = quint32(stride) * quint32(h);
    QByteArray out;
    // BITMAPFILEHEADER
    out.append("BM");
    putLe32(out, 14 + 40 + pixelBytes);
    putLe32(out, 0);
    putLe32(out, 14 + 40);
    // BITMAPINFOHEADER
    putLe32(out, 40);
    putLe32(out, quint32(w));
    putLe32(out, quint32(h));
    putLe16(out, 1);
    putLe16(out, 24);
    putLe32(out, 0); // BI_RGB
    putLe32(out, pixelBytes);
    putLe32(out, 3780); // 96 dots per inch
    putLe32(out, 3780);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
        }
        for (int pad = w * 3; pad < stride; ++pad)
            out.append('\0');
    }
    return out;
}

} // namespace art
