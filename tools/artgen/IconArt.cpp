// The program icon: an orange downward arrow in front of a white box, as PNGs for the desktop
// and as a Windows icon with each size in 16 colours, 24-bit colour and 32-bit colour with alpha.
#include "ArtKit.h"
#include "FileWriters.h"
#include "Generators.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <cmath>
#include <vector>

namespace art {

namespace {

// Drawn on a 64-unit grid; coordinates are multiples of 4 so the 16-pixel icon lands on whole
// pixels.
QImage iconImage(int size) {
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    const qreal line = size <= 16 ? 1.0 : size <= 32 ? 1.5 : size <= 64 ? 2.0 : size / 32.0;
    const qreal h = line / 2; // keeps outlines inside the grid lines

    // The box: a white carton with a lid line and a soft shade at the bottom.
    const QRectF box(4 * s + h, 28 * s + h, 56 * s - line, 32 * s - line);
    QLinearGradient boxFill(box.topLeft(), box.bottomLeft());
    boxFill.setColorAt(0, QColor(255, 255, 255));
    boxFill.setColorAt(1, QColor(206, 212, 218));
    p.setPen(QPen(QColor(52, 58, 64), line));
    p.setBrush(boxFill);
    p.drawRoundedRect(box, 3 * s, 3 * s);
    if (size >= 32) {
        p.setPen(QPen(QColor(170, 176, 184), line * 0.75));
        p.drawLine(QPointF(box.left() + line, 36 * s), QPointF(box.right() - line, 36 * s));
    }

    // The arrow, with a faint shadow falling on the box.
    const QRectF arrowBox(12 * s + h, 0 * s + h, 40 * s - line, 56 * s - line);
    const QPainterPath arrow = downArrow(arrowBox, 0.4, 0.43);
    if (size >= 32) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawPath(arrow.translated(2 * s, 2 * s));
    }
    QLinearGradient body(arrowBox.topLeft(), arrowBox.topRight());
    body.setColorAt(0, kOrangeLight);
    body.setColorAt(0.5, kOrange);
    body.setColorAt(1, QColor(222, 108, 8));
    p.setPen(QPen(QColor(124, 54, 0), line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(body);
    p.drawPath(arrow);
    if (size >= 48) {
        // A highlight down the left edge of the shaft.
        p.setPen(QPen(QColor(255, 236, 190, 170), line * 0.75));
        p.drawLine(QPointF(arrowBox.center().x() - arrowBox.width() * 0.2 + line, 2 * line),
                   QPointF(arrowBox.center().x() - arrowBox.width() * 0.2 + line, 30 * s));
    }
    p.end();
    return img;
}

using Rgb = std::array<int, 3>;

// A 16-colour palette for one image: k-means over its opaque pixels, started from colours of
// the design so the result is stable.
std::vector<Rgb> paletteFor(const QImage& img) {
    std::vector<Rgb> centres = {{0, 0, 0},       {52, 58, 64},    {100, 106, 112}, {150, 156, 162},
                                {200, 206, 212}, {232, 236, 240}, {255, 255, 255}, {124, 54, 0},
                                {178, 88, 8},    {222, 108, 8},   {247, 148, 29},  {255, 180, 70},
                                {255, 214, 140}, {90, 40, 0},     {160, 120, 90},  {255, 240, 210}};
    std::vector<Rgb> pixels;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) >= 128)
                pixels.push_back({qRed(c), qGreen(c), qBlue(c)});
        }
    for (int iter = 0; iter < 12; ++iter) {
        std::vector<std::array<long, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (const Rgb& px : pixels) {
            std::size_t best = 0;
            long bestD = -1;
            for (std::size_t k = 0; k < centres.size(); ++k) {
                long d = 0;
                for (int c = 0; c < 3; ++c)
                    d += long(px[c] - centres[k][c]) * (px[c] - centres[k][c]);
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            for (int c = 0; c < 3; ++c)
                sums[best][c] += px[c];
            ++sums[best][3];
        }
        for (std::size_t k = 1; k < centres.size(); ++k) // index 0 stays black
            if (sums[k][3] > 0)
                for (int c = 0; c < 3; ++c)
                    centres[k][c] = int(sums[k][c] / sums[k][3]);
    }
    return centres;
}

int nearest(const std::vector<Rgb>& palette, QRgb c) {
    int best = 0;
    long bestD = -1;
    for (std::size_t k = 0; k < palette.size(); ++k) {
        const long dr = qRed(c) - palette[k][0];
        const long dg = qGreen(c) - palette[k][1];
        const long db = qBlue(c) - palette[k][2];
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = int(k);
        }
    }
    return best;
}

