// A small writer for compressed Flash movies made of filled shapes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace art {

// Bits written most significant first, as the movie format packs its records.
class SwfBits {
public:
    void ub(quint32 value, int bits);
    void sb(qint32 value, int bits);
    void align();
    void u8(quint32 v);
    void u16(quint32 v);
    void u32(quint32 v);
    void rect(qint32 xMin, qint32 xMax, qint32 yMin, qint32 yMax);
    // Affine matrix; scale and rotate parts as plain numbers, translation in twips.
    void matrix(bool hasScale, qreal sx, qreal sy, bool hasRotate, qreal r0, qreal r1, qint32 tx,
                qint32 ty);
    void rgba(const QColor& c);
    void rgb(const QColor& c);
    const QByteArray& bytes() const { return m_out; }

private:
    QByteArray m_out;
    quint32 m_acc = 0;
    int m_used = 0;
};

// Number of bits a signed field needs to hold every given value.
int signedBits(std::initializer_list<qint32> values);

struct SwfGradientStop {
    int ratio; // 0..255
    QColor colour;
};

// A shape's single fill: a solid colour, or a linear gradient across a box (vertical or
// horizontal).
struct SwfFill {
    QColor solid;
    std::vector<SwfGradientStop> stops; // empty for a solid fill
    QRectF gradientBox;                 // in pixels, the span the gradient runs across
    bool vertical = false;
};

class SwfMovie {
public:
    SwfMovie(int widthPx, int heightPx, int framesPerSecond, const QColor& background);
    // Defines a shape from a path in pixels (filled odd-even); returns its character id.
    int defineShape(const QPainterPath& path, const SwfFill& fill);
    void place(int characterId, int depth, QPointF offsetPx = {});
    void move(int depth, QPointF offsetPx);
    void showFrame();
    // The whole file: "CWS", version 10, length, then the zlib-compressed body.
    QByteArray finish();

private:
    void tag(int code, const QByteArray& body);

    int m_width;
    int m_height;
    int m_fps;
    int m_frames = 0;
    int m_nextId = 1;
    QByteArray m_tags;
};

} // namespace art
