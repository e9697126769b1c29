#pragma once

#include "controls/ALProgressBar.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>
#include <memory>

// Colours of the window's bar and two plain bar colours that differ from them.
inline constexpr TColor kBackground = 3485483; // 43, 47, 53
inline constexpr TColor kBorder2 = 7367781;    // 101, 108, 112
inline constexpr TColor kBorder1 = rgbToTColor(200, 10, 10);
inline constexpr TColor kBarColor = rgbToTColor(250, 160, 30);

inline QRgb rgbOf(TColor c) {
    return qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// A hidden bar of the given size in one plain colour with the colours above and no text.
inline std::unique_ptr<TALProgressBar> makePlainBar(int width, int height, bool border = true) {
    auto bar = std::make_unique<TALProgressBar>();
    bar->resize(width, height);
    bar->setShowPosText(false);
    bar->setBarColorStyle(cs1Color);
    bar->setBarColor1(kBarColor);
    bar->setBackgroundColor(kBackground);
    bar->setBorderColor1(kBorder1);
    bar->setBorderColor2(kBorder2);
    bar->setShowBorder(border);
    return bar;
}

inline QRect innerBox(const QImage& image, bool border) {
    return border ? image.rect().adjusted(1, 1, -1, -1) : image.rect();
}

// Every pixel of the one-pixel frame: top row and left column in c1, bottom row from x = 1
// and right column from y = 1 in c2.
inline void expectFrame(const QImage& image, QRgb c1, QRgb c2) {
    const int w = image.width();
    const int h = image.height();
    for (int x = 0; x < w; ++x) {
        ASSERT_EQ(image.pixel(x, 0), c1) << "top row x=" << x;
        if (x >= 1) {
            ASSERT_EQ(image.pixel(x, h - 1), c2) << "bottom row x=" << x;
        }
    }
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(image.pixel(0, y), c1) << "left column y=" << y;
        if (y >= 1) {
            ASSERT_EQ(image.pixel(w - 1, y), c2) << "right column y=" << y;
        }
    }
}

// The length of the run of `bar` pixels from the fill's start edge, the same on every line
// of `box`, everything after it `background`; -1 (with a failure) otherwise.
inline int filledRun(const QImage& image, const QRect& box, TProgressDirection dir, QRgb bar,
                     QRgb background) {
    const bool horizontal = dir == pdLeftToRight || dir == pdRightToLeft;
    const int lines = horizontal ? box.height() : box.width();
    const int length = horizontal ? box.width() : box.height();
    int result = -1;
    for (int line = 0; line < lines; ++line) {
        int run = 0;
        for (int i = 0; i < length; ++i) {
            int x = 0;
            int y = 0;
            switch (dir) {
            case pdLeftToRight:
                x = box.left() + i, y = box.top() + line;
                break;
            case pdRightToLeft:
                x = box.right() - i, y = box.top() + line;
                break;
            case pdTopToBottom:
                x = box.left() + line, y = box.top() + i;
                break;
            case pdBottomToTop:
                x = box.left() + line, y = box.bottom() - i;
                break;
            }
            const QRgb p = image.pixel(x, y);
            if (p == bar && run == i) {
                ++run;
            } else if (p != background) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is neither bar nor background";
                return -1;
            }
        }
        if (result != -1 && run != result) {
            ADD_FAILURE() << "line " << line << " fills " << run << ", line 0 fills " << result;
            return -1;
        }
        result = run;
    }
    return result;
}
