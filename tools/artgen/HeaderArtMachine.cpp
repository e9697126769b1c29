// Header pictures of the two machine-age games: Brasswind Duel (and its EU edition), Sector9.
#include "ArtKit.h"
#include "HeaderScenes.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace art {

namespace {

constexpr qreal kPi = std::numbers::pi;

// The gradient runs between opposite corners of the bounding box, so light falls from the upper
// left whatever the gear's size. Holes come from the fill rule carried by the path, so the path
// must arrive with that rule already set.
void paintGear(QPainter& p, const QPainterPath& gear, const QColor& light, const QColor& dark) {
    const QRectF box = gear.boundingRect();
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setPen(QPen(mix(dark, Qt::black, 0.5), 1.2));
    p.setBrush(g);
    p.drawPath(gear);
}

// A curved sabre seen flat: blade, guard and grip, pointing up from the hilt.
QPainterPath sabrePath() {
    // The origin sits where the blade meets the guard, with negative y pointing up. The tip at
    // (10, -104) bends towards positive x, and sceneBrasswind relies on that when it mirrors one
    // sabre.
    QPainterPath blade;
    blade.moveTo(-2.2, 0);
    blade.cubicTo(-3.0, -40, 2.0, -80, 10, -104);
    blade.cubicTo(6.0, -80, 2.6, -40, 2.2, 0);
    blade.closeSubpath();
    QPainterPath guard;
    guard.addRoundedRect(QRectF(-9, -1, 18, 4), 2, 2);
    QPainterPath grip;
    grip.addRoundedRect(QRectF(-2.4, 3, 4.8, 17), 2, 2);
    grip.addEllipse(QPointF(0, 22), 3.4, 3.4);
    // The parts are united because blade and guard overlap between y -1 and 0. Merely adding the
    // subpaths would leave that strip empty under the default odd-even fill and stroke the hidden
    // edges.
    return blade.united(guard).united(grip);
}

} // namespace

// A toothed wheel with a hub hole and round cut-outs between hub and rim (odd-even fill).
QPainterPath gearPath(QPointF c, qreal rTip, qreal rRoot, int teeth, qreal phase) {
    // Angles are in radians and grow clockwise on screen, since y points down. The tooth count
    // must be positive because the angular step is divided by it.
    QPainterPath path;
    const qreal step = 2 * kPi / teeth;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = phase + i * step;
        // Each tooth uses 54% of its step: up from the root, along the tip, and back to the root.
        // The line to the next tooth bridges the other 46%. With 16 teeth the step is 22.5
        // degrees, so the tip spans 3.15 to 9 degrees and the root is reached again at 12.15.
        const qreal pts[4][2] = {
            {rRoot, a}, {rTip, a + step * 0.14}, {rTip, a + step * 0.40}, {rRoot, a + step * 0.54}};
        for (const auto& pt : pts) {
            const QPointF q(c.x() + pt[0] * std::cos(pt[1]), c.y() + pt[0] * std::sin(pt[1]));
            // The path is empty just for the very first corner, which keeps the whole rim one
            // subpath. A move per tooth would split it into separate slivers.
            if (path.elementCount() == 0)
                path.moveTo(q);
            else
                path.lineTo(q);
        }
    }
    path.closeSubpath();
    // Hub hole, and spokes left between window cut-outs shaped as ring sectors.
    const qreal hub = rRoot * 0.16;
    path.addEllipse(c, hub, hub);
    // The 16-tooth wheel in the Brasswind scene gets six windows and the 9-tooth one gets five.
    // The windows lie between 0.34 and 0.74 of the root radius, clear of both the hub hole at 0.16
    // and the teeth.
    const int spokes = teeth >= 12 ? 6 : 5;
    const qreal inner = rRoot * 0.34;
    const qreal outer = rRoot * 0.74;
    const qreal gap = 0.32; // spoke width as angle at the inner ring
    for (int i = 0; i < spokes; ++i) {
        // Half the gap is taken from each end of the sector. With six spokes, 60 degrees less 0.32
        // rad (about 18.3 degrees) leaves a window of about 41.7. Because the gap is a constant
        // angle, spokes widen towards the rim.
        const qreal a0 = phase + i * 2 * kPi / spokes + gap / 2;
        const qreal a1 = phase + (i + 1) * 2 * kPi / spokes - gap / 2;
        // Qt arcs take degrees counted counter-clockwise, the opposite of the angles used for the
        // teeth, hence the negation. Dropping it on one of the two values would move the windows
        // out of step with their spokes.
        const qreal degStart = -a0 * 180 / kPi;
        const qreal sweep = -(a1 - a0) * 180 / kPi;
        QPainterPath window;
        // Starting on the outer arc matters, as arcTo would otherwise draw a line from the path's
        // default start point.
        window.arcMoveTo(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), degStart);
        window.arcTo(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), degStart, sweep);
        // arcTo first draws a straight line to the inner ring, giving one side of the window, then
        // sweeps back the other way. Closing the subpath supplies the second side.
        window.arcTo(QRectF(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner),
                     degStart + sweep * 1.0 + 0.0, -sweep);
        window.closeSubpath();
        path.addPath(window);
    }
    // Hub and windows lie inside the rim, so they are crossed twice and stay empty. Under a
    // winding fill the result would depend on the direction each subpath was drawn in.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// Layers go on back to front: sky, airship, sabres, gears, city, lettering. Each block ends its
