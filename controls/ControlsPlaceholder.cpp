// Placeholder implementations so the tree builds; the controls work replaces this file with
// ALProgressBar.cpp, ImageButton.cpp and TColor.cpp.
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"

#include <QPainter>

// Negative values come out as 0, which is black, and the palette is not consulted. Other values
// pass through unchanged.
TColor ColorToRGB(TColor c, const QPalette&) { return c < 0 ? 0 : c; }
// The lowest byte is red, then green, then blue, the reverse of QRgb. So 65535 gives red 255,
// green 255 and blue 0.
QColor toQColor(TColor c, const QPalette& p) {
    const TColor v = ColorToRGB(c, p);
    return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}

// Holds the property values behind the accessors. The starting position 0 lies inside the starting
// range 0..100, as setPosition requires of later values.
struct TALProgressBar::Impl {
    TColor bg = clBtnFace, b1 = clBtnShadow, b2 = clBtnHighlight, c1 = 32768, c2 = 65535, c3 = 255;
    QImage bar, composed;
    TBarColorStyle style = cs3Colors;
    TProgressDirection dir = pdLeftToRight;
    qint64 min = 0, max = 100, pos = 0;
    bool pct = false, border = true, text = true;
    QString prefix, suffix;
};
TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent), d(new Impl) { resize(200, 20); }
TALProgressBar::~TALProgressBar() { delete d; }
TColor TALProgressBar::BackgroundColor() const { return d->bg; }
// Stores the colour without asking for a repaint; paintEvent resolves it the next time the widget
// is painted.
void TALProgressBar::setBackgroundColor(TColor v) { d->bg = v; }
// Hands out the stored image by reference, so edits by the caller land in it directly and the
// reference must not outlive the bar.
QImage& TALProgressBar::BarBitmap() { return d->bar; }
void TALProgressBar::setBarBitmap(const QImage& v) { d->bar = v; }
TColor TALProgressBar::BarColor1() const { return d->c1; }
void TALProgressBar::setBarColor1(TColor v) { d->c1 = v; }
TColor TALProgressBar::BarColor2() const { return d->c2; }
void TALProgressBar::setBarColor2(TColor v) { d->c2 = v; }
TColor TALProgressBar::BarColor3() const { return d->c3; }
void TALProgressBar::setBarColor3(TColor v) { d->c3 = v; }
TBarColorStyle TALProgressBar::BarColorStyle() const { return d->style; }
void TALProgressBar::setBarColorStyle(TBarColorStyle v) { d->style = v; }
TColor TALProgressBar::BorderColor1() const { return d->b1; }
void TALProgressBar::setBorderColor1(TColor v) { d->b1 = v; }
TColor TALProgressBar::BorderColor2() const { return d->b2; }
void TALProgressBar::setBorderColor2(TColor v) { d->b2 = v; }
TProgressDirection TALProgressBar::Direction() const { return d->dir; }
void TALProgressBar::setDirection(TProgressDirection v) { d->dir = v; }
qint64 TALProgressBar::Max() const { return d->max; }
// The position is not checked again when a limit changes, so set the range first: setPosition(500)
// is ignored under the starting maximum of 100 but accepted after setMax(1000).
void TALProgressBar::setMax(qint64 v) { d->max = v; }
qint64 TALProgressBar::Min() const { return d->min; }
void TALProgressBar::setMin(qint64 v) { d->min = v; }
bool TALProgressBar::Percentage() const { return d->pct; }
void TALProgressBar::setPercentage(bool v) { d->pct = v; }
qint64 TALProgressBar::Position() const { return d->pos; }
// A value outside min..max is dropped, not clamped, and the old position stays. Both limits
// themselves are accepted, and a repaint is requested either way.
void TALProgressBar::setPosition(qint64 v) {
    if (v >= d->min && v <= d->max)
        d->pos = v;
    update();
}
QString TALProgressBar::PosTextPrefix() const { return d->prefix; }
void TALProgressBar::setPosTextPrefix(const QString& v) { d->prefix = v; }
QString TALProgressBar::PosTextSuffix() const { return d->suffix; }
void TALProgressBar::setPosTextSuffix(const QString& v) { d->suffix = v; }
bool TALProgressBar::ShowBorder() const { return d->border; }
void TALProgressBar::setShowBorder(bool v) { d->border = v; }
bool TALProgressBar::ShowPosText() const { return d->text; }
void TALProgressBar::setShowPosText(bool v) { d->text = v; }
TColor TALProgressBar::GradientColor(TColor a, TColor, int, int, const QPalette&) { return a; }
const QImage& TALProgressBar::composedImage() const { return d->composed; }
void TALProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is resolved at paint time with the widget's current palette.
    p.fillRect(rect(), toQColor(d->bg, palette()));
}
void TALProgressBar::resizeEvent(QResizeEvent*) {}
void TALProgressBar::changeEvent(QEvent*) {}

