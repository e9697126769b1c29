#include "ArtKit.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace art {

namespace {
int g_scale = 1;
} // namespace

int scale() {
    return g_scale;
}

void setScale(int factor) {
    g_scale = factor;
}

QString scaleSuffix() {
    return g_scale == 1 ? QString() : QStringLiteral("@%1x").arg(g_scale);
}

QFont tahomaBold(int pixelSize) {
    static QString family = [] {
        const QString path = QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf");
        if (QFile::exists(path)) {
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        qWarning("Tahoma bold not found; the button texts use the system's sans font");
        return QStringLiteral("Sans Serif");
    }();
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(true);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

namespace {

// The regular face that the bold face's outlines are drawn from, for its advances.
QFont regularOf(const QFont& bold) {
    static QString family = [] {
        const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        if (QFile::exists(path)) {
            const QStringList families =
                QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
            if (!families.isEmpty())
                return families.first();
        }
        return QString();
    }();
    QFont f = bold;
    if (!family.isEmpty())
        f.setFamily(family);
    f.setBold(false);
    return f;
}

// The advances in whole pixels of the current scale: the face's hinted advances at that size,
// each one unit wider for the second stroke.
std::vector<int> boldAdvances(const QFont& font, const QString& text) {
    QFont sized = regularOf(font);
    sized.setPixelSize(font.pixelSize() * g_scale);
    const QFontMetrics regular(sized);
    std::vector<int> advances;
    for (const QChar ch : text)
        advances.push_back(regular.horizontalAdvance(QString(ch)) + g_scale);
    return advances;
}

} // namespace

void drawBoldText(QPainter& p, int x, int baseline, const QString& text) {
    const std::vector<int> advances = boldAdvances(p.font(), text);
    int offset = 0; // in pixels
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString glyph(text.at(i));
        const qreal at = x + qreal(offset) / g_scale;
        p.drawText(QPointF(at, baseline), glyph);
        p.drawText(QPointF(at + 1, baseline), glyph);
        offset += advances[size_t(i)];
    }
}

int boldTextWidth(const QFont& font, const QString& text) {
    int pixels = 0;
    for (const int advance : boldAdvances(font, text))
        pixels += advance;
    return (pixels + g_scale - 1) / g_scale;
}

QFont face(const QString& family, int pixelSize, int weight, bool italic) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QImage canvas(int w, int h, const QColor& fill) {
    QImage img(w * g_scale, h * g_scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(g_scale);
    img.fill(fill);
    return img;
}

namespace {

// One horizontal then one vertical running-sum pass over premultiplied ARGB.
void boxPass(QImage& img, int r) {
    const int w = img.width();
    const int h = img.height();
    const int span = 2 * r + 1;
    std::vector<quint32> line(std::max(w, h));
    for (int y = 0; y < h; ++y) {
        auto* px = reinterpret_cast<quint32*>(img.scanLine(y));
        std::copy(px, px + w, line.begin());
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int k = -r; k <= r; ++k) {
                const quint32 p = line[std::clamp(x + k, 0, w - 1)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += (p >> (8 * c)) & 0xff;
            }
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / span) << (8 * c);
            px[x] = out;
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[y] = reinterpret_cast<const quint32*>(img.constScanLine(y))[x];
        for (int y = 0; y < h; ++y) {
            int sum[4] = {0, 0, 0, 0};
            for (int k = -r; k <= r; ++k) {
                const quint32 p = line[std::clamp(y + k, 0, h - 1)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += (p >> (8 * c)) & 0xff;
            }
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / span) << (8 * c);
            reinterpret_cast<quint32*>(img.scanLine(y))[x] = out;
        }
    }
}

} // namespace

QImage blurred(const QImage& src, int radius) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(src.devicePixelRatio());
    // The radius is in layout units; the passes run over pixels.
    const int r = std::max(1, radius * int(src.devicePixelRatio()) / 2);
    for (int i = 0; i < 3; ++i)
        boxPass(img, r);
    return img;
}

void paintGlow(QImage& target, const QPainterPath& path, const QColor& colour, int radius,
               int strength) {
    const QSize size = target.deviceIndependentSize().toSize();
    QImage layer = canvas(size.width(), size.height());
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, radius * 0.5));
        p.setBrush(colour);
        p.drawPath(path);
    }
    const QImage glow = blurred(layer, radius);
    QPainter p(&target);
    for (int i = 0; i < strength; ++i)
        p.drawImage(0, 0, glow);
}

QPainterPath textPath(const QFont& font, const QString& text, QPointF origin, qreal letterSpacing) {
    QPainterPath path;
    if (letterSpacing == 0) {
        path.addText(origin, font, text);
        return path;
    }
    QFontMetricsF fm(font);
    qreal x = origin.x();
    for (const QChar ch : text) {
        path.addText(QPointF(x, origin.y()), font, QString(ch));
        x += fm.horizontalAdvance(ch) + letterSpacing;
    }
    return path;
}

qreal textWidth(const QFont& font, const QString& text, qreal letterSpacing) {
    QFontMetricsF fm(font);
    if (letterSpacing == 0)
        return fm.horizontalAdvance(text);
    qreal w = 0;
    for (const QChar ch : text)
        w += fm.horizontalAdvance(ch) + letterSpacing;
    return w - letterSpacing;
}

QPainterPath downArrow(const QRectF& box, qreal shaftWidthFraction, qreal headHeightFraction) {
    const qreal cx = box.center().x();
    const qreal shaftHalf = box.width() * shaftWidthFraction / 2;
    const qreal headTop = box.bottom() - box.height() * headHeightFraction;
    QPainterPath p;
    p.moveTo(cx - shaftHalf, box.top());
    p.lineTo(cx + shaftHalf, box.top());
    p.lineTo(cx + shaftHalf, headTop);
    p.lineTo(box.right(), headTop);
    p.lineTo(cx, box.bottom());
    p.lineTo(box.left(), headTop);
    p.lineTo(cx - shaftHalf, headTop);
    p.closeSubpath();
    return p;
}

QImage opaque(const QImage& img, const QColor& background) {
    QImage out(img.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(img.devicePixelRatio());
    out.fill(background);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    p.end();
    return out;
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    auto lerp = [t](int x, int y) { return int(x + (y - x) * t + 0.5); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

} // namespace art
