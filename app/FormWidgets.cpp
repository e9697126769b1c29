/*
 * Paints or sets up the window's small widgets and turns Qt mouse events into their signals. In
 * FormLabel, both setters end in fitToText, which resizes only while auto size is on. Its press
 * and release handlers share m_leftPressed to recognise a click.
 */
#include "app/FormWidgets.h"

#include <QMouseEvent>
#include <QPainter>

ShapeBox::ShapeBox(const QColor& fill, const QColor& outline, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_outline(outline) {
    // Qt no longer erases the background first, so paintEvent must cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShapeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, m_outline);
    // A 10x6 box gets an 8x4 fill at (1, 1); one only 2 pixels wide or high stays all outline.
    if (all.width() > 2 && all.height() > 2)
        painter.fillRect(all.adjusted(1, 1, -1, -1), m_fill);
}

PanelBox::PanelBox(const QColor& background, QWidget* parent) : QWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
    setAutoFillBackground(true);
}

PanelBox::PanelBox(QWidget* parent) : QWidget(parent) {}

FormLabel::FormLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
}

void FormLabel::setAutoSize(bool on) {
    m_autoSize = on;
    fitToText();
}

void FormLabel::setCaption(const QString& caption) {
    if (caption == text())
        return;
    setText(caption);
    fitToText();
}

void FormLabel::fitToText() {
    if (!m_autoSize)
        return;
    if (wordWrap()) {
        // One line of text is the least height, so an empty caption does not flatten the label.
        resize(width(), std::max(heightForWidth(width()), fontMetrics().height()));
    } else {
        const QSize hint = sizeHint();
        resize(hint.width(), std::max(hint.height(), fontMetrics().height()));
    }
}

void FormLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    Q_EMIT OnMouseDown(event->button(), event->globalPosition().toPoint());
    event->accept();
}

void FormLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the flag is cleared below; a release outside the label is no click.
    const bool click = event->button() == Qt::LeftButton && m_leftPressed &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_leftPressed = false;
    event->accept();
    // Emitted last, with the flag already reset, because a handler may open a dialog or close the
    // window.
    if (click)
        Q_EMIT OnClick();
}

void FormLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    Q_EMIT OnMouseEnter();
}

void FormLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    Q_EMIT OnMouseLeave();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Q_EMIT OnMouseDown(event->button(), event->globalPosition().toPoint());
}
