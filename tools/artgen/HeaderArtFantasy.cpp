// Header pictures of the four fantasy games: Mira Fable, Hollow Crown, Velde Annals, Ash Grove.
#include "ArtKit.h"
#include "HeaderScenes.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace art {

namespace {

constexpr qreal kPi = std::numbers::pi;

// A rolling ridge line from x0 to x1 at about baseY, closed down to the bottom of the picture.
QPainterPath ridge(qreal baseY, qreal amp, qreal freq, qreal phase, qreal x0 = -2,
                   qreal x1 = kHeaderW + 2) {
    QPainterPath path;
    path.moveTo(x0, kHeaderH + 2);
    for (qreal x = x0; x <= x1; x += 2) {
        const qreal y = baseY + amp * std::sin(x * freq + phase) +
                        amp * 0.45 * std::sin(x * freq * 2.3 + phase * 1.7);
        path.lineTo(x, y);
    }
    path.lineTo(x1, kHeaderH + 2);
    path.closeSubpath();
    return path;
}

// A bare tree: a trunk that forks into ever thinner branches.
void paintBranch(QPainter& p, QPointF from, qreal angle, qreal length, qreal width, int depth,
                 Rng& rng) {
    const QPointF to = from + QPointF(std::cos(angle) * length, -std::sin(angle) * length);
    QPen pen = p.pen();
    pen.setWidthF(width);
    p.setPen(pen);
    p.drawLine(from, to);
    if (depth == 0)
        return;
    const int forks = rng.unit() < 0.3 ? 3 : 2;
    for (int i = 0; i < forks; ++i) {
        const qreal spread = rng.range(0.25, 0.6) * (i == 0 ? -1 : 1) * (i == 2 ? 0.2 : 1);
        paintBranch(p, to, angle + spread, length * rng.range(0.62, 0.8), width * 0.66, depth - 1,
                    rng);
    }
}

void paintTree(QImage& img, QPointF root, qreal height, const QColor& colour, unsigned seed) {
    Rng rng(seed);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap));
    paintBranch(p, root, kPi / 2 + rng.range(-0.08, 0.08), height * 0.38, height * 0.07, 5, rng);
}

// A crown's outline: a band with five points topped by small orbs.
QPainterPath crownPath(QPointF c, qreal w, qreal h) {
    QPainterPath path;
    const qreal left = c.x() - w / 2;
    const qreal base = c.y() + h / 2;
    const qreal band = h * 0.22;
    const qreal top = c.y() - h / 2 + h * 0.12;
    const qreal valley = c.y() + h * 0.05;
    path.moveTo(left, base);
    path.lineTo(left + w, base);
    path.lineTo(left + w, base - band);
    const qreal xs[] = {1.0, 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125, 0.0};
    for (int i = 0; i < 9; ++i)
        path.lineTo(left + w * xs[i], i % 2 == 0 ? (i == 4 ? top - h * 0.08 : top) : valley);
    path.lineTo(left, base - band);
    path.closeSubpath();
    for (int i = 0; i < 5; ++i) {
        const qreal x = left + w * (i * 0.25);
        const qreal y = (i == 2 ? top - h * 0.08 : top) - h * 0.06;
        path.addEllipse(QPointF(x, y), h * 0.065, h * 0.065);
    }
    return path;
}

void softBlob(QPainter& p, QPointF c, qreal rx, qreal ry, const QColor& colour) {
    QRadialGradient g(c, 1);
    QColor edge = colour;
    edge.setAlpha(0);
    g.setColorAt(0, colour);
    g.setColorAt(1, edge);
    p.save();
    p.translate(c);
    p.scale(rx, ry);
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, 1, 1);
    p.restore();
}

} // namespace