// shown is the picture on screen, a copy of one of the others, so the methods that change the look
// assign it and then call update().
struct TImageButton::Impl {
    QPixmap up, down, over, disable, shown;
    bool enabled = true, autoSize = false;
    TDrawType type = dtUp;
};
TImageButton::TImageButton(QWidget* parent) : QWidget(parent), d(new Impl) { resize(105, 105); }
TImageButton::~TImageButton() { delete d; }
bool TImageButton::Enabled() const { return d->enabled; }
void TImageButton::setEnabled(bool v) {
    // The base call makes Qt hold back mouse input from a disabled button. The separate flag
    // records what was asked for here, whereas QWidget's own state also depends on the parent.
    QWidget::setEnabled(v);
    d->enabled = v;
    // The picture is copied at this moment, so setPictureDisable has to come before
    // setEnabled(false) to be seen. If no picture was set, a null pixmap is shown and nothing is
    // drawn.
    d->shown = v ? d->up : d->disable;
    update();
}
const QPixmap& TImageButton::PictureUp() const { return d->up; }
void TImageButton::setPictureUp(const QPixmap& p) {
    d->up = p;
    // The new picture is shown at once, whatever the enabled state, so a button that should start
    // disabled is given its pictures first and disabled afterwards.
    d->shown = p;
    // The size follows the picture only here, and setAutoSize merely stores its flag, so turn it
    // on before setting the picture.
    if (d->autoSize)
        resize(p.size());
    update();
}
const QPixmap& TImageButton::PictureDown() const { return d->down; }
void TImageButton::setPictureDown(const QPixmap& p) { d->down = p; }
const QPixmap& TImageButton::PictureOver() const { return d->over; }
void TImageButton::setPictureOver(const QPixmap& p) { d->over = p; }
const QPixmap& TImageButton::PictureDisable() const { return d->disable; }
void TImageButton::setPictureDisable(const QPixmap& p) { d->disable = p; }
const QPixmap& TImageButton::Picture() const { return d->shown; }
bool TImageButton::AutoSize() const { return d->autoSize; }
void TImageButton::setAutoSize(bool v) { d->autoSize = v; }
TDrawType TImageButton::DrawType() const { return d->type; }
// Shared by mouse release and the accessible press action. It emits without looking at the enabled
// flag, so callers outside Qt's mouse handling check that first, as doAction does.
void TImageButton::Click() { Q_EMIT OnClick(); }
void TImageButton::MouseLeave() { Q_EMIT OnMouseLeave(); }
void TImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Drawn unscaled from the top-left corner; whatever exceeds the widget is clipped.
    p.drawPixmap(0, 0, d->shown);
}
// Overridden although empty: QWidget's own handler ignores the press and passes it to the parent,
// while this one leaves it accepted, so the matching release comes to this button.
void TImageButton::mousePressEvent(QMouseEvent*) {}
// The click is reported on release, not on press.
void TImageButton::mouseReleaseEvent(QMouseEvent*) { Click(); }
// The second press of a double-click arrives here and does nothing, but its release still goes to
// mouseReleaseEvent, so a double-click emits OnClick twice.
void TImageButton::mouseDoubleClickEvent(QMouseEvent*) {}
void TImageButton::enterEvent(QEnterEvent*) {}
void TImageButton::leaveEvent(QEvent*) {}
