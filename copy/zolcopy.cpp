/*
 * Runs a copy from the command line and reports on it in German. Parse turns the arguments into
 * options and two paths; ZolcopyMain then starts the engine, lets CopyDirectory do the work and
 * prints one report per table. During the copy, progress comes back through a callback to Console,
 * and the signal handler asks for a stop by setting stopRequested. Messages are kept in
 * Windows-1252 and converted for the terminal just before output. The exit code is 0 only if no
 * table failed and no stop was asked for.
 */
#include "copy/zolcopy.h"

#include "copy/codepage.h"
#include "copy/copier.h"
#include "copy/serverdir.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace zolcopy;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Aufruf: zolcopy [--dry-run] [--replace] [--codepage N] [--replace-unmappable X] QUELLE ZIEL\n"
    "Kopiert jede Tabelle des Datenverzeichnisses QUELLE (alte Paradox-Tabellen oder Tabellen\n"
    "dieses Programms) in das Datenverzeichnis ZIEL. Ein Datenverzeichnis auf einem\n"
    "Datenbank-Server wird als Adresse angegeben (postgresql://server/datenbank); das\n"
    "Kennwort steht nie darin, sondern in ~/.pgpass.\n"
    "  --dry-run               nur zeigen, was kopiert würde; nichts wird geschrieben\n"
    "  --replace               Tabellen ersetzen, die im Ziel schon bestehen\n"
    "  --codepage N            Codepage alter Tabellen, deren Kopf keine nennt (Vorgabe 850)\n"
    "  --replace-unmappable X  Zeichen, die Windows-1252 nicht kennt, durch X ersetzen\n"
    "                          (sonst wird die Tabelle nicht kopiert)\n";

// This is the type a signal handler may write to at any moment; the copier gets its address
// through CopyOptions::stop.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) {
    stopRequested = 1;
}

// Ctrl+C, hang-up and termination stop the copy between two rows, so the
// table being written can be removed.
class StopSignals {
public:
    StopSignals() {
        // Cleared before the handlers go in, so a stop from an earlier run in this process does
        // not end the new one, and a signal caught from here on is kept.
        stopRequested = 0;
        struct sigaction sa = {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &saved_[i]);
    }
    ~StopSignals() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[3];
};

class Console {
public:
    // Progress is shown only on a terminal; in a file the carriage returns would pile up as text.
    Console(std::FILE* f) : f_(f), tty_(::isatty(::fileno(f)) == 1) {}
    void Line(const std::string& ansi) {
        ClearProgress();
        Write(ansi + "\n");
        std::fflush(f_);
    }
    void Progress(const std::string& table, std::int64_t done, std::int64_t total) {
        if (!tty_) return;
        auto now = std::chrono::steady_clock::now();
        // Allows at most five updates a second. A dropped count loses nothing, because the report
        // gives the totals.
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        Write("\r" + table + ": " + std::to_string(done) + " von " + std::to_string(total) +
              " Sätzen");
        std::fflush(f_);
        shown_ = true;
    }

private:
    void Write(const std::string& ansi) {
        std::string s = platform::AnsiToConsole(ansi);
        std::fwrite(s.data(), 1, s.size(), f_);
    }
    void ClearProgress() {
        // Returns to the start of the line and erases it; shown_ is set only on a terminal, so the
        // escape sequence stays out of files.
        if (shown_) Write("\r\033[K");
        shown_ = false;
    }

    std::FILE* f_;
    bool tty_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

struct Arguments {
    CopyOptions options;
    std::string source, target; // native
};

// Parses the command line; an empty text on success, else what is wrong.
std::string Parse(int argc, char** argv, Arguments& a) {
    std::vector<std::string> paths;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string value;
        // True if arg is this option in either form: --codepage=850, or --codepage 850, which also
        // consumes the next argument. --codepages=1 matches neither. With the value missing it
        // still returns true and leaves value empty, which both callers reject.
        auto takeValue = [&](const char* name) {
            std::size_t n = std::strlen(name);
            if (arg.compare(0, n, name) != 0) return false;
            if (arg.size() > n && arg[n] == '=') {
                value = arg.substr(n + 1);
                return true;
            }
            if (arg.size() != n) return false;
            if (i + 1 >= argc) {
                value.clear();
                arg += " (Wert fehlt)";
                return true;
            }
            value = argv[++i];
            return true;
        };
        // An empty argument and a lone "-" count as paths, as does everything after "--".
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--dry-run") {
            a.options.dryRun = true;
        } else if (arg == "--replace") {
            a.options.replace = true;
        } else if (takeValue("--codepage")) {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            std::string reason;
            CodePage cp;
            // *end catches trailing text such as 850x, and the upper limit also catches numbers
            // too large for a long, for which strtol returns LONG_MAX.
            if (value.empty() || *end || n <= 0 || n > 65535)
                return "--codepage erwartet eine Codepage-Nummer wie 437, 850 oder 1252";
            // What is loaded here is thrown away; the attempt reports an unusable code page before
            // any copying begins.
            if (!cp.Load(static_cast<int>(n), reason)) return "--codepage " + value + ": " + reason;
            a.options.source.codePage = static_cast<int>(n);
            a.options.source.codePageGiven = true;
        } else if (takeValue("--replace-unmappable")) {
            // One character that Windows-1252 has; the argument comes in the
            // terminal's UTF-8.
            std::string ansi = platform::Utf8ToAnsi(value);
            // The way back has to give the same bytes, or the conversion has changed the
            // character. "ä" is two bytes in UTF-8, one in Windows-1252 and two again, so it
            // passes.
            if (ansi.size() != 1 || ansi[0] == '\0' || platform::AnsiToUtf8(ansi) != value)
                return "--replace-unmappable erwartet genau ein Zeichen, das Windows-1252 kennt";
            a.options.source.substitute = ansi[0];
        } else {
            return "unbekannte Option " + platform::Utf8ToAnsi(arg);
        }
    }
    if (paths.size() != 2) return "QUELLE und ZIEL müssen angegeben sein";
    a.source = paths[0];
    a.target = paths[1];
    return {};
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintFields(Console& c, const TableReport& r) {
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        const FieldSpec& f = r.fields[i];
        // No value means there is no engine type for this field; the line then names the kind
        // instead.
        std::optional<std::string> to = EngineType(f);
        std::string line = "    " + f.name;
        // Pads to 32 characters, yet leaves at least one space after a longer text: 8 characters
        // become 32, 40 become 41.
        line.resize(std::max<std::size_t>(line.size() + 1, 32), ' ');
        std::string type = SourceTypeText(f);
        type.resize(std::max<std::size_t>(type.size() + 1, 6), ' ');
        line += type + "-> " +
                (to ? *to : std::string("(") + KindName(f.kind) + ": noch nicht übertragbar)");
        if (static_cast<int>(i) < r.keyFields) line += "  Schlüssel";
        c.Line(line);
    }
    if (!r.secondary.empty()) {
        std::string line = "    Sekundärindizes:";
        // The entries of secondary are field numbers counted from 1.
        for (int f : r.secondary) line += " " + r.fields[static_cast<std::size_t>(f - 1)].name;
        c.Line(line);
    }
}

