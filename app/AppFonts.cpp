/*
 * Finds the window's font family once and builds its fonts from it.
 */
#include "app/AppFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace {

QString loadFamily() {
    QString family;
    const char* const files[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                 "/usr/share/wine/fonts/tahomabd.ttf"};
    for (const char* file : files) {
        const QString path = QString::fromLatin1(file);
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The first file that loads names the family, but the loop carries on so that the other
        // file is registered with Qt too.
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    if (family.isEmpty())
        family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

} // namespace

QString windowFontFamily() {
    // Runs loadFamily on the first call only; that call needs the QGuiApplication to exist, as
    // QFontDatabase does.
    static const QString family = loadFamily();
    return family;
}

QFont windowFont(int pixelHeight, bool bold) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
