#include "app/NewDownloadForm.h"

#include "BuildSettings.h"
#include "app/AppError.h"
#include "app/DesktopStatus.h"
#include "app/FormWidgets.h"
#include "app/PathFunctions.h"
#include "app/QtDialogs.h"
#include "app/ShockwaveFlash.h"
#include "config/LauncherConfig.h"
#include "controls/ImageButton.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/SignatureVerifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TfrmNewDownload* frmNewDownload = nullptr;

namespace {

IDialogs& requireDialogs(const FormSetup& setup) {
    if (!setup.dialogs)
        throw std::invalid_argument("TfrmNewDownload needs the dialogs");
    return *setup.dialogs;
}

ISignatureVerifier& requireVerifier(const FormSetup& setup) {
    if (!setup.verifier)
        throw std::invalid_argument("TfrmNewDownload needs a signature verifier");
    return *setup.verifier;
}

} // namespace

TfrmNewDownload::TfrmNewDownload(const FormSetup& setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_setup(setup),
      m_dialogs(requireDialogs(setup)), m_verifier(requireVerifier(setup)),
      m_clock(setup.clock ? *setup.clock : systemClock()) {
    if (m_setup.configHost.isEmpty())
        m_setup.configHost = QString::fromUtf8(buildsettings::kConfigHost);
    setFixedSize(500, 380);
    m_desktop = std::make_unique<DesktopStatus>(QString::fromLatin1(kDesktopId), m_clock);
    createControls();
    bindEvents();
    DownloadTimer->start();
    guarded([this] { FormCreate(); });
}

TfrmNewDownload::~TfrmNewDownload() {
    // A transfer still running in a handler further up must not write into freed labels.
    Downloader.setMBaixando(false);
    Downloader.setMOnProgress({});
    Downloader.setMOnConcluido({});
    Downloader.setMProgressBar(nullptr);
    Downloader.setMLblRecebido(nullptr);
    Downloader.setMLblTaxaTransferencia(nullptr);
    Downloader.setMLblTempoRestante(nullptr);
    m_desktop->clear();
    if (frmNewDownload == this)
        frmNewDownload = nullptr;
}

QString TfrmNewDownload::applicationTitle() {
    return QStringLiteral("Norvane Game Downloader");
}

void TfrmNewDownload::FormCreate() {
    // The configuration document; without it the program ends as soon as its loop runs.
    if (!GetUpdateXML())
        requestQuit();

    // The hand cursor on the controls that act when clicked.
    for (QWidget* w : std::initializer_list<QWidget*>{
             lblDownloadProblem1, lblDownloadProblem2, btnDownloadStart, btnCancelDownload,
             btnMinimize, btnClose, btnFolder, btnCancel, btnRetry})
        w->setCursor(Qt::PointingHandCursor);

    // The default save folder: "Norvane Games" in the documents folder.
    const QString documents =
        m_setup.documentsFolder ? m_setup.documentsFolder() : GetMyDocumentsFolder();
    if (documents.isEmpty())
        throw AppError(QStringLiteral("Could not find MyDocuments folder location."));
    edtSavePath->setText(documents + QStringLiteral("/Norvane Games"));

    // The ready panel.
    pnlReady->show();

    // The two addresses of this build's game.
    const qint32 service = m_setup.serviceId;
    const QString fileUrl = GetGameFileURLByServiceID(service);
    const QString manualUrl = GetGameManualURLByServiceID(service);

    // Header picture, caption, addresses; then the banner where the game has one.
    Ready(0, service, fileUrl, manualUrl);
    LoadLanguageResource(QStringLiteral("en"));
    createBanner();
}

void TfrmNewDownload::requestQuit() {
    m_quitRequested = true;
    // Posted: a quit asked for before the message loop runs would be lost.
    QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

void TfrmNewDownload::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showError(exceptionText(e));
    } catch (...) {
        showError(QStringLiteral("Unexpected error."));
    }
}

void TfrmNewDownload::showError(const QString& text) {
    try {
        m_dialogs.messageBox(applicationTitle(), text, MsgIcon::Error, MsgButtons::Ok);
    } catch (...) {
        // Nothing more can be told.
    }
}

bool TfrmNewDownload::GetUpdateXML() {
    return launcherconfig::GetUpdateXML(m_setup.configHost, m_clock.tickCount(), m_dialogs,
                                        strLauncherXML);
}

