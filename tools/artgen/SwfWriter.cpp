#include "SwfWriter.h"

#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace art {

namespace {

constexpr int kTwips = 20;

enum TagCode {
    kEnd = 0,
    kShowFrame = 1,
    kSetBackgroundColor = 9,
    kPlaceObject2 = 26,
    kDefineShape3 = 32,
    kFileAttributes = 69,
};

qint32 twips(qreal px) {
    return qint32(std::lround(px * kTwips));
}

struct Ring {
    std::vector<QPoint> points; // twips, closed implicitly
    qint64 area2 = 0;           // twice the signed area, y pointing down
};

bool contains(const Ring& ring, QPoint p) {
    bool inside = false;
    const auto& v = ring.points;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y() > p.y()) != (v[j].y() > p.y())) {
            const double x = v[j].x() + double(p.y() - v[j].y()) * (v[i].x() - v[j].x()) /
                                            double(v[i].y() - v[j].y());
            if (p.x() < x)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace

void SwfBits::ub(quint32 value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1u);
        if (++m_used == 8) {
            m_out.append(char(m_acc));
            m_acc = 0;
            m_used = 0;
        }
    }
}

void SwfBits::sb(qint32 value, int bits) {
    ub(quint32(value) & ((1u << bits) - 1u), bits);
}

void SwfBits::align() {
    if (m_used > 0)
        ub(0, 8 - m_used);
}

void SwfBits::u8(quint32 v) {
    align();
    m_out.append(char(v & 0xff));
}

void SwfBits::u16(quint32 v) {
    u8(v);
    u8(v >> 8);
}

void SwfBits::u32(quint32 v) {
    u16(v & 0xffff);
    u16(v >> 16);
}

void SwfBits::rect(qint32 xMin, qint32 xMax, qint32 yMin, qint32 yMax) {
    align();
    const int n = signedBits({xMin, xMax, yMin, yMax});
    ub(quint32(n), 5);
    sb(xMin, n);
    sb(xMax, n);
    sb(yMin, n);
    sb(yMax, n);
    align();
}

void SwfBits::matrix(bool hasScale, qreal sx, qreal sy, bool hasRotate, qreal r0, qreal r1,
                     qint32 tx, qint32 ty) {
    align();
    auto fixed = [](qreal v) { return qint32(std::lround(v * 65536.0)); };
    ub(hasScale ? 1 : 0, 1);
    if (hasScale) {
        const int n = signedBits({fixed(sx), fixed(sy)});
        ub(quint32(n), 5);
        sb(fixed(sx), n);
        sb(fixed(sy), n);
    }
    ub(hasRotate ? 1 : 0, 1);
    if (hasRotate) {
        const int n = signedBits({fixed(r0), fixed(r1)});
        ub(quint32(n), 5);
        sb(fixed(r0), n);
        sb(fixed(r1), n);
    }
    const int n = (tx == 0 && ty == 0) ? 0 : signedBits({tx, ty});
    ub(quint32(n), 5);
    if (n > 0) {
        sb(tx, n);
        sb(ty, n);
    }
    align();
}

void SwfBits::rgba(const QColor& c) {
    rgb(c);
    u8(quint32(c.alpha()));
}

void SwfBits::rgb(const QColor& c) {
    u8(quint32(c.red()));
    u8(quint32(c.green()));
    u8(quint32(c.blue()));
}

int signedBits(std::initializer_list<qint32> values) {
    int bits = 1;
    for (qint32 v : values) {
        const qint64 x = v < 0 ? ~qint64(v) : qint64(v); // magnitude without the sign
        int n = 1;
        while ((x >> (n - 1)) != 0)
            ++n;
        bits = std::max(bits, n);
    }
    return bits;
}

SwfMovie::SwfMovie(int widthPx, int heightPx, int framesPerSecond, const QColor& background)
    : m_width(widthPx), m_height(heightPx), m_fps(framesPerSecond) {
    SwfBits attrs;
    attrs.u32(0); // no scripts, no network access, no metadata
    tag(kFileAttributes, attrs.bytes());
    SwfBits bg;
    bg.rgb(background);
    tag(kSetBackgroundColor, bg.bytes());
}

