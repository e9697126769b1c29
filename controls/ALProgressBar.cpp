#include "controls/ALProgressBar.h"

#include "controls/BarCanvas.h"
#include "controls/BarMath.h"
#include "controls/ControlsAccessible.h"

#include <QEvent>
#include <QPainter>
#include <string>

namespace {

QRgb toRgb(TColor plain) {
    return qRgb(plain & 0xff, (plain >> 8) & 0xff, (plain >> 16) & 0xff);
}

bool isHorizontal(TProgressDirection d) {
    return d == pdLeftToRight || d == pdRightToLeft;
}

bool hasPicture(const QImage& picture) {
    return !picture.isNull() && picture.width() > 0 && picture.height() > 0;
}

// What the cached bar picture was built from; equal keys build equal pictures.
struct BarPictureKey {
    bool built = false;
    bool tiled = false;
    qint64 pictureKey = 0;
    int width = 0;
    int height = 0;
    TBarColorStyle style = cs1Color;
    TProgressDirection direction = pdLeftToRight;
    TColor color1 = 0;
    TColor color2 = 0;
    TColor color3 = 0;
    bool operator==(const BarPictureKey&) const = default;
};

// Everything the composed image depends on; equal keys compose equal images.
struct ComposeKey {
    int width = 0;
    int height = 0;
    quint64 barLayer = 0; // the cached picture's build number, or the plain colour
    qint64 filled = 0;
    TProgressDirection direction = pdLeftToRight;
    bool border = false;
    QRgb background = 0;
    QRgb border1 = 0;
    QRgb border2 = 0;
    bool showText = false;
    QString text;
    quint64 fontGeneration = 0;
    QRgb fontColor = 0;
    bool operator==(const ComposeKey&) const = default;
};

constexpr quint64 plainColorLayer = quint64(1) << 63;

// Tiles picture over target from the top-left corner: Width div w + 1 columns and
// Height div h + 1 rows, the tiles beyond the edges clipped.
void tileBarBitmap(QImage& target, const QImage& picture) {
    BarCanvas canvas(target);
    const int w = picture.width();
    const int h = picture.height();
    const int columns = target.width() / w + 1;
    const int rows = target.height() / h + 1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            canvas.draw(c * w, r * h, picture);
    }
}

// One run of m lines from colour a to colour b, starting at line `first`.
void drawRun(BarCanvas& canvas, bool vertical, int first, int m, TColor a, TColor b, int width,
             int height) {
    for (int k = 1; k <= m; ++k) {
        const int line = first + k - 1;
        canvas.setPenColor(toRgb(barmath::gradientStep(a, b, k, m)));
        if (vertical) {
            canvas.moveTo(line, 0);
            canvas.lineTo(line, height);
        } else {
            canvas.moveTo(0, line);
            canvas.lineTo(width, line);
        }
    }
}

// The colour runs: one line per column (horizontal directions) or row (vertical directions).
void buildGradient(QImage& target, const BarPictureKey& key) {
    BarCanvas canvas(target);
    const bool vertical = isHorizontal(key.direction);
    const int n = vertical ? key.width : key.height;
    // BarColor1 always lies where the fill starts.
    const bool reversed = key.direction == pdRightToLeft || key.direction == pdBottomToTop;
    if (key.style == cs2Colors) {
        const TColor a = reversed ? key.color2 : key.color1;
        const TColor b = reversed ? key.color1 : key.color2;
        drawRun(canvas, vertical, 0, n, a, b, key.width, key.height);
        return;
    }
    const int firstRun = n / 2;
    const TColor start = reversed ? key.color3 : key.color1;
    const TColor end = reversed ? key.color1 : key.color3;
    drawRun(canvas, vertical, 0, firstRun, start, key.color2, key.width, key.height);
    drawRun(canvas, vertical, firstRun, n - firstRun, key.color2, end, key.width, key.height);
}

} // namespace

