/*
 * Converts dialog units to pixels by way of a font's measured base sizes, and maps the stock font
 * names to Qt's fonts.
 */
#include "platform/gui/units.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

namespace platform::gui {
namespace {

// x * num / den rounded half away from zero.
int MulDiv(int x, int num, int den) {
    // The 64-bit product cannot overflow. Division truncates towards zero, so negative values are
    // rounded as positive ones: -5 * 6 / 4 is -7.5 and becomes -(32 / 4) = -8.
    long long p = static_cast<long long>(x) * num;
    long long half = den / 2;
    return static_cast<int>(p >= 0 ? (p + half) / den : -((-p + half) / den));
}

} // namespace

DialogUnits DialogUnits::ForFont(const QFont& font) {
    QFontMetrics fm(font);
    int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits u;
    // Dividing 52 letters by 26 gives twice the average width, and the halving rounds up: 338
    // pixels give 13, then 7.
    u.baseX = (letters / 26 + 1) / 2;
    u.baseY = fm.height();
    if (u.baseX < 1) u.baseX = 1;
    if (u.baseY < 1) u.baseY = 1;
    return u;
}

int DialogUnits::ToPixelsX(int x) const {
    return MulDiv(x, baseX, 4);
}

int DialogUnits::ToPixelsY(int y) const {
    return MulDiv(y, baseY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

QFont GetStockFont(StockFont which) {
    switch (which) {
    case StockFont::AnsiVar:
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    case StockFont::AnsiFixed:
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case StockFont::System:
        break;
    }
    return QApplication::font();
}

} // namespace platform::gui