// In a real run ok decides the wording; a dry run lists the fields either way. Errors and notes
// follow in each case.
void PrintReport(Console& c, const TableReport& r, bool dryRun) {
    std::string from = r.file + (r.description.empty() ? "" : ", " + r.description);
    if (dryRun) {
        c.Line(r.name + " <- " + from + ", " + Plural(r.read, "Satz", "Sätze"));
        PrintFields(c, r);
        if (r.targetExists) c.Line("    Ziel: besteht schon");
    } else if (r.ok) {
        c.Line(r.name + ": " + std::to_string(r.read) + " Sätze gelesen, " +
               std::to_string(r.written) + " geschrieben (" + from + ")");
    } else {
        c.Line(r.name + ": NICHT KOPIERT (" + from + ")");
    }
    for (const std::string& e : r.errors) c.Line("    Fehler: " + e);
    for (const std::string& n : r.notes) c.Line("    Hinweis: " + n);
}

} // namespace

int ZolcopyMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Arguments a;
    std::string problem = Parse(argc, argv, a);
    if (!problem.empty()) {
        std::string text =
            platform::AnsiToConsole("zolcopy: " + problem + "\n") + platform::AnsiToConsole(kUsage);
        std::fwrite(text.data(), 1, text.size(), err);
        return kExitUsage;
    }
    Console console(out);
    if (TheEngine.EngineOK() != 1) {
        console.Line("Kann Engine nicht initialisieren");
        return kExitFailed;
    }
    StopSignals stopSignals;
    // The flag is static and console lives until this function returns, so both outlast the copy
    // that uses them.
    a.options.stop = &stopRequested;
    a.options.progress = [&](const std::string& t, std::int64_t done, std::int64_t total) {
        console.Progress(t, done, total);
    };
    if (a.options.dryRun) console.Line("Probelauf: es wird nichts geschrieben.");
    std::string error;
    std::vector<TableReport> reports = CopyDirectory(a.source, a.target, a.options, error);
    // This error concerns the run as a whole and ends it without table reports; trouble with a
    // single table is listed in that table's report.
    if (!error.empty()) {
        console.Line("Fehler: " + error);
        return kExitFailed;
    }
    // Tables written onto a network drive are safe there for one workstation only.
    if (!a.options.dryRun) PrintNetworkDriveNote(platform::AnsiPath(a.target).c_str(), err);
    if (reports.empty()) {
        console.Line(IsServerDirectory(a.source)
                         ? "Auf dem " + ShownDirectory(a.source) + " liegen keine Tabellen."
                         : "In " + ShownDirectory(a.source) + " liegen keine Tabellen (*.DB).");
        return kExitFailed;
    }
    std::size_t ok = 0;
    for (const TableReport& r : reports) {
        PrintReport(console, r, a.options.dryRun);
        ok += r.ok ? 1 : 0;
    }
    // With 3 of 5 reports ok, failed is 2 and the line reads "3 von 5 Tabellen kopiert, 2 nicht.";
    // a dry run says "kopierbar" instead.
    const std::size_t failed = reports.size() - ok;
    std::string verb = a.options.dryRun ? "kopierbar" : "kopiert";
    if (failed == 0)
        console.Line(Plural(static_cast<std::int64_t>(ok), "Tabelle", "Tabellen") + " " + verb +
                     ".");
    else
        console.Line(std::to_string(ok) + " von " +
                     Plural(static_cast<std::int64_t>(reports.size()), "Tabelle", "Tabellen") +
                     " " + verb + ", " + std::to_string(failed) + " nicht.");
    // A stop counts as failure even if every reported table is ok, since the copy may have ended
    // before the remaining tables.
    return failed == 0 && !stopRequested ? 0 : kExitFailed;
}
