#include "reindex/zolinx.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QCoreApplication>
#include <csignal>
#include <cstring>
#include <string>

int boSilent = 0;
const FIELDHANDLE PriKey[1] = {FLD_KDNR};
const FIELDHANDLE SecKey[3] = {FLD_NAME, FLD_PLZ, FLD_GRPSPEZ};

namespace {

std::FILE* console = stdout;
bool failed = false;

constexpr const char* kSeparator = "=================================================";

void Write(const char* ansi) {
    if (boSilent) return;
    std::string s = platform::AnsiToConsole(ansi);
    std::fwrite(s.data(), 1, s.size(), console);
}

// A line end: the line is on the screen before the next step starts.
void Line(const char* ansi) {
    if (boSilent) return;
    Write(ansi);
    Write("\n");
    std::fflush(console);
}

void Line(const std::string& ansi) {
    Line(ansi.c_str());
}

// The closing separator and an empty line.
void EndOfTable() {
    Write(kSeparator);
    Write("\n\n");
    if (!boSilent) std::fflush(console);
}

// A box without owner and with an OK button; without a screen its text goes
// to standard error.
void Box(const char* text, const char* caption) {
    const bool hadApplication = QCoreApplication::instance() != nullptr;
    platform::EnsureGuiApplication();
    if (!hadApplication && QCoreApplication::instance()) platform::UseDecimalPoint();
    platform::MessageBox(nullptr, text, caption, platform::MB_OK);
}

// Holds back Ctrl+C, hang-up and termination while the indexes of one table
// are rebuilt, so that an interrupted run never leaves a table between the
// drop and the new indexes; a signal that came meanwhile acts afterwards.
class TableStepGuard {
public:
    TableStepGuard() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~TableStepGuard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    TableStepGuard(const TableStepGuard&) = delete;
    TableStepGuard& operator=(const TableStepGuard&) = delete;

private:
    sigset_t saved_;
};

} // namespace

bool SilentSwitch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strstr(argv[i], "-s")) return true;
    return false;
}

bool RunFailed() {
    return failed;
}

void PXError(int err) {
    if (err == 0) return;
    failed = true;
    if (boSilent)
        Box(PXERRMSG(err), "ERROR");
    else
        Line(PXERRMSG(err));
}

namespace {

// The step lines of one table's rebuild, written as each step begins; a
// failure follows the line of its step.
struct StepLog {
    const char* const* lines;
    int failedStep = -1;
    static void Note(void* ctx, int step, int code) {
        auto* log = static_cast<StepLog*>(ctx);
        if (code < 0) {
            Line(log->lines[step]);
        } else {
            log->failedStep = step;
            PXError(code);
        }
    }
};

// Drops and rebuilds the indexes of one table in one step of the engine: a
// failure or an interruption leaves the indexes the table had.
void RebuildTable(const char* path, const char* const* lines, int nSec) {
    StepLog log{lines};
    PXREBUILDINFO info;
    PXCODE err = PXKeyRebuild(path, 1, nSec, SecKey, PXINCSECONDARY, StepLog::Note, &log, &info);
    if (err && log.failedStep == 0) {
        // The table could not be reached: each step fails for that reason.
        for (int step = 1; step < 2 + nSec; ++step) {
            Line(lines[step]);
            PXError(err);
        }
    } else if (err) {
        Line("Keine Änderung: die bisherigen Indizes bleiben erhalten");
    }
    if (info.fromRows) {
        std::string msg = std::string("Datei war beschädigt und wurde aus ") +
                          std::to_string(info.rows) + " lesbaren Datensätzen neu aufgebaut";
        if (info.skipped > 0) msg += "; nicht lesbare Teile wurden übersprungen";
        if (info.kept[0]) msg += std::string("; die beschädigte Datei liegt als ") + info.kept;
        failed = true;
        if (boSilent)
            Box(msg.c_str(), "Meldung");
        else
            Line(msg);
    }
}

} // namespace

void AdressIndex() {
    static const char* const kLines[5] = {"Loesche Indizes", "Lege Primärindex an",
                                          "Lege Secindex 1 an", "Lege Secindex 2 an",
                                          "Lege Secindex 3 an"};
    TableStepGuard guard;
    Line(kSeparator);
    Line("Indiziere die Datei " + ShownPath(DB_Name));
    RebuildTable(DB_Name, kLines, 3);
    EndOfTable();
}

void IndexAndere(const char* name) {
    static const char* const kLines[2] = {"Loesche Indizes", "Lege Primärindex an"};
    TableStepGuard guard;
    Line("Indiziere die Datei " + ShownPath(name));
    RebuildTable(name, kLines, 0);
    EndOfTable();
}

int ZolinxMain(int argc, char** argv, std::FILE* out) {
    console = out ? out : stdout;
    failed = false;
    boSilent = SilentSwitch(argc, argv) ? 1 : 0;

    if (TheEngine.EngineOK() != 1) {
        // Shown in silent mode too; nothing is touched.
        Box("Kann Engine nicht initialisieren", "PARADOXFEHLER");
        return 1;
    }

    // The settings file is only read; a missing one means the current directory.
    GetDefFileName("ZOLAN.INI", IniFileName, sizeof IniFileName);
    if (!ReadDataPaths(IniFileName, "Adress", "Daten", kMaxDataDirectory)) {
        // Never work on a cut path: that would be another directory.
        std::string msg = std::string("Datenpfad zu lang (höchstens ") +
                          std::to_string(kMaxDataDirectory) + " Zeichen): [Adress] Daten in " +
                          IniFileName;
        failed = true;
        if (boSilent)
            Box(msg.c_str(), "ERROR");
        else
            Line(msg);
        return 1;
    }
    // Not an error: the run goes on, and -s keeps it out of a box.
    PrintNetworkDriveNote(DB_Pfad, stderr);

    AdressIndex();
    IndexAndere(DB_Telename);
    IndexAndere(DB_Memoname);
    IndexAndere(DB_Sonst);
    Line("Dateien neu indiziert ...");
    return failed ? 1 : 0;
}
