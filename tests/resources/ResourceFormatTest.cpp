// Every embedded resource against the format the program and its window expect of it.
#include "ResourceFiles.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace nvrtest;

namespace {

QByteArray resource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

const char* const kHeaders[] = {
    "IMGBRASSWINDDUEL_DOWNLOAD", "IMGMIRAFABLE_DOWNLOAD", "IMGBDEU_DOWNLOAD",
    "IMGHOLLOWCROWN_DOWNLOAD",   "IMGVELDE_DOWNLOAD",     "IMGASHGROVE_DOWNLOAD",
    "IMGSECTOR9_DOWNLOAD",
};

const char* const kBanners[] = {"BRASSWINDBANNER", "MIRAFABLEBANNER", "BDEUBANNER",
                                "SECTOR9BANNER"};

} // namespace

TEST(HeaderPictures, ArePlainRgbPngsOfTheHeaderSize) {
    for (const char* name : kHeaders) {
        SCOPED_TRACE(name);
        const QByteArray data = resource(QStringLiteral(":/rcdata/") + QLatin1String(name));
        ASSERT_FALSE(data.isEmpty()) << "missing from the embedded resources";
        const auto png = parsePng(data);
        ASSERT_TRUE(png.has_value()) << "not a PNG file";
        EXPECT_EQ(png->width, 500u);
        EXPECT_EQ(png->height, 120u);
        EXPECT_EQ(png->colourType, 2) << "truecolour RGB without alpha";
        EXPECT_EQ(png->bitDepth, 8);
        EXPECT_EQ(png->compression, 0);
        EXPECT_EQ(png->filter, 0);
        EXPECT_EQ(png->interlace, 0);
        EXPECT_FALSE(png->hasTransparencyChunk);
        EXPECT_TRUE(png->endsWithIend);
        QImage img;
        ASSERT_TRUE(img.loadFromData(data, "PNG")) << "the PNG decoder rejects it";
        EXPECT_FALSE(img.hasAlphaChannel());
    }
}

TEST(HeaderPictures, EachGameHasItsOwnPicture) {
    QList<QByteArray> seen;
    for (const char* name : kHeaders) {
        const QByteArray data = resource(QStringLiteral(":/rcdata/") + QLatin1String(name));
        EXPECT_FALSE(seen.contains(data)) << name << " repeats another game's picture";
        seen.append(data);
    }
}

TEST(Banners, AreCompressedFlashMoviesOfTheBannerStage) {
    for (const char* name : kBanners) {
        SCOPED_TRACE(name);
        const QByteArray data = resource(QStringLiteral(":/rcdata/") + QLatin1String(name));
        ASSERT_FALSE(data.isEmpty()) << "missing from the embedded resources";
        const auto swf = parseSwf(data);
        ASSERT_TRUE(swf.has_value()) << "header or body unreadable";
        EXPECT_EQ(swf->signature.toStdString(), "CWS");
        EXPECT_EQ(swf->version, 10);
        EXPECT_EQ(swf->fileLength, swf->decompressedLength);
        EXPECT_EQ(swf->xMin, 0);
        EXPECT_EQ(swf->xMax, 9200);
        EXPECT_EQ(swf->yMin, 0);
        EXPECT_EQ(swf->yMax, 1400);
        EXPECT_DOUBLE_EQ(swf->frameRate, 30.0);
        EXPECT_GT(swf->frameCount, 0);
    }
}

