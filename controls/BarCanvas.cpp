/*
 * Composes pictures by writing 32-bit pixels straight into the memory of the target image, except
 * for text, which goes through a QPainter on that same image. The constructor takes the pixel
 * pointer, stride and size once, and the drawing methods rely on them afterwards. Pen, brush and
 * current point are kept between calls, so a caller sets a colour or a start point before the call
 * that uses it. Clipping comes before the raw writes, which do no bounds checks of their own.
 */
#include "controls/BarCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

// QImage::bits() detaches shared pixel data, so later writes reach this image alone. Take no copy
// of the target while the canvas is in use: the copy would share the pixels that m_bits still
// points into.
BarCanvas::BarCanvas(QImage& target)
    : m_image(target), m_bits(target.isNull() ? nullptr : target.bits()),
      m_stride(target.bytesPerLine()), m_width(target.width()), m_height(target.height()) {
    Q_ASSERT(target.isNull() || target.format() == QImage::Format_RGB32);
}

// On an image 4 wide, fillRect(-3, 0, 5, 2) is cut to columns 0..3 of rows 0 and 1. A null image
// has size 0 and returns before m_bits is touched.
void BarCanvas::fillRect(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width);
    bottom = std::min(bottom, m_height);
    if (left >= right || top >= bottom)
        return;
    for (int y = top; y < bottom; ++y) {
        // The stride counts bytes, so the row offset is added before the cast to pixels.
        auto* row = reinterpret_cast<QRgb*>(m_bits + y * m_stride);
        std::fill(row + left, row + right, m_brush);
    }
}

void BarCanvas::moveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

// Lines are clipped here pixel by pixel, which lets lineTo walk through points outside the image.
void BarCanvas::plot(int x, int y) {
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        reinterpret_cast<QRgb*>(m_bits + y * m_stride)[x] = m_pen;
}

void BarCanvas::lineTo(int x, int y) {
    const int x0 = m_x;
    const int y0 = m_y;
    // The current point moves first, so the early returns leave it right too. From (0, 0),
    // lineTo(3, 0) plots columns 0..2, and a following lineTo(3, 2) plots (3, 0) and (3, 1):
    // joined lines draw their corner once.
    m_x = x;
    m_y = y;
    if (y0 == y) {
        // Horizontal: from x0 towards x, x itself left out.
        if (x0 < x) {
            for (int i = x0; i < x; ++i)
                plot(i, y);
        } else {
            for (int i = x0; i > x; --i)
                plot(i, y);
        }
        return;
    }
    if (x0 == x) {
        if (y0 < y) {
            for (int j = y0; j < y; ++j)
                plot(x, j);
        } else {
            for (int j = y0; j > y; --j)
                plot(x, j);
        }
        return;
    }
    // Slanted lines (the bar draws none) follow Bresenham, the end point left out as well.
    const int dx = std::abs(x - x0);
    // Kept negative so that one error term serves both axes. From (0, 0) to (4, 2), err starts at
    // 4 - 2 = 2 and the points plotted are (0, 0), (1, 1), (2, 1) and (3, 2).
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    int px = x0;
    int py = y0;
    while (px != x || py != y) {
        plot(px, py);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    }
}

void BarCanvas::draw(int x, int y, const QImage& picture) {
    if (picture.isNull() || m_bits == nullptr)
        return;
    Q_ASSERT(picture.format() == QImage::Format_RGB32);
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + picture.width(), m_width);
    const int bottom = std::min(y + picture.height(), m_height);
    if (left >= right || top >= bottom)
        return;
    const size_t bytes = size_t(right - left) * sizeof(QRgb);
    for (int ty = top; ty < bottom; ++ty) {
        // Skips the source rows and columns that clipping cut off: with x = -5, left is 0 and
        // copying starts at source column 5.
        const auto* src = reinterpret_cast<const QRgb*>(picture.constScanLine(ty - y)) + (left - x);
        auto* dst = reinterpret_cast<QRgb*>(m_bits + ty * m_stride) + left;
        std::memcpy(dst, src, bytes);
    }
}

QSize BarCanvas::textExtent(const QString& text, const QFont& font) const {
    // Measured against the image, as in textOut, so that both use the same resolution and a
    // centred text fits its extent.
    const QFontMetrics metrics(font, &m_image);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void BarCanvas::textOut(int x, int y, const QString& text, const QFont& font, QRgb color) {
    if (m_bits == nullptr || text.isEmpty())
        return;
    QPainter painter(&m_image);
    painter.setFont(font);
    painter.setPen(QColor(color));
    painter.setBrush(Qt::NoBrush);
    const QFontMetrics metrics(font, &m_image);
    // drawText expects the baseline, so the ascent is added to the cell's top: y = 4 with an
    // ascent of 12 draws at 16.
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}
