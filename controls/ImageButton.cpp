#include "controls/ImageButton.h"

#include "controls/ControlsAccessible.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

class ImageButtonPrivate {
public:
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
    // Space is held down on the button: its release clicks.
    bool spaceHeld = false;
    // The keyboard brought the focus here (or was used here): the focus ring shows.
    bool keyboardCue = false;
};

TImageButton::TImageButton(QWidget* parent)
    : QWidget(parent), d(std::make_unique<ImageButtonPrivate>()) {
    resize(105, 105);
    // Tab reaches the button; a mouse click does not move the focus (nor show the ring).
    setFocusPolicy(Qt::TabFocus);
    registerControlsAccessibility();
}

TImageButton::~TImageButton() = default;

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
        d->spaceHeld = false;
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
        resize(d->picture.deviceIndependentSize().toSize());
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

bool TImageButton::focusCueShown() const {
    return d->keyboardCue && hasFocus();
}

void TImageButton::showPicture(const QPixmap& p) {
    d->picture = p;
    // A picture drawn for a high-density screen covers its logical size.
    if (d->autoSize && !p.isNull())
        resize(p.deviceIndependentSize().toSize());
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
    QPainter painter(this);
    if (!d->picture.isNull())
        painter.drawPixmap(0, 0, d->picture);
    if (!focusCueShown())
        return;
    // The artwork's orange, as a thin ring just inside the button's own edge; the larger
    // buttons have rounded corners, the small caption buttons square ones.
    const bool small = height() < 20;
    const qreal inset = small ? 2.5 : 3.5;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(247, 148, 29), 1.0));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (small)
        painter.drawRect(ring);
    else
        painter.drawRoundedRect(ring, 2, 2);
}

// Qt grabs the mouse for the pressed widget until the release: meanwhile no enter or leave
// reaches the button, and the release arrives wherever the pointer is.
void TImageButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (d->keyboardCue) {
        d->keyboardCue = false;
        update();
    }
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

// Space presses on the key's release (the down look while it is held), Enter at once; a key
// held down does not repeat the click. Other keys go on to the window (its Enter and Escape).
void TImageButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool ours = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!ours || !d->enabled || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!d->keyboardCue) {
        d->keyboardCue = true;
        update();
    }
    if (event->isAutoRepeat())
        return;
    if (key == Qt::Key_Space) {
        d->spaceHeld = true;
        switchTo(dtDown);
    } else {
        Click();
    }
}

void TImageButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !d->spaceHeld) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    d->spaceHeld = false;
    Click();
    if (d->enabled)
        switchTo(dtUp);
}

void TImageButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason)
        d->keyboardCue = true;
    update();
}

// Losing the focus with Space still held lets the press go without a click.
void TImageButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (d->spaceHeld) {
        d->spaceHeld = false;
        if (d->enabled)
            switchTo(dtUp);
    }
    update();
}