class ALProgressBarPrivate {
public:
    TColor borderColor1 = clBtnShadow;
    TColor borderColor2 = clBtnHighlight;
    TColor backgroundColor = clBtnFace;
    qint64 position = 0;
    QImage barBitmap;
    qint64 min = 0;
    qint64 max = 100;
    bool showBorder = true;
    TProgressDirection direction = pdLeftToRight;
    bool showPosText = true;
    QString posTextSuffix;
    QString posTextPrefix;
    TBarColorStyle barColorStyle = cs3Colors;
    TColor barColor1 = 32768;
    TColor barColor2 = 65535;
    TColor barColor3 = 255;
    bool percentage = false;
    TColor fontColor = clWindowText;

    QImage mainBitmap;
    QImage tiledBarBitmap;
    BarPictureKey tiledKey;
    quint64 tiledBuild = 0;
    ComposeKey composedKey;
    bool composed = false;
    // The last update was asked for by a position write alone: the paint it causes only puts
    // the composed image on screen.
    bool positionPaintPending = false;
    quint64 fontGeneration = 0;
    quint64 compositions = 0;
    // Tells assistive technology of position changes, a few times a second at most; a child
    // of the bar.
    BarValueAnnouncer* announcer = nullptr;

    // High-density screens: the sharper bar picture and the last image composed with it.
    QImage barBitmapHiDpi;
    QImage hiDpiImage;
    quint64 hiDpiComposition = 0;
    qreal hiDpiRatio = 0;
    qint64 hiDpiPictureKey = 0;
};

TALProgressBar::TALProgressBar(QWidget* parent)
    : QWidget(parent), d(std::make_unique<ALProgressBarPrivate>()) {
    resize(200, 20);
    registerControlsAccessibility();
    d->announcer = new BarValueAnnouncer(this);
}

TALProgressBar::~TALProgressBar() = default;

TColor TALProgressBar::BackgroundColor() const {
    return d->backgroundColor;
}
void TALProgressBar::setBackgroundColor(TColor v) {
    d->backgroundColor = v;
    recompose(true);
}
QImage& TALProgressBar::BarBitmap() {
    return d->barBitmap;
}
void TALProgressBar::setBarBitmap(const QImage& v) {
    d->barBitmap = hasPicture(v) ? v : QImage();
    recompose(true);
}
TColor TALProgressBar::BarColor1() const {
    return d->barColor1;
}
void TALProgressBar::setBarColor1(TColor v) {
    d->barColor1 = v;
    recompose(true);
}
TColor TALProgressBar::BarColor2() const {
    return d->barColor2;
}
void TALProgressBar::setBarColor2(TColor v) {
    d->barColor2 = v;
    recompose(true);
}
TColor TALProgressBar::BarColor3() const {
    return d->barColor3;
}
void TALProgressBar::setBarColor3(TColor v) {
    d->barColor3 = v;
    recompose(true);
}
TBarColorStyle TALProgressBar::BarColorStyle() const {
    return d->barColorStyle;
}
void TALProgressBar::setBarColorStyle(TBarColorStyle v) {
    d->barColorStyle = v;
    recompose(true);
}
TColor TALProgressBar::BorderColor1() const {
    return d->borderColor1;
}
void TALProgressBar::setBorderColor1(TColor v) {
    d->borderColor1 = v;
    recompose(true);
}
TColor TALProgressBar::BorderColor2() const {
    return d->borderColor2;
}
void TALProgressBar::setBorderColor2(TColor v) {
    d->borderColor2 = v;
    recompose(true);
}
TProgressDirection TALProgressBar::Direction() const {
    return d->direction;
}
void TALProgressBar::setDirection(TProgressDirection v) {
    d->direction = v;
    recompose(true);
}
qint64 TALProgressBar::Max() const {
    return d->max;
}
void TALProgressBar::setMax(qint64 v) {
    d->max = v;
    recompose(true);
}
qint64 TALProgressBar::Min() const {
    return d->min;
}
void TALProgressBar::setMin(qint64 v) {
    d->min = v;
    recompose(true);
}
bool TALProgressBar::Percentage() const {
    return d->percentage;
}
void TALProgressBar::setPercentage(bool v) {
    d->percentage = v;
    recompose(true);
}
qint64 TALProgressBar::Position() const {
    return d->position;
}
void TALProgressBar::setPosition(qint64 v) {
    if (v == d->position || v > d->max || v < d->min)
        return;
    d->position = v;
    d->announcer->valueChanged();
    // A position write only recomposes: the cached bar picture is reused as it is.
    if (recompose(false))
        d->positionPaintPending = true;
}
QString TALProgressBar::PosTextPrefix() const {
    return d->posTextPrefix;
}
void TALProgressBar::setPosTextPrefix(const QString& v) {
    d->posTextPrefix = v;
    recompose(true);
}
QString TALProgressBar::PosTextSuffix() const {
    return d->posTextSuffix;
}
void TALProgressBar::setPosTextSuffix(const QString& v) {
    d->posTextSuffix = v;
    recompose(true);
}
bool TALProgressBar::ShowBorder() const {
    return d->showBorder;
}
void TALProgressBar::setShowBorder(bool v) {
    d->showBorder = v;
    recompose(true);
}
bool TALProgressBar::ShowPosText() const {
    return d->showPosText;
}
void TALProgressBar::setShowPosText(bool v) {
    d->showPosText = v;
    recompose(true);
}
TColor TALProgressBar::FontColor() const {
    return d->fontColor;
}
void TALProgressBar::setFontColor(TColor v) {
    d->fontColor = v;
    recompose(true);
}

