#include "controls/ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

struct TImageButton::Impl {
    TDrawType drawType = dtUp;
    bool enabled = true;
    QPixmap pictureDisable;
    QPixmap pictureDown;
    QPixmap pictureOver;
    QPixmap pictureUp;
    QPixmap picture; // the one on screen
    bool autoSize = false;
    // A left press on the button is waiting for its release (which clicks when inside).
    bool clicked = false;
};

TImageButton::TImageButton(QWidget* parent) : QWidget(parent), d(new Impl) {
    resize(105, 105);
}

TImageButton::~TImageButton() {
    delete d;
}

bool TImageButton::Enabled() const {
    return d->enabled;
}

// Also when the value equals the current one: the look is set again.
void TImageButton::setEnabled(bool value) {
    QWidget::setEnabled(value); // a disabled widget gets no mouse button events
    d->enabled = value;
    if (value) {
        d->drawType = dtUp;
        showPicture(d->pictureUp);
    } else {
        // The release of a press in progress never reaches a disabled button.
        d->clicked = false;
        d->drawType = dtDisable;
        showPicture(d->pictureDisable);
    }
}

const QPixmap& TImageButton::PictureUp() const {
    return d->pictureUp;
}
void TImageButton::setPictureUp(const QPixmap& p) {
    d->pictureUp = p;
    if (d->enabled)
        showPicture(p); // whatever the current look
}
const QPixmap& TImageButton::PictureDown() const {
    return d->pictureDown;
}
void TImageButton::setPictureDown(const QPixmap& p) {
    d->pictureDown = p;
}
const QPixmap& TImageButton::PictureOver() const {
    return d->pictureOver;
}
void TImageButton::setPictureOver(const QPixmap& p) {
    d->pictureOver = p;
}
const QPixmap& TImageButton::PictureDisable() const {
    return d->pictureDisable;
}
void TImageButton::setPictureDisable(const QPixmap& p) {
    d->pictureDisable = p;
    if (!d->enabled)
        showPicture(p);
}

const QPixmap& TImageButton::Picture() const {
    return d->picture;
}

bool TImageButton::AutoSize() const {
    return d->autoSize;
}
void TImageButton::setAutoSize(bool value) {
    d->autoSize = value;
    if (value && !d->picture.isNull())
        resize(d->picture.size());
}

TDrawType TImageButton::DrawType() const {
    return d->drawType;
}

void TImageButton::Click() {
    Q_EMIT OnClick();
}

void TImageButton::MouseLeave() {
    Q_EMIT OnMouseLeave();
    if (d->enabled)
        switchTo(dtUp);
}

void TImageButton::showPicture(const QPixmap& p) {
    d->picture = p;
    if (d->autoSize && !p.isNull())
        resize(p.size());
    update();
}

void TImageButton::switchTo(TDrawType type) {
    if (d->drawType == type)
        return;
    d->drawType = type;
    switch (type) {
    case dtDisable:
        showPicture(d->pictureDisable);
        break;
    case dtDown:
        showPicture(d->pictureDown);
        break;
    case dtOver:
        showPicture(d->pictureOver);
        break;
    case dtUp:
        showPicture(d->pictureUp);
        break;
    }
}

void TImageButton::paintEvent(QPaintEvent*) {
    if (d->picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, d->picture);
}

// Qt grabs the mouse for the pressed widget until the release: meanwhile no enter or leave
// reaches the button, and the release arrives wherever the pointer is.
void TImageButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const bool left = event->button() == Qt::LeftButton;
    if (left)
        d->clicked = true;
    Q_EMIT OnMouseDown(event->button(), event->modifiers(), event->position().toPoint());
    if (left && d->enabled)
        switchTo(dtDown);
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool left = event->button() == Qt::LeftButton;
    if (left && d->clicked) {
        d->clicked = false;
        if (rect().contains(event->position().toPoint()))
            Click();
    }
    Q_EMIT OnMouseUp(event->button(), event->modifiers(), event->position().toPoint());
    if (left && d->enabled)
        switchTo(dtUp);
}

// The second press of a double-click: reported, but it neither changes the look nor arms a
// click (QWidget's own handling would treat it as a press).
void TImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    Q_EMIT OnDblClick();
    Q_EMIT OnMouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TImageButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    Q_EMIT OnMouseEnter();
    if (d->enabled)
        switchTo(dtOver);
}

void TImageButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    MouseLeave();
}
