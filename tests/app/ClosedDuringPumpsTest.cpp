// The window closed while the download flow lets pending events run: after the downloading panel
// is shown and before the transfer starts, and after the full bar is drawn and before the
// finish panel. Either way nothing more happens behind the closed window.
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"

#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

const QString kName = QStringLiteral("GameSetup.exe");

// Clicks a control from the event loop the first time a condition holds. The timer only fires
// when the flow lets events run, so the click lands inside one of its pumps.
struct ClickWhen {
    ClickWhen(QWidget* target, std::function<bool()> condition) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, target, condition] {
            if (!clicked && condition()) {
                clicked = true;
                timer.stop();
                QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            }
        });
        timer.start();
    }
    QTimer timer;
    bool clicked = false;
};

} // namespace

class ClosedDuringPumps : public FormFixture {
protected:
    QString target() const { return saveFolder() + QLatin1Char('/') + kName; }
};

TEST_F(ClosedDuringPumps, BeforeTheTransferStartsNoRequestIsMadeAndNoFileWritten) {
    serveInstaller(kName, testBytes(64 * 1024, 21));
    TfrmNewDownload& f = create();
    // The first events to run after Download is clicked are those of the pump that draws the
    // downloading panel.
    ClickWhen close(f.btnClose, [&] { return f.pnlDownloading->isVisible(); });

    click(f.btnDownloadStart);

    ASSERT_TRUE(close.clicked);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Downloader.MBaixando());
    EXPECT_TRUE(server.fileRequests().empty());
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(verifier.checked.isEmpty());
    EXPECT_TRUE(dialogs.openedFiles.isEmpty());
}

TEST_F(ClosedDuringPumps, AfterTheFullBarIsDrawnTheFinishIsNotShownAndNothingOpened) {
    const QByteArray content = testBytes(64 * 1024, 22);
    serveInstaller(kName, content);
    TfrmNewDownload& f = create();
    // The transfer is over (no longer downloading) and the bar is full: that is the pump of the
    // completion, before its pause and the finish panel.
    ClickWhen close(f.btnClose, [&] {
        return !f.Downloader.MBaixando() && f.prgDownload->Max() == content.size() &&
               f.prgDownload->Position() == content.size();
    });

    click(f.btnDownloadStart);

    ASSERT_TRUE(close.clicked);
    EXPECT_EQ(readFile(target()), content);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.pnlDownloadFinish->isVisibleTo(&f));
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 500), 0);
    EXPECT_TRUE(verifier.checked.isEmpty());
    EXPECT_TRUE(dialogs.openedFiles.isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
}
