// What the user does with the window: choose the folder, download, watch, cancel, finish.
#include "app/FormWidgets.h"
#include "app/NewDownloadForm.h"
#include "app/PathFunctions.h"
#include "controls/ALProgressBar.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SignatureVerifier.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

namespace {

// The bar and the labels are seen only when the screen shows a new frame: pumping after every
// 8 KiB block (tens of thousands of times a second on a fast line) shows nothing more than
// pumping twice a frame.
int progressPumpInterval(const QWidget& window) {
    const QScreen* screen = window.screen();
    const qreal hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    return qBound(1, int(500.0 / hz), 16);
}

} // namespace

void TfrmNewDownload::processMessages() {
    QCoreApplication::processEvents();
}

void TfrmNewDownload::btnFolderClick() {
    const QString folder = m_dialogs.browseForFolder(lblSavePathTitle->text());
    if (!folder.isEmpty())
        edtSavePath->setText(folder);
}

bool TfrmNewDownload::ensureSaveFolder(const QString& folder) {
    // Created with any missing parents: a fresh account often has no documents folder yet.
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return true;
    m_dialogs.messageBox(applicationTitle(),
                         QStringLiteral("The folder \"%1\" could not be created.\r\n"
                                        "Please choose another folder for the game installer.")
                             .arg(folder),
                         MsgIcon::Error, MsgButtons::Ok);
    return false;
}

void TfrmNewDownload::btnDownloadStartClick() {
    // The name comes from the network: it must name a program file inside the chosen folder,
    // since the desktop picks what opens the file by its name.
    const QString fileName = GetFileNameFromURL(strGameDownloadURL);
    if (!isInstallerFileName(fileName)) {
        m_dialogs.messageBox(
            applicationTitle(),
            QStringLiteral("The download address does not name an installer file (a name "
                           "ending in .exe) that can be saved:\r\n\"%1\"\r\nThe download "
                           "cannot start.")
                .arg(strGameDownloadURL),
            MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    // 1. The local path.
    const QString folder = edtSavePath->text();
    strLocalSaveFile = folder + QLatin1Char('/') + fileName;
    // 2. The folder.
    if (!ensureSaveFolder(folder))
        return;
    // 3 to 5. The downloading panel; the banner area is uncovered shortly.
    pnlReady->hide();
    pnlDownloading->show();
    hide();
    TimerBanner->start();
    // 6.
    DownloadFile(strGameDownloadURL, strLocalSaveFile);
}

void TfrmNewDownload::DownloadFile(const QString& url, const QString& pathLocal) {
    m_cancelled = false;
    lblDownloadStatus->hide();
    // 7.
    Downloader.setMURL(url);
    Downloader.setMArquivoLocal(pathLocal);
    // 8.
    show();
    processMessages();
    // 9.
    lblDownloadFileName->setCaption(QStringLiteral("Downloading \"") + fileNamePart(pathLocal) +
                                    QStringLiteral("\"..."));
    // 10. An existing file is resumed or deleted, as the user answers.
    if (QFileInfo(pathLocal).isFile()) {
        const MsgResult answer = m_dialogs.messageBox(
            applicationTitle(),
            QStringLiteral("The file \"%1\" already exists. \r\nDo you wish to resume download?")
                .arg(fileNamePart(pathLocal)),
            MsgIcon::Question, MsgButtons::YesNo);
        if (answer == MsgResult::No) {
            QFile::remove(pathLocal);
            processMessages();
        } else if (answer != MsgResult::Yes) {
            // Nobody answered (the program is quitting): keep the file, start nothing.
            return;
        }
    }
    // The window was closed meanwhile: no transfer behind a closed window.
    if (m_cancelled)
        return;
    // 11. The whole transfer; the progress and completion handlers run inside.
    Downloader.setProgressPumpIntervalMs(progressPumpInterval(*this));
    Downloader.IniciarDownload();
    // 12. Stopped without reaching the finish: say why.
    if (!m_cancelled && !pnlDownloading->isHidden())
        showStalledReason();
}

void TfrmNewDownload::showStalledReason() {
    const QString reason = Downloader.lastStatus().trimmed();
    if (reason.isEmpty())
        return;
    lblDownloadStatus->setToolTip(reason);
    lblDownloadStatus->setCaption(reason);
    lblDownloadStatus->show();
    lblDownloadStatus->raise();
}

void TfrmNewDownload::DownloadTimerTimer() {
    lblDownloadSize->setCaption(lblDownloadSizeTemp->text());
    lblDownloadSpeed->setCaption(lblDownloadSpeedTemp->text());
    lblDownloadTime->setCaption(lblDownloadTimeTemp->text());
}

void TfrmNewDownload::DownloaderMOnProgress() {
    // The same Max again would change nothing but cost a look at the whole bar.
    if (prgDownload->Max() != Downloader.MTamanhoArquivo())
        prgDownload->setMax(Downloader.MTamanhoArquivo());
    prgDownload->setPosition(Downloader.MTotalRecebido());
}

void TfrmNewDownload::DownloaderMOnConcluido() {
    if (!Downloader.MErro())
        DownloadCompleteAction();
}

void TfrmNewDownload::DownloadCompleteAction() {
    // 1, 2. The full bar, drawn, for a moment.
    prgDownload->setPosition(prgDownload->Max());
    processMessages();
    if (m_cancelled)
        return;
    m_clock.sleepMs(500);
    // 3, 4. The finish panel.
    pnlDownloading->hide();
    pnlDownloadFinish->show();
    lblDownloadComplete->setCaption(GetGameTitleByServiceID(m_setup.serviceId) +
                                    QStringLiteral(" download has been completed."));
    // 5. Only an installer with a valid signature is opened.
    const SignatureVerdict verdict = m_verifier.verify(strLocalSaveFile);
    if (!verdict.verified) {
        offerDeletingUnverified(verdict.reason);
        return;
    }
    // The file handed to the desktop must be the one that was checked: the path may have been
    // given another file, or the file changed, since.
    if (!verdict.file.isValid() || FileIdentity::ofPath(strLocalSaveFile) != verdict.file) {
        offerDeletingUnverified(
            QStringLiteral("the file was replaced or changed after its signature was checked"));
        return;
    }
    m_dialogs.openFile(strLocalSaveFile, folderPart(strLocalSaveFile));
}

void TfrmNewDownload::offerDeletingUnverified(const QString& reason) {
    // Left in place, a damaged or substituted file of the full size would count as complete
    // at every later run.
    const QString text =
        QStringLiteral("The downloaded installer was not opened because its signature could "
                       "not be verified:\r\n%1\r\n\r\nDo you wish to delete it? The next "
                       "download will then start afresh.")
            .arg(reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
    if (m_dialogs.messageBox(applicationTitle(), text, MsgIcon::Warning, MsgButtons::YesNo) ==
        MsgResult::Yes)
        QFile::remove(strLocalSaveFile);
}

void TfrmNewDownload::btnCancelClick() {
    m_cancelled = true;
    Downloader.setMBaixando(false);
    close();
}

void TfrmNewDownload::lblDownloadProblem1Click() {
    // The address comes from the network: only a web page is handed to the browser.
    if (isWebPageAddress(strManualDownloadURL))
        m_dialogs.openUrl(strManualDownloadURL);
}

void TfrmNewDownload::lblDownloadProblemMouseEnter(FormLabel* sender) {
    QFont f = sender->font();
    f.setUnderline(true);
    sender->setFont(f);
}

void TfrmNewDownload::lblDownloadProblemMouseLeave(FormLabel* sender) {
    QFont f = sender->font();
    f.setUnderline(false);
    sender->setFont(f);
}
