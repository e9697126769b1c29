#pragma once

#include <QFont>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

// A small drawing surface over a 32-bit image with the pixel rules the progress bar is composed
// by: a rectangle covers columns left to right - 1 and rows top to bottom - 1, a line covers its
// start point but not its end point, a picture is copied opaquely. Everything is clipped to the
// image, so nothing is ever written outside it; empty or inverted rectangles draw nothing.
class BarCanvas {
public:
    // target must be in QImage::Format_RGB32 and stay alive while the canvas is used.
    explicit BarCanvas(QImage& target);

    void setPenColor(QRgb color) { m_pen = color; }
    void setBrushColor(QRgb color) { m_brush = color; }

    void fillRect(int left, int top, int right, int bottom);
    void moveTo(int x, int y);
    // A one-pixel line in the pen colour from the current point to (x, y), which is not drawn
    // and becomes the current point.
    void lineTo(int x, int y);
    // Copies picture (Format_RGB32) with its top-left corner at (x, y).
    void draw(int x, int y, const QImage& picture);

    // The extent of text in font on this canvas: advance width and ascent + descent.
    QSize textExtent(const QString& text, const QFont& font) const;
    // Draws text with the top-left corner of its cell at (x, y); nothing behind the glyphs.
    void textOut(int x, int y, const QString& text, const QFont& font, QRgb color);

private:
    void plot(int x, int y);

    QImage& m_image;
    uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    QRgb m_pen = qRgb(0, 0, 0);
    QRgb m_brush = qRgb(255, 255, 255);
    int m_x = 0;
    int m_y = 0;
};
