#pragma once

#include "app/TargetAdapters.h"
#include "transfer/MHttpGetResume.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class FormLabel;
class IClock;
class IDialogs;
class ISignatureVerifier;
class PanelBox;
class PictureBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class ShapeBox;
class DesktopStatus;
class TALProgressBar;
class TImageButton;
class TShockwaveFlash;

// What the window works with. The program passes the build's host and service and the real
// dialogs and verifier; tests pass their own.
struct FormSetup {
    QString configHost;                     // empty: the build's configuration host
    qint32 serviceId = 17;                  // the game of this build
    IDialogs* dialogs = nullptr;            // required
    ISignatureVerifier* verifier = nullptr; // required
    IClock* clock = nullptr;                // the system clock when null
    QString resourcePrefix; // where header pictures and banners are found; empty: embedded
    std::function<QString()> documentsFolder; // GetMyDocumentsFolder when empty
    std::function<QString()> tempFolder;      // GetTempFolder when empty
};

// The program's one window: title bar, the game's header picture and the ready, downloading
// and finish panels; drives the download of the game installer.
class TfrmNewDownload : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmNewDownload)
public:
    // Builds the controls and runs FormCreate; the window stays hidden until shown.
    explicit TfrmNewDownload(const FormSetup& setup, QWidget* parent = nullptr);
    ~TfrmNewDownload() override;

    static QString applicationTitle();

    // Download flow.
    void DownloadFile(const QString& url, const QString& pathLocal);
    void DownloadCompleteAction();

    // Game catalogue.
    void Ready(qint32 bMode, qint32 serviceid, const QString& FileURL, const QString& ManualURL);
    void LoadLanguageResource(const QString& strLanCode);
    void LoadPNGImage(QLabel* ImgCtrl, const QString& ResourceName);
    QString GetGameTitleByServiceID(qint32 nServiceID) const;
    QString CopyResourceToTempFolder();

    // Configuration document.
    bool GetUpdateXML();
    QString GetGameFileURLByServiceID(qint32 nServiceID) const;
    QString GetGameManualURLByServiceID(qint32 nServiceID) const;
    bool GameLancherInstallCheck(qint32 nServiceID) const;

    // State, for the program start and for tests.
    qint32 serviceId() const { return nServiceID; }
    QString gameDownloadUrl() const { return strGameDownloadURL; }
    QString localSaveFile() const { return strLocalSaveFile; }
    QString manualDownloadUrl() const { return strManualDownloadURL; }
    QString launcherXml() const { return strLauncherXML; }
    TShockwaveFlash* shockwaveFlash() const;
    bool quitRequested() const { return m_quitRequested; }
    QTimer* downloadTimer() const { return DownloadTimer; }
    QTimer* timerBanner() const { return TimerBanner; }

    // The controls, as the layout names them.
    ShapeBox* Shape1 = nullptr;
    PictureBox* imgTop = nullptr;
    TImageButton* btnClose = nullptr;
    TImageButton* btnMinimize = nullptr;
    FormLabel* Label1 = nullptr;
    FormLabel* lblDownloadTimeTemp = nullptr;
    FormLabel* lblDownloadSizeTemp = nullptr;
    FormLabel* lblDownloadSpeedTemp = nullptr;
    QLabel* imgGame = nullptr;
    PanelBox* pnlReady = nullptr;
    FormLabel* lblDownloadProblem1 = nullptr;
    FormLabel* lblSavePathTitle = nullptr;
    TImageButton* btnDownloadStart = nullptr;
    TImageButton* btnFolder = nullptr;
    TImageButton* btnCancelDownload = nullptr;
    ShapeBox* Shape3 = nullptr;
    QLineEdit* edtSavePath = nullptr;
    PanelBox* pnlDownloadFinish = nullptr;
    FormLabel* lblDownloadComplete = nullptr;
    TImageButton* imgOK = nullptr;
    PanelBox* pnlDownloading = nullptr;
    FormLabel* lblDownloadFileName = nullptr;
    FormLabel* lblDownloadSize = nullptr;
    TALProgressBar* prgDownload = nullptr;
    FormLabel* lblDownloadSpeed = nullptr;
    FormLabel* lblDownloadProblem2 = nullptr;
    TImageButton* btnCancel = nullptr;
    FormLabel* lblDownloadTime = nullptr;
    QProgressBar* prgDownloadHide = nullptr;
    PanelBox* pnlShockWaveHide = nullptr;
    // Shows why a transfer stopped, in a sentence; its tooltip holds the transfer's own text.
    FormLabel* lblDownloadStatus = nullptr;
    // Resumes a stalled transfer from the bytes on disk; the stalled panel's default button.
    TImageButton* btnRetry = nullptr;
    TMHttpGetResume Downloader;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Layout (NewDownloadLayout.cpp).
    void createControls();
    void bindEvents();
    QString resourcePath(const QString& name) const;

    // Start-up and title bar (NewDownloadForm.cpp).
    void FormCreate();
    void imgTopMouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void btnCloseClick();
    void btnMinimizeClick();
    void requestQuit();
    // The panel on show (or none) and the focus it gives when it appears.
    PanelBox* shownPanel() const;
    void focusPanel(PanelBox* panel);
    // A transfer has returned (finished, stalled or stopped): the launcher's progress goes, and
    // a notification says how it ended when the window is not the active one.
    void desktopTransferEnded();
    // Runs a handler; an error that escapes it is shown in an error box.
    void guarded(const std::function<void()>& handler);
    void showError(const QString& text);

    // Download flow (NewDownloadFlow.cpp).
    void btnFolderClick();
    void btnDownloadStartClick();
    void btnCancelClick();
    void DownloadTimerTimer();
    void DownloaderMOnProgress();
    void DownloaderMOnConcluido();
    void lblDownloadProblem1Click();
    void lblDownloadProblemMouseEnter(FormLabel* sender);
    void lblDownloadProblemMouseLeave(FormLabel* sender);
    void processMessages();
    bool ensureSaveFolder(const QString& folder);
    bool removeExistingFile(const QString& path);
    void runTransfer();
    void showStalledState();
    void hideStalledState();
    void btnRetryClick();
    void offerDeletingUnverified(const QString& reason);
    void offerOpeningFolder();

    // Banner (NewDownloadCatalogue.cpp).
    void createBanner();
    void TimerBannerTimer();

    // Fields.
    qint32 nServiceID = 0;
    QString strGameDownloadURL;
    QString strLocalSaveFile;
    QString strManualDownloadURL;
    QString strLauncherXML;
    [[maybe_unused]] qint32 nInterval = 0;
    QPointer<TShockwaveFlash> ShockwaveFlash1;
    QTimer* DownloadTimer = nullptr;
    QTimer* TimerBanner = nullptr;

    FormSetup m_setup;
    IDialogs& m_dialogs;
    ISignatureVerifier& m_verifier;
    IClock& m_clock;
    std::unique_ptr<LabelCaptionTarget> m_sizeTarget;
    std::unique_ptr<LabelCaptionTarget> m_speedTarget;
    std::unique_ptr<LabelCaptionTarget> m_timeTarget;
    std::unique_ptr<ProgressBarTarget> m_hiddenBarTarget;
    std::unique_ptr<DesktopStatus> m_desktop;
    bool m_quitRequested = false;
    bool m_shownOnce = false;
    bool m_cancelled = false;
    // Follow-the-mouse move when the window system does not move the window itself.
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// The program's one window (the folder picker and the boxes are owned by it).
extern TfrmNewDownload* frmNewDownload;
