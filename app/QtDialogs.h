#pragma once

#include "platform/Dialogs.h"

#include <QPointer>
#include <QWidget>

// The dialog seam over Qt: message boxes, Qt's own folder picker centred in the screen's
// available area, and the desktop for web pages and files.
class QtDialogs final : public IDialogs {
public:
    // The window that owns the boxes and the folder picker (may be set later).
    void setOwner(QWidget* owner) { m_owner = owner; }

    MsgResult messageBox(const QString& caption, const QString& text, MsgIcon icon,
                         MsgButtons buttons) override;
    QString browseForFolder(const QString& instruction) override;
    bool openUrl(const QString& url) override;
    bool openFile(const QString& path, const QString& workingFolder) override;

private:
    QWidget* ownerWindow() const;

    QPointer<QWidget> m_owner;
};

// Left and top that centre a box of the given size in an area, halves truncated.
QPoint centredIn(const QRect& area, const QSize& size);