QString TALProgressBar::posText() const {
    return d->posTextPrefix + barmath::positionNumber(d->position, d->max, d->percentage) +
           d->posTextSuffix;
}

quint64 TALProgressBar::barPictureBuilds() const {
    return d->tiledBuild;
}
quint64 TALProgressBar::compositions() const {
    return d->compositions;
}

TColor TALProgressBar::GradientColor(TColor a, TColor b, int k, int m, const QPalette& palette) {
    if (k < 1 || k > m)
        throw ERangeError("ColorIndex can't be less than 1 or greater than " + std::to_string(m));
    return barmath::gradientStep(ColorToRGB(a, palette), ColorToRGB(b, palette), k, m);
}

const QImage& TALProgressBar::composedImage() const {
    return d->mainBitmap;
}

// Rebuilds the cached bar picture (tiles or colour runs) unless it was built from exactly the
// same picture contents, size, style, direction and colours.
void TALProgressBar::rebuildBarPicture(int width, int height, const QPalette& palette) {
    BarPictureKey key;
    key.built = true;
    key.width = width;
    key.height = height;
    if (hasPicture(d->barBitmap)) {
        key.tiled = true;
        // Changes made in place through BarBitmap() change the key as well.
        key.pictureKey = d->barBitmap.cacheKey();
    } else if (d->barColorStyle == cs1Color) {
        return; // one plain colour: nothing is cached
    } else {
        key.style = d->barColorStyle;
        key.direction = d->direction;
        key.color1 = ColorToRGB(d->barColor1, palette);
        key.color2 = ColorToRGB(d->barColor2, palette);
        key.color3 = ColorToRGB(d->barColor3, palette);
    }
    if (key == d->tiledKey)
        return;
    d->tiledKey = key;
    ++d->tiledBuild;
    if (width <= 0 || height <= 0) {
        d->tiledBarBitmap = QImage();
        return;
    }
    if (d->tiledBarBitmap.size() != QSize(width, height))
        d->tiledBarBitmap = QImage(width, height, QImage::Format_RGB32);
    if (key.tiled) {
        const QImage& source = d->barBitmap; // const access leaves its cache key alone
        tileBarBitmap(d->tiledBarBitmap, source.convertToFormat(QImage::Format_RGB32));
    } else {
        buildGradient(d->tiledBarBitmap, key);
    }
}