// One icon image as a device-independent bitmap: header, palette, colour rows, mask rows.
QByteArray iconDib(const QImage& src, int bits) {
    const QImage img = src.convertToFormat(QImage::Format_ARGB32); // straight alpha
    const int n = img.width();
    const int xorStride = ((n * bits + 31) / 32) * 4;
    const int andStride = ((n + 31) / 32) * 4;
    std::vector<Rgb> palette;
    if (bits == 4)
        palette = paletteFor(img);
    QByteArray out;
    putLe32(out, 40);
    putLe32(out, quint32(n));
    putLe32(out, quint32(2 * n));
    putLe16(out, 1);
    putLe16(out, quint32(bits));
    putLe32(out, 0);
    putLe32(out, quint32((xorStride + andStride) * n));
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, bits == 4 ? 16 : 0);
    putLe32(out, 0);
    for (const Rgb& c : palette) {
        out.append(char(c[2]));
        out.append(char(c[1]));
        out.append(char(c[0]));
        out.append('\0');
    }
    for (int y = n - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < n; ++x) {
            const QRgb c = img.pixel(x, y);
            const bool shown = qAlpha(c) >= 128;
            if (bits == 4) {
                const int idx = shown ? nearest(palette, c) : 0;
                row[x / 2] = char(row[x / 2] | (x % 2 ? idx : idx << 4));
            } else if (bits == 24) {
                row[x * 3] = char(shown ? qBlue(c) : 0);
                row[x * 3 + 1] = char(shown ? qGreen(c) : 0);
                row[x * 3 + 2] = char(shown ? qRed(c) : 0);
            } else {
                row[x * 4] = char(qBlue(c));
                row[x * 4 + 1] = char(qGreen(c));
                row[x * 4 + 2] = char(qRed(c));
                row[x * 4 + 3] = char(qAlpha(c));
            }
        }
        out.append(row);
    }
    for (int y = n - 1; y >= 0; --y) {
        QByteArray row(andStride, '\0');
        for (int x = 0; x < n; ++x)
            if (qAlpha(img.pixel(x, y)) < 128)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QByteArray iconFile(const std::vector<int>& sizes, const std::vector<int>& depths) {
    std::vector<QByteArray> images;
    std::vector<std::pair<int, int>> entries;
    for (int bits : depths)
        for (int size : sizes) {
            images.push_back(iconDib(iconImage(size), bits));
            entries.emplace_back(size, bits);
        }
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1); // icon
    putLe16(out, quint32(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto [size, bits] = entries[i];
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(bits == 4 ? 16 : 0));
        out.append('\0');
        putLe16(out, 1);
        putLe16(out, quint32(bits));
        putLe32(out, quint32(images[i].size()));
        putLe32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& img : images)
        out.append(img);
    return out;
}

} // namespace

// At scale 2 the icon theme's folders for high-density screens ("16x16@2") get the same
// pictures at twice the pixels; the Windows icon is written at scale 1 only.
void writeIcons(const QString& out) {
    const QString folderSuffix = scale() == 1 ? QString() : QStringLiteral("@%1").arg(scale());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        writePngRgba(iconImage(size), out + QStringLiteral("/icons/hicolor/%1x%1%2/apps/"
                                                           "com.norvane.nvrdownload.png")
                                                .arg(size)
                                                .arg(folderSuffix));
    if (scale() == 1)
        writeFile(out + QStringLiteral("/nvrdownload.ico"),
                  iconFile({16, 32, 48, 64}, {4, 24, 32}));
}

} // namespace art
