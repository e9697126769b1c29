// Ending the program: Cancel and the close button in every state.
#include "AppTestSupport.h"
#include "app/FormWidgets.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

namespace {

const QString kName = QStringLiteral("GameSetup.exe");

// Clicks a control once the painted bar shows that the transfer is under way.
struct ClickDuringTransfer {
    ClickDuringTransfer(TfrmNewDownload& f, QWidget* target) {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this, &f, target] {
            if (!clicked && f.prgDownload->Position() > 0) {
                clicked = true;
                QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            }
        });
        timer.start();
    }
    QTimer timer;
    bool clicked = false;
};

} // namespace

class Closing : public FormFixture {
protected:
    QString target() const { return saveFolder() + QLatin1Char('/') + kName; }
    void serveSlowly(const QByteArray& content) {
        serveInstaller(kName, content);
        server.setPace(8 * 1024, 4);
    }
};

TEST_F(Closing, CancelDuringTheTransferEndsItKeepingThePartialFileForTheNextRun) {
    const QByteArray content = patternBytes(1024 * 1024, 11);
    serveSlowly(content);
    TfrmNewDownload& f = create();
    {
        ClickDuringTransfer cancel(f, f.btnCancel);
        click(f.btnDownloadStart);
        ASSERT_TRUE(cancel.clicked);
    }
    // The click returned: the transfer stopped and the window is closed.
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Downloader.MBaixando());
    EXPECT_FALSE(f.pnlDownloadFinish->isVisibleTo(&f));
    const qint64 partial = QFileInfo(target()).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, content.size());
    EXPECT_EQ(readFile(target()), content.left(partial));
    EXPECT_TRUE(dialogs.openedFiles.isEmpty());
    EXPECT_TRUE(verifier.checked.isEmpty());

    // The next run offers to resume it and completes the file.
    server.setPace(0, 0);
    TfrmNewDownload& next = create();
    click(next.btnDownloadStart);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(server.fileRequests().back().range, "bytes=" + std::to_string(partial) + "-");
    EXPECT_EQ(readFile(target()), content);
    EXPECT_TRUE(next.pnlDownloadFinish->isVisible());
}

TEST_F(Closing, CloseButtonDuringTheTransferDoesWhatCancelDoes) {
    const QByteArray content = patternBytes(1024 * 1024, 12);
    serveSlowly(content);
    TfrmNewDownload& f = create();
    {
        ClickDuringTransfer close(f, f.btnClose);
        click(f.btnDownloadStart);
        ASSERT_TRUE(close.clicked);
    }
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Downloader.MBaixando());
    EXPECT_LT(QFileInfo(target()).size(), content.size());
    EXPECT_TRUE(dialogs.openedFiles.isEmpty());
}

TEST_F(Closing, CloseButtonsOfTheReadyAndFinishedStates) {
    serveInstaller(kName, patternBytes(5000, 13));
    // Ready: the title-bar close and the panel's Cancel.
    for (bool titleBar : {true, false}) {
        TfrmNewDownload& f = create();
        click(titleBar ? f.btnClose : f.btnCancelDownload);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(server.fileRequests().empty());
    }
    // Finished: the title-bar close and OK.
    for (bool titleBar : {true, false}) {
        QFile::remove(target());
        TfrmNewDownload& f = create();
        click(f.btnDownloadStart);
        ASSERT_TRUE(f.pnlDownloadFinish->isVisible());
        click(titleBar ? f.btnClose : f.imgOK);
        EXPECT_FALSE(f.isVisible());
    }
}