QImage sceneMiraFable() {
    const int w = kHeaderW, h = kHeaderH;
    QImage img = canvas(w, h);
    {
        QPainter p(&img);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor(14, 12, 48));
        sky.setColorAt(0.55, QColor(62, 36, 112));
        sky.setColorAt(1, QColor(196, 104, 160));
        p.fillRect(img.rect(), sky);
    }
    paintStars(img, 55, 130, 90, QColor(200, 190, 255));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The moon with its halo.
        const QPointF moon(438, 30);
        softBlob(p, moon, 60, 60, QColor(255, 230, 250, 90));
        QRadialGradient face(moon + QPointF(-5, -5), 24);
        face.setColorAt(0, QColor(255, 252, 240));
        face.setColorAt(1, QColor(240, 220, 236));
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawEllipse(moon, 17, 17);
        p.setBrush(QColor(200, 180, 210, 70));
        p.drawEllipse(moon + QPointF(5, 4), 4, 3.5);
        p.drawEllipse(moon + QPointF(-6, 6), 2.5, 2.5);
        p.drawEllipse(moon + QPointF(-3, -7), 3, 2.5);
        // Distant hills and the castle on its hill.
        p.setBrush(QColor(92, 52, 122));
        p.drawPath(ridge(98, 5, 0.02, 1.0));
        QPainterPath castle;
        castle.addEllipse(QRectF(300, 84, 240, 60));
        auto addRect = [&castle](const QRectF& r) {
            QPainterPath part;
            part.addRect(r);
            castle = castle.united(part);
        };
        const struct {
            qreal x, w, top, roof;
        } towers[] = {{340, 12, 62, 16}, {358, 18, 52, 22}, {384, 14, 40, 26},
                      {404, 20, 58, 18}, {430, 12, 66, 14}, {446, 16, 74, 12}};
        for (const auto& t : towers) {
            addRect(QRectF(t.x, t.top, t.w, 100 - t.top));
            QPainterPath roof;
            roof.moveTo(t.x - 2, t.top);
            roof.lineTo(t.x + t.w / 2, t.top - t.roof);
            roof.lineTo(t.x + t.w + 2, t.top);
            roof.closeSubpath();
            castle = castle.united(roof);
        }
        addRect(QRectF(336, 76, 130, 26));
        p.setBrush(QColor(40, 20, 64));
        p.drawPath(castle);
        // Lit windows.
        const QPointF windows[] = {{363, 66}, {389, 54}, {389, 64}, {410, 70},
                                   {372, 84}, {420, 86}, {450, 82}};
        for (const QPointF& wpt : windows) {
            softBlob(p, wpt + QPointF(1, 2), 5, 5, QColor(255, 210, 120, 120));
            p.setBrush(QColor(255, 226, 150));
            p.drawRoundedRect(QRectF(wpt.x(), wpt.y(), 2.4, 4), 1, 1);
        }
        // Foreground meadow.
        p.setBrush(QColor(30, 16, 50));
        p.drawPath(ridge(110, 4, 0.013, 2.2));
        // Fireflies drifting over the meadow.
        Rng rng(5005);
        for (int i = 0; i < 26; ++i) {
            const QPointF f(rng.range(10, 490), rng.range(72, 116));
            softBlob(p, f, 5, 5, QColor(255, 240, 150, 110));
            p.setBrush(QColor(255, 250, 200));
            p.drawEllipse(f, 0.9, 0.9);
        }
    }
    TitleStyle title;
    title.font = face(QStringLiteral("Z003"), 50, QFont::Normal, true);
    title.fill = {QColor(255, 255, 255), QColor(255, 226, 246), QColor(246, 178, 226)};
    title.glow = QColor(226, 110, 255, 150);
    title.glowRadius = 12;
    title.shadow = QColor(40, 10, 60, 160);
    paintTitle(img, QStringLiteral("Mira Fable"), QPointF(24, 60), title);
    paintTagline(img, QStringLiteral("A tale of light and wonder"),
                 face(QStringLiteral("P052"), 13, QFont::Normal, true), QPointF(40, 82),
                 QColor(255, 232, 250));
    return img;
}

