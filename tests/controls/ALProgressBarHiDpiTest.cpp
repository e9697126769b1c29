// The bar composed for a high-density screen: the same state as at 1x, with the fill measured
// in device pixels, a frame one logical pixel wide, and the sharper bar picture where given.
#include "BarTestSupport.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A picture whose every device pixel says where it is.
QImage sharpPicture(int logicalW, int logicalH) {
    QImage picture(logicalW * 2, logicalH * 2, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 5 % 256, y * 23 % 256, 140));
    picture.setDevicePixelRatio(2);
    return picture;
}

// The frame, two device pixels wide: top and left in the first colour, bottom and right in
// the second, the top-right corner in the first (a bar of 463 by 13 at ratio 2).
::testing::AssertionResult framedAtTwiceThePixels(const QImage& image) {
    for (int d = 0; d < 2; ++d) {
        const struct {
            QPoint at;
            TColor colour;
        } samples[] = {
            {{400, d}, kBorder1},      {{d, 20}, kBorder1},      {{400, 24 + d}, kBorder2},
            {{924 + d, 20}, kBorder2}, {{924 + d, 0}, kBorder1}, {{925, 24 + d}, kBorder2},
            {{d, 25}, kBorder1},
        };
        for (const auto& s : samples) {
            if (image.pixel(s.at) != rgbOf(s.colour))
                return ::testing::AssertionFailure()
                       << "frame pixel (" << s.at.x() << ", " << s.at.y() << ") is "
                       << QColor(image.pixel(s.at)).name().toStdString() << ", not "
                       << QColor(rgbOf(s.colour)).name().toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ALProgressBarHiDpi, FillFrameAndSizeAtTwiceThePixels) {
    const struct {
        qint64 position;
        int filled; // device pixels of bar inside the frame (922 in all)
    } cases[] = {{0, 0}, {50, 461}, {1, 9}, {100, 922}}; // 9.22 rounds to 9
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        auto bar = makePlainBar(463, 13);
        bar->setPosition(c.position);
        const QImage image = bar->composedImageAt(2.0);
        ASSERT_EQ(image.size(), QSize(926, 26));
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        EXPECT_EQ(filledRun(image, QRect(2, 2, 922, 22), pdLeftToRight, rgbOf(kBarColor),
                            rgbOf(kBackground)),
                  c.filled);
        EXPECT_TRUE(framedAtTwiceThePixels(image));
    }
}

TEST(ALProgressBarHiDpi, SharpPictureTiledInLogicalUnitsElseTheOrdinaryOneEnlarged) {
    auto bar = makePlainBar(50, 10, false);
    QImage ordinary(20, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x)
            ordinary.setPixel(x, y, qRgb(x * 11, y * 30, 5));
    bar->setBarBitmap(ordinary);
    bar->setPosition(100);

    // Without a sharper picture each pixel of the ordinary one covers two by two.
    QImage image = bar->composedImageAt(2.0);
    for (const QPoint p : {QPoint(0, 0), QPoint(7, 3), QPoint(45, 11), QPoint(99, 19)})
        EXPECT_EQ(image.pixel(p), ordinary.pixel((p.x() / 2) % 20, (p.y() / 2) % 6)) << p.x();

    const QImage sharp = sharpPicture(20, 6);
    bar->setBarBitmapHiDpi(sharp);
    image = bar->composedImageAt(2.0);
    for (const QPoint p : {QPoint(0, 0), QPoint(7, 3), QPoint(45, 11), QPoint(99, 19)})
        EXPECT_EQ(image.pixel(p), sharp.pixel(p.x() % 40, p.y() % 12)) << p.x();

    // A position write shows at the next request; the 1x image stays as it was composed.
    const QImage before = bar->composedImage();
    bar->setPosition(30);
    image = bar->composedImageAt(2.0);
    EXPECT_EQ(image.pixel(29, 5), sharp.pixel(29, 5));
    EXPECT_EQ(image.pixel(30, 5), rgbOf(kBackground));
    EXPECT_EQ(bar->composedImage().pixel(14, 2), before.pixel(14, 2));
    EXPECT_EQ(bar->composedImage().pixel(15, 2), rgbOf(kBackground));
}

TEST(ALProgressBarHiDpi, TextAtTheScreensResolution) {
    auto bar = makePlainBar(463, 13);
    bar->setShowPosText(true);
    bar->setPercentage(true);
    bar->setPosTextSuffix(QStringLiteral("%"));
    bar->setFontColor(rgbToTColor(255, 255, 255));
    QFont font = bar->font();
    font.setPixelSize(9);
    bar->setFont(font);
    bar->setPosition(40);
    const QImage image = bar->composedImageAt(2.0);
    // White glyph pixels near the middle, none far from it.
    int white = 0;
    for (int y = 2; y < 24; ++y)
        for (int x = 2; x < 924; ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                ++white;
                EXPECT_NEAR(x, 463, 60);
            }
    EXPECT_GT(white, 20);
}
