// A rough mock-up of the window built from the generated files, to judge the artwork together.
// It follows the window's layout table loosely; the program itself draws the real window.
#include "ArtKit.h"
#include "Generators.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace art {

namespace {

QImage load(const QString& dir, const QString& name) {
    QImage img(dir + QLatin1Char('/') + name);
    if (img.isNull())
        std::fprintf(stderr, "preview: cannot read %s\n", qPrintable(name));
    return img;
}

QFont tahoma(int pixelSize, bool bold) {
    static const bool regularLoaded =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")) >= 0;
    Q_UNUSED(regularLoaded);
    QFont f = tahomaBold(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

void writePreview(const QString& res, const QString& header, bool downloading,
                  const QString& path) {
    QImage win = canvas(500, 380, kSlate);
    QPainter p(&win);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 499, 379);
    p.drawImage(0, 0, load(res, QStringLiteral("form/imgTop.png")));
    p.drawImage(472, 11, load(res, QStringLiteral("form/btnClose_up.bmp")));
    p.drawImage(451, 11, load(res, QStringLiteral("form/btnMinimize_over.bmp")));
    p.setFont(tahoma(11, true));
    p.setPen(Qt::white);
    drawBoldText(p, 45, 12 + 10, QStringLiteral("Norvane Game Downloader"));
    p.drawImage(0, 40, load(res, QStringLiteral("rcdata/") + header + QStringLiteral(".png")));
    p.translate(1, 161);
    p.setFont(tahoma(11, false));
    if (!downloading) {
        p.setPen(Qt::white);
        p.drawText(18, 17 + 11,
                   QStringLiteral("Select a directory to download the game installer :"));
        p.fillRect(18, 43, 367, 27, QColor(45, 45, 45));
        p.fillRect(19, 44, 365, 25, Qt::white);
        p.setPen(Qt::black);
        p.drawText(27, 49 + 11, QStringLiteral("/home/player/Documents/Norvane Games"));
        p.drawImage(391, 43, load(res, QStringLiteral("form/btnFolder_up.png")));
        p.drawImage(275, 179, load(res, QStringLiteral("form/btnDownloadStart_over.png")));
        p.drawImage(391, 179, load(res, QStringLiteral("form/btnCancel_up.png")));
    } else {
        p.setPen(Qt::white);
        p.setFont(tahoma(11, true));
        p.drawText(19, 19 + 11, QStringLiteral("HollowCrown_Setup.exe"));
        p.setFont(tahoma(11, false));
        p.drawText(QRect(320, 19, 161, 15), Qt::AlignRight, QStringLiteral("112.4 MB / 301.9 MB"));
        p.fillRect(18, 42, 463, 13, QColor(43, 47, 53));
        p.fillRect(18, 54, 463, 1, QColor(101, 108, 112));
        p.fillRect(480, 42, 1, 13, QColor(101, 108, 112));
        const QImage bar = load(res, QStringLiteral("form/prgDownload_bar.bmp"));
        p.drawImage(QRect(19, 43, 170, 11), bar, QRect(0, 0, 170, 11));
        p.drawText(17, 70 + 11, QStringLiteral("Time left: 00:02:41"));
        p.drawText(QRect(335, 70, 146, 15), Qt::AlignRight, QStringLiteral("1.17 MB/s"));
        p.drawImage(391, 179, load(res, QStringLiteral("form/btnCancel_over.png")));
    }
    p.setPen(kLink);
    p.setFont(tahoma(11, false));
    p.drawText(18, 191 + 11, QStringLiteral("Direct Download Page"));
    p.end();
    win.save(path);
    win.scaled(1000, 760, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png")));
}

void writeZoomSheet(const QString& res, const QString& path) {
    // Small pictures side by side on the slate, enlarged four times without smoothing.
    const QStringList row1 = {QStringLiteral("form/btnDownloadStart_up.png"),
                              QStringLiteral("form/btnDownloadStart_over.png"),
                              QStringLiteral("form/btnFolder_up.png"),
                              QStringLiteral("form/imgOK_over.png")};
    const QStringList row2 = {
        QStringLiteral("form/btnClose_up.bmp"),
        QStringLiteral("form/btnClose_over.bmp"),
        QStringLiteral("form/btnClose_down.bmp"),
        QStringLiteral("form/btnMinimize_up.bmp"),
        QStringLiteral("form/btnMinimize_over.bmp"),
        QStringLiteral("form/btnMinimize_down.bmp"),
        QStringLiteral("icons/hicolor/16x16/apps/com.norvane.nvrdownload.png"),
        QStringLiteral("icons/hicolor/32x32/apps/com.norvane.nvrdownload.png"),
        QStringLiteral("icons/hicolor/48x48/apps/com.norvane.nvrdownload.png"),
        QStringLiteral("icons/hicolor/64x64/apps/com.norvane.nvrdownload.png")};
    QImage sheet = canvas(440, 150, kSlate);
    QPainter p(&sheet);
    int x = 4;
    for (const QString& name : row1) {
        const QImage img = load(res, name);
        p.drawImage(x, 4, img);
        x += img.width() + 4;
    }
    x = 4;
    for (const QString& name : row2) {
        const QImage img = load(res, name);
        p.drawImage(x, 40, img);
        x += img.width() + 4;
    }
    const QImage bar = load(res, QStringLiteral("form/prgDownload_bar.bmp"));
    p.drawImage(4, 110, bar);
    p.end();
    sheet.scaled(sheet.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(path);
}

} // namespace art
