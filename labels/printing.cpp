/*
 * Takes a print run from choosing the table to the closing message. ChoosePrintTable picks the
 * table, and PrintLabels drives the rest in a fixed order: form check, opening and counting the
 * table, options dialog, printer, ConfirmRun, then PrintLabelPages between BeginPrinting and
 * EndPrinting, and last ReportJobEnd. The dialog fills a TPrintRequest that the later steps read,
 * while the form comes from the shared CurrentForm. Positions come from LabelPlace and
 * LabelTextRect, the texts from ReadLabel. Test page, printer set-up and font choice stand beside
 * this path.
 */
#include "labels/printing.h"

#include "labels/printer.h"
#include "labels/recordlist.h"
#include "labels/resources.h"
#include "platform/charset.h"
#include "platform/gui/printdlg.h"
#include "platform/gui/units.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QLabel>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace platform::gui;
using platform::MessageBox;

namespace {

constexpr int kNumberChars = 2;   // the three number fields take 0 to 99
constexpr int kFieldRead = 40;    // what Ok reads of a number field
constexpr int kListTabStop = 100; // dialog units: the first names line up
constexpr const char* kDocName = "ZOLETI";

// The one label being printed: four lines of at most 139 characters.
char labelText[140];

// A page coordinate: the fraction dropped toward zero, held in 16 bits.
int16_t Trunc16(double v) {
    // The limits are tested before the cast, because converting a double outside the range of
    // int16_t is undefined. 40000.0 becomes 32767, -12.7 becomes -12 and NaN becomes 0.
    if (std::isnan(v)) return 0;
    if (v >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(std::trunc(v));
}

std::string FormName(const TEtiForm& form) {
    std::string name(form.name, platform::TextLength(form.name, sizeof form.name));
    return name.substr(0, name.find('\t'));
}

} // namespace

// ---- Print options ---------------------------------------------------------

int LeadingNumber(const char* text) {
    // Digits are taken until another character or the end. The cap is tested after each digit, so
    // value cannot overflow and the result fits int16_t: "12a" gives 12, "40000" gives 32767, and
    // a null pointer or an empty text gives 0.
    long value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    }
    return static_cast<int>(value);
}

TPrintOptionsDialog::TPrintOptionsDialog(QWidget* parent, TPrintRequest* request_)
    : Dialog(parent, EtiResources(), "Druckangaben"), request(request_) {
    for (int id : {IDC_START_ROW, IDC_START_COLUMN, IDC_COPIES}) {
        Replace<TDigitEdit>(id);
        SetTextLimit(id, kNumberChars);
    }
    Replace<TRecordList>(IDC_PRINT_LIST);
    Bind(platform::IDOK, [this] { Ok(); });
}

