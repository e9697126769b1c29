// Shared parts of the header pictures and the writer for all seven of them.
#include "ArtKit.h"
#include "FileWriters.h"
#include "Generators.h"
#include "HeaderScenes.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace art {

qreal paintTitle(QImage& img, const QString& text, QPointF origin, const TitleStyle& style) {
    const QPainterPath path = textPath(style.font, text, origin, style.letterSpacing);
    if (style.glowRadius > 0)
        paintGlow(img, path, style.glow, style.glowRadius, style.glowStrength);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (style.shadow.alpha() > 0) {
        p.save();
        p.translate(style.shadowOffset);
        p.setPen(style.outlineWidth > 0 ? QPen(style.shadow, style.outlineWidth * 2, Qt::SolidLine,
                                               Qt::RoundCap, Qt::RoundJoin)
                                        : Qt::NoPen);
        p.setBrush(style.shadow);
        p.drawPath(path);
        p.restore();
    }
    if (style.outlineWidth > 0) {
        p.setPen(QPen(style.outline, style.outlineWidth * 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    const QRectF box = path.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    const auto n = style.fill.size();
    for (std::size_t i = 0; i < n; ++i)
        fill.setColorAt(n == 1 ? 0 : qreal(i) / qreal(n - 1), style.fill[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    return box.width();
}

void paintTagline(QImage& img, const QString& text, const QFont& font, QPointF origin,
                  const QColor& colour, qreal letterSpacing) {
    const QPainterPath path = textPath(font, text, origin, letterSpacing);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawPath(path.translated(1, 1));
    p.setBrush(colour);
    p.drawPath(path);
}

void finishHeader(QImage& img) {
    const int w = img.deviceIndependentSize().toSize().width();
    const int h = img.deviceIndependentSize().toSize().height();
    QPainter p(&img);
    // A soft darkening towards the bottom so the picture sits well on the slate panels.
    QLinearGradient shade(0, h - 14, 0, h);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 70));
    p.fillRect(0, h - 14, w, 14, shade);
    p.fillRect(0, h - 1, w, 1, QColor(22, 24, 27));
    p.fillRect(0, 0, 1, h, Qt::black);
    p.fillRect(w - 1, 0, 1, h, Qt::black);
    p.end();
    QFont mark = tahomaBold(9);
    const QString name = QStringLiteral("NORVANE");
    const qreal width = textWidth(mark, name, 2);
    const QPointF at(w - 10 - width, h - 7);
    paintGlow(img, textPath(mark, name, at, 2), QColor(0, 0, 0, 150), 6);
    paintTagline(img, name, mark, at, QColor(255, 255, 255, 140), 2);
}

void paintStars(QImage& img, unsigned seed, int count, int maxY, const QColor& tint) {
    Rng rng(seed);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(rng.range(1, img.deviceIndependentSize().width() - 1), rng.range(0, maxY));
        const qreal bright = std::pow(rng.unit(), 2.2);
        const qreal r = 0.35 + bright * 0.9;
        QColor col = mix(tint, Qt::white, bright);
        col.setAlphaF(0.35 + 0.65 * bright);
        p.setBrush(col);
        p.drawEllipse(c, r, r);
        if (bright > 0.8) {
            // A sparkle: two thin crossing rays fading out.
            const qreal len = 3 + 4 * bright;
            for (int axis = 0; axis < 2; ++axis) {
                QLinearGradient g(axis ? c - QPointF(0, len) : c - QPointF(len, 0),
                                  axis ? c + QPointF(0, len) : c + QPointF(len, 0));
                QColor edge = col;
                edge.setAlpha(0);
                g.setColorAt(0, edge);
                g.setColorAt(0.5, col);
                g.setColorAt(1, edge);
                p.setBrush(g);
                if (axis)
                    p.drawRect(QRectF(c.x() - 0.5, c.y() - len, 1, 2 * len));
                else
                    p.drawRect(QRectF(c.x() - len, c.y() - 0.5, 2 * len, 1));
            }
        }
    }
}

void writeHeaderArt(const QString& out) {
    const struct {
        const char* name;
        QImage (*draw)();
    } headers[] = {
        {"IMGBRASSWINDDUEL_DOWNLOAD", [] { return sceneBrasswind(false); }},
        {"IMGMIRAFABLE_DOWNLOAD", sceneMiraFable},
        {"IMGBDEU_DOWNLOAD", [] { return sceneBrasswind(true); }},
        {"IMGHOLLOWCROWN_DOWNLOAD", sceneHollowCrown},
        {"IMGVELDE_DOWNLOAD", sceneVeldeAnnals},
        {"IMGASHGROVE_DOWNLOAD", sceneAshGrove},
        {"IMGSECTOR9_DOWNLOAD", sceneSector9},
    };
    for (const auto& h : headers) {
        QImage img = h.draw();
        finishHeader(img);
        writePngRgb(opaque(img, Qt::black), out + QStringLiteral("/rcdata/") +
                                                QLatin1String(h.name) + scaleSuffix() +
                                                QStringLiteral(".png"));
    }
}

} // namespace art
