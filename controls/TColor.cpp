#include "controls/TColor.h"

#include <array>

namespace {

struct SystemColor {
    bool known;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr SystemColor sys(QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
    return {true, group, role};
}
constexpr SystemColor unknownColor{false, QPalette::Active, QPalette::NoRole};

// Windows system colour numbers and the palette entries that play their part here.
// 16 (button shadow) is the palette's Dark and 21 (dark 3D shadow) its Shadow, so that the
// frame's default shadow is the mid-dark tone the button shadow is on Windows.
constexpr std::array<SystemColor, 31> systemColors{{
    sys(QPalette::Button),                              // 0 scroll bar
    sys(QPalette::Dark),                                // 1 desktop
    sys(QPalette::Highlight),                           // 2 active caption
    sys(QPalette::Highlight, QPalette::Inactive),       // 3 inactive caption
    sys(QPalette::Window),                              // 4 menu
    sys(QPalette::Base),                                // 5 window
    sys(QPalette::Shadow),                              // 6 window frame
    sys(QPalette::WindowText),                          // 7 menu text
    sys(QPalette::WindowText),                          // 8 window text
    sys(QPalette::HighlightedText),                     // 9 caption text
    sys(QPalette::Window),                              // 10 active border
    sys(QPalette::Window),                              // 11 inactive border
    sys(QPalette::Mid),                                 // 12 application workspace
    sys(QPalette::Highlight),                           // 13 highlight
    sys(QPalette::HighlightedText),                     // 14 highlighted text
    sys(QPalette::Button),                              // 15 button face
    sys(QPalette::Dark),                                // 16 button shadow
    sys(QPalette::Text, QPalette::Disabled),            // 17 grey text
    sys(QPalette::ButtonText),                          // 18 button text
    sys(QPalette::HighlightedText, QPalette::Inactive), // 19 inactive caption text
    sys(QPalette::Light),                               // 20 button highlight
    sys(QPalette::Shadow),                              // 21 dark 3D shadow
    sys(QPalette::Midlight),                            // 22 3D light
    sys(QPalette::ToolTipText),                         // 23 tooltip text
    sys(QPalette::ToolTipBase),                         // 24 tooltip background
    unknownColor,                                       // 25 not used
    sys(QPalette::Link),                                // 26 hot-tracked item
    sys(QPalette::Highlight),                           // 27 active caption gradient
    sys(QPalette::Highlight, QPalette::Inactive),       // 28 inactive caption gradient
    sys(QPalette::Highlight),                           // 29 menu highlight
    sys(QPalette::Window),                              // 30 menu bar
}};

} // namespace

TColor ColorToRGB(TColor color, const QPalette& palette) {
    if (color >= 0)
        return color;
    // Negative values name a system colour by their lowest byte; numbers the system does not
    // know resolve to black.
    const unsigned index = unsigned(color) & 0xffu;
    if (index >= systemColors.size() || !systemColors[index].known)
        return clBlack;
    const SystemColor& entry = systemColors[index];
    const QColor c = palette.color(entry.group, entry.role);
    return rgbToTColor(c.red(), c.green(), c.blue());
}

QColor toQColor(TColor color, const QPalette& palette) {
    const TColor v = ColorToRGB(color, palette);
    return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}
