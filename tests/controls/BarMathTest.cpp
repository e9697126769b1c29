#include "controls/BarMath.h"

#include "controls/ALProgressBar.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace barmath;

TEST(BarMath, RoundsHalvesToEven) {
    const struct {
        double in;
        double out;
    } cases[] = {{230.5, 230}, {231.5, 232}, {0.5, 0},   {1.5, 2},       {2.4, 2},
                 {2.6, 3},     {-1.5, -2},   {-2.5, -2}, {172.875, 173}, {461, 461}};
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(BarMath, MulDivRoundsHalvesAwayFromZero) {
    const struct {
        qint64 a, b, c, out;
    } cases[] = {{5, 1, 2, 3},         {-5, 1, 2, -3}, {1, 1, 2, 1},     {1, -1, 2, -1},
                 {1, 1, 3, 0},         {2, 1, 3, 1},   {1, 255, 230, 1}, {3, -7, -2, 11},
                 {229, 127, 230, 126}, {0, 9, 7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
}

TEST(BarMath, GradientColorStepsAndRangeError) {
    const QPalette palette;
    const TColor black = rgbToTColor(0, 0, 0);
    const TColor a = rgbToTColor(0, 10, 1);
    const TColor b = rgbToTColor(1, 0, 0);
    // The middle of three steps: red 0.5 -> 1, green 10 - 5, blue 1 - 0.5 -> 0 (halves away
    // from zero in both directions).
    EXPECT_EQ(TALProgressBar::GradientColor(a, b, 2, 3, palette), rgbToTColor(1, 5, 0));
    EXPECT_EQ(TALProgressBar::GradientColor(a, b, 1, 3, palette), a);
    EXPECT_EQ(TALProgressBar::GradientColor(a, b, 3, 3, palette), b);
    EXPECT_EQ(TALProgressBar::GradientColor(a, b, 1, 1, palette), a);
    EXPECT_EQ(TALProgressBar::GradientColor(black, clWhite, 128, 256, palette),
              rgbToTColor(127, 127, 127));
    // System colours are resolved from the palette given.
    QPalette custom;
    custom.setColor(QPalette::Button, QColor(9, 8, 7));
    EXPECT_EQ(TALProgressBar::GradientColor(clBtnFace, clBtnFace, 1, 2, custom),
              rgbToTColor(9, 8, 7));

    for (const auto& [k, m] : {std::pair{0, 5}, std::pair{6, 5}, std::pair{1, 0}}) {
        try {
            TALProgressBar::GradientColor(a, b, k, m, palette);
            ADD_FAILURE() << "no range error for step " << k << " of " << m;
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "ColorIndex can't be less than 1 or greater than " + std::to_string(m));
        }
    }
}

TEST(BarMath, SystemColoursResolveFromThePalette) {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Light, QColor(7, 8, 9));
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(10, 11, 12));
    palette.setColor(QPalette::Active, QPalette::Shadow, QColor(13, 14, 15));
    const struct {
        TColor in;
        TColor out;
    } cases[] = {{clBtnFace, rgbToTColor(1, 2, 3)},
                 {clBtnShadow, rgbToTColor(4, 5, 6)},
                 {clBtnHighlight, rgbToTColor(7, 8, 9)},
                 {clWindowText, rgbToTColor(10, 11, 12)},
                 {TColor(0xFF000015), rgbToTColor(13, 14, 15)}, // dark 3D shadow
                 {TColor(0xFF000019), clBlack},                 // unused number
                 {TColor(0xFF0000C8), clBlack},                 // beyond the table
                 {3485483, 3485483},                            // plain colours unchanged
                 {clWhite, clWhite}};
    for (const auto& c : cases)
        EXPECT_EQ(ColorToRGB(c.in, palette), c.out) << std::hex << c.in;
    EXPECT_EQ(toQColor(3485483, palette), QColor(43, 47, 53));
}
