#include "app/StalledReason.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

// Below this much free space a write that failed is put down to a full disk.
constexpr qint64 kNearlyFull = 1024 * 1024;

QString networkReason(int code) {
    switch (code) {
    case 12029: // cannot connect
        return QStringLiteral("The download server refused the connection.");
    case 12030: // aborted
    case 12031: // reset
        return QStringLiteral("The connection to the download server was reset.");
    case 12007: // name not resolved
        return QStringLiteral("The download server could not be found.");
    case 12002: // timed out
        return QStringLiteral("The download server stopped answering and the connection timed "
                              "out.");
    case 12037: // certificate date
    case 12038: // certificate name
    case 12045: // unknown authority
    case 12157: // secure channel
        return QStringLiteral("The secure connection to the download server could not be "
                              "trusted.");
    case 12040: // secure to plain on redirection
    case 12156: // redirection failed
        return QStringLiteral("The download server sent the download to an address that "
                              "cannot be used.");
    case 12150: // header not found
    case 12152: // invalid server response
    case 12153: // invalid header
        return QStringLiteral("The download server sent an answer that could not be "
                              "understood.");
    default:
        return QStringLiteral("The download stopped because of a network error (%1).").arg(code);
    }
}

QString diskReason(const StallPlace& place) {
    const QString folder = QDir::toNativeSeparators(place.folder);
    if (place.freeBytes >= 0 && place.freeBytes < kNearlyFull)
        return QStringLiteral("The disk that holds the folder \"%1\" is full.").arg(folder);
    if (!place.folderWritable)
        return QStringLiteral("The folder \"%1\" cannot be written to.").arg(folder);
    return QStringLiteral("The installer could not be written to the folder \"%1\".").arg(folder);
}

} // namespace

StallPlace stallPlaceOf(const QString& folder) {
    StallPlace place;
    place.folder = folder;
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReady())
        place.freeBytes = storage.bytesAvailable();
    const QFileInfo info(folder);
    place.folderWritable = info.isDir() && info.isWritable();
    return place;
}

QString stalledReason(const QString& status, const StallPlace& place) {
    const QString text = status.trimmed();
    static const QRegularExpression networkCode(QStringLiteral("^<<< (\\d{5}) - "));
    static const QRegularExpression httpStatus(QStringLiteral("^<<< HTTP (\\d{1,3}) - "));

    QRegularExpressionMatch m = networkCode.match(text);
    if (m.hasMatch())
        return networkReason(m.captured(1).toInt());
    if (text.contains(QStringLiteral("O arquivo no servidor mudou")))
        return QStringLiteral("The installer on the server changed during the download.");
    m = httpStatus.match(text);
    if (m.hasMatch())
        return QStringLiteral("The download server gave an unexpected answer (HTTP status %1).")
            .arg(m.captured(1));
    if (text.contains(QStringLiteral("encerrou a conexão")))
        return QStringLiteral("The download server closed the connection again and again "
                              "before the installer was complete.");
    if (text.contains(QStringLiteral("está em uso por outro processo")))
        return QStringLiteral("The installer file is in use by another program.");
    if (text.startsWith(QStringLiteral("Não foi possível")))
        return diskReason(place);
    return QStringLiteral("The download stopped before the installer was complete.");
}
