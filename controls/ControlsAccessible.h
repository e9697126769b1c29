#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TALProgressBar;

// What assistive technology sees of the custom controls: the image button as a push button
// named by its caption that can be pressed, the painted bar as a progress bar with its value,
// minimum and maximum. Registered once, by the first control created.
void registerControlsAccessibility();

// Tells assistive technology (when one listens) that a bar's value changed, at most once in
// each interval: a transfer moves the bar after every block, and a screen reader that heard
// each move would fall behind. The value of a burst of moves is told when the interval is up,
// so the last value a listener hears is the bar's.
class BarValueAnnouncer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BarValueAnnouncer)
public:
    static constexpr int kIntervalMs = 250;

    explicit BarValueAnnouncer(TALProgressBar* bar);
    // The bar's position changed.
    void valueChanged();

private:
    void announce();

    TALProgressBar* m_bar;
    QElapsedTimer m_sinceLast;
    QTimer m_pending;
};
