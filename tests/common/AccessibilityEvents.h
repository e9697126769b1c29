#pragma once

// What assistive technology would hear: every accessibility event the program sends, recorded
// by an update handler for as long as the recorder lives (one at a time). Qt sends events only
// while accessibility is active, which takes a platform that has it: such tests run on an
// accessibility bus (tests/common/on-accessibility-bus.sh).
#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QVariant>
#include <vector>

class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QVariant value; // of a value change
        QString name;   // the object's accessible name when the event was sent
    };

    AccessibilityEvents() {
        current() = this;
        QAccessible::installUpdateHandler(&AccessibilityEvents::record);
    }
    ~AccessibilityEvents() {
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    std::vector<Event> of(QAccessible::Event type, const QObject* object) const {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.type == type && e.object == object)
                found.push_back(e);
        return found;
    }
    qsizetype count(QAccessible::Event type, const QObject* object) const {
        return qsizetype(of(type, object).size());
    }
    void clear() { events.clear(); }
    // Whether Qt sends events at all; its bridge switches them on a moment after start.
    static bool active() {
        return QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000);
    }

    std::vector<Event> events;

private:
    static AccessibilityEvents*& current() {
        static AccessibilityEvents* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event) {
        AccessibilityEvents* self = current();
        if (self == nullptr)
            return;
        Event e{event->type(), event->object(), {}, {}};
        if (event->type() == QAccessible::ValueChanged)
            e.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        if (QAccessibleInterface* iface = event->accessibleInterface())
            e.name = iface->text(QAccessible::Name);
        self->events.push_back(e);
    }
};
