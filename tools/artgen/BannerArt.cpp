// The four banner movies shown while a game downloads: the game's title and motif on its
// colours, with a shine sweeping across once every two seconds.
#include "ArtKit.h"
#include "FileWriters.h"
#include "Generators.h"
#include "HeaderScenes.h"
#include "SwfWriter.h"

#include <QPainter>
#include <cmath>

namespace art {

namespace {

constexpr int kStageW = 460;
constexpr int kStageH = 70;
constexpr int kFps = 30;
constexpr int kFrames = 60;

struct Layer {
    QPainterPath path;
    SwfFill fill;
};

SwfFill solid(const QColor& c) {
    SwfFill f;
    f.solid = c;
    return f;
}

SwfFill vertical(const QRectF& box, std::vector<SwfGradientStop> stops) {
    SwfFill f;
    f.stops = std::move(stops);
    f.gradientBox = box;
    f.vertical = true;
    return f;
}

QPainterPath rectPath(const QRectF& r) {
    QPainterPath p;
    p.addRect(r);
    return p;
}

QPainterPath circlePath(QPointF c, qreal r) {
    QPainterPath p;
    p.addEllipse(c, r, r);
    return p;
}

// Text outlines merged into one non-overlapping outline.
QPainterPath textOutline(const QFont& font, const QString& text, QPointF origin,
                         qreal spacing = 0) {
    QPainterPath p = textPath(font, text, origin, spacing);
    p.setFillRule(Qt::WindingFill);
    return p.simplified();
}

struct Banner {
    const char* name;
    std::vector<Layer> layers;
};

std::vector<Layer> backdrop(const QColor& top, const QColor& bottom, const QColor& accent) {
    const QRectF stage(0, 0, kStageW, kStageH);
    std::vector<Layer> layers;
    layers.push_back({rectPath(stage), vertical(stage, {{0, top}, {255, bottom}})});
    layers.push_back({rectPath(QRectF(0, kStageH - 3, kStageW, 3)), solid(accent)});
    return layers;
}

Banner brasswind(bool europe) {
    const QColor top = europe ? QColor(22, 38, 64) : QColor(52, 22, 16);
    const QColor bottom = europe ? QColor(96, 120, 142) : QColor(176, 86, 34);
    auto layers = backdrop(top, bottom, QColor(240, 196, 104));
    const QColor brass = europe ? QColor(214, 190, 140) : QColor(236, 186, 96);
    layers.push_back(
        {gearPath(QPointF(420, 30), 40, 33, 14, 0.2),
         vertical(QRectF(380, -10, 80, 80), {{0, brass}, {255, mix(brass, Qt::black, 0.55)}})});
    layers.push_back(
        {gearPath(QPointF(366, 62), 20, 15, 9, 0.1),
         vertical(QRectF(346, 42, 40, 40), {{0, brass}, {255, mix(brass, Qt::black, 0.55)}})});
    const QFont titleFont = face(QStringLiteral("C059"), 28, QFont::Bold);
    const QPainterPath title =
        textOutline(titleFont, QStringLiteral("BRASSWIND DUEL"), QPointF(16, 36), 1);
    layers.push_back({title.translated(1.5, 2), solid(QColor(0, 0, 0, 150))});
    layers.push_back({title, vertical(title.boundingRect(), {{0, QColor(255, 242, 196)},
                                                             {140, QColor(240, 196, 104)},
                                                             {255, QColor(170, 108, 34)}})});
    if (europe) {
        // The edition badge beside the title.
        const qreal right = 16 + textWidth(titleFont, QStringLiteral("BRASSWIND DUEL"), 1) + 10;
        QPainterPath badge;
        badge.addRoundedRect(QRectF(right, 14, 32, 22), 4, 4);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(right + 1.5, 15.5, 29, 19), 3, 3);
        layers.push_back({badge, solid(QColor(240, 200, 110))});
        layers.push_back({inner, solid(QColor(24, 58, 140))});
        const QFont f = face(QStringLiteral("C059"), 14, QFont::Bold);
        const QPointF at(right + 16 - textWidth(f, QStringLiteral("EU")) / 2, 30);
        layers.push_back({textOutline(f, QStringLiteral("EU"), at), solid(QColor(255, 226, 140))});
    }
    const QString tag =
        europe ? QStringLiteral("European Edition \u00B7 Now downloading")
               : QStringLiteral("Steam \u00B7 Steel \u00B7 Honour \u00B7 Now downloading");
    layers.push_back(
        {textOutline(face(QStringLiteral("P052"), 12, QFont::Normal, true), tag, QPointF(18, 56)),
         solid(QColor(255, 232, 190))});
    return {europe ? "BDEUBANNER" : "BRASSWINDBANNER", layers};
}

Banner miraFable() {
    auto layers = backdrop(QColor(14, 12, 48), QColor(150, 84, 150), QColor(246, 178, 226));
    Rng rng(77);
    for (int i = 0; i < 26; ++i)
        layers.push_back(
            {circlePath(QPointF(rng.range(4, 456), rng.range(4, 60)), rng.range(0.5, 1.3)),
             solid(QColor(255, 250, 255, int(rng.range(120, 255))))});
    layers.push_back({circlePath(QPointF(410, 30), 24), solid(QColor(255, 230, 250, 50))});
    layers.push_back({circlePath(QPointF(410, 30), 16),
                      vertical(QRectF(394, 14, 32, 32),
                               {{0, QColor(255, 252, 240)}, {255, QColor(236, 214, 236)}})});
    const QPainterPath title = textOutline(face(QStringLiteral("Z003"), 40, QFont::Normal, true),
                                           QStringLiteral("Mira Fable"), QPointF(16, 38));
    layers.push_back({title.translated(1, 2), solid(QColor(60, 10, 80, 160))});
    layers.push_back({title, vertical(title.boundingRect(),
                                      {{0, QColor(255, 255, 255)}, {255, QColor(246, 178, 226)}})});
    layers.push_back(
        {textOutline(face(QStringLiteral("P052"), 12, QFont::Normal, true),
                     QStringLiteral("A tale of light and wonder \u00B7 Now downloading"),
                     QPointF(30, 58)),
         solid(QColor(255, 232, 250))});
    return {"MIRAFABLEBANNER", layers};
}

Banner sector9() {
    auto layers = backdrop(QColor(3, 6, 20), QColor(22, 70, 120), QColor(0, 210, 255));
    Rng rng(99);
    for (int i = 0; i < 30; ++i)
        layers.push_back(
            {circlePath(QPointF(rng.range(4, 456), rng.range(4, 62)), rng.range(0.4, 1.1)),
             solid(QColor(200, 230, 255, int(rng.range(100, 255))))});
    // The planet's ring passes behind it above its centre line and in front below it.
    QPainterPath ring;
    ring.addEllipse(QPointF(416, 44), 66, 9);
    ring.addEllipse(QPointF(416, 44), 60, 6.5);
    ring.setFillRule(Qt::OddEvenFill);
    layers.push_back(
        {ring.intersected(rectPath(QRectF(340, 30, 150, 14))), solid(QColor(170, 230, 255, 110))});
    layers.push_back(
        {circlePath(QPointF(416, 44), 40),
         vertical(QRectF(376, 4, 80, 80), {{0, QColor(96, 170, 210)}, {255, QColor(6, 14, 30)}})});
    layers.push_back(
        {ring.intersected(rectPath(QRectF(340, 44, 150, 14))), solid(QColor(170, 230, 255, 160))});
    const QFont titleFont = face(QStringLiteral("URW Gothic"), 32, QFont::DemiBold);
    const QPainterPath word = textOutline(titleFont, QStringLiteral("SECTOR"), QPointF(16, 40), 4);
    const QPainterPath nine =
        textOutline(titleFont, QStringLiteral("9"),
                    QPointF(16 + textWidth(titleFont, QStringLiteral("SECTOR"), 4) + 6, 40));
    layers.push_back({word, vertical(word.boundingRect(),
                                     {{0, QColor(255, 255, 255)}, {255, QColor(80, 200, 255)}})});
    layers.push_back({nine, vertical(nine.boundingRect(),
                                     {{0, QColor(255, 230, 170)}, {255, QColor(220, 100, 10)}})});
    layers.push_back(
        {textOutline(face(QStringLiteral("URW Gothic"), 10, QFont::DemiBold),
                     QStringLiteral("FRONTIER OF THE OUTER COLONIES \u00B7 NOW DOWNLOADING"),
                     QPointF(18, 58), 1.2),
         solid(QColor(150, 225, 255))});
    return {"SECTOR9BANNER", layers};
}

// The shine: a slanted band, clear at both edges and bright in the middle.
Layer shine() {
    QPainterPath band;
    band.moveTo(22, 0);
    band.lineTo(62, 0);
    band.lineTo(40, kStageH);
    band.lineTo(0, kStageH);
    band.closeSubpath();
    SwfFill f;
    f.stops = {{0, QColor(255, 255, 255, 0)},
               {128, QColor(255, 255, 255, 70)},
               {255, QColor(255, 255, 255, 0)}};
    f.gradientBox = QRectF(0, 0, 62, kStageH);
    return {band, f};
}

qreal shineX(int frame) {
    // Sweeps across in the first 36 frames, then rests off stage.
    const qreal t = std::min(1.0, frame / 36.0);
    return -70 + t * (kStageW + 80);
}

QByteArray movie(const Banner& banner) {
    SwfMovie m(kStageW, kStageH, kFps, kSlate);
    int depth = 1;
    for (const Layer& layer : banner.layers)
        m.place(m.defineShape(layer.path, layer.fill), depth++);
    const int shineDepth = depth;
    m.place(m.defineShape(shine().path, shine().fill), shineDepth, QPointF(shineX(0), 0));
    m.showFrame();
    for (int frame = 1; frame < kFrames; ++frame) {
        if (frame <= 36)
            m.move(shineDepth, QPointF(shineX(frame), 0));
        m.showFrame();
    }
    return m.finish();
}

std::vector<Banner> allBanners() {
    return {brasswind(false), miraFable(), brasswind(true), sector9()};
}

} // namespace

