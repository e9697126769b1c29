/*
 * Exposes the image button and the progress bar to assistive technology and limits how often bar
 * changes are reported. Once the factory is registered, Qt calls it with a class name and an
 * object and gets back an adapter, which reads the control's current state on each query instead
 * of keeping a copy. Value changes take a separate path: a BarValueAnnouncer owned by the bar
 * sends an event at once or through a single-shot timer.
 */
#include "controls/ControlsAccessible.h"

#include "controls/ALProgressBar.h"
#include "controls/BarMath.h"
#include "controls/ImageButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class ImageButtonAccessible final : public QAccessibleWidget {
public:
    explicit ImageButtonAccessible(TImageButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {
        // Names the signal by which the button acts on other objects, so Qt can report whatever is
        // connected to it as controlled by the button.
        addControllingSignal(QStringLiteral("OnClick()"));
    }

    TImageButton* button() const { return static_cast<TImageButton*>(object()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->DrawType() == dtDown;
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is offered first, and only while the button is enabled; doAction checks
        // again because the state may have changed since the list was read.
        if (button()->Enabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && button()->Enabled())
            button()->Click();
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

class ProgressBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(TALProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    TALProgressBar* bar() const { return static_cast<TALProgressBar*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast matters: the value interface is the second base class and has its own address
        // inside the object, so a plain this turned into void* would point to the wrong part.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // What a listener hears: the share done, whatever the bar shows on itself.
            const TALProgressBar* b = bar();
            // An empty or reversed range has no meaningful share, and returning here also keeps
            // the divisor below positive.
            if (b->Max() <= b->Min())
                return QStringLiteral("0%");
            // Both numbers are taken relative to Min: with Min 50, Max 150 and Position 75 this is
            // 25 of 100, so "25%".
            return barmath::positionNumber(b->Position() - b->Min(), b->Max() - b->Min(), true) +
                   QStringLiteral("%");
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->Position(); }
    // The bar shows what the download did; nobody sets it from outside.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->Max(); }
    QVariant minimumValue() const override { return bar()->Min(); }
    QVariant minimumStepSize() const override { return 0; }
};

QAccessibleInterface* controlsFactory(const QString& className, QObject* object) {
    // The casts below are unchecked and rely on the class name matching the object. Returning
    // nullptr tells Qt that this factory has no adapter for it.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TImageButton"))
        return new ImageButtonAccessible(static_cast<TImageButton*>(object));
    if (className == QLatin1String("TALProgressBar"))
        return new ProgressBarAccessible(static_cast<TALProgressBar*>(object));
    return nullptr;
}

} // namespace

void registerControlsAccessibility() {
    // The initialiser of a local static runs once, on the first call, so later calls install
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(controlsFactory);
        return true;
    }();
    (void)installed;
}

// The bar is also the parent, so the announcer is deleted with it and m_bar needs no separate
// guard.
BarValueAnnouncer::BarValueAnnouncer(TALProgressBar* bar) : QObject(bar), m_bar(bar) {
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &BarValueAnnouncer::announce);
}

// If a change at 0 ms is told at once, one at 100 ms starts the timer for the remaining 150 ms.
// Changes at 120 and 200 ms find it running and return, and the timeout tells the position reached
// by then.
void BarValueAnnouncer::valueChanged() {
    // Whether anyone listens is for Qt to tell; a few events a second cost nothing either way.
    if (m_pending.isActive())
        return;
    if (!m_sinceLast.isValid() || m_sinceLast.elapsed() >= kIntervalMs) {
        announce();
        return;
    }
    m_pending.start(int(kIntervalMs - m_sinceLast.elapsed()));
}

void BarValueAnnouncer::announce() {
    // Restarted on both paths, immediate and delayed, so the interval is counted from the last
    // event sent.
    m_sinceLast.start();
    QAccessibleValueChangeEvent event(m_bar, m_bar->Position());
    QAccessible::updateAccessibility(&event);
}
