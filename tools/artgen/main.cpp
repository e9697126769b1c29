// Draws the program's artwork into the resources folder given on the command line.
// Run under the offscreen platform: QT_QPA_PLATFORM=offscreen nvr_artgen resources
#include "ArtKit.h"
#include "Generators.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--preview")) {
        const QString res = args.at(2);
        const QString dir = args.at(3);
        art::writePreview(res, QStringLiteral("IMGHOLLOWCROWN_DOWNLOAD"), false,
                          dir + QStringLiteral("/ready.png"));
        art::writePreview(res, QStringLiteral("IMGSECTOR9_DOWNLOAD"), true,
                          dir + QStringLiteral("/downloading.png"));
        art::writeZoomSheet(res, dir + QStringLiteral("/zoom.png"));
        art::writeBannerPreview(dir + QStringLiteral("/banners.png"));
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: nvr_artgen <resources folder>\n"
                             "       nvr_artgen --preview <resources folder> <output folder>\n");
        return 2;
    }
    const QString out = args.at(1);
    art::writeFormArt(out);
    art::writeHeaderArt(out);
    art::writeBanners(out);
    art::writeIcons(out);
    // The same pictures for high-density screens; the banners are vector movies already.
    art::setScale(2);
    art::writeFormArt(out);
    art::writeHeaderArt(out);
    art::writeIcons(out);
    return 0;
}