void TPrintOptionsDialog::SetupWindow() {
    TAdressTable* table = request->table;
    RECORDNUMBER count = 0;
    PXTblNRecs(table->GetHandle(), &count);
    char number[24];
    platform::FormatText(number, sizeof number, "%ld", static_cast<long>(count));
    SetItemText(IDC_PRINT_COUNT, number);
    PlaceCountCaption();

    // The records are read as they come into view.
    TRecordList* list = ItemAs<TRecordList>(IDC_PRINT_LIST);
    SetItemFont(IDC_PRINT_LIST, GetStockFont(StockFont::AnsiVar));
    list->SetTabStops({kListTabStop});
    list->SetTable(table, count);
    // PrintLabels owns the table and destroys it after the dialog, so the captured pointer
    // outlives this connection.
    connect(list, &TRecordList::ReadFailed, this, [this, table](long row, int code) {
        const std::string text = std::string("Die Adressen in\n") + table->GetName() +
                                 "\nkönnen ab Satz " + std::to_string(row) +
                                 " nicht gelesen werden:\n" + PXERRMSG(code) + " (" +
                                 std::to_string(code) + ")";
        MessageBox(this, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
    });

    SetItemText(IDC_START_ROW, std::to_string(request->startRow));
    SetItemText(IDC_START_COLUMN, std::to_string(request->startColumn));
    SetCheck(IDC_ALL_RECORDS, true);
}

// A number wider than its place moves the caption right of it instead of
// running into it.
void TPrintOptionsDialog::PlaceCountCaption() {
    auto* count = ItemAs<QLabel>(IDC_PRINT_COUNT);
    const QString captionText = platform::AnsiToQString(kCountCaption);
    for (QLabel* caption : findChildren<QLabel*>()) {
        if (!count || caption->text() != captionText) continue;
        const QFontMetrics fm(count->font());
        // With the number at x 10 and 48 wide and a blank of 4, right is 62: a caption at 50 moves
        // to 62, one at 70 stays where it is.
        const int right = count->x() + fm.horizontalAdvance(count->text()) +
                          fm.horizontalAdvance(QLatin1Char(' '));
        if (right > caption->x()) caption->move(right, caption->y());
    }
}

void TPrintOptionsDialog::Ok() {
    // A start value runs from 1 to one past the sheet; out of range, the
    // user is told and the field gets the focus.
    auto start = [this](int id, int16_t count, const char* message, int16_t& out) {
        char text[kFieldRead];
        GetItemText(id, text, sizeof text);
        const int value = LeadingNumber(text);
        // With 8 labels down, 1 to 9 are accepted; 9 lies past the last row, and
        // LabelPlace::Settle then turns to a new sheet. An empty field reads as 0 and is refused.
        if (value < 1 || value > count + 1) {
            MessageBox(this, message, "Fehler", platform::MB_ICONSTOP);
            SetFocusItem(id);
            return false;
        }
        out = static_cast<int16_t>(value);
        return true;
    };
    // The column is checked only once the row is valid, so the user gets one message at a time. A
    // refused column leaves the new startRow in the request, and the next Ok writes it again.
    if (!start(IDC_START_ROW, CurrentForm.countDown, "Anfangzeile ist ungültig.",
               request->startRow) ||
        !start(IDC_START_COLUMN, CurrentForm.countAcross, "Anfangspalte ist ungültig",
               request->startColumn))
        return;

    if (IsChecked(IDC_FIRST_ONLY)) {
        request->firstRecordOnly = 1;
        char text[kFieldRead];
        GetItemText(IDC_COPIES, text, sizeof text);
        // The number of copies is not checked: an empty field gives 0, which LabelsOfRun and
        // PrintLabelPages both treat as one label.
        request->copies = static_cast<int16_t>(LeadingNumber(text));
    } else {
        request->firstRecordOnly = 0;
    }
    EndDialog(platform::IDOK);
}

// ---- Layout and print loop ------------------------------------------------

bool LabelPlace::Settle(const TEtiForm& form) {
    // The end of the row is handled before the end of the sheet, since stepping to the next row
    // may itself pass the last one. On a sheet of 3 across and 8 down, c 3 and r 7 become c 0 and
    // r 8, then c 0 and r 0 of a new sheet, and the result is true.
    if (c >= form.countAcross) {
        ++r;
        c = 0;
    }
    if (r < form.countDown) return false;
    r = 0;
    c = 0;
    return true;
}

LabelRect LabelTextRect(const TEtiForm& f, int c, int r) {
    // Form sizes are in millimetres, hence the factor 10. With width 70, no gap and a left margin
    // of 5, column 1 starts at (70 + 5) * 10 = 750.
    const int16_t x = Trunc16((c * (f.width + f.gapAcross) + f.marginLeft) * 10);
    // Rows run down the page as negative y: with height 36, no gap and a top margin of 10, row 1
    // starts at (-36 - 10) * 10 = -460.
    const int16_t y = Trunc16((-r * (f.height + f.gapDown) - f.marginTop) * 10);
    // The text keeps 5 mm from the label's left and top edges and 2 mm from its right and bottom
    // edges. For the label at 750, -460 this gives left 800, top -510, right 1430 and bottom -800.
    return LabelRect{Trunc16(x + 50.0), Trunc16(y - 50.0), Trunc16(x + f.width * 10 - 20),
                     Trunc16(y - f.height * 10 + 20)};
}

std::string FormProblem(const TEtiForm& form) {
    if (form.countAcross >= 1 && form.countDown >= 1 && form.width > 0 && form.height > 0)
        return {};
    return "Mit der Etikettenform \"" + FormName(form) +
           "\" kann nicht gedruckt werden:\n"
           "Anzahl neben und Anzahl unter müssen mindestens 1,\n"
           "Breite und Höhe größer als 0 sein.\n"
           "Wählen Sie unter \"Etiketten / Formen...\" eine passende Form.";
}

int ReadLabel(TAdressTable& table, char* text, std::size_t size, TAdressRecord& rec) {
    ClearAdressRecord(rec);
    const int read = table.GetRecord(rec);
    if (!text || size == 0) return read;
    text[0] = '\0';
    // The caller gets an empty text and an empty record together with the error code;
    // PrintLabelPages relies on this to print a deleted row as a blank label.
    if (read != 0) {
        ClearAdressRecord(rec);
        return read;
    }
    char line[160];
    // Empty fields keep their line: a record without ANREDE begins with an empty line and the
    // street stays on the third one. A missing VORNAME leaves the blank before the name.
    platform::FormatText(line, sizeof line, "%s\r\n", rec.ANREDE);
    platform::AppendText(text, size, line);
    platform::FormatText(line, sizeof line, "%s %s\r\n", rec.VORNAME, rec.NAME);
    platform::AppendText(text, size, line);
    platform::FormatText(line, sizeof line, "%s\r\n", rec.STRASSE);
    platform::AppendText(text, size, line);
    platform::FormatText(line, sizeof line, "%s %s\r\n", rec.PLZ, rec.STADT);
    platform::AppendText(text, size, line);
    return read;
}

void BuildLabelText(TAdressTable& table, char* text, std::size_t size) {
    TAdressRecord rec;
    ReadLabel(table, text, size, rec);
}

std::string LabelName(const TAdressRecord& rec, long recordNumber) {
    std::string name = rec.VORNAME;
    // The blank comes only between two names that are both present. Without either, the street
    // stands in, and a cleared record leaves just "Satz 17".
    if (rec.NAME[0] && !name.empty()) name += ' ';
    name += rec.NAME;
    if (name.empty()) name = rec.STRASSE;
    std::string text = "Satz " + std::to_string(recordNumber);
    if (!name.empty()) text.append(": ").append(name);
    return text;
}

std::string CountProblem(TAdressTable& table) {
    RECORDNUMBER count = 0;
    const int code = PXTblNRecs(table.GetHandle(), &count);
    if (code == 0) return {};
    return std::string("Die Adressen in\n") + table.GetName() + "\nkönnen nicht gezählt werden:\n" +
           PXERRMSG(code) + " (" + std::to_string(code) + ")\nEs wurde nichts gedruckt.";
}

long LabelsOfRun(const TPrintRequest& request) {
    if (request.firstRecordOnly) return std::max<long>(request.copies, 1);
    RECORDNUMBER count = 0;
    PXTblNRecs(request.table->GetHandle(), &count);
    return std::max<long>(count, 1);
}

// The job must have been started, and mapping mode and font must already be set for the first
// page, as PrintLabels does; the loop sets them only for later pages. After a normal end the last
// page is still open, for EndPrinting(true) to end.
PrintResult PrintLabelPages(Printer& printer, const TPrintRequest& request, const TEtiForm& form,
                            const std::optional<QFont>& font, QWidget* owner,
                            const Progress& progress) {
    PrinterDC* dc = printer.GetDC();
    TAdressTable& table = *request.table;
    PrintResult result;
    result.planned = LabelsOfRun(request);
    // Moves and reads end a run normally only at the end of the table (or
    // on an empty one); a row deleted meanwhile leaves an empty label.
    auto failed = [&](int code) {
        if (code == 0 || code == PXERR_ENDOFTABLE || code == PXERR_TABLEEMPTY) return false;
        result.outcome = PrintOutcome::ReadFailed;
        result.readError = code;
        return true;
    };
    LabelPlace at = LabelPlace::Start(request.startRow, request.startColumn);
    // The run starts at the first record, wherever the dialog's list or the text check left the
    // table.
    if (failed(table.SetFirst())) return result;
    for (;;) {
        // The place is settled just before a label is drawn, not after it, so a sheet filled by
        // the last label is not followed by an empty one: 24 labels on a sheet of 3 by 8 leave the
        // loop without this page change.
        if (at.Settle(form)) {
            int ended = dc->NewFrame();
            if (ended < 0) {
                // The user's cancelling needs no message. Another negative result is reported
                // right here, which is why ReportJobEnd stays silent for Failed.
                if (ended == SP_APPABORT) {
                    result.outcome = PrintOutcome::Cancelled;
                } else {
                    MessageBox(owner, "Probleme mit dem Drucker!", "FEHLER", platform::MB_OK);
                    result.outcome = PrintOutcome::Failed;
                }
                return result;
            }
            // A new page starts with the device's defaults.
            dc->SetMapMode(MM_LOMETRIC);
            dc->SelectFont(font);
        }
        const LabelRect rect = LabelTextRect(form, at.c, at.r);
        TAdressRecord rec;
        const int read = ReadLabel(table, labelText, sizeof labelText, rec);
        // A deleted row still takes its place on the sheet. A read error that ends the run does so
        // before the label is counted, so labels holds only those drawn.
        if (read != PXERR_RECDELETED && failed(read)) return result;
        dc->DrawText(labelText, rect.left, rect.top, rect.right, rect.bottom, kLabelTextFormat);
        ++at.c;
        ++result.labels;
        // Asked after every 256th label only; a shorter run calls progress just once, after the
        // loop, where its answer no longer matters.
        if (progress && result.labels % 256 == 0 && !progress(result.labels, result.planned)) {
            result.outcome = PrintOutcome::Cancelled;
            return result;
        }
        // Copies of the first record leave the table where it is.
        if (request.firstRecordOnly) {
            // Tested after drawing, so copies 0 still gives one label and copies 5 gives exactly
            // 5.
            if (result.labels >= request.copies) break;
            continue;
        }
        const int next = table.SetNext();
        if (failed(next)) return result;
        // Not a failure and yet not 0: the end of the table, the normal end of a run over all
        // records.
        if (next != 0) break;
    }
    if (progress) progress(result.labels, result.planned);
    return result;
}

bool ReportPrinterStatus(QWidget* owner, const Printer& printer) {
    if (printer.status == 0) return false;
    MessageBox(owner, printer.StatusText().c_str(), "FEHLER",
               platform::MB_OK | platform::MB_ICONSTOP);
    return true;
}

std::string PrintedLabels(const Printer& printer, const PrintResult& result) {
    return LabelCount(result.labels) + " auf " + std::to_string(printer.GetDC()->PagesEnded()) +
           " Blatt";
}

std::string PrintTarget(const Printer& printer) {
    const PrinterEntry& e = printer.Entry();
    return KindOfDriver(e.driver) == DriverKind::Pdf ? e.port : e.device;
}

bool ReportJobEnd(QWidget* owner, const Printer& printer, bool started, const PrintResult& result,
                  const char* tablePath) {
    const std::string& why = printer.GetDC()->LastError();
    // A job the user cancelled also ends with a negative code but is no failure to report.
    const bool jobFailed = printer.JobResult() < 0 && printer.JobResult() != SP_APPABORT;
    std::string text;
    if (!started) {
        text = "Der Druck kann nicht beginnen.";
    } else if (result.outcome == PrintOutcome::ReadFailed) {
        text = std::string("Die Adressen in\n") + ShownPath(tablePath) +
               "\nkönnen nicht weiter gelesen werden:\n" + PXERRMSG(result.readError) + " (" +
               std::to_string(result.readError) + ")\n";
        // With 40 of 100 labels drawn, the user reads that only the first 40 of 100 are printed,
        // and on how many sheets. If the end of the job failed too, those 40 are not claimed as
        // printed.
        if (result.labels == 0)
            text += "Es wurde nichts gedruckt.";
        else if (jobFailed)
            text += "Auch der Druck der ersten " + LabelCount(result.labels) +
                    " kann nicht abgeschlossen werden.";
        else
            text += "Gedruckt sind nur die ersten " + std::to_string(result.labels) + " von " +
                    LabelCount(result.planned) + " (" +
                    std::to_string(printer.GetDC()->PagesEnded()) + " Blatt).";
        MessageBox(owner, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        return true;
    } else if (result.outcome == PrintOutcome::Done && jobFailed) {
        text = "Der Druck kann nicht abgeschlossen werden.";
    } else {
        // Nothing is left to say for a run that ended well, for a cancelled one, or for Failed,
        // which PrintLabelPages has already reported.
        return false;
    }
    if (!why.empty()) text += "\n" + why;
    MessageBox(owner, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
    return true;
}

bool ConfirmRun(QWidget* owner, Printer& printer, const TPrintRequest& request,
                const TEtiForm& form) {
    if (std::optional<Paper> paper = PaperOf(printer)) {
        std::string misfit =
            RunMisfit(form, *paper, request.startRow, request.startColumn, LabelsOfRun(request));
        if (!misfit.empty()) {
            misfit += "\n\nTrotzdem drucken?";
            if (MessageBox(owner, misfit.c_str(), "ACHTUNG",
                           platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
                return false;
        }
    }
    // A large run takes a while to measure: the user sees how far it is and may stop.
    TextCheck check;
    {
        QProgressDialog wait(platform::AnsiToQString("Die Etiketten werden geprüft..."),
                             platform::AnsiToQString("Abbrechen"), 0, 100, owner);
        wait.setWindowTitle(QStringLiteral("ZOLETI"));
        wait.setWindowModality(Qt::WindowModal);
        wait.setMinimumDuration(500);
        check = CheckLabelTexts(printer, request, form, [&](long done, long total) {
            // setValue of a modal progress dialog processes events, so wasCanceled sees a click on
            // the button right afterwards. 512 of 2048 labels show as 25 percent; a total of 0 is
            // raised to 1 to avoid dividing by zero.
            wait.setValue(static_cast<int>(100.0 * done / std::max(total, 1L)));
            return !wait.wasCanceled();
        });
    }
    if (check.stopped) return false;
    std::string misfit = TextMisfit(check);
    if (misfit.empty()) return true;
    misfit += "\n\nTrotzdem drucken? Mit \"Nein\" geht es zurück, um unter\n"
              "\"Etiketten / Font...\" eine kleinere Schrift zu wählen.";
    return MessageBox(owner, misfit.c_str(), "ACHTUNG",
                      platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES;
}

void PrintLabels(QWidget* owner, const char* tablePath, const std::optional<QFont>& printerFont) {
    // Such a form would put every label on a sheet of its own.
    if (std::string problem = FormProblem(CurrentForm); !problem.empty()) {
        MessageBox(owner, problem.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    auto table = std::make_unique<TAdressTable>(tablePath);
    table->OpenOnIndex(0, 0);
    if (table->GetStatus() != 0) return; // the table layer has said why
    if (std::string problem = CountProblem(*table); !problem.empty()) {
        MessageBox(owner, problem.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        table->CloseTable();
        return;
    }

    TPrintRequest request;
    request.table = table.get();
    {
        TPrintOptionsDialog dialog(owner, &request);
        if (dialog.Execute() != platform::IDOK) {
            table->CloseTable();
            return;
        }
    }

    Printer printer(owner, kDocName);
    if (ReportPrinterStatus(owner, printer)) {
        table->CloseTable();
        return;
    }
    // GetDC is not null from here on: status 0 is left only by Prepare, which creates the device
    // context. Mapping and font are set now because ConfirmRun measures with them and the first
    // page is drawn with them.
    printer.SetMapMode(MM_LOMETRIC);
    printer.GetDC()->SelectFont(printerFont);
    if (!ConfirmRun(owner, printer, request, CurrentForm)) {
        table->CloseTable();
        return;
    }
    const bool started = printer.BeginPrinting("PRINTABORT") != 0;
    PrintResult result;
    if (started) result = PrintLabelPages(printer, request, CurrentForm, printerFont, owner);
    // Nothing was read: nothing is output.
    if (result.outcome == PrintOutcome::ReadFailed && result.labels == 0)
        printer.GetDC()->AbortDoc();
    // Called whether or not the job started, since it also removes the abort procedure and enables
    // the owner again.
    printer.EndPrinting(true);
    table->CloseTable();
    // The closing message is for complete runs only: a cancelled one ends here without a word.
    if (ReportJobEnd(owner, printer, started, result, tablePath) ||
        result.outcome != PrintOutcome::Done)
        return;
    std::string text = PrintedLabels(printer, result) + " gedruckt.";
    if (KindOfDriver(printer.Entry().driver) == DriverKind::Pdf)
        text += "\nDatei: " + PrintTarget(printer);
    else
        text += "\nDrucker: " + PrintTarget(printer);
    MessageBox(owner, text.c_str(), "Info", platform::MB_OK | platform::MB_ICONINFORMATION);
}

void ChoosePrintTable(QWidget* owner, const std::optional<QFont>& printerFont) {
    // The paths are empty when the data directory was too long (said at start).
    if (!DB_Selek[0] || !DB_Name[0]) {
        MessageBox(owner, "Ohne gültigen Datenpfad können keine Adressen gedruckt werden.",
                   "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    int exists = 0;
    // A table that cannot be looked at (a server that does not answer) is
    // opened all the same, so that the table layer says why it cannot be.
    if (PXTblExist(DB_Selek, &exists) != PXSUCCESS || exists) {
        PrintLabels(owner, DB_Selek, printerFont);
        return;
    }
    int answer = MessageBox(owner,
                            "Es ist keine Selektionsdatenbank\nvorhanden! Sollen Etiketten\n"
                            "für die ganze Datenbank erzeugt werden?",
                            "FRAGE", platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer == platform::IDYES) PrintLabels(owner, DB_Name, printerFont);
}

// Also without a usable printer: this is where one is chosen.
void SetupPrinter(QWidget* owner) {
    Printer printer(owner, kDocName);
    // Only a choice that could not be stored gives a message; OK and cancel both end quietly.
    if (printer.SetupDevice() < 0) {
        std::string text = "Die Druckereinstellung kann nicht in\n" + platform::MainSettingsFile() +
                           "\ngespeichert werden.";
        MessageBox(owner, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
    }
}

void PrintTestPage(QWidget* owner) {
    Printer printer(owner, kDocName);
    if (ReportPrinterStatus(owner, printer)) return;
    PrinterDC* dc = printer.GetDC();
    const int width = dc->GetDeviceCaps(HORZRES);
    const int height = dc->GetDeviceCaps(VERTRES);
    const bool started = printer.BeginPrinting("PRINTABORT") != 0;
    if (started) dc->FrameRect(0, 0, width, height);
    printer.EndPrinting(true);
    // The fresh result has the outcome Done, so just a failed start or a failed end of the job is
    // reported, and neither needs the table path.
    ReportJobEnd(owner, printer, started, PrintResult{});
}

// Fonts are the same for the screen and the printer here, and the page is
// laid out in real lengths: the font prints at the size chosen.
std::optional<QFont> ChoosePrinterFont(QWidget* owner, QFont& logFont,
                                       const std::optional<QFont>& current) {
    std::optional<QFont> chosen = platform::ChooseFont(owner, logFont);
    if (!chosen) return current;
    QFont font = *chosen;
    // Qt gives a point size of -1 for a font set in pixels. The owner's resolution turns the size
    // into points, a real length that holds on the printer too: 16 pixels at 96 dpi are 16 * 72 /
    // 96 = 12 points.
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0) {
        const int dpi = owner ? owner->logicalDpiY() : 96;
        font.setPointSizeF(font.pixelSize() * 72.0 / dpi);
    }
    logFont = font;
    return font;
}
