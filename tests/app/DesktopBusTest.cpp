// The window's status on a private session bus (this executable runs under dbus-run-session):
// launcher-entry signals and notification calls, recorded by a second connection that owns
// the name org.freedesktop.Notifications as a notification server would.
#include "AppTestSupport.h"
#include "app/DesktopStatus.h"
#include "app/FormWidgets.h"
#include "controls/ImageButton.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTest>
#include <QTimer>

namespace {

struct Update {
    QString uri;
    QString path;
    double progress = -1;
    bool visible = false;
};

struct Notification {
    QString app;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

} // namespace

// Listens on its own connection to the bus, as a dock and a notification server would.
class BusRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    BusRecorder()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                            QStringLiteral("nvr-recorder"))) {
        ok = bus.isConnected() &&
             bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportScriptableSlots) &&
             bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
             bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), this, SLOT(onUpdate(QDBusMessage)));
    }
    ~BusRecorder() override {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("nvr-recorder"));
    }

    QDBusConnection bus;
    bool ok = false;
    std::vector<Update> updates;
    std::vector<Notification> notifications;

public Q_SLOTS:
    Q_SCRIPTABLE quint32 Notify(const QString& app, quint32, const QString& icon,
                                const QString& summary, const QString& body, const QStringList&,
                                const QVariantMap& hints, qint32) {
        notifications.push_back({app, icon, summary, body, hints});
        return quint32(notifications.size());
    }
    void onUpdate(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 2)
            return;
        // A dictionary of variants arrives still marshalled.
        const QVariantMap properties = qdbus_cast<QVariantMap>(args.at(1));
        updates.push_back({args.at(0).toString(), message.path(),
                           properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                           properties.value(QStringLiteral("progress-visible")).toBool()});
    }
};

namespace {

// A monotonic clock that moves only when told.
class SteppedClock final : public IClock {
public:
    double now() const override { return 0; }
    qint64 monotonicMs() const override { return ms; }
    quint32 tickCount() const override { return 0; }
    void sleepMs(int) override {}
    qint64 ms = 1000;
};

// Lets both connections deliver what is in flight: a round trip to the bus daemon on each.
void settle(BusRecorder& recorder) {
    for (QDBusConnection c : {QDBusConnection::sessionBus(), recorder.bus}) {
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        c.call(ping);
    }
    QCoreApplication::processEvents();
    QTest::qWait(0);
}

} // namespace

TEST(DesktopBus, LauncherProgressIsThrottledAndCleared) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    BusRecorder recorder;
    ASSERT_TRUE(recorder.ok);
    SteppedClock clock;
    DesktopStatus status(QStringLiteral("com.norvane.nvrdownload"), clock);

    status.progress(0, 0); // no size yet: nothing
    status.progress(100, 1000);
    clock.ms += 100;
    status.progress(200, 1000); // within the interval: dropped
    clock.ms += DesktopStatus::kMinIntervalMs;
    status.progress(300, 1000);
    clock.ms += 1;
    status.progress(1000, 1000); // the full bar is never dropped
    status.clear();
    status.clear(); // nothing shown any more: nothing sent
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.updates.size() >= 4; }, 5000));
    settle(recorder);

    ASSERT_EQ(recorder.updates.size(), 4u);
    const double expected[] = {0.1, 0.3, 1.0, 0.0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.updates[i].uri,
                  QStringLiteral("application://com.norvane.nvrdownload.desktop"));
        EXPECT_EQ(recorder.updates[i].path, DesktopStatus::objectPath());
        EXPECT_DOUBLE_EQ(recorder.updates[i].progress, expected[i]) << i;
        EXPECT_EQ(recorder.updates[i].visible, i < 3) << i;
    }
}

TEST(DesktopBus, WithoutABusNothingFails) {
    SteppedClock clock;
    DesktopStatus status(QStringLiteral("com.norvane.nvrdownload"), clock,
                         QDBusConnection(QStringLiteral("never-connected")));
    status.progress(1, 2);
    status.notify(QStringLiteral("a"), QStringLiteral("b"));
    status.clear();
}