int SwfMovie::defineShape(const QPainterPath& path, const SwfFill& fill) {
    // Outline rings in twips, each with its area and how deeply the others enclose it.
    std::vector<Ring> rings;
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        Ring ring;
        for (const QPointF& pt : poly) {
            const QPoint t(twips(pt.x()), twips(pt.y()));
            if (ring.points.empty() || ring.points.back() != t)
                ring.points.push_back(t);
        }
        while (ring.points.size() > 1 && ring.points.back() == ring.points.front())
            ring.points.pop_back();
        if (ring.points.size() < 3)
            continue;
        for (std::size_t i = 0, j = ring.points.size() - 1; i < ring.points.size(); j = i++)
            ring.area2 += qint64(ring.points[j].x()) * ring.points[i].y() -
                          qint64(ring.points[i].x()) * ring.points[j].y();
        if (ring.area2 != 0)
            rings.push_back(std::move(ring));
    }
    const QRect bounds = path.controlPointRect().toAlignedRect();
    const int id = m_nextId++;

    SwfBits s;
    s.u16(quint32(id));
    s.rect(twips(bounds.left()), twips(bounds.right() + 1), twips(bounds.top()),
           twips(bounds.bottom() + 1));
    s.u8(1); // one fill style
    if (fill.stops.empty()) {
        s.u8(0x00);
        s.rgba(fill.solid);
    } else {
        s.u8(0x10); // linear gradient over the square -16384..16384, mapped by the matrix
        const QRectF& g = fill.gradientBox;
        const qint32 cx = twips(g.center().x());
        const qint32 cy = twips(g.center().y());
        if (fill.vertical)
            s.matrix(true, 0, 0, true, g.height() * kTwips / 32768.0, -g.width() * kTwips / 32768.0,
                     cx, cy);
        else
            s.matrix(true, g.width() * kTwips / 32768.0, g.height() * kTwips / 32768.0, false, 0, 0,
                     cx, cy);
        s.ub(0, 2); // pad spread
        s.ub(0, 2); // normal interpolation
        s.ub(quint32(fill.stops.size()), 4);
        for (const SwfGradientStop& stop : fill.stops) {
            s.u8(quint32(stop.ratio));
            s.rgba(stop.colour);
        }
    }
    s.u8(0);    // no line styles
    s.ub(1, 4); // fill index bits
    s.ub(0, 4); // line index bits
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        int depth = 0;
        for (std::size_t o = 0; o < rings.size(); ++o)
            if (o != r && contains(rings[o], ring.points.front()))
                ++depth;
        // Odd-even: an outer ring bounds fill on its inside, a hole on its outside. With y
        // pointing down a positive area runs clockwise on screen, which puts the inside on
        // the right of each edge (fill style 1); the left side is fill style 0.
        const bool fillInside = depth % 2 == 0;
        const bool insideOnRight = ring.area2 > 0;
        const bool fillRight = fillInside == insideOnRight;
        const QPoint start = ring.points.front();
        s.ub(0, 1);
        s.ub(0, 1); // no new styles
        s.ub(0, 1); // line style unchanged
        s.ub(1, 1); // fill style 1 set
        s.ub(1, 1); // fill style 0 set
        s.ub(1, 1); // move to
        const int mb = signedBits({start.x(), start.y()});
        s.ub(quint32(mb), 5);
        s.sb(start.x(), mb);
        s.sb(start.y(), mb);
        s.ub(fillRight ? 0 : 1, 1); // fill style 0 (left)
        s.ub(fillRight ? 1 : 0, 1); // fill style 1 (right)
        for (std::size_t i = 1; i <= ring.points.size(); ++i) {
            const QPoint a = ring.points[i - 1];
            const QPoint b = ring.points[i % ring.points.size()];
            const qint32 dx = b.x() - a.x();
            const qint32 dy = b.y() - a.y();
            const int nb = std::max(2, signedBits({dx, dy}));
            s.ub(1, 1); // edge
            s.ub(1, 1); // straight
            s.ub(quint32(nb - 2), 4);
            s.ub(1, 1); // general line: both deltas
            s.sb(dx, nb);
            s.sb(dy, nb);
        }
    }
    s.ub(0, 6); // end of shape
    s.align();
    tag(kDefineShape3, s.bytes());
    return id;
}

void SwfMovie::place(int characterId, int depth, QPointF offsetPx) {
    SwfBits s;
    s.u8(0x06); // has matrix, has character
    s.u16(quint32(depth));
    s.u16(quint32(characterId));
    s.matrix(false, 1, 1, false, 0, 0, twips(offsetPx.x()), twips(offsetPx.y()));
    tag(kPlaceObject2, s.bytes());
}

void SwfMovie::move(int depth, QPointF offsetPx) {
    SwfBits s;
    s.u8(0x05); // has matrix, move
    s.u16(quint32(depth));
    s.matrix(false, 1, 1, false, 0, 0, twips(offsetPx.x()), twips(offsetPx.y()));
    tag(kPlaceObject2, s.bytes());
}

void SwfMovie::showFrame() {
    tag(kShowFrame, {});
    ++m_frames;
}

void SwfMovie::tag(int code, const QByteArray& body) {
    SwfBits h;
    if (body.size() < 0x3f) {
        h.u16(quint32(code << 6) | quint32(body.size()));
    } else {
        h.u16(quint32(code << 6) | 0x3f);
        h.u32(quint32(body.size()));
    }
    m_tags.append(h.bytes());
    m_tags.append(body);
}

QByteArray SwfMovie::finish() {
    tag(kEnd, {});
    SwfBits head;
    head.rect(0, m_width * kTwips, 0, m_height * kTwips);
    head.u16(quint32(m_fps) << 8); // 8.8 fixed point
    head.u16(quint32(m_frames));
    const QByteArray body = head.bytes() + m_tags;
    QByteArray out("CWS");
    out.append(char(10));
    const quint32 length = 8 + quint32(body.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((length >> (8 * i)) & 0xff));
    out.append(qCompress(body, 9).mid(4)); // drop Qt's length prefix: a bare zlib stream
    return out;
}

} // namespace art
