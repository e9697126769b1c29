#include "platform/os/Clock.h"

#include <QDateTime>
#include <QThread>
#include <chrono>

namespace {

class SystemClock final : public IClock {
public:
    double now() const override {
        // Local time of day as a fraction, whole days since 1899-12-30.
        const QDateTime local = QDateTime::currentDateTime();
        const qint64 msLocal = local.toMSecsSinceEpoch() + qint64(local.offsetFromUtc()) * 1000;
        return 25569.0 + double(msLocal) / 86400000.0;
    }
    qint64 monotonicMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    quint32 tickCount() const override { return quint32(monotonicMs() & 0xffffffffu); }
    void sleepMs(int ms) override {
        if (ms > 0)
            QThread::msleep(ulong(ms));
    }
};

} // namespace

IClock& systemClock() {
    static SystemClock clock;
    return clock;
}
