/*
 * Loads a picture and swaps in its double-size companion on dense screens. The ordinary picture is
 * read first because its size decides whether the companion fits.
 */
#include "app/HiDpiPictures.h"

#include <QFile>
#include <QFileInfo>

namespace {

QImage readImage(const QString& path, const char* format) {
    QFile file(path);
    // Pictures of the window are small; a file beyond this is not one of them.
    constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes)
        return {};
    QImage image;
    if (!image.loadFromData(file.readAll(), format))
        return {};
    return image;
}

} // namespace

QString hiDpiName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // True without a dot, with a dot only in a folder ("a.b/NAME"), or with one that starts the
    // name: "a/.png" gives "a/.png@2x".
    if (dot <= slash + 1)
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QImage loadPictureFor(const QString& path, qreal devicePixelRatio, const char* format) {
    QImage picture = readImage(path, format);
    if (picture.isNull() || devicePixelRatio <= 1.0)
        return picture;
    QImage sharp = readImage(hiDpiName(path), format);
    if (sharp.isNull() || sharp.size() != picture.size() * 2)
        return picture;
    // Stays 2 on a 1.5 screen too: 200x80 pixels then still cover 100x40.
    sharp.setDevicePixelRatio(2.0);
    return sharp;
}
