#include "app/PathFunctions.h"

#include "app/AppError.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

QString GetTempFolder() {
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return {};
    return temp.endsWith(QLatin1Char('/')) ? temp : temp + QLatin1Char('/');
}

QString GetMyDocumentsFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/')))
        documents.chop(1);
    if (documents.isEmpty())
        throw AppError(QStringLiteral("Could not find MyDocuments folder location."));
    return documents;
}

QString GetFileNameFromURL(const QString& url) {
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = url.lastIndexOf(QLatin1Char('\\'));
    const qsizetype last = std::max(slash, backslash);
    return last < 0 ? url : url.mid(last + 1);
}

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isWebPageAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