void writeBanners(const QString& out) {
    for (const Banner& b : allBanners())
        writeFile(out + QStringLiteral("/rcdata/") + QLatin1String(b.name) + QStringLiteral(".swf"),
                  movie(b));
}

void writeBannerPreview(const QString& path) {
    // What the movies show at frame 14, drawn from the same layers with odd-even fills.
    const auto banners = allBanners();
    QImage sheet = canvas(kStageW, int(banners.size()) * (kStageH + 4), kSlate);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    int y = 0;
    for (const Banner& b : banners) {
        p.save();
        p.translate(0, y);
        p.setClipRect(0, 0, kStageW, kStageH);
        std::vector<Layer> layers = b.layers;
        Layer s = shine();
        s.path.translate(shineX(14), 0);
        s.fill.gradientBox.translate(shineX(14), 0);
        layers.push_back(s);
        for (const Layer& l : layers) {
            QPainterPath outline = l.path;
            outline.setFillRule(Qt::OddEvenFill);
            if (l.fill.stops.empty()) {
                p.setBrush(l.fill.solid);
            } else {
                const QRectF& g = l.fill.gradientBox;
                QLinearGradient grad = l.fill.vertical
                                           ? QLinearGradient(g.topLeft(), g.bottomLeft())
                                           : QLinearGradient(g.topLeft(), g.topRight());
                for (const auto& stop : l.fill.stops)
                    grad.setColorAt(stop.ratio / 255.0, stop.colour);
                p.setBrush(grad);
            }
            p.drawPath(outline);
        }
        p.restore();
        y += kStageH + 4;
    }
    p.end();
    sheet.save(path);
}

} // namespace art
