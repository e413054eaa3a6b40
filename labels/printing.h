// The main window's printing commands: the print run ("&Drucken") with its
// options dialog, the label layout and the print loop, the printer set-up
// ("Drucker&installation..."), the test page ("Druck &Test") and the choice
// of the printing font ("F&ont...").
#pragma once

#include "labels/etiform.h"
#include "platform/gui/dialog.h"

#include <QFont>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;
class TAdressTable;
class Printer;

// What a print run is to do; PrintLabels owns it, the options dialog fills it.
struct TPrintRequest {
    TAdressTable* table = nullptr; // open; never closed by the dialog
    int16_t startRow = 1;          // row of the first sheet, from 1
    int16_t startColumn = 1;       // column of that row, from 1
    int16_t firstRecordOnly = 0;   // 1: only the first record, copies times
    int16_t copies = 0;            // labels of the first record (at least one is printed)
};

// The number fields of the options dialog: digits only, typed or pasted.
class TDigitEdit : public platform::gui::Edit {
    Q_OBJECT
public:
    using Edit::Edit;
    bool AcceptChar(unsigned char c) const override { return c >= '0' && c <= '9'; }
};

// "DRUCKANGABEN": the number and names of the records, the start position
// on the first sheet, all records or copies of the first one.
class TPrintOptionsDialog : public platform::gui::Dialog {
    Q_OBJECT
public:
    TPrintOptionsDialog(QWidget* parent, TPrintRequest* request);

    // Checks the start position against the form in use; keeps the dialog
    // open with a message and the focus on a field in error.
    void Ok();

    TPrintRequest* request;

protected:
    void SetupWindow() override;
};

// The value of a field's leading digits; 0 when it does not begin with one.
int LeadingNumber(const char* text);

// The text rectangle of the label in column c and row r of a sheet (from 0),
// in tenths of a millimetre with y up from the printable area's top-left.
struct LabelRect {
    int16_t left, top, right, bottom;
};
LabelRect LabelTextRect(const TEtiForm& form, int c, int r);

// Why labels cannot be printed with the form (Windows-1252); empty when
// they can: at least one label across and down, width and height above 0.
std::string FormProblem(const TEtiForm& form);

// The four label lines of the table's current record, each ended by CR LF;
// empty when the record cannot be read.
void BuildLabelText(TAdressTable& table, char* text, std::size_t size);

// The print loop on a started job: the labels of the request from the
// first sheet's start position on, a new sheet only when a further label
// needs one. A failed page end is reported to owner.
enum class PrintOutcome { Done, Cancelled, Failed };
struct PrintResult {
    PrintOutcome outcome = PrintOutcome::Done;
    long labels = 0;
};
PrintResult PrintLabelPages(Printer& printer, const TPrintRequest& request, const TEtiForm& form,
                            const std::optional<QFont>& font, QWidget* owner);

// Reports a printer that cannot be used, a job that could not start, or one
// that could not be finished; true when there was something to report.
bool ReportPrinterStatus(QWidget* owner, const Printer& printer);
void ReportJobEnd(QWidget* owner, const Printer& printer, bool started, PrintOutcome outcome);

// The print run from the table at tablePath (full path without extension).
void PrintLabels(QWidget* owner, const char* tablePath, const std::optional<QFont>& printerFont);

// Prints from the selection table DB_Selek when it exists, else, after
// asking, from the address table DB_Name.
void ChoosePrintTable(QWidget* owner, const std::optional<QFont>& printerFont);

// The set-up dialog of the default printer.
void SetupPrinter(QWidget* owner);

// One page with a frame around the printer's whole printable area.
void PrintTestPage(QWidget* owner);

// Lets the user choose the printing font. On a choice, logFont becomes the
// chosen font and the result is the font for printing, at the size chosen;
// a cancelled choice returns current and leaves logFont.
std::optional<QFont> ChoosePrinterFont(QWidget* owner, QFont& logFont,
                                       const std::optional<QFont>& current);
