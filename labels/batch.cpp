/*
 * Prints address labels from the command line without a window, or starts the window program when
 * no long option is given. ZoletiMain converts the arguments and has ParseCommandLine choose the
 * way on and fill the options. For a print, RunBatchPrint reads the settings first, then checks
 * form, start position, font, engine and table before it opens a printer. It passes over the
 * labels twice, once to check that the texts fit and once to print. Problems that rule out a print
 * end the run with an exit code; misfits only give a warning.
 */
#include "labels/batch.h"

#include "labels/app.h"
#include "labels/etiform.h"
#include "labels/labelfit.h"
#include "labels/mainwin.h"
#include "labels/printer.h"
#include "labels/printing.h"
#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <QFontDatabase>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// The help text names both numbers to the user, so a change here needs one there.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Error(const std::string& text) {
    platform::MessageBox(nullptr, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
}

void Warning(const std::string& text) {
    platform::MessageBox(nullptr, text.c_str(), "ACHTUNG",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// How far a long pass has come, on standard error when that is a terminal:
// one line rewritten in place a few times a second.
class TerminalProgress {
public:
    // With standard error sent to a file or pipe the display stays off, so no carriage returns end
    // up there.
    TerminalProgress() : on_(::isatty(STDERR_FILENO) == 1) {}

    // Clearing shown_ lets the first report of a new pass through at once, however recent the last
    // one was.
    void Start(const char* what) {
        what_ = what;
        shown_ = false;
        last_ = {};
    }
    // Gives an empty Progress when the display is off. Otherwise the function holds a bare this,
    // so the object must outlive the pass that calls it.
    Progress Callback() {
        if (!on_) return {};
        return [this](long done, long total) {
            Show(done, total);
            return true;
        };
    }
    // Ends the line that was being rewritten, so the next message starts on a line of its own. If
    // nothing was shown, nothing is written.
    void Finish() {
        if (shown_) std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    void Show(long done, long total) {
        const auto now = std::chrono::steady_clock::now();
        // The first report and the one with done equal to total always get through. Of 500 labels,
        // reports 2 to 499 are dropped when they come within 200 ms of the last one shown.
        if (shown_ && done < total && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        // The factor 100.0 makes this a floating-point division, and the cast cuts the fraction
        // off: 2 of 3 gives 66. A total of 0 counts as finished and is never divided by.
        const int percent = total > 0 ? static_cast<int>(100.0 * done / total) : 100;
        std::fprintf(stderr, "\rzoleti: %s %ld von %ld Etiketten (%d %%)  ",
                     platform::AnsiToConsole(what_).c_str(), done, total, percent);
        std::fflush(stderr);
    }

    bool on_;
    bool shown_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point last_{};
};

// A whole number of at most five digits.
bool ParseCount(const std::string& text, int& out) {
    // Five digits at most keep atoi away from overflow, and signs and blanks fail the digit test.
    // The last limit is the top of int16_t, which the print request uses: "40000" has five digits
    // but is refused there, with out already written.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::atoi(text.c_str());
    return out <= 32767;
}

// "Familie[,Punkte]"
bool ParseFont(const std::string& text, BatchOptions& o) {
    // The last comma divides name and size, so the size cannot hold a comma itself. Without one,
    // rfind gives npos and substr takes the whole text as the name, leaving 10 points. "
    // Liberation Serif ,11" gives "Liberation Serif" and 11.
    std::size_t comma = text.rfind(',');
    std::string family = text.substr(0, comma);
    while (!family.empty() && family.back() == ' ') family.pop_back();
    while (!family.empty() && family.front() == ' ') family.erase(0, 1);
    if (family.empty()) return false;
    double points = 10;
    if (comma != std::string::npos) {
        const char* s = text.c_str() + comma + 1;
        char* end = nullptr;
        points = std::strtod(s, &end);
        while (end && *end == ' ') ++end;
        // Blanks after the number are allowed, other text is not: "11 " passes, "11pt" fails. The
        // range is tested in negated form so that NaN, which strtod can return, is refused too.
        if (end == s || !end || *end || !(points >= 1 && points <= 200)) return false;
    }
    // Written only after both parts have passed, so a refused text leaves the options unchanged.
    o.fontFamily = family;
    o.fontPoints = points;
    return true;
}

// Quiet Qt: the batch print says what matters in its own messages.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Qt's debug, info and warning messages are dropped. After a fatal one Qt still ends the
    // program itself.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "zoleti: %s\n", text.toLocal8Bit().constData());
}

} // namespace

// Goes through the arguments twice: first to find the kind of run, then to read the options. On
// Error the text is in error and o may be partly filled.
CommandLine ParseCommandLine(const std::vector<std::string>& args, BatchOptions& o,
                             std::string& error) {
    bool anyLong = false, print = false;
    for (const std::string& a : args) {
        // Help wins over a wrong option before or after it. This pass does not know which
        // arguments are values, so "--output --help" shows the help as well.
        if (a == "--help" || a == "-h") return CommandLine::Help;
        if (a.rfind("--", 0) == 0) anyLong = true;
        if (a == "--print") print = true;
    }
    // Other arguments alone are not examined, and o stays as the caller gave it.
    if (!anyLong) return CommandLine::Window;
    o = BatchOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool hasValue = false;
        // The split is at the first '=' and only for long names: "--output=a=b.pdf" gives the
        // value "a=b.pdf".
        if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Without '=' the next argument is the value, whatever it looks like. Moving i past it
        // keeps the loop from reading it as an option.
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                error = name + " braucht einen Wert.";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto count = [&](int& out) -> bool {
            if (!takeValue()) return false;
            if (ParseCount(value, out)) return true;
            error = name + ": \"" + value + "\" ist keine Zahl.";
            return false;
        };
        // The first pass has already noted --print; here it is only recognised and checked for an
        // unwanted value.
        if (name == "--print" || name == "--all-addresses") {
            if (hasValue) {
                error = name + " nimmt keinen Wert.";
                return CommandLine::Error;
            }
            if (name == "--all-addresses") o.allAddresses = true;
        } else if (name == "--start-row") {
            // Only the number itself is checked here. Its upper limit depends on the form, which
            // RunBatchPrint reads later.
            if (!count(o.startRow)) return CommandLine::Error;
        } else if (name == "--start-column") {
            if (!count(o.startColumn)) return CommandLine::Error;
        } else if (name == "--first-only") {
            if (!count(o.copies)) return CommandLine::Error;
            o.firstOnly = true;
        } else if (name == "--font") {
            if (!takeValue()) return CommandLine::Error;
            if (!ParseFont(value, o)) {
                error = "--font: \"" + value +
                        "\" ist keine Schrift (Name[,Punkte], 1 bis 200 Punkte).";
                return CommandLine::Error;
            }
        } else if (name == "--output") {
            if (!takeValue()) return CommandLine::Error;
            if (value.empty()) {
                error = "--output braucht einen Dateinamen.";
                return CommandLine::Error;
            }
            o.output = value;
        } else {
            error = "Unbekannte Angabe: " + args[i];
            return CommandLine::Error;
        }
    }
    // Tested last, so a wrong option gets its own message before this general one.
    if (!print) {
        error = "Die Angaben gelten nur zusammen mit --print.";
        return CommandLine::Error;
    }
    return CommandLine::Print;
}

// The limits in this text are repeated from the code: rows and columns from RunBatchPrint, font
// sizes from ParseFont. They must be changed together.
std::string BatchHelpText() {
    return "Aufruf: zoleti                    Etikettendruck mit Fenster\n"
           "        zoleti --print [Angaben]  Etiketten ohne Fenster drucken\n"
           "\n"
           "Druckt die Adressen der Selektion (ADSELEK im Datenpfad aus ZOLAN.INI)\n"
           "mit der Standardform aus ZOLAN.INI auf den Standarddrucker.\n"
           "\n"
           "  --all-addresses        die ganze Adressdatenbank (ADRESS) drucken\n"
           "  --start-row N          auf dem ersten Blatt in Zeile N anfangen (1 bis Anzahl unter "
           "+ 1)\n"
           "  --start-column N       in Spalte N anfangen (1 bis Anzahl neben + 1)\n"
           "  --first-only N         nur den ersten Satz drucken, N Etiketten davon (mindestens "
           "eins)\n"
           "  --font \"NAME[,PUNKTE]\" Schrift des Drucks, etwa \"Liberation Serif,11\"\n"
           "                         (ohne: die Standardschrift des Druckers, 10 Punkt)\n"
           "  --output DATEI.pdf     in eine PDF-Datei statt auf den Standarddrucker drucken\n"
           "  --help                 diese Hilfe\n"
           "\n"
           "Der Standarddrucker steht im Abschnitt [windows], Schlüssel device, von\n"
           "$ZOLAN_WININI oder ~/.config/zolan/win.ini, als Drucker,Treiber,Anschluss:\n"
           "  device=Laser,cups,CUPS:              die CUPS-Warteschlange Laser\n"
           "  device=PDF,pdf,/home/anna/eti.pdf    eine PDF-Datei\n"
           "Ohne Eintrag wird der Standarddrucker von CUPS genommen.\n"
           "\n"
           "Etiketten, die über das Papier hinausreichen, und Texte, die nicht auf ihr\n"
           "Etikett passen, werden mit ACHTUNG gemeldet; gedruckt wird trotzdem.\n"
           "\n"
           "Rückgabewert: 0 gedruckt, 1 Druck nicht möglich oder nicht vollständig\n"
           "(etwa weil Adressen nicht gelesen werden können), 2 falsche Angaben.\n"
           "Meldungen erscheinen auf der Standardfehlerausgabe, auf einem Terminal\n"
           "auch der Fortschritt.\n";
}

int RunBatchPrint(const BatchOptions& o, const std::string& iniFile) {
    if (!ReadProgramSettings(iniFile)) return kExitFailed;
    PrintNetworkDriveNote(DB_Pfad, stderr);
    if (std::string problem = FormProblem(CurrentForm); !problem.empty()) {
        Error(problem);
        return kExitFailed;
    }
    // One more than the form's count is accepted: with 8 labels down, rows 1 to 9 pass and 0 or 10
    // ends with the usage code.
    if (o.startRow < 1 || o.startRow > CurrentForm.countDown + 1) {
        Error("Anfangzeile ist ungültig.");
        return kExitUsage;
    }
    if (o.startColumn < 1 || o.startColumn > CurrentForm.countAcross + 1) {
        Error("Anfangspalte ist ungültig");
        return kExitUsage;
    }
    // Stays empty without --font, and is passed on like that to the printer and the print pass.
    std::optional<QFont> font;
    if (!o.fontFamily.empty()) {
        const QString family = platform::AnsiToQString(o.fontFamily);
        // Qt would quietly put another family in place of an unknown one, so the name is checked
        // before the font is made.
        if (!QFontDatabase::hasFamily(family)) {
            Error("Die Schrift \"" + o.fontFamily + "\" ist nicht vorhanden.");
            return kExitUsage;
        }
        font = QFont(family);
        font->setPointSizeF(o.fontPoints);
    }
    if (TheEngine.EngineOK() != 1) {
        Error("Can't initialize the engine!");
        return kExitFailed;
    }

    const char* path = o.allAddresses ? DB_Name : DB_Selek;
    int exists = 0;
    // Two cases are kept apart: rc reports that the test itself failed, while exists staying 0
    // after a good rc means there is no table.
    if (const PXCODE rc = PXTblExist(path, &exists); rc != PXSUCCESS) {
        Error("Die Tabelle " + ShownPath(path) + " kann nicht geöffnet werden: " + PXERRMSG(rc) +
              " (" + std::to_string(rc) + ")");
        return kExitFailed;
    }
    if (!exists) {
        // Unlike the window, nobody can be asked: no table is made or swapped.
        Error(o.allAddresses ? "Die Adressdatenbank " + ShownPath(path) + " ist nicht vorhanden."
                             : "Es ist keine Selektionsdatenbank vorhanden (" + ShownPath(path) +
                                   ").\nMit --all-addresses wird die ganze Datenbank gedruckt.");
        return kExitFailed;
    }
    auto table = std::make_unique<TAdressTable>(path);
    table->OpenOnIndex(0, 0);
    if (table->GetStatus() != 0) return kExitFailed;
    if (std::string problem = CountProblem(*table); !problem.empty()) {
        Error(problem);
        return kExitFailed;
    }

    TPrintRequest request;
    // The request gets a bare pointer; table keeps the ownership and must live until both passes
    // are over.
    request.table = table.get();
    // Numbers from ParseCommandLine are at most 32767, so these casts lose nothing.
    request.startRow = static_cast<int16_t>(o.startRow);
    request.startColumn = static_cast<int16_t>(o.startColumn);
    request.firstRecordOnly = o.firstOnly ? 1 : 0;
    request.copies = static_cast<int16_t>(o.copies);

    // The entry's three fields match a device line of win.ini: printer, driver and port, with the
    // output file as the port.
    std::unique_ptr<Printer> printer =
        o.output.empty()
            ? std::make_unique<Printer>(nullptr, "ZOLETI")
            : std::make_unique<Printer>(nullptr, "ZOLETI",
                                        platform::gui::PrinterEntry{"PDF", "pdf", o.output});
    if (ReportPrinterStatus(nullptr, *printer)) return kExitFailed;
    // MM_LOMETRIC counts in tenths of a millimetre. Mode and font are set before the text check,
    // which gets the same printer as the print pass.
    printer->SetMapMode(platform::gui::MM_LOMETRIC);
    printer->GetDC()->SelectFont(font);

    // Nobody can be asked: what the window would ask about is said, and printed all the same.
    TerminalProgress progress;
    // If the printer gives no paper size, this check is skipped and the run goes on.
    if (std::optional<Paper> paper = PaperOf(*printer)) {
        const std::string misfit = RunMisfit(CurrentForm, *paper, request.startRow,
                                             request.startColumn, LabelsOfRun(request));
        if (!misfit.empty()) Warning(misfit);
    }
    progress.Start("Prüfen");
    // Runs before BeginPrinting, so the warning comes before the job starts.
    const TextCheck check = CheckLabelTexts(*printer, request, CurrentForm, progress.Callback());
    progress.Finish();
    if (std::string misfit = TextMisfit(check); !misfit.empty())
        Warning(misfit + "\nMit --font wird eine kleinere Schrift gewählt.");

    // If the job does not start, result keeps its initial values; the steps below still close the
    // table and report the end.
    const bool started = printer->BeginPrinting(nullptr) != 0;
    PrintResult result;
    progress.Start("Drucken");
    if (started)
        result =
            PrintLabelPages(*printer, request, CurrentForm, font, nullptr, progress.Callback());
    progress.Finish();
    // A read failure before the first label discards the job, and this has to happen before
    // EndPrinting. Once labels are out the job is ended normally, but the exit code is still 1.
    if (result.outcome == PrintOutcome::ReadFailed && result.labels == 0)
        printer->GetDC()->AbortDoc();
    printer->EndPrinting(true);
    table->CloseTable();
    ReportJobEnd(nullptr, *printer, started, result, path);
    // Success needs a started job, a pass that reached its end and a job result that is not
    // negative. Half a print therefore counts as failed.
    if (!started || result.outcome != PrintOutcome::Done || printer->JobResult() < 0)
        return kExitFailed;
    std::printf("%s: %s\n", PrintedLabels(*printer, result).c_str(),
                platform::AnsiToConsole(PrintTarget(*printer)).c_str());
    return 0;
}

int ZoletiMain(int argc, char** argv) {
    // Arguments come in the terminal's encoding; inside, text is Windows-1252.
    std::vector<std::string> args;
    const char* unheld = nullptr; // the first argument that would come out changed
    for (int i = 1; i < argc; ++i) {
        args.push_back(platform::AnsiPath(argv[i]));
        // Converting there and back must give the same bytes. A Greek letter has no place in
        // Windows-1252, so a name with one comes back different. The pointer goes into argv and
        // needs no copy.
        if (!unheld && platform::NativePath(args.back()) != argv[i]) unheld = argv[i];
    }
    BatchOptions options;
    std::string error;
    CommandLine command = ParseCommandLine(args, options, error);
    // A file or font name with characters the program cannot hold would
    // name another file or font.
    if (unheld && command == CommandLine::Print) {
        // The argument is still in the terminal's encoding, so only the program's own German text
        // is converted.
        std::fprintf(
            stderr, "zoleti: \"%s\" %s\n", unheld,
            platform::AnsiToConsole("enthält Zeichen, die das Programm nicht darstellen kann.")
                .c_str());
        return kExitUsage;
    }
    switch (command) {
    // Help and usage errors return before any QApplication is made, so they need no display.
    case CommandLine::Help:
        std::fputs(platform::AnsiToConsole(BatchHelpText()).c_str(), stdout);
        return 0;
    case CommandLine::Error:
        std::fprintf(stderr, "zoleti: %s\nzoleti --help zeigt die Angaben.\n",
                     platform::AnsiToConsole(error).c_str());
        return kExitUsage;
    case CommandLine::Print: {
        // Nothing is shown: no display is needed, and messages go to standard error.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Handler and platform choice must both come before the QApplication, which reads
        // QT_QPA_PLATFORM and may already send messages while it is constructed.
        qInstallMessageHandler(QtMessages);
        QApplication qapp(argc, argv);
        // Comes after the QApplication, whose constructor takes over the environment's locale on
        // Unix; a German one has a decimal comma.
        platform::UseDecimalPoint();
        if (!platform::CheckProgramDirectory("zoleti")) return kExitFailed;
        return RunBatchPrint(options);
    }
    case CommandLine::Window:
        break;
    }
    // Asked before the QApplication is made, because Qt aborts the program when it cannot reach a
    // display.
    if (!platform::CheckWindowSystem("zoleti")) return 1;
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    if (!platform::CheckProgramDirectory("zoleti")) return 1;
    // Declared after qapp and so destroyed before it: widgets must be gone before the QApplication
    // is.
    TEtiApp app("ZOLETI");
    return app.Run();
}