// Composes the whole image: bar picture, the uncovered rest in the background colour, frame,
// text. With `rebuild` the cached bar picture is brought up to date first; without it (a
// position write) the cached one is used as it is. Returns whether the image changed (and an
// update was scheduled when asked); an image that cannot differ is not composed again.
bool TALProgressBar::recompose(bool rebuild, bool scheduleUpdate) {
    const int width = this->width();
    const int height = this->height();
    const QPalette& pal = palette();
    if (rebuild)
        rebuildBarPicture(width, height, pal);

    const bool plainColor = !hasPicture(d->barBitmap) && d->barColorStyle == cs1Color;
    const QRgb plainRgb = plainColor ? toRgb(ColorToRGB(d->barColor1, pal)) : 0;
    const bool border = d->showBorder;
    const qint64 length = (isHorizontal(d->direction) ? width : height) - (border ? 2 : 0);

    ComposeKey key;
    key.width = width;
    key.height = height;
    key.barLayer = plainColor ? (plainColorLayer | plainRgb) : d->tiledBuild;
    key.filled = barmath::filledLength(d->position, d->min, d->max, length);
    key.direction = d->direction;
    key.border = border;
    key.background = toRgb(ColorToRGB(d->backgroundColor, pal));
    if (border) {
        key.border1 = toRgb(ColorToRGB(d->borderColor1, pal));
        key.border2 = toRgb(ColorToRGB(d->borderColor2, pal));
    }
    key.showText = d->showPosText;
    if (key.showText) {
        key.text = posText();
        key.fontGeneration = d->fontGeneration;
        key.fontColor = toRgb(ColorToRGB(d->fontColor, pal));
    }
    if (d->composed && key == d->composedKey)
        return false;

    if (d->mainBitmap.size() != QSize(width, height)) {
        d->mainBitmap =
            width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGB32) : QImage();
        d->mainBitmap.fill(Qt::black);
    }
    if (!d->mainBitmap.isNull()) {
        BarCanvas canvas(d->mainBitmap);
        if (plainColor) {
            canvas.setBrushColor(plainRgb);
            canvas.fillRect(0, 0, width, height);
        } else {
            canvas.draw(0, 0, d->tiledBarBitmap);
        }

        const int left = border ? 1 : 0;
        const int top = border ? 1 : 0;
        const int right = border ? width - 1 : width;
        const int bottom = border ? height - 1 : height;
        const int rest = int(qMax<qint64>(length, 0) - key.filled);
        canvas.setBrushColor(key.background);
        switch (d->direction) {
        case pdLeftToRight:
            canvas.fillRect(right - rest, top, right, bottom);
            break;
        case pdRightToLeft:
            canvas.fillRect(left, top, left + rest, bottom);
            break;
        case pdBottomToTop:
            canvas.fillRect(left, top, right, top + rest);
            break;
        case pdTopToBottom:
            canvas.fillRect(left, bottom - rest, right, bottom);
            break;
        }

        if (border) {
            canvas.setPenColor(key.border1);
            canvas.moveTo(width - 1, 0);
            canvas.lineTo(0, 0);
            canvas.lineTo(0, height);
            canvas.setPenColor(key.border2);
            canvas.moveTo(1, height - 1);
            canvas.lineTo(width - 1, height - 1);
            canvas.lineTo(width - 1, 0);
        }

        if (key.showText) {
            const QFont textFont = font();
            const QSize extent = canvas.textExtent(key.text, textFont);
            const int x = width / 2 - extent.width() / 2;
            const int y = height / 2 - extent.height() / 2;
            canvas.textOut(x, y, key.text, textFont, key.fontColor);
        }
    }

    d->composedKey = std::move(key);
    d->composed = true;
    ++d->compositions;
    if (rebuild)
        d->positionPaintPending = false;
    if (scheduleUpdate)
        update();
    return true;
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    // Every paint except the one a position write asked for rebuilds what changed, such as a
    // bar picture altered in place through BarBitmap().
    if (!d->positionPaintPending || d->mainBitmap.size() != size())
        recompose(true, false);
    d->positionPaintPending = false;
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (ratio > 1.0)
        painter.drawImage(QRectF(rect()), composedImageAt(ratio));
    else
        painter.drawImage(QPoint(0, 0), d->mainBitmap);
}

void TALProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    recompose(true);
}

void TALProgressBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    d->positionPaintPending = false;
}

void TALProgressBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ++d->fontGeneration;
        recompose(true);
    } else if (event->type() == QEvent::PaletteChange) {
        // System colours resolve from the palette.
        recompose(true);
    }
}

// High-density screens ---------------------------------------------------------------------

const QImage& TALProgressBar::BarBitmapHiDpi() const {
    return d->barBitmapHiDpi;
}

