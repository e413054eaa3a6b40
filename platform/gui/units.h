// Dialog units: the device-independent measure of dialog resources. One
// horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its character height.
#pragma once

#include <QRect>

class QFont;

namespace platform::gui {

struct DialogUnits {
    int baseX = 4; // average character width, pixels
    int baseY = 8; // character height, pixels

    // The units of a font; the average width is taken over the 52 letters of
    // the alphabet, as the old platform measured dialog fonts.
    static DialogUnits ForFont(const QFont& font);

    // Rounded to the nearest pixel, halves away from zero.
    int ToPixelsX(int x) const;
    int ToPixelsY(int y) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;
};

// The old platform's stock fonts.
enum class StockFont {
    System,    // the program's default font
    AnsiVar,   // variable pitch
    AnsiFixed, // fixed pitch
};
QFont GetStockFont(StockFont which);

} // namespace platform::gui
