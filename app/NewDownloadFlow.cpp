// What the user does with the window: choose the folder, download, watch, cancel, finish.
#include "app/FormWidgets.h"
#include "app/NewDownloadForm.h"
#include "app/PathFunctions.h"
#include "app/StalledReason.h"
#include "controls/ALProgressBar.h"
#include "controls/ImageButton.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileInUse.h"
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

// A reason as a sentence of its own: a capital first letter and a full stop.
QString asSentence(const QString& text) {
    QString sentence = text.trimmed();
    if (sentence.isEmpty())
        return sentence;
    sentence[0] = sentence[0].toUpper();
    if (!sentence.endsWith(QLatin1Char('.')) && !sentence.endsWith(QLatin1Char('!')) &&
        !sentence.endsWith(QLatin1Char('?')))
        sentence += QLatin1Char('.');
    return sentence;
}

} // namespace

void TfrmNewDownload::processMessages() {
    QCoreApplication::processEvents();
}

void TfrmNewDownload::btnFolderClick() {
    const QString folder = m_dialogs.browseForFolder(lblSavePathTitle->text(), edtSavePath->text());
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
    // The installer goes into the chosen folder under the name the address gives it.
    const QString folder = edtSavePath->text();
    strLocalSaveFile = folder + QLatin1Char('/') + fileName;
    // The folder is made if it is missing; if it cannot be, nothing starts.
    if (!ensureSaveFolder(folder))
        return;
    // The downloading panel replaces the ready one; the banner area is uncovered shortly.
    pnlReady->hide();
    pnlDownloading->show();
    hide();
    TimerBanner->start();
    DownloadFile(strGameDownloadURL, strLocalSaveFile);
}

void TfrmNewDownload::DownloadFile(const QString& url, const QString& pathLocal) {
    m_cancelled = false;
    hideStalledState();
    // The transfer is told what to fetch and where to write it.
    Downloader.setMURL(url);
    Downloader.setMArquivoLocal(pathLocal);
    // The window is shown again and drawn before anything can block.
    show();
    processMessages();
    // The file being downloaded, by name.
    lblDownloadFileName->setCaption(QStringLiteral("Downloading \"") + fileNamePart(pathLocal) +
                                    QStringLiteral("\"..."));
    // An existing file is resumed or deleted, as the user answers. The question has no
    // escape: only No deletes.
    if (QFileInfo(pathLocal).isFile()) {
        const MsgResult answer = m_dialogs.messageBox(
            applicationTitle(),
            QStringLiteral("The file \"%1\" already exists. \r\nDo you wish to resume download?")
                .arg(fileNamePart(pathLocal)),
            MsgIcon::Question, MsgButtons::YesNo);
        if (answer == MsgResult::No) {
            if (!removeExistingFile(pathLocal))
                return;
            processMessages();
        } else if (answer != MsgResult::Yes) {
            // Nobody answered (the program is quitting): keep the file, start nothing.
            return;
        }
    }
    runTransfer();
}

bool TfrmNewDownload::removeExistingFile(const QString& path) {
    QString problem;
    switch (removeUnlessInUse(path)) {
    case RemoveOutcome::Removed:
    case RemoveOutcome::Missing:
        return true;
    case RemoveOutcome::InUse:
        problem = QStringLiteral("The file \"%1\" is in use by another program, so it was not "
                                 "deleted.");
        break;
    case RemoveOutcome::Failed:
        problem = QStringLiteral("The file \"%1\" could not be deleted.");
        break;
    }
    // Nothing was started: back to the ready panel, where the user may try again.
    m_dialogs.messageBox(applicationTitle(),
                         problem.arg(QDir::toNativeSeparators(path)) +
                             QStringLiteral("\r\nThe download has not started."),
                         MsgIcon::Warning, MsgButtons::Ok);
    pnlDownloading->hide();
    pnlReady->show();
    return false;
}