void TALProgressBar::setBarBitmapHiDpi(const QImage& v) {
    d->barBitmapHiDpi = hasPicture(v) ? v.convertToFormat(QImage::Format_RGB32) : QImage();
    if (hasPicture(v))
        d->barBitmapHiDpi.setDevicePixelRatio(v.devicePixelRatio());
    update();
}

// Composed from what the last composition at 1x was made of (its key), so both images always
// show the same state: the bar layer (the sharper picture tiled in logical units, else the
// cached one enlarged), the uncovered rest measured in device pixels, a frame one logical pixel
// wide and the text drawn at the screen's resolution.
const QImage& TALProgressBar::composedImageAt(qreal ratio) {
    const qint64 pictureKey = d->barBitmapHiDpi.cacheKey();
    if (d->hiDpiComposition == d->compositions && d->hiDpiRatio == ratio &&
        d->hiDpiPictureKey == pictureKey && !d->hiDpiImage.isNull())
        return d->hiDpiImage;
    const ComposeKey& key = d->composedKey;
    const int width = key.width;
    const int height = key.height;
    const QSize device(qRound(width * ratio), qRound(height * ratio));
    d->hiDpiComposition = d->compositions;
    d->hiDpiRatio = ratio;
    d->hiDpiPictureKey = pictureKey;
    if (device.isEmpty() || d->mainBitmap.isNull()) {
        d->hiDpiImage = QImage();
        return d->hiDpiImage;
    }
    if (d->hiDpiImage.size() != device)
        d->hiDpiImage = QImage(device, QImage::Format_RGB32);
    d->hiDpiImage.setDevicePixelRatio(ratio);

    const bool plainColor = (key.barLayer & plainColorLayer) != 0;
    const bool tiled = d->tiledKey.tiled && !plainColor;
    {
        QPainter painter(&d->hiDpiImage);
        if (plainColor) {
            painter.fillRect(QRectF(0, 0, width, height), QColor(QRgb(key.barLayer)));
        } else if (tiled && hasPicture(d->barBitmapHiDpi)) {
            const QSizeF tile = d->barBitmapHiDpi.deviceIndependentSize();
            for (qreal y = 0; y < height; y += tile.height()) {
                for (qreal x = 0; x < width; x += tile.width())
                    painter.drawImage(QPointF(x, y), d->barBitmapHiDpi);
            }
        } else {
            painter.drawImage(QRectF(0, 0, width, height), d->tiledBarBitmap);
        }
    }

    BarCanvas canvas(d->hiDpiImage);
    const int w = device.width();
    const int h = device.height();
    const int edge = key.border ? qMax(1, qRound(ratio)) : 0;
    const bool horizontal = isHorizontal(key.direction);
    const qint64 length = (horizontal ? w : h) - 2 * edge;
    const int rest =
        int(qMax<qint64>(length, 0) - barmath::filledLength(d->position, d->min, d->max, length));
    canvas.setBrushColor(key.background);
    switch (key.direction) {
    case pdLeftToRight:
        canvas.fillRect(w - edge - rest, edge, w - edge, h - edge);
        break;
    case pdRightToLeft:
        canvas.fillRect(edge, edge, edge + rest, h - edge);
        break;
    case pdBottomToTop:
        canvas.fillRect(edge, edge, w - edge, edge + rest);
        break;
    case pdTopToBottom:
        canvas.fillRect(edge, h - edge - rest, w - edge, h - edge);
        break;
    }
    if (key.border) {
        canvas.setBrushColor(key.border1);
        canvas.fillRect(0, 0, w, edge);
        canvas.fillRect(0, 0, edge, h);
        canvas.setBrushColor(key.border2);
        canvas.fillRect(edge, h - edge, w, h);
        canvas.fillRect(w - edge, edge, w, h);
    }
    if (key.showText) {
        // Measured and placed in logical pixels as at 1x, drawn at the screen's resolution.
        const QFont textFont = font();
        const QFontMetrics metrics(textFont);
        const int x = width / 2 - metrics.horizontalAdvance(key.text) / 2;
        const int y = height / 2 - metrics.height() / 2;
        QPainter painter(&d->hiDpiImage);
        painter.setFont(textFont);
        painter.setPen(QColor(key.fontColor));
        painter.drawText(QPoint(x, y + metrics.ascent()), key.text);
    }
    return d->hiDpiImage;
}
