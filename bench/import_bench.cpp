// The dBASE import end to end: a dBASE file of 100,000 addresses with eight
// fields paired into an empty ADRESS with its four indexes, through the same
// run as the import window, without the window. Prints records per second
// and the peak memory of the run, and the same for a file ten times as
// large to show that memory stays flat; last, the same import through the
// import window, offscreen. Each import runs in a process of its own, so that
// the memory figures of one do not carry what another left behind.
//
// Run in a scratch directory (make bench does). ZOLAN_BENCH_ROWS overrides
// the size of the main file (default 100,000).
#include "dbfimport/dbfread.h"
#include "dbfimport/impdlg.h"
#include "dbfimport/imprun.h"
#include "dbfimport/resources.h"
#include "dbfimport/testsupport/dbfwriter.h"
#include "dbfimport/testsupport/targetrows.h"
#include "platform/gui/listbox.h"
#include "platform/gui/stddlg.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using bench::Clock;
using bench::StatusKb;

// Processor time of this process so far (all its threads), in seconds: on a
// machine shared with other work, records per processor second show what the
// run does on a machine of its own.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts a new peak: the file building before must not count for the run.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// DOS code page 850: ü 0x81, ö 0x94, ä 0x84, ß 0xE1.
const char* kSurnames[] = {"M\x81ller",
                           "Schmidt",
                           "Schneider",
                           "Fischer",
                           "Weber",
                           "Meyer",
                           "Wagner",
                           "Becker",
                           "Schulz",
                           "Hoffmann",
                           "Sch\x84"
                           "fer",
                           "Koch",
                           "Bauer",
                           "Richter",
                           "Klein",
                           "Wolf",
                           "Schr\x94"
                           "der",
                           "Neumann",
                           "Braun",
                           "Zimmermann",
                           "Kr\x81ger",
                           "Hartmann",
                           "Lange",
                           "Wei\xE1"};
const char* kFirst[] = {"Hans-J\x81rgen", "Anna", "Otto", "Erika", "J\x94rg", "Maria"};
const char* kTowns[] = {"M\x81nchen",        "Berlin",      "K\x94ln", "D\x81sseldorf",
                        "Frankfurt am Main", "N\x81rnberg", "Essen",   "Stuttgart"};

testsupport::DbfWriter Layout() {
    testsupport::DbfWriter w(0x03);
    w.Field("NACHNAME", 'C', 30)
        .Field("VORNAME", 'C', 20)
        .Field("STRASSE", 'C', 30)
        .Field("PLZ", 'C', 5)
        .Field("ORT", 'C', 25)
        .Field("VORWAHL", 'C', 6)
        .Field("TELEFON", 'C', 10)
        .Field("GEBURT", 'D', 8)
        .Field("KUNDE", 'L', 1)
        .Field("UMSATZ", 'N', 10, 2);
    return w;
}