// own painter before the next begins, because a QImage accepts one active painter at a time and
// the text helpers take the image itself.
QImage sceneBrasswind(bool europe) {
    const int w = kHeaderW, h = kHeaderH;
    // The EU edition keeps the picture's design under a cooler dawn sky.
    const QColor skyTop = europe ? QColor(22, 38, 64) : QColor(52, 22, 16);
    const QColor skyMid = europe ? QColor(70, 104, 134) : QColor(150, 70, 30);
    const QColor horizon = europe ? QColor(236, 196, 140) : QColor(252, 184, 92);
    // Airship, sabres and skyline all derive their dark tones from this colour, so changing it
    // shifts the whole foreground together.
    const QColor silhouette = europe ? QColor(18, 24, 34) : QColor(30, 16, 12);

    QImage img = canvas(w, h);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, skyTop);
        sky.setColorAt(0.62, skyMid);
        sky.setColorAt(1, horizon);
        p.fillRect(img.rect(), sky);
        // Sun low over the rooftops, behind the crossed sabres.
        QRadialGradient sun(QPointF(372, 74), 150);
        sun.setColorAt(0, QColor(255, 244, 200, 240));
        sun.setColorAt(0.12, QColor(255, 214, 130, 200));
        sun.setColorAt(0.4, QColor(255, 170, 70, 70));
        // The last stop is fully transparent and the gradient pads with it, so filling the whole
        // picture alters just the pixels within 150 of the sun's centre.
        sun.setColorAt(1, QColor(255, 150, 50, 0));
        p.fillRect(img.rect(), sun);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 248, 222));
        p.drawEllipse(QPointF(372, 74), 17, 17);
        // Long cloud streaks lit from below.
        Rng rng(europe ? 81 : 31);
        for (int i = 0; i < 9; ++i) {
            const qreal y = rng.range(14, 74);
            const qreal x = rng.range(-40, 440);
            const qreal len = rng.range(90, 220);
            QLinearGradient streak(x, 0, x + len, 0);
            // The mixing weight follows the height, from about 0.16 at y 14 to 0.82 at y 74, so it
            // stays below 1.
            QColor c = mix(skyMid, horizon, y / 90.0);
            // The colour stays the same while alpha goes 0, 110, 0, so both ends fade out without
            // a visible edge. The gradient stores each stop by value, which lets one variable be
            // reused.
            c.setAlpha(0);
            streak.setColorAt(0, c);
            c.setAlpha(110);
            streak.setColorAt(0.5, c);
            c.setAlpha(0);
            streak.setColorAt(1, c);
            p.setBrush(streak);
            p.drawRoundedRect(QRectF(x, y, len, rng.range(2, 4.5)), 2, 2);
        }
    }
    // Airship drifting above the city.
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // From here coordinates are relative to the hull's centre. Scaling after the move keeps
        // that centre at (262, 17) and shrinks the 68 by 20 hull to 54.4 by 16.
        p.translate(262, 17);
        p.scale(0.8, 0.8);
        const QColor hull = silhouette;
        QLinearGradient lit(0, -10, 0, 10);
        lit.setColorAt(0, mix(silhouette, skyMid, 0.5));
        lit.setColorAt(1, mix(skyMid, horizon, 0.6));
        p.setPen(QPen(silhouette, 1));
        p.setBrush(lit);
        QPainterPath fins;
        fins.moveTo(-28, -3);
        fins.lineTo(-42, -13);
        fins.lineTo(-38, 0);
        fins.lineTo(-42, 13);
        fins.lineTo(-28, 3);
        fins.closeSubpath();
        // Fins come before the hull so that it covers their roots, which reach in to x -28 while
        // the hull starts at -34.
        p.drawPath(fins);
        p.drawEllipse(QRectF(-34, -10, 68, 20));
        // Ribs of the envelope.
        p.setPen(QPen(QColor(0, 0, 0, 70), 0.8));
        p.setBrush(Qt::NoBrush);
        for (const qreal rx : {10.0, 22.0})
            p.drawEllipse(QRectF(-rx, -10, 2 * rx, 20));
        p.drawLine(QPointF(-34, 0), QPointF(34, 0));
        p.setPen(QPen(silhouette, 1));
        p.setBrush(hull);
        p.drawRoundedRect(QRectF(-12, 12, 22, 6), 2, 2);
        p.setPen(QPen(hull, 0.8));
        // The hull ends at y 10 and the cabin starts at 12, so these struts start inside the hull
        // and bridge the gap.
        p.drawLine(QPointF(-10, 8), QPointF(-9, 12));
        p.drawLine(QPointF(8, 8), QPointF(7, 12));
        // Rim light from the sun on the hull's underside.
        p.setPen(QPen(QColor(255, 206, 130, 210), 1.3));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 200 and spanning 140 covers 200 to 340, the lower side.
        p.drawArc(QRectF(-34, -10, 68, 20), 200 * 16, 140 * 16);
    }
    // Crossed sabres in front of the sun.
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath sabre = sabrePath();
        for (int side = -1; side <= 1; side += 2) {
            p.save();
            p.translate(372 + side * 22, 119);
            // The hilts stand at x 350 and 394. The left sabre turns 20 degrees clockwise and the
            // right one 20 degrees the other way, so both lean inwards and cross.
            p.rotate(side * -20);
            p.scale(1.12, 1.12);
            if (side > 0)
                p.scale(-1, 1);
            // Set in the sabre's own coordinates, the gradient is rotated and mirrored along with
            // the blade.
            QLinearGradient steel(-4, 0, 8, 0);
            steel.setColorAt(0, mix(silhouette, QColor(120, 110, 100), 0.3));
            steel.setColorAt(1, silhouette);
            p.setPen(QPen(QColor(255, 220, 160, 170), 0.9));
            p.setBrush(steel);
            p.drawPath(sabre);
            // A glint along the blade's edge.
            QPainterPath edge;
            edge.moveTo(1.4, -6);
            edge.cubicTo(1.8, -40, 5.0, -76, 9.5, -100);
            p.setPen(QPen(QColor(255, 246, 226, 200), 0.8));
            p.setBrush(Qt::NoBrush);
            p.drawPath(edge);
            p.restore();
        }
    }
    // Brass gears on the right, turning against each other.
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brassLight = europe ? QColor(214, 190, 140) : QColor(236, 186, 96);
        const QColor brassDark = europe ? QColor(92, 74, 46) : QColor(112, 62, 18);
        // The centres are about 73.8 apart and the tip radii add up to 75, so the teeth overlap by
        // roughly 1.2. Moving or resizing one wheel means adjusting the other.
        paintGear(p, gearPath(QPointF(472, 50), 50, 42, 16, 0.1), brassLight, brassDark);
        paintGear(p, gearPath(QPointF(424, 106), 25, 19, 9, 0.25), brassLight, brassDark);
    }
    // Rooftops, chimneys and a clock tower along the bottom.
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // A generator separate from the clouds' keeps changes to the streaks from altering the
        // skyline. The lit windows further down continue the same sequence.
        Rng rng(europe ? 7 : 5);
        QPainterPath city;
        city.moveTo(0, h);
        qreal x = 0;
        // The outline is walked from left to right, one building per pass. A width of at least 16
        // guarantees that the loop ends.
        while (x < 380) {
            const qreal bw = rng.range(16, 34);
            const qreal top = rng.range(96, 108);
            city.lineTo(x, top);
            if (rng.unit() < 0.5) {
                city.lineTo(x + bw / 2, top - rng.range(4, 9));
                city.lineTo(x + bw, top);
            } else {
                // The chimney is 4 wide and its offset stops at bw - 7, so it stays 3 or more
                // inside both walls. For a width of 16 the offset lies between 3 and 9.
                const qreal cx = x + rng.range(3, bw - 7);
                city.lineTo(cx, top);
                city.lineTo(cx, top - rng.range(6, 12));
                // A second draw for the other corner gives the chimney a slanted top.
                city.lineTo(cx + 4, top - rng.range(6, 12));
                city.lineTo(cx + 4, top);
                city.lineTo(x + bw, top);
            }
            x += bw;
        }
        city.lineTo(380, h);
        city.closeSubpath();
        city.addRect(QRectF(244, 70, 14, 40));
        QPainterPath spire;
        spire.moveTo(242, 70);
        spire.lineTo(251, 54);
        spire.lineTo(260, 70);
        spire.closeSubpath();
        city = city.united(spire);
        p.setPen(Qt::NoPen);
        p.setBrush(silhouette);
        p.drawPath(city);
        p.setBrush(QColor(255, 214, 130));
        p.drawEllipse(QPointF(251, 78), 3.2, 3.2);
        for (int i = 0; i < 14; ++i) {
            p.setBrush(QColor(255, 196, 100, int(rng.range(120, 220))));
            p.drawRect(QRectF(rng.range(8, 370), rng.range(104, 114), 2, 2));
        }
    }

    TitleStyle title;
    title.font = face(QStringLiteral("C059"), 31, QFont::Bold);
    title.letterSpacing = 1;
    title.fill = {QColor(255, 242, 196), QColor(240, 196, 104), QColor(170, 108, 34)};
    title.outline = QColor(46, 24, 8);
    title.outlineWidth = 1.4;
    title.glow = QColor(0, 0, 0, 150);
    title.glowRadius = 10;
    // The returned width positions the edition badge, so the title has to be painted first. The
    // badge repeats the 20 used here as the left edge; change both together.
    const qreal tw = paintTitle(img, QStringLiteral("BRASSWIND DUEL"), QPointF(20, 56), title);
    if (europe) {
        // The edition badge beside the title.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF badge(20 + tw + 10, 33, 34, 22);
        p.setPen(QPen(QColor(240, 200, 110), 1.5));
        p.setBrush(QColor(24, 58, 140));
        p.drawRoundedRect(badge, 4, 4);
        // The painter must finish here because paintTagline works on the same image while this
        // scope is still open.
        p.end();
        const QFont f = face(QStringLiteral("C059"), 15, QFont::Bold);
        const qreal bw = textWidth(f, QStringLiteral("EU"));
        // Half the measured text width is subtracted from the badge's centre to centre the
        // letters, so measuring and painting must use the same font.
        paintTagline(img, QStringLiteral("EU"), f,
                     QPointF(badge.center().x() - bw / 2, badge.bottom() - 6),
                     QColor(255, 226, 140));
    }
    paintTagline(img,
                 europe ? QStringLiteral("European Edition  \u00B7  Steam, Steel, Honour")
                        : QStringLiteral("Steam  \u00B7  Steel  \u00B7  Honour"),
                 face(QStringLiteral("P052"), 13, QFont::Normal, true), QPointF(24, 76),
                 QColor(255, 232, 190));
    return img;
}

