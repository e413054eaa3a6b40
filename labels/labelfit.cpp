/*
 * Checks before printing whether labels lie on the paper and whether their texts fit. The paper
 * side works in millimetres from the paper's edge: PaperOf converts the device's dots, Column and
 * Row place a label, Within judges it, and the misfit functions turn the result into counts and
 * German text. The text side walks the request's table, measures each label with the printer's
 * device context and collects a TextCheck, which TextMisfit words. An empty string means that
 * there is nothing to report.
 */
#include "labels/labelfit.h"

#include "labels/printer.h"
#include "labels/printing.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"

#include <cmath>

using namespace platform::gui;

namespace {

// Paper sizes come in device pixels: a tenth of a millimetre is within
// their rounding at any usual resolution.
constexpr double kTolerance = 0.1;

// A length as German users write it: one decimal at most, with a comma.
std::string Millimetres(double mm) {
    char text[64];
    const double tenths = std::round(mm * 10);
    // tenths is already whole, so the test is exact: 210.04 becomes 2100 and prints "210", while
    // 70.25 becomes 703 and prints "70,3".
    if (std::fmod(tenths, 10) == 0)
        platform::FormatText(text, sizeof text, "%.0f", tenths / 10);
    else
        platform::FormatText(text, sizeof text, "%.1f", tenths / 10);
    std::string s = text;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Where column c (or row r) of a sheet begins and ends on the paper.
struct Span {
    double from, to;
};
Span Column(const TEtiForm& f, const Paper& p, int c) {
    // With offset 5, margin 3, width 70 and gap 2, column 2 begins at 5 + 3 + 2 * 72 = 152 and
    // ends at 222, past a 210 mm sheet.
    const double from = p.offsetX + f.marginLeft + c * (f.width + f.gapAcross);
    return {from, from + f.width};
}
Span Row(const TEtiForm& f, const Paper& p, int r) {
    const double from = p.offsetY + f.marginTop + r * (f.height + f.gapDown);
    return {from, from + f.height};
}
bool Within(Span s, double length) {
    // On 210 mm paper an end at 210.05 still passes and one at 210.2 does not.
    return s.from > -kTolerance && s.to < length + kTolerance;
}

// One line per direction in which the sheet reaches past the paper.
std::string Misfit(Span across, double paperWidth, double printerLeft, Span down,
                   double paperHeight, double printerTop) {
    std::string text;
    auto line = [&](Span s, double paper, double printer, const char* size, const char* edge) {
        if (Within(s, paper)) return;
        if (!text.empty()) text += '\n';
        text += "Die Etiketten passen nicht auf das Papier: ";
        // A start before the edge is reported first; a sheet that also reaches past the far edge
        // gets only this message.
        if (s.from <= -kTolerance)
            text += std::string("sie beginnen ") + Millimetres(-s.from) + " mm vor dem " + edge +
                    " Rand";
        else
            text += Millimetres(s.to) + " mm " + size + ", Papier " + Millimetres(paper) + " mm";
        // The figures above include the unprintable margin, so it is named to explain a sum larger
        // than the form's own measures.
        if (printer > kTolerance)
            text += " (mit " + Millimetres(printer) + " mm Rand, den der Drucker nicht bedruckt)";
    };
    line(across, paperWidth, printerLeft, "breit", "linken");
    line(down, paperHeight, printerTop, "hoch", "oberen");
    return text;
}

} // namespace

std::string LabelCount(long n) {
    return std::to_string(n) + (n == 1 ? " Etikett" : " Etiketten");
}

std::optional<Paper> PaperOf(const Printer& printer) {
    const PrinterDC* dc = printer.GetDC();
    if (printer.status != 0 || !dc || !dc->IsValid()) return std::nullopt;
    const double dpiX = dc->GetDeviceCaps(LOGPIXELSX);
    const double dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    // Both resolutions are divisors below.
    if (dpiX <= 0 || dpiY <= 0) return std::nullopt;
    Paper p;
    // Dots to millimetres: 4960 dots at 600 dpi give 209.97 mm, which is why comparisons need
    // kTolerance.
    p.width = dc->GetDeviceCaps(PHYSICALWIDTH) * 25.4 / dpiX;
    p.height = dc->GetDeviceCaps(PHYSICALHEIGHT) * 25.4 / dpiY;
    p.offsetX = dc->GetDeviceCaps(PHYSICALOFFSETX) * 25.4 / dpiX;
    p.offsetY = dc->GetDeviceCaps(PHYSICALOFFSETY) * 25.4 / dpiY;
    if (!(p.width > 0 && p.height > 0)) return std::nullopt;
    return p;
}

std::string SheetMisfit(const TEtiForm& f, const Paper& p) {
    // Without a row or column no label is placed; countAcross - 1 would also name a column before
    // the first.
    if (f.countAcross < 1 || f.countDown < 1) return {};
    const Span across{Column(f, p, 0).from, Column(f, p, f.countAcross - 1).to};
    const Span down{Row(f, p, 0).from, Row(f, p, f.countDown - 1).to};
    return Misfit(across, p.width, p.offsetX, down, p.height, p.offsetY);
}

long LabelsOffPaper(const TEtiForm& f, const Paper& p, int startRow, int startColumn, long labels) {
    // Also keeps perSheet, a divisor below, from being zero.
    if (f.countAcross < 1 || f.countDown < 1) return 0;
    auto off = [&](int c, int r) {
        return !Within(Column(f, p, c), p.width) || !Within(Row(f, p, r), p.height);
    };
    // The first sheet from the start position, then whole sheets, as the
    // print loop places them.
    LabelPlace at = LabelPlace::Start(startRow, startColumn);
    long outside = 0, placed = 0;
    const long perSheet = static_cast<long>(f.countAcross) * f.countDown;
    // -1 means not counted yet; the number is the same for each whole sheet, so it is worked out
    // once.
    long offPerSheet = -1;
    while (placed < labels) {
        if (at.Settle(f)) {
            // Whole sheets at once.
            if (offPerSheet < 0) {
                offPerSheet = 0;
                for (int rr = 0; rr < f.countDown; ++rr)
                    for (int cc = 0; cc < f.countAcross; ++cc) offPerSheet += off(cc, rr);
            }
            // With 24 labels a sheet and 50 left, two sheets are added at once and the last 2
            // labels are tested singly. The position stays at the sheet's start, as whole sheets
            // do not change it.
            const long sheets = (labels - placed) / perSheet;
            outside += sheets * offPerSheet;
            placed += sheets * perSheet;
            // When the rest divides evenly, as 48 by 24, the run is finished; going on would count
            // one label too many.
            if (placed >= labels) break;
        }
        outside += off(at.c, at.r);
        ++placed;
        // Only the column advances here; moving on to the next row or sheet is left to Settle.
        ++at.c;
    }
    return outside;
}

std::string RunMisfit(const TEtiForm& f, const Paper& p, int startRow, int startColumn,
                      long labels) {
    const long outside = LabelsOffPaper(f, p, startRow, startColumn, labels);
    if (outside == 0) return {};
    std::string text = SheetMisfit(f, p);
    text.append("\n").append(std::to_string(outside)).append(" von ").append(LabelCount(labels));
    text.append(outside == 1 ? " liegt" : " liegen")
        .append(" ganz oder teilweise außerhalb des Papiers.");
    return text;
}

TextCheck CheckLabelTexts(Printer& printer, const TPrintRequest& request, const TEtiForm& form,
                          const Progress& progress) {
    // An early return hands back what has been gathered so far; with no label measured, TextMisfit
    // gives an empty text.
    TextCheck check;
    PrinterDC* dc = printer.GetDC();
    TAdressTable& table = *request.table;
    if (!dc) return check;
    const long total = LabelsOfRun(request);
    // Every label of a sheet has the same size; the layout does not depend
    // on where the label stands.
    const LabelRect rect = LabelTextRect(form, 0, 0);
    char text[140];
    int moved = table.SetFirst();
    // An empty table is let through, here and after ReadLabel, so the loop still measures one
    // label for it.
    if (moved != 0 && moved != PXERR_TABLEEMPTY) return check;
    for (long n = 1;; ++n) {
        TAdressRecord rec;
        const int read = ReadLabel(table, text, sizeof text, rec);
        // A deleted record does not end the pass: its label is measured and counted like the
        // others.
        if (read != 0 && read != PXERR_TABLEEMPTY && read != PXERR_RECDELETED) break;
        const bool fits =
            dc->TextFits(text, rect.left, rect.top, rect.right, rect.bottom, kLabelTextFormat);
        // The first record's text stands on all labels of the run, so one measurement decides for
        // all: cut is either 0 or total.
        if (request.firstRecordOnly) {
            check.labels = total;
            if (!fits) {
                check.cut = total;
                check.named.push_back(LabelName(rec, 1));
            }
            break;
        }
        ++check.labels;
        // cut goes up only when the text does not fit, and goes on counting after the first
        // kNamedLabels names are stored.
        if (!fits && ++check.cut <= static_cast<long>(kNamedLabels))
            check.named.push_back(LabelName(rec, n));
        // Asked once per 512 labels; a stop returns the partial counts with stopped set and skips
        // the closing progress call.
        if (progress && n % 512 == 0 && !progress(n, total)) {
            check.stopped = true;
            return check;
        }
        if (table.SetNext() != 0) break;
    }
    if (progress) progress(check.labels, total);
    return check;
}

std::string TextMisfit(const TextCheck& check) {
    if (check.cut == 0) return {};
    std::string text = "Bei " + std::to_string(check.cut) + " von " + LabelCount(check.labels) +
                       " passt der Text nicht auf das Etikett; Zeilen würden abgeschnitten:";
    for (const std::string& name : check.named) text += "\n  " + name;
    // With 8 labels cut and 5 named, the last line reads "und 3 weitere".
    const long more = check.cut - static_cast<long>(check.named.size());
    if (more > 0)
        text += "\n  und " + std::to_string(more) + (more == 1 ? " weiteres" : " weitere");
    return text;
}
