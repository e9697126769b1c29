#include "BarTestSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

TEST(ALProgressBarText, NumberPrefixAndSuffix) {
    const struct {
        qint64 min, max, position;
        bool percentage;
        const char* prefix;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {0, 8, 1, true, "", "%", "12%"},     // 12.5 to even
        {0, 8, 3, true, "", "%", "38%"},     // 37.5 to even
        {50, 100, 75, true, "", "%", "75%"}, // min plays no part
        {0, 100, 42, false, "Pos ", "!", "Pos 42!"},
        {-10, 10, -5, false, "", "", "-5"},
        {-10, 10, -5, true, "", "%", "-50%"},
        {0, 0, 0, true, "", "%", "0%"}, // max 0: shown as 0
        {-10, 0, -5, true, "", "%", "0%"},
        {0, 6000000000, 3000000000, true, "", "", "50"},
        {0, 6000000000, 3000000001, false, "", "", "3000000001"},
        {0, 1000, 1000, false, "", "", "1000"}, // no grouping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto bar = makePlainBar(100, 13);
        bar->setShowPosText(true);
        bar->setPercentage(c.percentage);
        bar->setPosTextPrefix(QString::fromUtf8(c.prefix));
        bar->setPosTextSuffix(QString::fromUtf8(c.suffix));
        bar->setMin(std::min(c.min, c.position));
        bar->setMax(std::max(c.max, c.position));
        bar->setPosition(c.position);
        bar->setMin(c.min);
        bar->setMax(c.max);
        EXPECT_EQ(bar->posText(), QString::fromUtf8(c.expected));
    }
}

QFont smallFont(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

std::unique_ptr<TALProgressBar> textBar(bool showText, const QFont& font, int width = 463,
                                        int height = 13) {
    auto bar = makePlainBar(width, height);
    bar->setFont(font);
    bar->setFontColor(clWhite);
    bar->setPercentage(true);
    bar->setPosTextSuffix(QStringLiteral("%"));
    bar->setMax(8);
    bar->setPosition(3);
    bar->setShowPosText(showText);
    return bar;
}

TEST(ALProgressBarText, CentredOverBarAndFrameInTheWidgetFont) {
    // Sizes and fonts chosen so that odd and even extents meet odd and even control sizes:
    // the integer halves are taken separately.
    bool oddWidth = false;
    bool oddHeight = false;
    for (int pixels : {9, 10, 13}) {
        for (const QSize size : {QSize(463, 13), QSize(100, 12), QSize(101, 20)}) {
            SCOPED_TRACE(testing::Message()
                         << pixels << "px on " << size.width() << "x" << size.height());
            const QFont font = smallFont(pixels);
            const QImage withText =
                textBar(true, font, size.width(), size.height())->composedImage();
            const QImage without =
                textBar(false, font, size.width(), size.height())->composedImage();
            ASSERT_NE(withText, without) << "no text drawn";

            // The same bar with "38%" drawn by hand.
            QImage expected = without;
            QPainter painter(&expected);
            painter.setFont(font);
            painter.setPen(Qt::white);
            const QFontMetrics metrics(font, &expected);
            const QString text = QStringLiteral("38%");
            const int tw = metrics.horizontalAdvance(text);
            const int th = metrics.height();
            oddWidth = oddWidth || tw % 2 != 0;
            oddHeight = oddHeight || th % 2 != 0;
            const int x = size.width() / 2 - tw / 2;
            const int y = size.height() / 2 - th / 2;
            painter.drawText(QPoint(x, y + metrics.ascent()), text);
            painter.end();
            EXPECT_EQ(withText, expected);
        }
    }
    EXPECT_TRUE(oddWidth && oddHeight) << "the fonts give no odd text extent";
}

TEST(ALProgressBarText, FontAndColourChangesRedraw) {
    auto bar = textBar(true, smallFont(9));
    const QImage small = bar->composedImage();
    bar->setFont(smallFont(12));
    const QImage larger = bar->composedImage();
    EXPECT_NE(larger, small);

    // The default text colour is the palette's window text.
    bar->setFontColor(clWindowText);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(255, 255, 255));
    bar->setPalette(palette);
    EXPECT_EQ(bar->composedImage(), larger);
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(0, 255, 0));
    bar->setPalette(palette);
    EXPECT_NE(bar->composedImage(), larger);
}

} // namespace
