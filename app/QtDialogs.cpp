#include "app/QtDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

QPoint centredIn(const QRect& area, const QSize& size) {
    return {area.left() + area.width() / 2 - size.width() / 2,
            area.top() + area.height() / 2 - size.height() / 2};
}

QWidget* QtDialogs::ownerWindow() const {
    if (m_owner && m_owner->isVisible())
        return m_owner;
    return nullptr;
}

MsgResult QtDialogs::messageBox(const QString& caption, const QString& text, MsgIcon icon,
                                MsgButtons buttons) {
    if (QCoreApplication::closingDown())
        return MsgResult::None;
    QMessageBox box(ownerWindow());
    box.setWindowTitle(caption);
    // The texts carry Windows line ends; Qt wants plain line feeds.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::None:
        break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.exec();
    // When the program is quitting the box returns at once without an answer; that is neither
    // Yes nor No.
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return MsgResult::None;
    switch (box.standardButton(clicked)) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Ok:
        return MsgResult::Ok;
    default:
        return MsgResult::None;
    }
}

QString QtDialogs::browseForFolder(const QString& instruction) {
    if (QCoreApplication::closingDown())
        return {};
    QFileDialog dialog(ownerWindow(), instruction, QDir::homePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Centred in the screen's available area (the desktop less its panels).
    QScreen* screen = ownerWindow() ? ownerWindow()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        dialog.adjustSize();
        dialog.move(centredIn(screen->availableGeometry(), dialog.size()));
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return {};
    // Only a folder of the file system is an answer.
    const QString folder = QDir::cleanPath(chosen.first());
    return QDir(folder).exists() ? folder : QString();
}

bool QtDialogs::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

bool QtDialogs::openFile(const QString& path, const QString& workingFolder) {
    // The desktop's opener started in the file's folder, so that the installer runs there.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return QProcess::startDetached(opener, {path}, workingFolder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
