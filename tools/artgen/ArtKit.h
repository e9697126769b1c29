// Drawing helpers shared by every picture of the generator.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdint>
#include <random>

namespace art {

// The window's own colours; the pictures are drawn to sit on them.
inline const QColor kSlate(76, 82, 86);
inline const QColor kBarBack(43, 47, 53);
inline const QColor kLink(166, 227, 255);
inline const QColor kOrange(247, 148, 29);
inline const QColor kOrangeLight(255, 196, 92);
inline const QColor kOrangeDark(178, 88, 8);

// A seeded generator whose sequence is the same on every platform: the standard fixes
// std::mt19937 exactly but not its distributions, so values are scaled by hand.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : m_engine(seed) {}
    double unit() { return double(m_engine()) / 4294967296.0; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::mt19937 m_engine;
};

// The scale every picture is drawn at: 1 for the pictures of ordinary screens, 2 for those of
// high-density screens. Pictures are laid out in the same units at every scale; canvas() makes
// images of scale times as many pixels that QPainter draws on in those units.
int scale();
void setScale(int factor);
// "@2x" at scale 2 (what goes before a file's extension), empty at scale 1.
QString scaleSuffix();

// Tahoma bold from the installed fonts-wine package, else the system's bold sans.
QFont tahomaBold(int pixelSize);
// Draws text in Tahoma bold the way it appears at small sizes on Windows: the installed bold face
// has regular-weight outlines (and wider advances than those outlines need), so each glyph is
// drawn twice, one unit apart, and advanced by its regular width plus that unit.
void drawBoldText(QPainter& p, int x, int baseline, const QString& text);
// Width of text as drawBoldText lays it out, the second stroke of the last glyph included.
int boldTextWidth(const QFont& font, const QString& text);
// A face by family name at a pixel size (the generator's own build machine has it installed).
QFont face(const QString& family, int pixelSize, int weight = QFont::Bold, bool italic = false);

// A new image of the given size (in layout units) filled with one colour (ARGB32
// premultiplied), at the current scale.
QImage canvas(int w, int h, const QColor& fill = Qt::transparent);
// Box blur, three passes: close to a Gaussian of the given radius.
QImage blurred(const QImage& src, int radius);
// Draws a soft glow of the given path (filled) under whatever is painted next.
void paintGlow(QImage& target, const QPainterPath& path, const QColor& colour, int radius,
               int strength = 1);
// Text as an outline path with its baseline starting at origin; letterSpacing in pixels.
QPainterPath textPath(const QFont& font, const QString& text, QPointF origin,
                      qreal letterSpacing = 0);
// Width of a text path as laid out by textPath.
qreal textWidth(const QFont& font, const QString& text, qreal letterSpacing = 0);
// The program's download arrow: a shaft and a head pointing down, inside the box.
QPainterPath downArrow(const QRectF& box, qreal shaftWidthFraction = 0.42,
                       qreal headHeightFraction = 0.5);
// Converts to the 24-bit colour layout (no alpha) the PNG and BMP files use.
QImage opaque(const QImage& img, const QColor& background);

// Linear blend of two colours, t in [0, 1].
QColor mix(const QColor& a, const QColor& b, qreal t);

} // namespace art