class DesktopWindow : public FormFixture {};

TEST_F(DesktopWindow, ProgressWhileDownloadingNotificationAtTheFinishWhenInactive) {
    BusRecorder recorder;
    ASSERT_TRUE(recorder.ok);
    const QByteArray content = patternBytes(1024 * 1024, 11);
    serveInstaller(QStringLiteral("GameSetup.exe"), content);
    server.setPace(32 * 1024, 10);
    TfrmNewDownload& f = create();
    // Another window takes the focus once the transfer runs, as when the user works elsewhere.
    QWidget elsewhere;
    QTimer away;
    away.setInterval(20);
    QObject::connect(&away, &QTimer::timeout, [&] {
        if (f.pnlDownloading->isVisible() && !elsewhere.isVisible()) {
            elsewhere.show();
            elsewhere.activateWindow();
        }
    });
    away.start();
    click(f.btnDownloadStart);
    away.stop();
    ASSERT_TRUE(f.pnlDownloadFinish->isVisible());
    ASSERT_FALSE(f.isActiveWindow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.notifications.empty(); }, 5000));
    settle(recorder);

    ASSERT_GE(recorder.updates.size(), 2u);
    bool midway = false;
    for (size_t i = 0; i + 1 < recorder.updates.size(); ++i) {
        EXPECT_TRUE(recorder.updates[i].visible);
        midway = midway || (recorder.updates[i].progress > 0 && recorder.updates[i].progress < 1);
        if (i > 0) {
            EXPECT_GE(recorder.updates[i].progress, recorder.updates[i - 1].progress);
        }
    }
    EXPECT_TRUE(midway);
    EXPECT_FALSE(recorder.updates.back().visible);

    ASSERT_EQ(recorder.notifications.size(), 1u);
    const Notification& n = recorder.notifications[0];
    EXPECT_EQ(n.app, QStringLiteral("Norvane Game Downloader"));
    EXPECT_EQ(n.icon, QStringLiteral("com.norvane.nvrdownload"));
    EXPECT_EQ(n.summary, QStringLiteral("Download complete"));
    EXPECT_EQ(n.body, QStringLiteral("HOLLOWCROWN download has been completed."));
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("com.norvane.nvrdownload"));
}

TEST_F(DesktopWindow, StallNotifiedOnlyWhenTheWindowIsNotActive) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        BusRecorder recorder;
        ASSERT_TRUE(recorder.ok);
        // The installer is not on the server: the transfer stops on the downloading panel.
        server.setConfig(configDocument(server.fileUrl(QStringLiteral("Missing.exe")),
                                        QStringLiteral("http://127.0.0.1/manual.html")));
        TfrmNewDownload& f = create();
        // Once the download has begun (the window hides and shows itself on the way), the
        // user is in this window or in another one.
        QWidget elsewhere;
        QWidget* user = active ? static_cast<QWidget*>(&f) : &elsewhere;
        bool moved = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (moved || !f.pnlDownloading->isVisible() || !f.isVisible())
                return;
            moved = true;
            // The test platform does not hand activation back to a window that hid and showed
            // itself: another window takes it first.
            elsewhere.show();
            elsewhere.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
            user->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(user));
        });
        watch.start();
        click(f.btnDownloadStart);
        ASSERT_TRUE(f.pnlDownloading->isVisible());
        EXPECT_EQ(f.isActiveWindow(), active);
        if (!active) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.notifications.empty(); }, 5000));
        }
        settle(recorder);
        if (active) {
            EXPECT_TRUE(recorder.notifications.empty());
        } else {
            ASSERT_EQ(recorder.notifications.size(), 1u);
            EXPECT_EQ(recorder.notifications[0].summary, QStringLiteral("Download stopped"));
            EXPECT_EQ(recorder.notifications[0].body,
                      QStringLiteral("The download of \"Missing.exe\" stopped before it was "
                                     "complete."));
        }
        form.reset();
    }
}

#include "DesktopBusTest.moc"
