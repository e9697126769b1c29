#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

// The plain widgets of the window's layout that Qt has no exact match for.

// A filled rectangle with a one-pixel outline (the window's background and frame, the box
// around the save-path field).
class ShapeBox : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShapeBox)
public:
    ShapeBox(const QColor& fill, const QColor& outline, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_outline;
};

// A panel: a plain child area with its own background colour and no bevel.
class PanelBox : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelBox)
public:
    explicit PanelBox(const QColor& background, QWidget* parent = nullptr);
    // A panel that shows its parent's background.
    explicit PanelBox(QWidget* parent = nullptr);
};

// A label with the mouse events the window binds: press (any button), click (left button
// pressed and released on it), enter and leave. With auto size on, it takes the size of its
// text whenever the caption changes (keeping its width when it wraps words).
class FormLabel : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormLabel)
public:
    explicit FormLabel(QWidget* parent = nullptr);

    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    QString Caption() const { return text(); }
    void setCaption(const QString& caption);

Q_SIGNALS:
    void OnMouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fitToText();

    bool m_autoSize = false;
    bool m_leftPressed = false;
};

// A picture that reports presses (the title bar).
class PictureBox : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureBox)
public:
    explicit PictureBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void OnMouseDown(Qt::MouseButton button, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