QString TfrmNewDownload::GetGameFileURLByServiceID(qint32 serviceId) const {
    return launcherconfig::GetGameFileURLByServiceID(strLauncherXML, serviceId);
}

QString TfrmNewDownload::GetGameManualURLByServiceID(qint32 serviceId) const {
    return launcherconfig::GetGameManualURLByServiceID(strLauncherXML, serviceId);
}

bool TfrmNewDownload::GameLancherInstallCheck(qint32 serviceId) const {
    return launcherconfig::GameLancherInstallCheck(strLauncherXML, serviceId);
}

void TfrmNewDownload::showEvent(QShowEvent* event) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Centred on the screen's available area; without a window manager nobody else would.
        if (QScreen* s = screen())
            move(centredIn(s->availableGeometry(), size()));
    }
    QWidget::showEvent(event);
}

void TfrmNewDownload::closeEvent(QCloseEvent* event) {
    // Whatever closes the window stops a transfer that is still running.
    m_cancelled = true;
    Downloader.setMBaixando(false);
    m_dragging = false;
    m_desktop->clear();
    event->accept();
}

void TfrmNewDownload::desktopTransferEnded() {
    m_desktop->clear();
    if (m_cancelled || !isVisible() || isActiveWindow())
        return;
    if (!pnlDownloadFinish->isHidden()) {
        m_desktop->notify(QStringLiteral("Download complete"), lblDownloadComplete->text());
    } else if (!pnlDownloading->isHidden()) {
        m_desktop->notify(QStringLiteral("Download stopped"),
                          QStringLiteral("The download of \"%1\" stopped before it was complete.")
                              .arg(QFileInfo(strLocalSaveFile).fileName()));
    }
}

void TfrmNewDownload::imgTopMouseDown(Qt::MouseButton, const QPoint& globalPos) {
    // Whichever button was pressed, the window system moves the window as if its caption had
    // been grabbed; when it cannot, the window follows the mouse until the button is released.
    QWindow* handle = windowHandle();
    if (handle && handle->startSystemMove()) {
        m_dragging = false;
        return;
    }
    m_dragging = true;
    m_dragOffset = globalPos - frameGeometry().topLeft();
}

PanelBox* TfrmNewDownload::shownPanel() const {
    for (PanelBox* panel : {pnlReady, pnlDownloading, pnlDownloadFinish}) {
        if (!panel->isHidden())
            return panel;
    }
    return nullptr;
}

// A panel that appears gives the focus to its default button, so that Enter presses it; a
// panel without one (or whose default is hidden) leaves the focus with the window, where no
// key presses anything by accident.
void TfrmNewDownload::focusPanel(PanelBox* panel) {
    TImageButton* button = panel->defaultButton();
    if (button && !button->isHidden())
        button->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Enter presses the shown panel's default button and Escape its cancel button, with whatever
// questions that button asks; keys that a focused button or link takes never arrive here.
void TfrmNewDownload::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((!enter && key != Qt::Key_Escape) || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return;
    PanelBox* panel = shownPanel();
    if (!panel)
        return;
    TImageButton* button = enter ? panel->defaultButton() : panel->cancelButton();
    if (button && !button->isHidden() && button->Enabled())
        button->Click();
}

bool TfrmNewDownload::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (watched == pnlReady || watched == pnlDownloading || watched == pnlDownloadFinish)
            focusPanel(static_cast<PanelBox*>(watched));
        else if (PanelBox* panel = shownPanel(); panel && watched == panel->defaultButton())
            focusPanel(panel);
    } else if (event->type() == QEvent::Hide && watched != pnlReady && watched != pnlDownloading &&
               watched != pnlDownloadFinish && focusWidget() == watched) {
        // A default button that goes (Retry when the transfer resumes) leaves the focus with
        // the window, not with the next button in the chain, where Enter would press Cancel.
        setFocus(Qt::OtherFocusReason);
    }
    if (m_dragging && (watched == imgTop || watched == Label1)) {
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->buttons() == Qt::NoButton) {
                m_dragging = false;
            } else {
                move(me->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->buttons() == Qt::NoButton)
                m_dragging = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmNewDownload::btnCloseClick() {
    // During and after a transfer the close button does what Cancel does.
    if (!pnlDownloading->isHidden()) {
        btnCancelClick();
        return;
    }
    close();
}

void TfrmNewDownload::btnMinimizeClick() {
    showMinimized();
}