QImage sceneHollowCrown() {
    const int w = kHeaderW, h = kHeaderH;
    QImage img = canvas(w, h);
    {
        QPainter p(&img);
        QRadialGradient bg(QPointF(400, 64), 360);
        bg.setColorAt(0, QColor(128, 20, 20));
        bg.setColorAt(0.45, QColor(58, 8, 12));
        bg.setColorAt(1, QColor(14, 2, 6));
        p.fillRect(img.rect(), bg);
        // Drifting smoke.
        Rng rng(99);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 16; ++i)
            softBlob(p, QPointF(rng.range(0, 500), rng.range(20, 120)), rng.range(40, 90),
                     rng.range(10, 22), QColor(10, 0, 4, int(rng.range(60, 120))));
    }
    const QPointF crownCentre(426, 60);
    const QPainterPath crown = crownPath(crownCentre, 104, 70);
    paintGlow(img, crown, QColor(255, 90, 30, 170), 22, 2);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint halo ring behind the crown.
        p.setPen(QPen(QColor(255, 180, 90, 60), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(crownCentre + QPointF(0, -4), 60, 48);
        // The crown is hollow: a gold rim around darkness.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 4, 6, 235));
        p.drawPath(crown);
        QLinearGradient gold(crownCentre.x(), crownCentre.y() - 40, crownCentre.x(),
                             crownCentre.y() + 40);
        gold.setColorAt(0, QColor(255, 240, 180));
        gold.setColorAt(0.5, QColor(230, 170, 70));
        gold.setColorAt(1, QColor(140, 80, 20));
        p.setPen(QPen(QBrush(gold), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(crown);
        // A jagged crack down the band.
        p.setPen(QPen(QColor(255, 160, 60, 200), 1.2));
        QPainterPath crack;
        crack.moveTo(crownCentre + QPointF(-8, 36));
        crack.lineTo(crownCentre + QPointF(-3, 28));
        crack.lineTo(crownCentre + QPointF(-9, 20));
        crack.lineTo(crownCentre + QPointF(-2, 10));
        p.drawPath(crack);
        // Jewels on the band.
        for (int i = -1; i <= 1; ++i) {
            const QPointF jewel = crownCentre + QPointF(i * 30, 28);
            softBlob(p, jewel, 6, 6, QColor(255, 60, 40, 160));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 30, 40));
            p.drawEllipse(jewel, 3, 3);
            p.setBrush(QColor(255, 200, 200));
            p.drawEllipse(jewel + QPointF(-1, -1), 0.9, 0.9);
        }
        // Embers rising.
        Rng rng(1717);
        for (int i = 0; i < 70; ++i) {
            const QPointF e(rng.range(4, 496), rng.range(4, 118));
            const qreal heat = rng.unit();
            softBlob(p, e, 4 + 3 * heat, 4 + 3 * heat, QColor(255, 110, 30, int(60 + 90 * heat)));
            p.setBrush(mix(QColor(255, 120, 40), QColor(255, 236, 170), heat));
            p.drawEllipse(e, 0.6 + 0.7 * heat, 0.6 + 0.7 * heat);
        }
    }
    TitleStyle title;
    title.font = face(QStringLiteral("P052"), 32, QFont::Bold);
    title.letterSpacing = 2;
    title.fill = {QColor(255, 244, 204), QColor(238, 190, 96), QColor(150, 90, 26)};
    title.outline = QColor(40, 4, 6);
    title.outlineWidth = 1.3;
    title.glow = QColor(220, 40, 20, 200);
    title.glowRadius = 14;
    paintTitle(img, QStringLiteral("HOLLOW CROWN"), QPointF(22, 58), title);
    paintTagline(img, QStringLiteral("CLAIM THE EMPTY THRONE"),
                 face(QStringLiteral("P052"), 12, QFont::Bold), QPointF(25, 79),
                 QColor(240, 190, 150), 2.4);
    return img;
}