void TfrmNewDownload::runTransfer() {
    // The window was closed meanwhile: no transfer behind a closed window.
    if (m_cancelled)
        return;
    // The whole transfer; the progress and completion handlers run inside.
    Downloader.setProgressPumpIntervalMs(progressPumpInterval(*this));
    Downloader.IniciarDownload();
    desktopTransferEnded();
    // Stopped without reaching the finish: say why, and offer to try again.
    if (!m_cancelled && !pnlDownloading->isHidden())
        showStalledState();
}

void TfrmNewDownload::showStalledState() {
    const QString status = Downloader.lastStatus().trimmed();
    // The transfer's own text stays at hand for whoever wants the details.
    lblDownloadStatus->setToolTip(status);
    lblDownloadStatus->setCaption(
        stalledReason(status, stallPlaceOf(folderPart(Downloader.MArquivoLocal()))));
    lblDownloadStatus->show();
    lblDownloadStatus->raise();
    // Rate and time left of a transfer that no longer runs mean nothing.
    for (FormLabel* label :
         {lblDownloadSpeedTemp, lblDownloadTimeTemp, lblDownloadSpeed, lblDownloadTime})
        label->setCaption(QString());
    btnRetry->show();
    btnRetry->raise();
}

void TfrmNewDownload::hideStalledState() {
    lblDownloadStatus->hide();
    btnRetry->hide();
}

void TfrmNewDownload::btnRetryClick() {
    // Only from the stalled panel; the transfer resumes from the bytes on disk.
    if (btnRetry->isHidden() || pnlDownloading->isHidden() || Downloader.MBaixando())
        return;
    m_cancelled = false;
    hideStalledState();
    processMessages();
    runTransfer();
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
    // The full bar, drawn, for a moment.
    prgDownload->setPosition(prgDownload->Max());
    processMessages();
    if (m_cancelled)
        return;
    m_clock.sleepMs(500);
    // The finish panel with the game's completion text.
    pnlDownloading->hide();
    pnlDownloadFinish->show();
    lblDownloadComplete->setCaption(GetGameTitleByServiceID(m_setup.serviceId) +
                                    QStringLiteral(" download has been completed."));
    // Only an installer with a valid signature is opened.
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
    if (!m_dialogs.openFile(strLocalSaveFile, folderPart(strLocalSaveFile)) && !m_cancelled)
        offerOpeningFolder();
}

void TfrmNewDownload::offerOpeningFolder() {
    // Nothing on this desktop runs the installer (a Windows program without a compatibility
    // layer, or no opener at all): the user is told where it is.
    QString folder = folderPart(strLocalSaveFile);
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString text =
        QStringLiteral("The installer \"%1\" could not be opened: nothing on this computer "
                       "can run it.\r\nIt is in the folder \"%2\".\r\n\r\nDo you wish to "
                       "open that folder?")
            .arg(fileNamePart(strLocalSaveFile), QDir::toNativeSeparators(folder));
    if (m_dialogs.messageBox(applicationTitle(), text, MsgIcon::Warning, MsgButtons::YesNo) ==
        MsgResult::Yes)
        m_dialogs.openFolder(folder);
}

void TfrmNewDownload::offerDeletingUnverified(const QString& reason) {
    // Left in place, a damaged or substituted file of the full size would count as complete
    // at every later run. Keeping it is the default: Enter must not delete a large file.
    const QString text =
        QStringLiteral("The downloaded installer was not opened because its signature could "
                       "not be verified:\r\n%1\r\n\r\nDo you wish to delete it? The next "
                       "download will then start afresh.")
            .arg(asSentence(reason.isEmpty() ? QStringLiteral("unknown reason") : reason));
    if (m_dialogs.messageBox(applicationTitle(), text, MsgIcon::Warning,
                             MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
        return;
    if (removeUnlessInUse(strLocalSaveFile) == RemoveOutcome::InUse)
        m_dialogs.messageBox(applicationTitle(),
                             QStringLiteral("The file \"%1\" is in use by another program, so "
                                            "it was not deleted.")
                                 .arg(QDir::toNativeSeparators(strLocalSaveFile)),
                             MsgIcon::Warning, MsgButtons::Ok);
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