TEST(Banners, AreWellFormedMovies) {
    enum {
        End = 0,
        ShowFrame = 1,
        SetBackgroundColor = 9,
        PlaceObject2 = 26,
        DefineShape3 = 32,
        FileAttributes = 69
    };
    for (const char* name : kBanners) {
        SCOPED_TRACE(name);
        const auto swf = parseSwf(resource(QStringLiteral(":/rcdata/") + QLatin1String(name)));
        ASSERT_TRUE(swf.has_value());
        ASSERT_FALSE(swf->tags.empty());
        // Version 8 and later movies must open with their file attributes.
        EXPECT_EQ(swf->tags.front().code, FileAttributes);
        EXPECT_EQ(swf->tags.back().code, End);
        EXPECT_TRUE(swf->tagsEndExactly) << "bytes after the End tag, or no End tag";
        int frames = 0, shapes = 0, placed = 0, backgrounds = 0;
        for (const SwfTag& tag : swf->tags) {
            if (tag.code == ShowFrame)
                ++frames;
            if (tag.code == SetBackgroundColor) {
                ++backgrounds;
                EXPECT_EQ(tag.body.size(), 3);
            }
            if (tag.code == PlaceObject2)
                ++placed;
            if (tag.code == DefineShape3) {
                ++shapes;
                const auto outlines = checkShape3(tag.body);
                EXPECT_TRUE(outlines.has_value()) << "shape " << shapes << " is malformed";
            }
        }
        EXPECT_EQ(frames, swf->frameCount);
        EXPECT_EQ(backgrounds, 1);
        EXPECT_GT(shapes, 0);
        EXPECT_GE(placed, shapes) << "every shape is put on the stage";
    }
}

TEST(FormPictures, HaveTheSizesTheLayoutGivesThem) {
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {
        {"imgTop.png", 500, 41},
        {"btnDownloadStart_up.png", 110, 27},
        {"btnDownloadStart_over.png", 110, 27},
        {"btnDownloadStart_down.png", 110, 27},
        {"btnFolder_up.png", 90, 27},
        {"btnFolder_over.png", 90, 27},
        {"btnFolder_down.png", 90, 27},
        {"btnCancel_up.png", 90, 27},
        {"btnCancel_over.png", 90, 27},
        {"btnCancel_down.png", 90, 27},
        {"imgOK_up.png", 90, 27},
        {"imgOK_over.png", 90, 27},
        {"imgOK_down.png", 90, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = parsePng(resource(QStringLiteral(":/form/") + QLatin1String(c.name)));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->width, quint32(c.width));
        EXPECT_EQ(png->height, quint32(c.height));
    }
}

TEST(FormPictures, ButtonsLightUpUnderTheMouseAndStayLitWhilePressed) {
    for (const char* base : {"btnDownloadStart", "btnFolder", "btnCancel", "imgOK"}) {
        SCOPED_TRACE(base);
        const QString stem = QStringLiteral(":/form/") + QLatin1String(base);
        const QByteArray up = resource(stem + QStringLiteral("_up.png"));
        const QByteArray over = resource(stem + QStringLiteral("_over.png"));
        const QByteArray down = resource(stem + QStringLiteral("_down.png"));
        EXPECT_TRUE(up != over) << "at rest and under the mouse look the same";
        EXPECT_TRUE(over == down) << "under the mouse and pressed differ";
        // The light frame: the middle of the top edge is brighter than at rest.
        const QImage upImg = QImage::fromData(up);
        const QImage overImg = QImage::fromData(over);
        const int mid = upImg.width() / 2;
        EXPECT_GT(qGray(overImg.pixel(mid, 0)), qGray(upImg.pixel(mid, 0)) + 60);
    }
}

