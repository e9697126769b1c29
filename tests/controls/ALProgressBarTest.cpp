#include "BarTestSupport.h"

#include <QApplication>
#include <QTest>
#include <algorithm>

namespace {

struct FillCase {
    const char* name;
    int width;
    int height;
    bool border;
    TProgressDirection dir;
    qint64 min;
    qint64 max;
    qint64 position; // written while the range still holds it, then min and max are set
    int filled;
};

TEST(ALProgressBar, FilledLengthPerDirectionAndRange) {
    const FillCase cases[] = {
        {"230.5 rounds to 230", 463, 13, true, pdLeftToRight, 0, 100, 50, 230},
        {"full", 463, 13, true, pdLeftToRight, 0, 100, 100, 461},
        {"empty", 463, 13, true, pdLeftToRight, 0, 100, 0, 0},
        {"no frame: 231.5 rounds to 232", 463, 13, false, pdLeftToRight, 0, 100, 50, 232},
        {"right to left", 463, 13, true, pdRightToLeft, 0, 100, 50, 230},
        {"bottom to top", 13, 103, true, pdBottomToTop, 0, 100, 50, 50},
        {"top to bottom", 13, 103, true, pdTopToBottom, 0, 100, 75, 76},
        {"top to bottom without frame", 5, 40, false, pdTopToBottom, 0, 100, 10, 4},
        {"min plays its part", 463, 13, true, pdLeftToRight, 50, 100, 75, 230},
        {"max equal to min", 463, 13, true, pdLeftToRight, 10, 10, 50, 0},
        {"position below a raised min", 463, 13, true, pdLeftToRight, 20, 100, 10, 0},
        {"position above a lowered max: full", 463, 13, true, pdLeftToRight, 0, 50, 80, 461},
        {"max below min: the distance counts", 463, 13, true, pdLeftToRight, 0, -100, 50, 230},
        {"beyond 2^31", 463, 13, true, pdLeftToRight, 0, 8589934592, 3221225472, 173},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = makePlainBar(c.width, c.height, c.border);
        bar->setDirection(c.dir);
        bar->setMin(std::min(c.min, c.position));
        bar->setMax(std::max(c.max, c.position));
        bar->setPosition(c.position);
        bar->setMin(c.min);
        bar->setMax(c.max);
        EXPECT_EQ(bar->Position(), c.position);
        const QImage image = bar->composedImage();
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(filledRun(image, innerBox(image, c.border), c.dir, rgbOf(kBarColor),
                            rgbOf(kBackground)),
                  c.filled);
        if (c.border)
            expectFrame(image, rgbOf(kBorder1), rgbOf(kBorder2));
    }
}

TEST(ALProgressBar, FrameCornersAndSystemColourDefaults) {
    TALProgressBar bar;
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Light, QColor(7, 8, 9));
    bar.setPalette(palette);
    bar.resize(463, 13);
    bar.setShowPosText(false);
    const QImage image = bar.composedImage();
    ASSERT_EQ(image.size(), QSize(463, 13));
    // Defaults: button shadow top and left, highlight bottom and right, button face inside.
    expectFrame(image, qRgb(4, 5, 6), qRgb(7, 8, 9));
    EXPECT_EQ(image.pixel(462, 0), qRgb(4, 5, 6));
    EXPECT_EQ(image.pixel(0, 12), qRgb(4, 5, 6));
    EXPECT_EQ(image.pixel(462, 12), qRgb(7, 8, 9));
    EXPECT_EQ(filledRun(image, innerBox(image, true), pdLeftToRight, 0, qRgb(1, 2, 3)), 0);

    // The palette is read again when it changes.
    palette.setColor(QPalette::Active, QPalette::Button, QColor(20, 30, 40));
    bar.setPalette(palette);
    EXPECT_EQ(bar.composedImage().pixel(100, 6), qRgb(20, 30, 40));
}

// Every pixel of one line across the fill (a column when the bar fills sideways, else a row)
// has the given colour.
testing::AssertionResult lineIsOneColour(const QImage& image, bool columns, int line, QRgb colour) {
    const int across = columns ? image.height() : image.width();
    for (int i = 0; i < across; ++i) {
        const QRgb seen = columns ? image.pixel(line, i) : image.pixel(i, line);
        if (seen != colour)
            return testing::AssertionFailure() << "line " << line << " at " << i << ": " << std::hex
                                               << seen << " instead of " << colour;
    }
    return testing::AssertionSuccess();
}

