#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>

// A colour as the window's layout gives it: non-negative values are 0x00BBGGRR; negative values
// (highest byte 0xFF) name a system colour by the number in the lowest byte, resolved from a
// palette when drawn.
using TColor = qint32;

inline constexpr TColor clBtnFace = TColor(0xFF00000F);      // system colour 15
inline constexpr TColor clBtnShadow = TColor(0xFF000010);    // system colour 16
inline constexpr TColor clBtnHighlight = TColor(0xFF000014); // system colour 20
inline constexpr TColor clWindowText = TColor(0xFF000008);   // system colour 8
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor rgbToTColor(int r, int g, int b) {
    return TColor(r | (g << 8) | (b << 16));
}

// Resolves a TColor to a plain 0x00BBGGRR value; system colours come from the palette.
TColor ColorToRGB(TColor color, const QPalette& palette);
// The TColor as a QColor (system colours resolved from the palette).
QColor toQColor(TColor color, const QPalette& palette);
