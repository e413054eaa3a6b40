// The main window's printing commands: the print run ("&Drucken") with its
// options dialog, the label layout and the print loop, the printer set-up
// ("Drucker&installation..."), the test page ("Druck &Test") and the choice
// of the printing font ("F&ont...").
#pragma once

#include "labels/etiform.h"
#include "labels/labelfit.h"
#include "platform/gui/dialog.h"
#include "platform/gui/printer.h"

#include <QFont>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class QWidget;
class TAdressTable;
struct TAdressRecord;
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

private:
    void PlaceCountCaption();
};

// The value of a field's leading digits; 0 when it does not begin with one.
int LeadingNumber(const char* text);

// Where the next label of a run goes on its sheet: column c and row r,
// from 0. The first sheet begins at the start position (from 1, up to one
// past the sheet), every later one at its top-left label.
struct LabelPlace {
    int c = 0, r = 0;
    static LabelPlace Start(int startRow, int startColumn) {
        return {startColumn - 1, startRow - 1};
    }
    // Moves past the end of a row to the next row, and past the end of the
    // sheet to the top of the next one: true then, when the sheet is to end.
    bool Settle(const TEtiForm& form);
};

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
// The same, with the record read (cleared when it cannot be read); returns
// the engine's result of the read.
int ReadLabel(TAdressTable& table, char* text, std::size_t size, TAdressRecord& rec);
// How the label text is drawn: word break at blanks, '&' printed as it is.
inline constexpr unsigned kLabelTextFormat =
    platform::gui::DT_WORDBREAK | platform::gui::DT_NOPREFIX;
// A label named for the user: "Satz 17: Herbert Mustermann".
std::string LabelName(const TAdressRecord& rec, long recordNumber);

// Why the records of the open table cannot be counted (the engine's reason,
// Windows-1252): a damaged table is named before anything is printed. Empty
// when they can.
std::string CountProblem(TAdressTable& table);

// How many labels the request prints: the table's records (one empty label
// for an empty table), or the copies of the first record (at least one).
long LabelsOfRun(const TPrintRequest& request);

// The print loop on a started job: the labels of the request from the
// first sheet's start position on, a new sheet only when a further label
// needs one. A failed page end is reported to owner. Only the end of the
// table ends a run normally: a record that cannot be reached or read ends it
// as ReadFailed with the engine's code, after the labels printed so far.
enum class PrintOutcome { Done, Cancelled, Failed, ReadFailed };
struct PrintResult {
    PrintOutcome outcome = PrintOutcome::Done;
    long labels = 0;   // labels printed
    long planned = 0;  // labels the run was to print (LabelsOfRun)
    int readError = 0; // the engine's code when outcome is ReadFailed
};
PrintResult PrintLabelPages(Printer& printer, const TPrintRequest& request, const TEtiForm& form,
                            const std::optional<QFont>& font, QWidget* owner,
                            const Progress& progress = {});

// Reports a printer that cannot be used, a job that could not start, one
// that could not be finished, or a table that could not be read to its end
// (tablePath); true when there was something to report.
bool ReportPrinterStatus(QWidget* owner, const Printer& printer);
bool ReportJobEnd(QWidget* owner, const Printer& printer, bool started, const PrintResult& result,
                  const char* tablePath = nullptr);
// What a finished run printed: "30 Etiketten auf 2 Blatt".
std::string PrintedLabels(const Printer& printer, const PrintResult& result);
// Where it went: the PDF file's path, or the printer's name.
std::string PrintTarget(const Printer& printer);

// Asks before a run whose labels lie off the paper, or whose texts do not
// fit their labels; true to print. Measures with the printer's font and
// mapping as they are set now.
bool ConfirmRun(QWidget* owner, Printer& printer, const TPrintRequest& request,
                const TEtiForm& form);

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