TEST(ALProgressBar, ThreeColourRuns) {
    const QRgb green = qRgb(0, 128, 0);
    const QRgb yellow = qRgb(255, 255, 0);
    const QRgb red = qRgb(255, 0, 0);
    const struct {
        TProgressDirection dir;
        int width, height;
        int first, firstRunEnd, secondRunStart, last; // lines along the fill
        QRgb atFirst, atLast;
    } cases[] = {
        {pdLeftToRight, 463, 13, 0, 230, 231, 462, green, red},
        {pdRightToLeft, 463, 13, 0, 230, 231, 462, red, green},
        {pdTopToBottom, 5, 21, 0, 9, 10, 20, green, red},
        {pdBottomToTop, 5, 21, 0, 9, 10, 20, red, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.dir));
        TALProgressBar bar; // default colours: green, yellow, red in three runs
        bar.resize(c.width, c.height);
        bar.setShowPosText(false);
        bar.setShowBorder(false);
        bar.setDirection(c.dir);
        bar.setPosition(100);
        const QImage image = bar.composedImage();
        const bool columns = c.dir == pdLeftToRight || c.dir == pdRightToLeft;
        EXPECT_TRUE(lineIsOneColour(image, columns, c.first, c.atFirst));
        EXPECT_TRUE(lineIsOneColour(image, columns, c.firstRunEnd, yellow));
        EXPECT_TRUE(lineIsOneColour(image, columns, c.secondRunStart, yellow));
        EXPECT_TRUE(lineIsOneColour(image, columns, c.last, c.atLast));
    }

    // Second line of the first run on 463 columns: step 2 of 231 from green to yellow,
    // red 255/230 -> 1, green 128 + 127/230 -> 129.
    TALProgressBar bar;
    bar.resize(463, 13);
    bar.setShowPosText(false);
    bar.setPosition(100);
    EXPECT_EQ(bar.composedImage().pixel(1, 5), qRgb(1, 129, 0));
}

TEST(ALProgressBar, ShortRuns) {
    const TColor a = rgbToTColor(0, 10, 1);
    const TColor b = rgbToTColor(1, 0, 0);
    const TColor c = rgbToTColor(9, 9, 9);
    const struct {
        const char* name;
        TBarColorStyle style;
        int width;
        QRgb expected[3];
    } cases[] = {
        {"two colours on one column: colour A", cs2Colors, 1, {rgbOf(a)}},
        {"three colours on one column: the second run alone", cs3Colors, 1, {rgbOf(b)}},
        {"middle of three rounds halves away from zero",
         cs2Colors,
         3,
         {rgbOf(a), qRgb(1, 5, 0), rgbOf(b)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TALProgressBar bar;
        bar.resize(k.width, 4);
        bar.setShowPosText(false);
        bar.setShowBorder(false);
        bar.setBarColor1(a);
        bar.setBarColor2(b);
        bar.setBarColor3(c);
        bar.setBarColorStyle(k.style);
        bar.setPosition(100);
        for (int x = 0; x < k.width; ++x)
            EXPECT_EQ(bar.composedImage().pixel(x, 3), k.expected[x]) << x;
    }
}

QImage numberedPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 19 % 256, 77));
    return picture;
}

// The image is the picture repeated from its top-left corner.
testing::AssertionResult tiledFromTheCorner(const QImage& image, const QImage& picture) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != picture.pixel(x % picture.width(), y % picture.height()))
                return testing::AssertionFailure() << "differs at " << x << "," << y;
    return testing::AssertionSuccess();
}

TEST(ALProgressBar, TilesThePictureFromTheTopLeftCorner) {
    const struct {
        int picW, picH, width, height;
    } cases[] = {
        {4, 3, 12, 6},     // exact multiple: no partial tile
        {4, 3, 13, 7},     // partial tiles at the right and bottom
        {30, 30, 10, 5},   // larger than the control: its top-left part
        {370, 12, 463, 13} // the window's stripes: two tiles across, one row more below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.picW << "x" << c.picH << " on " << c.width << "x" << c.height);
        const QImage picture = numberedPicture(c.picW, c.picH);
        auto bar = makePlainBar(c.width, c.height, false);
        bar->setBarBitmap(picture);
        bar->setPosition(100);
        EXPECT_TRUE(tiledFromTheCorner(bar->composedImage(), picture));
    }

    // The fill uncovers a picture fixed to the control, inside the frame.
    const QImage picture = numberedPicture(370, 12);
    auto bar = makePlainBar(463, 13);
    bar->setBarBitmap(picture);
    bar->setPosition(50);
    for (int step : {50, 90}) {
        bar->setPosition(step);
        const QImage image = bar->composedImage();
        const int filled = step == 50 ? 230 : 415; // 414.9
        for (int y = 1; y < 12; ++y) {
            EXPECT_EQ(image.pixel(filled, y), picture.pixel(filled % 370, y));
            EXPECT_EQ(image.pixel(filled + 1, y), rgbOf(kBackground));
        }
        expectFrame(image, rgbOf(kBorder1), rgbOf(kBorder2));
    }

    // An empty picture switches back to the colours at once.
    bar->setBarBitmap(QImage());
    EXPECT_TRUE(bar->BarBitmap().isNull());
    EXPECT_EQ(bar->composedImage().pixel(5, 5), rgbOf(kBarColor));
}