// The horizon height divides sky from floor and drives the grid and glow line as well. The planet,
// brackets and lettering have fixed positions and would not follow if it moved.
QImage sceneSector9() {
    const int w = kHeaderW, h = kHeaderH;
    const int horizonY = 80;
    QImage img = canvas(w, h);
    {
        QPainter p(&img);
        QLinearGradient sky(0, 0, 0, horizonY);
        sky.setColorAt(0, QColor(3, 6, 20));
        sky.setColorAt(0.7, QColor(10, 26, 62));
        sky.setColorAt(1, QColor(22, 70, 120));
        p.fillRect(0, 0, w, horizonY, sky);
        QLinearGradient floor(0, horizonY, 0, h);
        floor.setColorAt(0, QColor(8, 30, 58));
        floor.setColorAt(1, QColor(2, 6, 16));
        p.fillRect(0, horizonY, w, h - horizonY, floor);
    }
    // Stars precede the planet so that its opaque disc hides those behind it.
    paintStars(img, 909, 140, horizonY - 4, QColor(140, 190, 255));
    {
        // A ringed planet rising at the right, lit from the left.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(420, 56);
        const qreal r = 46;
        QRadialGradient halo(c, r + 26);
        // Stops are fractions of the halo's radius of 72. The disc's edge falls at about 0.64 and
        // this stop at 0.575, so the glow is already fading where it emerges from behind the
        // planet.
        halo.setColorAt(r / (r + 26) * 0.9, QColor(60, 200, 255, 90));
        halo.setColorAt(1, QColor(60, 200, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, r + 26, r + 26);
        // Moving the gradient's centre up and left puts the highlight at (398, 38), and the
        // darkest tone falls near the opposite rim.
        QRadialGradient body(c + QPointF(-22, -18), r * 1.6);
        body.setColorAt(0, QColor(96, 170, 210));
        body.setColorAt(0.45, QColor(30, 74, 120));
        body.setColorAt(1, QColor(6, 14, 30));
        p.setBrush(body);
        p.drawEllipse(c, r, r);
        // Cloud bands.
        p.setClipPath([&] {
            QPainterPath clip;
            clip.addEllipse(c, r, r);
            return clip;
        }());
        for (int i = 0; i < 5; ++i) {
            p.setBrush(QColor(160, 220, 255, 26));
            p.drawEllipse(QRectF(c.x() - r * 1.2, c.y() - r + i * 19 + 4, r * 2.4, 7));
        }
        // The rings reach well past the disc, so the clip has to go before they are drawn.
        p.setClipping(false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(170, 230, 255, 150), 2.2));
        // Just the lower half of each ellipse is drawn, which makes the ring appear to pass in
        // front of the planet.
        p.drawArc(QRectF(c.x() - r * 1.75, c.y() - 9, r * 3.5, 18), 180 * 16, 180 * 16);
        p.setPen(QPen(QColor(170, 230, 255, 70), 1.2));
        p.drawArc(QRectF(c.x() - r * 1.95, c.y() - 12, r * 3.9, 24), 180 * 16, 180 * 16);
    }
    {
        // Neon grid running to the horizon.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The lines meet 26 above the horizon, where the clip hides them, so they are already
        // spread apart when they become visible.
        const QPointF vanish(250, horizonY - 26);
        p.setClipRect(0, horizonY, w, h - horizonY);
        // The lower ends run from x -366 to 866, far past the sides, so that flat lines also fill
        // the floor's outer parts.
        for (int i = -14; i <= 14; ++i) {
            const qreal xb = 250 + i * 44;
            QLinearGradient g(0, horizonY, 0, h);
            g.setColorAt(0, QColor(0, 210, 255, 40));
            g.setColorAt(1, QColor(0, 210, 255, 150));
            p.setPen(QPen(QBrush(g), 1));
            p.drawLine(vanish, QPointF(xb, h + 10));
        }
        for (int j = 1; j < 9; ++j) {
            // Squaring the fraction packs rows near the horizon and spreads them towards the
            // viewer: j 1 gives 1/64 of the depth, j 4 a quarter. The last row lands at h + 6,
            // below the picture, and is clipped.
            const qreal y = horizonY + std::pow(j / 8.0, 2.0) * (h - horizonY + 6);
            p.setPen(QPen(QColor(0, 210, 255, int(40 + 110 * j / 8.0)), 1));
            p.drawLine(QPointF(0, y), QPointF(w, y));
        }
        p.setClipping(false);
    }
    {
        QPainterPath line;
        line.addRect(QRectF(0, horizonY - 0.5, w, 1));
        // The soft glow goes down first so that the sharp line painted next stays crisp on top of
        // it.
        paintGlow(img, line, QColor(0, 220, 255, 200), 8);
        QPainter p(&img);
        p.fillRect(QRectF(0, horizonY, w, 1), QColor(170, 245, 255));
    }

    TitleStyle title;
    title.font = face(QStringLiteral("URW Gothic"), 40, QFont::DemiBold);
    title.letterSpacing = 4;
    title.fill = {QColor(255, 255, 255), QColor(190, 240, 255), QColor(80, 200, 255)};
    title.glow = QColor(0, 190, 255, 190);
    title.glowRadius = 12;
    title.shadow = QColor(0, 10, 30, 200);
    const QPointF origin(24, 56);
    // Measured with the title's own font and letter spacing, this width decides where the digit
    // starts; a different spacing here would shift it.
    const qreal wordW = textWidth(title.font, QStringLiteral("SECTOR"), title.letterSpacing);
    paintTitle(img, QStringLiteral("SECTOR"), origin, title);
    // Copying the style keeps font, spacing and shadow identical, so the digit matches the word
    // and differs just in fill and glow.
    TitleStyle nine = title;
    nine.fill = {QColor(255, 230, 170), kOrange, QColor(220, 100, 10)};
    nine.glow = QColor(255, 140, 20, 200);
    // The digit starts 6 beyond the measured word, 4 for letter spacing and 2 extra. A word 170
    // wide would put it at x 200.
    paintTitle(img, QStringLiteral("9"), origin + QPointF(wordW + title.letterSpacing + 2, 0),
               nine);
    {
        // Targeting brackets around the title.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(120, 230, 255, 170), 1.2));
        // The frame is a fixed size, not measured from the text, so a longer title or another font
        // needs a new box. Two opposite corners are drawn, at (14, 14) and (264, 76).
        const QRectF box(14, 14, 250, 62);
        const qreal k = 8;
        p.drawLine(box.topLeft(), box.topLeft() + QPointF(k, 0));
        p.drawLine(box.topLeft(), box.topLeft() + QPointF(0, k));
        p.drawLine(box.bottomRight(), box.bottomRight() - QPointF(k, 0));
        p.drawLine(box.bottomRight(), box.bottomRight() - QPointF(0, k));
    }
    paintTagline(img, QStringLiteral("FRONTIER OF THE OUTER COLONIES"),
                 face(QStringLiteral("URW Gothic"), 11, QFont::DemiBold), QPointF(26, 70),
                 QColor(150, 225, 255), 1.6);
    return img;
}

} // namespace art