// Writes a file of n records, 1000 at a time, so that building it needs
// little memory.
void WriteFile(const std::string& path, long n) {
    std::mt19937 rng(4711);
    testsupport::DbfWriter head = Layout();
    head.SetRecordCount(static_cast<std::uint32_t>(n)).EndMarker(false);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head.Bytes();
    for (long done = 0; done < n;) {
        testsupport::DbfWriter chunk = Layout();
        chunk.EndMarker(false);
        long m = std::min<long>(1000, n - done);
        for (long k = 0; k < m; ++k) {
            long i = done + k;
            char name[40], street[40], plz[8], area[8], phone[12], amount[16];
            platform::FormatText(name, sizeof name, "%s %lu", kSurnames[rng() % 24],
                                 static_cast<unsigned long>(rng() % 50000));
            platform::FormatText(street, sizeof street,
                                 "Hauptstra\xE1"
                                 "e %lu",
                                 static_cast<unsigned long>(1 + rng() % 200));
            platform::FormatText(plz, sizeof plz, "%05lu",
                                 static_cast<unsigned long>(10000 + rng() % 89999));
            platform::FormatText(area, sizeof area, "0%lu",
                                 static_cast<unsigned long>(30 + rng() % 9000));
            platform::FormatText(phone, sizeof phone, "%lu",
                                 static_cast<unsigned long>(100000 + rng() % 899999));
            platform::FormatText(amount, sizeof amount, "%lu.50",
                                 static_cast<unsigned long>(rng() % 100000));
            chunk.Record({name, kFirst[rng() % 6], street, plz, kTowns[rng() % 8], area, phone,
                          "19610412", i % 2 ? "T" : "F", amount},
                         i % 50 == 49);
        }
        out << chunk.Bytes().substr(chunk.LayoutHeaderLength());
        done += m;
    }
    out << '\x1A';
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

const std::vector<std::string> kPairs = {"NAME\tNACHNAME",   "VORNAME\tVORNAME", "STRASSE\tSTRASSE",
                                         "PLZ\tPLZ",         "STADT\tORT",       "VORWAHL\tVORWAHL",
                                         "TELEFON\tTELEFON", "INFO1\tGEBURT"};

// Notes the peak memory when the records are done, before the table is closed.
class PeakAtEnd : public TImportObserver {
public:
    void RunEnded() override {
        end = Clock::now();
        peakKb = StatusKb("VmHWM:");
        sqliteKb = static_cast<long>(sqlite3_memory_highwater(0) / 1024);
    }
    long peakKb = 0;
    long sqliteKb = 0; // of which the store's own heap at most
    Clock::time_point end;
};

// A dBASE file of n records in the current directory and an empty ADRESS;
// returns the file's path.
std::string Prepare(long n) {
    const std::string dir = platform::CurrentDirectory() + "/";
    const std::string dbfPath = dir + "KUNDEN.DBF";
    WriteFile(dbfPath, n);
    PXTblDelete((dir + "ADRESS").c_str());
    TAdressTable create((dir + "ADRESS").c_str());
    if (create.GetStatus() != 0) {
        std::fprintf(stderr, "cannot create ADRESS: %d\n", create.GetStatus());
        std::exit(1);
    }
    return dbfPath;
}

void Check(const TImportResult& r, long n, const std::vector<std::string>& texts,
           std::size_t boxes) {
    if (r.end != ImportEnd::Completed || r.stored != static_cast<unsigned long>(n - n / 50) ||
        texts.size() != boxes) {
        std::fprintf(stderr, "import of %ld records went wrong: stored %lu, %zu messages\n", n,
                     r.stored, texts.size());
        std::exit(1);
    }
}

// The run without the window.
void ImportPlain(long n) {
    const std::string dbfPath = Prepare(n);
    TDbfInfo dbf;
    dbf.path = platform::AnsiPath(dbfPath);
    std::vector<std::string> lines;
    if (ReadDbfFields(dbf, lines) != 1) std::exit(1);
    std::vector<std::string> texts;
    platform::SetMessageBoxHandler([&](const platform::MessageBoxCall& c) {
        texts.push_back(c.text);
        return platform::IDOK;
    });
    const std::string table = platform::CurrentDirectory() + "/ADRESS";
    PeakAtEnd records;
    ResetPeak();
    sqlite3_memory_highwater(1);
    const double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    TImportResult r = RunImport(table.c_str(), dbf, testsupport::TargetRows(kPairs),
                                platform::OemCodePage::Cp850, nullptr, &records);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    long peak = StatusKb("VmHWM:");
    Check(r, n, texts, 1);
    std::printf("import %7ld records, the run without the window: %7.0f records/s, %7.0f per "
                "processor second  (%.2f s, of which %.2f s closing the table; %lu stored, %lu "
                "deleted left out)\n",
                n, static_cast<double>(n) / seconds, static_cast<double>(n) / cpu, seconds,
                seconds - std::chrono::duration<double>(records.end - t0).count(), r.stored,
                r.deleted);
    std::printf("  peak RSS while the records are stored: %6ld KB (SQLite's heap at most %ld KB); "
                "with the closing commit, where the engine builds the secondary indexes: %6ld "
                "KB\n",
                records.peakKb, records.sqliteKb, peak);
}

// The same import through the import window (offscreen): the file chosen
// through the file-open seam, the fields paired with "&<--", "&Start!"
// answered with Yes.
void ImportThroughTheWindow(long n) {
    const std::string dir = platform::CurrentDirectory() + "/";
    const std::string ini = dir + "ZOLAN.INI";
    platform::WritePrivateProfileString("Adress", "Daten", dir.c_str(), ini.c_str());
    // The window remembers the pairs in the user's settings file: the
    // scratch directory's, not the user's own.
    ::setenv("ZOLAN_WININI", (dir + "win.ini").c_str(), 1);
    const std::string dbfPath = Prepare(n);
    platform::SetDialogHandler<platform::FileOpenCall>(
        [&](const platform::FileOpenCall&) { return platform::AnsiPath(dbfPath); });
    std::vector<std::string> texts;
    platform::SetMessageBoxHandler([&](const platform::MessageBoxCall& c) {
        texts.push_back(c.text);
        return (c.style & platform::MB_TYPEMASK) == platform::MB_YESNO ? platform::IDYES
                                                                       : platform::IDOK;
    });
    TImportDlg w(ini);
    w.Create();
    w.SendCommand(CM_OPEN);
    platform::gui::ListBox* targets = w.List(IDC_TARGET_LIST);
    platform::gui::ListBox* fields = w.List(IDC_FIELD_LIST);
    for (const std::string& p : kPairs) {
        const std::string target = p.substr(0, p.find('\t'));
        const std::string field = p.substr(p.find('\t') + 1) + "\t";
        for (int i = 0; i < targets->GetCount(); ++i)
            if (targets->GetString(i) == target) targets->SetSelIndex(i);
        for (int i = 0; i < fields->GetCount(); ++i)
            if (fields->GetString(i).rfind(field, 0) == 0) fields->SetSelIndex(i);
        w.SendCommand(IDC_PAIR);
    }
    ResetPeak();
    const double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    w.SendCommand(CM_START);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    Check(w.LastRun(), n, texts, 2);
    std::printf("import %7ld records through the import window:   %7.0f records/s, %7.0f per "
                "processor second  (%.2f s; peak RSS %ld KB)\n",
                n, static_cast<double>(n) / seconds, static_cast<double>(n) / cpu, seconds,
                StatusKb("VmHWM:"));
}

// Removes what an import left in the current directory.
void CleanUp() {
    const std::string dir = platform::CurrentDirectory() + "/";
    std::remove((dir + "KUNDEN.DBF").c_str());
    std::remove((dir + "ZOLAN.INI").c_str());
    PXTblDelete((dir + "ADRESS").c_str());
}

// Runs this program again for one import and waits for it.
bool RunPhase(const char* mode, long n) {
    const std::string self = platform::ProgramFilePath();
    const std::string count = std::to_string(n);
    const char* argv[] = {self.c_str(), "--phase", mode, count.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--phase") == 0) {
        QApplication app(argc, argv);
        platform::UseDecimalPoint();
        if (TheEngine.EngineOK() != 1) {
            std::fprintf(stderr, "engine session not open\n");
            return 1;
        }
        const long n = std::atol(argv[3]);
        if (std::strcmp(argv[2], "window") == 0)
            ImportThroughTheWindow(n);
        else
            ImportPlain(n);
        CleanUp();
        std::fflush(stdout);
        return 0;
    }
    long rows = 100000;
    if (const char* e = std::getenv("ZOLAN_BENCH_ROWS")) rows = std::atol(e);
    if (rows < 1000) rows = 1000;
    std::printf("dBASE import: 8 of 10 fields paired, DOS code page 850, every 50th record "
                "deleted, into an empty ADRESS with its primary and 3 secondary indexes "
                "(target >= 100,000 records/s, memory flat)\n");
    std::fflush(stdout);
    bool ok = RunPhase("plain", rows) && RunPhase("plain", rows * 10) && RunPhase("window", rows);
    return ok ? 0 : 1;
}
