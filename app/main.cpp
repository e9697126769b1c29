// nvrdownload: the Norvane Game Downloader.
#include "BuildSettings.h"
#include "app/Application.h"
#include "app/NewDownloadForm.h"
#include "app/QtDialogs.h"
#include "platform/SignatureVerifier.h"

#include <QIcon>

int main(int argc, char** argv) {
    NvrApplication app(argc, argv);
    // The application title captions the error boxes (TfrmNewDownload::applicationTitle()).
    // It is not set as Qt's display name, which Qt would append to the window's caption: the
    // taskbar shows the caption alone.
    app.setApplicationName(QStringLiteral("nvrdownload"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/nvrdownload_%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);

    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    AuthenticodeVerifier verifier(AuthenticodeVerifier::buildDefaults());

    FormSetup setup;
    setup.configHost = QString::fromUtf8(buildsettings::kConfigHost);
    setup.serviceId = buildsettings::kServiceId;
    setup.dialogs = &dialogs;
    setup.verifier = &verifier;
    TfrmNewDownload window(setup);
    frmNewDownload = &window;
    dialogs.setOwner(&window);

    window.show();
    if (window.quitRequested()) {
        // Posted again now that nothing runs before the loop: a modal box shown while the
        // window was created may already have taken the first request, which Qt ignores
        // before its loop runs.
        QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
    }
    const int result = app.exec();
    frmNewDownload = nullptr;
    return result;
}