QImage sceneVeldeAnnals() {
    const int w = kHeaderW, h = kHeaderH;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 90);
    sky.setColorAt(0, QColor(92, 156, 222));
    sky.setColorAt(1, QColor(214, 234, 246));
    p.fillRect(img.rect(), sky);
    softBlob(p, QPointF(452, 12), 90, 60, QColor(255, 250, 220, 200));
    Rng rng(1010);
    for (int i = 0; i < 7; ++i) {
        const QPointF c(rng.range(180, 500), rng.range(10, 40));
        for (int k = 0; k < 4; ++k)
            softBlob(p, c + QPointF(k * 11 - 16, rng.range(-3, 3)), rng.range(14, 22),
                     rng.range(6, 9), QColor(255, 255, 255, 150));
    }
    // Mountains far away, then three layers of green hills.
    QPainterPath mountains;
    mountains.moveTo(150, h);
    const qreal peaks[][2] = {{150, 74}, {200, 52}, {232, 64}, {270, 40}, {300, 58}, {330, 48},
                              {372, 66}, {410, 46}, {446, 62}, {500, 50}, {500, 80}};
    for (const auto& pk : peaks)
        mountains.lineTo(pk[0], pk[1]);
    mountains.lineTo(500, h);
    mountains.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 176, 206));
    p.drawPath(mountains);
    p.setBrush(QColor(236, 242, 250));
    for (const auto& top : {QPointF(270, 40), QPointF(410, 46), QPointF(200, 52)}) {
        QPainterPath snow;
        snow.moveTo(top);
        snow.lineTo(top + QPointF(7, 6));
        snow.lineTo(top + QPointF(2, 5));
        snow.lineTo(top + QPointF(-2, 7));
        snow.lineTo(top + QPointF(-7, 6));
        snow.closeSubpath();
        p.drawPath(snow);
    }
    p.setBrush(QColor(128, 176, 104));
    p.drawPath(ridge(80, 5, 0.018, 0.4));
    // A windmill on the middle hill: a tapered stone tower, a red cap and four sails.
    p.save();
    p.translate(396, 60);
    QPainterPath tower;
    tower.moveTo(-7, 28);
    tower.lineTo(-4, 0);
    tower.lineTo(4, 0);
    tower.lineTo(7, 28);
    tower.closeSubpath();
    QLinearGradient stone(-7, 0, 7, 0);
    stone.setColorAt(0, QColor(246, 238, 220));
    stone.setColorAt(1, QColor(200, 188, 166));
    p.setBrush(stone);
    p.drawPath(tower);
    p.setBrush(QColor(120, 84, 60));
    p.drawRect(QRectF(-1.5, 20, 3, 8));
    p.setBrush(QColor(170, 68, 48));
    QPainterPath cap;
    cap.moveTo(-6, 1);
    cap.quadTo(0, -8, 6, 1);
    cap.closeSubpath();
    p.drawPath(cap);
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.rotate(24 + i * 90);
        p.setBrush(QColor(110, 74, 52));
        p.drawRect(QRectF(-0.8, -20, 1.6, 19));
        p.setBrush(QColor(250, 246, 236, 230));
        p.setPen(QPen(QColor(150, 120, 90), 0.6));
        p.drawRect(QRectF(1, -19, 4.5, 13));
        p.setPen(Qt::NoPen);
        p.restore();
    }
    p.setBrush(QColor(80, 54, 38));
    p.drawEllipse(QPointF(0, 0), 1.8, 1.8);
    p.restore();
    p.setBrush(QColor(86, 146, 70));
    p.drawPath(ridge(94, 6, 0.011, 2.0));
    // Copses of round trees along the near hill, farther ones first.
    std::vector<QPointF> trees;
    for (int i = 0; i < 16; ++i)
        trees.emplace_back(rng.range(170, 490), rng.range(95, 106));
    std::sort(trees.begin(), trees.end(),
              [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    for (const QPointF& t : trees) {
        const qreal r = 2.8 + (t.y() - 95) * 0.25;
        p.setBrush(QColor(40, 86, 38));
        p.drawEllipse(t, r, r * 1.2);
        p.setBrush(QColor(78, 136, 62));
        p.drawEllipse(t + QPointF(-r * 0.3, -r * 0.4), r * 0.55, r * 0.65);
    }
    p.setBrush(QColor(58, 112, 48));
    p.drawPath(ridge(110, 4, 0.016, 4.0));
    // Birds.
    p.setPen(QPen(QColor(60, 70, 90), 1.1));
    p.setBrush(Qt::NoBrush);
    for (const auto& b : {QPointF(330, 24), QPointF(344, 30), QPointF(318, 32)}) {
        QPainterPath bird;
        bird.moveTo(b + QPointF(-4, -1));
        bird.quadTo(b + QPointF(-2, -3), b);
        bird.quadTo(b + QPointF(2, -3), b + QPointF(4, -1));
        p.drawPath(bird);
    }
    // The parchment scroll that carries the title.
    const QRectF scroll(14, 22, 232, 62);
    QLinearGradient paper(scroll.topLeft(), scroll.bottomLeft());
    paper.setColorAt(0, QColor(246, 232, 196));
    paper.setColorAt(1, QColor(222, 196, 146));
    p.setPen(QPen(QColor(120, 80, 40), 1.2));
    p.setBrush(paper);
    p.drawRect(scroll);
    for (const qreal x : {scroll.left() - 3, scroll.right() - 5}) {
        QLinearGradient roll(x, 0, x + 8, 0);
        roll.setColorAt(0, QColor(200, 166, 112));
        roll.setColorAt(0.5, QColor(250, 238, 206));
        roll.setColorAt(1, QColor(176, 140, 90));
        p.setBrush(roll);
        p.drawRoundedRect(QRectF(x, scroll.top() - 4, 8, scroll.height() + 8), 4, 4);
    }
    p.end();
    TitleStyle title;
    title.font = face(QStringLiteral("URW Bookman"), 29, QFont::DemiBold);
    title.fill = {QColor(110, 58, 22), QColor(72, 36, 12)};
    title.shadow = QColor(255, 250, 230, 160);
    title.shadowOffset = QPointF(1, 1);
    const qreal tw = textWidth(title.font, QStringLiteral("Velde Annals"));
    paintTitle(img, QStringLiteral("Velde Annals"), QPointF(scroll.center().x() - tw / 2, 56),
               title);
    const QFont tagFont = face(QStringLiteral("P052"), 12, QFont::Normal, true);
    const QString tag = QStringLiteral("Chronicles of the valley realm");
    paintTagline(img, tag, tagFont, QPointF(scroll.center().x() - textWidth(tagFont, tag) / 2, 74),
                 QColor(96, 60, 30));
    return img;
}

QImage sceneAshGrove() {
    const int w = kHeaderW, h = kHeaderH;
    QImage img = canvas(w, h);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor(44, 48, 56));
        sky.setColorAt(0.6, QColor(104, 100, 98));
        sky.setColorAt(1, QColor(190, 110, 56));
        p.fillRect(img.rect(), sky);
        softBlob(p, QPointF(360, 124), 220, 50, QColor(255, 130, 40, 150));
    }
    // Three depths of bare trees, the farthest pale in the haze.
    const struct {
        qreal height;
        QColor colour;
        int count;
        unsigned seed;
    } layers[] = {{62, QColor(120, 112, 110), 9, 301},
                  {86, QColor(70, 64, 64), 7, 302},
                  {118, QColor(22, 20, 22), 5, 303}};
    for (const auto& layer : layers) {
        Rng rng(layer.seed);
        for (int i = 0; i < layer.count; ++i) {
            const qreal x = 250 + (i + rng.range(0.1, 0.9)) * 250.0 / layer.count;
            paintTree(img, QPointF(x, h + 2), layer.height * rng.range(0.85, 1.1), layer.colour,
                      layer.seed * 31 + unsigned(i));
        }
        QPainter p(&img);
        QLinearGradient fog(0, h - 40, 0, h);
        fog.setColorAt(0, QColor(150, 140, 136, 0));
        fog.setColorAt(1, QColor(150, 140, 136, 70));
        p.fillRect(0, h - 40, w, 40, fog);
    }
    {
        // Ash falling, a few embers still glowing.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        Rng rng(1313);
        for (int i = 0; i < 170; ++i) {
            const QPointF a(rng.range(2, 498), rng.range(2, 118));
            const qreal r = rng.range(0.4, 1.3);
            p.setBrush(QColor(226, 222, 218, int(rng.range(70, 200))));
            p.drawEllipse(a, r, r * 0.8);
        }
        for (int i = 0; i < 18; ++i) {
            const QPointF e(rng.range(200, 498), rng.range(40, 118));
            softBlob(p, e, 4, 4, QColor(255, 120, 30, 140));
            p.setBrush(QColor(255, 200, 120));
            p.drawEllipse(e, 0.8, 0.8);
        }
    }
    TitleStyle title;
    title.font = face(QStringLiteral("Nimbus Sans Narrow"), 40, QFont::Bold);
    title.letterSpacing = 7;
    title.fill = {QColor(250, 248, 244), QColor(214, 206, 198)};
    title.glow = QColor(255, 120, 30, 150);
    title.glowRadius = 14;
    title.shadow = QColor(20, 16, 16, 190);
    const qreal tw = paintTitle(img, QStringLiteral("ASH GROVE"), QPointF(24, 60), title);
    {
        QPainter p(&img);
        QLinearGradient line(24, 0, 24 + tw, 0);
        line.setColorAt(0, QColor(255, 140, 40, 230));
        line.setColorAt(1, QColor(255, 140, 40, 0));
        p.fillRect(QRectF(24, 67, tw, 1.5), line);
    }
    paintTagline(img, QStringLiteral("Where the embers remember"),
                 face(QStringLiteral("P052"), 13, QFont::Normal, true), QPointF(25, 85),
                 QColor(236, 226, 214));
    return img;
}

} // namespace art
