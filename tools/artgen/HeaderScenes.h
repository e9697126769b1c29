// The seven game header pictures (500 x 120) and the pieces they share.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <vector>

namespace art {

inline constexpr int kHeaderW = 500;
inline constexpr int kHeaderH = 120;

struct TitleStyle {
    QFont font;
    qreal letterSpacing = 0;
    std::vector<QColor> fill; // top to bottom
    QColor outline = Qt::transparent;
    qreal outlineWidth = 0;
    QColor glow = Qt::transparent;
    int glowRadius = 0;
    int glowStrength = 1;
    QColor shadow = QColor(0, 0, 0, 150);
    QPointF shadowOffset = QPointF(1.5, 2);
};

// Paints a title with its baseline starting at origin; returns its width.
qreal paintTitle(QImage& img, const QString& text, QPointF origin, const TitleStyle& style);
// A small line of text (taglines, badges) with a one-pixel shadow.
void paintTagline(QImage& img, const QString& text, const QFont& font, QPointF origin,
                  const QColor& colour, qreal letterSpacing = 0);
// Common finish: the window's black frame continued down the sides, a dark bottom edge and
// the publisher's mark.
void finishHeader(QImage& img);
// A field of small stars with a few four-pointed sparkles.
void paintStars(QImage& img, unsigned seed, int count, int maxY, const QColor& tint);

// A toothed wheel with a hub hole and spokes between window cut-outs (odd-even fill).
QPainterPath gearPath(QPointF c, qreal rTip, qreal rRoot, int teeth, qreal phase);

QImage sceneBrasswind(bool europe);
QImage sceneSector9();
QImage sceneMiraFable();
QImage sceneHollowCrown();
QImage sceneVeldeAnnals();
QImage sceneAshGrove();

} // namespace art