TEST(FormPictures, CaptionButtonsAre24BitBitmapsWithTheirThreeLooks) {
    for (const char* base : {"btnClose", "btnMinimize"}) {
        std::optional<BmpInfo> looks[3];
        const char* suffixes[] = {"_up.bmp", "_over.bmp", "_down.bmp"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(base) + suffixes[i]);
            looks[i] = parseBmp(resource(QStringLiteral(":/form/") + QLatin1String(base) +
                                         QLatin1String(suffixes[i])));
            ASSERT_TRUE(looks[i].has_value());
            EXPECT_EQ(looks[i]->headerSize, 40u);
            EXPECT_EQ(looks[i]->width, 17);
            EXPECT_EQ(looks[i]->height, 17);
            EXPECT_EQ(looks[i]->bitsPerPixel, 24);
            EXPECT_EQ(looks[i]->compression, 0u);
            ASSERT_TRUE(looks[i]->sizeMatches);
        }
        SCOPED_TRACE(base);
        auto grey = [](const BmpInfo& b, int x, int y) {
            const auto p = bmpPixel(b, x, y);
            return p ? ((*p)[0] + (*p)[1] + (*p)[2]) / 3 : -1;
        };
        const BmpInfo& up = *looks[0];
        const BmpInfo& over = *looks[1];
        const BmpInfo& down = *looks[2];
        // At rest a dark edge all round; under the mouse light top and left edges; pressed,
        // light bottom and right edges.
        EXPECT_LT(grey(up, 8, 0), 60);
        EXPECT_LT(grey(up, 8, 16), 60);
        EXPECT_GT(grey(over, 8, 0), 170);
        EXPECT_GT(grey(over, 0, 8), 170);
        EXPECT_LT(grey(over, 8, 16), 60);
        EXPECT_LT(grey(down, 8, 0), 60);
        EXPECT_GT(grey(down, 8, 16), 170);
        EXPECT_GT(grey(down, 16, 8), 170);
    }
}

TEST(FormPictures, BarStripesEndInTheBarBackground) {
    const auto bmp = parseBmp(resource(QStringLiteral(":/form/prgDownload_bar.bmp")));
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(bmp->width, 370);
    EXPECT_EQ(bmp->height, 12);
    EXPECT_EQ(bmp->bitsPerPixel, 24);
    EXPECT_EQ(bmp->compression, 0u);
    ASSERT_TRUE(bmp->sizeMatches);
    for (int x = 0; x < 370; ++x) {
        const auto p = bmpPixel(*bmp, x, 11);
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(*p, (std::array<int, 3>{43, 47, 53})) << "last row at x " << x;
    }
    // Above it, orange stripes in two shades.
    int light = 0, dark = 0;
    for (int x = 0; x < 370; ++x) {
        const auto p = *bmpPixel(*bmp, x, 5);
        EXPECT_GT(p[0], p[1]);
        EXPECT_GT(p[1], p[2]);
        (p[1] > 160 ? light : dark)++;
    }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, 100);
}

TEST(Icons, DesktopIconsAreSquareWithTransparency) {
    for (int size : {16, 32, 48, 64}) {
        SCOPED_TRACE(size);
        const QString path = QStringLiteral(":/icons/nvrdownload_%1.png").arg(size);
        const auto png = parsePng(resource(path));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->width, quint32(size));
        EXPECT_EQ(png->height, quint32(size));
        const QImage img(path);
        ASSERT_TRUE(img.hasAlphaChannel());
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "corner is see-through";
        EXPECT_EQ(qAlpha(img.pixel(size / 2, size * 3 / 4)), 255) << "middle is solid";
    }
}

TEST(Icons, WindowsIconHoldsTwelveImages) {
    const auto ico = parseIco(readAll(sourcePath(QStringLiteral("resources/nvrdownload.ico"))));
    ASSERT_TRUE(ico.has_value());
    ASSERT_EQ(ico->size(), 12u);
    QList<QPair<int, int>> found;
    for (const IcoImage& img : *ico) {
        SCOPED_TRACE(
            QStringLiteral("%1 px, %2 bits").arg(img.width).arg(img.bitCount).toStdString());
        EXPECT_EQ(img.width, img.height);
        EXPECT_EQ(img.dibWidth, img.width);
        EXPECT_EQ(img.dibHeight, 2 * img.height);
        EXPECT_EQ(img.dibBitCount, img.bitCount);
        EXPECT_EQ(img.colourCount, img.bitCount == 4 ? 16 : 0);
        if (img.bitCount == 4) {
            EXPECT_EQ(img.dibClrUsed, 16u);
        }
        EXPECT_TRUE(img.dataFits);
        found.append({img.width, img.bitCount});
    }
    for (int size : {16, 32, 48, 64})
        for (int bits : {4, 24, 32})
            EXPECT_EQ(found.count({size, bits}), 1) << size << " px at " << bits << " bits";
}