TEST(ALProgressBar, PictureChangedInPlaceShowsAtTheNextPaintNotCausedByAPosition) {
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    auto bar = makePlainBar(40, 10, false);
    bar->setBarBitmap(red);
    bar->setPosition(50);
    ASSERT_EQ(bar->composedImage().pixel(5, 5), qRgb(255, 0, 0));

    bar->BarBitmap().fill(qRgb(0, 0, 255));
    EXPECT_EQ(red.pixel(0, 0), qRgb(255, 0, 0)) << "the bar owns a copy";
    EXPECT_EQ(bar->composedImage().pixel(5, 5), qRgb(255, 0, 0)) << "nothing redrawn";
    bar->setPosition(80);
    EXPECT_EQ(bar->composedImage().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(bar->composedImage().pixel(30, 5), qRgb(255, 0, 0)) << "newly uncovered";

    bar->setMax(100); // same value, but not a position write
    EXPECT_EQ(bar->composedImage().pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(bar->composedImage().pixel(30, 5), qRgb(0, 0, 255));
}

TEST(ALProgressBar, OnScreenPaintsFollowTheSameRule) {
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    auto bar = makePlainBar(40, 10, false);
    bar->setBarBitmap(red);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    bar->setPosition(50);
    EXPECT_EQ(bar->grab().toImage().convertToFormat(QImage::Format_RGB32), bar->composedImage());

    bar->BarBitmap().fill(qRgb(0, 0, 255));
    bar->setPosition(60);
    bar->repaint(); // the paint this position write asked for
    EXPECT_EQ(bar->composedImage().pixel(5, 5), qRgb(255, 0, 0));
    bar->repaint(); // any other paint
    EXPECT_EQ(bar->composedImage().pixel(5, 5), qRgb(0, 0, 255));
}

TEST(ALProgressBar, RedrawsOnlyWhatCanDiffer) {
    auto bar = makePlainBar(463, 13);
    bar->setBarBitmap(numberedPicture(370, 12));
    bar->setMax(1 << 30);
    bar->setPosition(8192);
    const quint64 builds = bar->barPictureBuilds();
    quint64 compositions = bar->compositions();
    const QImage before = bar->composedImage();

    // Ignored writes: the current position, outside the range.
    for (qint64 v : {qint64(8192), qint64(-1), qint64(1 << 30) + 1}) {
        bar->setPosition(v);
        EXPECT_EQ(bar->Position(), 8192);
    }
    EXPECT_EQ(bar->compositions(), compositions);

    // The download's pair, Max again and a block further on, within one column.
    for (int block = 2; block < 100; ++block) {
        bar->setMax(1 << 30);
        bar->setPosition(qint64(block) * 8192);
    }
    EXPECT_EQ(bar->compositions(), compositions);
    EXPECT_EQ(bar->barPictureBuilds(), builds);
    EXPECT_EQ(bar->composedImage(), before);

    // A new column is composed, from the cached picture.
    bar->setPosition(qint64(1) << 29); // 230.5 columns: 230
    EXPECT_EQ(bar->compositions(), compositions + 1);
    EXPECT_EQ(bar->barPictureBuilds(), builds);
    const QImage after = bar->composedImage();
    EXPECT_EQ(after.pixel(230, 5), numberedPicture(370, 12).pixel(230, 5));
    EXPECT_EQ(after.pixel(231, 5), rgbOf(kBackground));
}

TEST(ALProgressBar, ControlsSmallerThanTheFrameDrawOnlyInside) {
    const TProgressDirection dirs[] = {pdLeftToRight, pdRightToLeft, pdBottomToTop, pdTopToBottom};
    for (int w = 0; w <= 3; ++w) {
        for (int h = 0; h <= 3; ++h) {
            for (TProgressDirection dir : dirs) {
                for (bool border : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << w << "x" << h << " dir " << int(dir) << " border " << border);
                    auto bar = makePlainBar(w, h, border);
                    bar->setShowPosText(true);
                    bar->setDirection(dir);
                    bar->setBarColorStyle(cs3Colors);
                    for (qint64 p : {50, 100, 0})
                        bar->setPosition(p);
                    bar->setBarBitmap(numberedPicture(2, 2));
                    bar->setPosition(70);
                    EXPECT_EQ(bar->composedImage().size(),
                              w > 0 && h > 0 ? QSize(w, h) : QSize(0, 0));
                    if (w == 2 && h == 2 && border)
                        expectFrame(bar->composedImage(), rgbOf(kBorder1), rgbOf(kBorder2));
                }
            }
        }
    }
}

} // namespace
