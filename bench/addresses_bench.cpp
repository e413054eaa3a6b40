// Address manager figures on a 1,000,000-row ADRESS: the first screen of the
// list after opening the table, a jump to its end, search keystrokes, writing
// 100,000 marked addresses into ADSELEK against the engine's own append rate,
// and the memory. The table, and the engine's own appends, are made by child
// processes (this program with the argument "make" or "append"), so that the
// figures, memory included, are those of a program that opens an existing
// table.
#include "addresses/adrrow.h"
#include "addresses/listmodel.h"
#include "addresses/selection.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxhold.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using bench::Clock;
using bench::PeakRssKb;
using bench::Seconds;

const char* kNames[] = {
    "Müller",   "Schmidt",  "Schneider", "Fischer",    "Weber",  "Meyer",   "Wagner",  "Becker",
    "Schulz",   "Hoffmann", "Schäfer",   "Koch",       "Bauer",  "Richter", "Klein",   "Wolf",
    "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Braun",  "Krüger",  "Hofmann", "Hartmann",
    "Lange",    "Schmitt",  "Werner",    "Schmitz",    "Krause", "Meier",   "Lehmann", "Schmid",
    "Schulze",  "Maier",    "Köhler",    "Herrmann",   "König",  "Walter",  "Mayer",   "Huber",
    "Kaiser",   "Fuchs",    "Peters",    "Lang",       "Scholz", "Möller",  "Weiß",    "Jung",
    "Hahn",     "Schubert", "Vogel",     "Friedrich",  "Keller", "Günther"};
constexpr long kNameCount = sizeof kNames / sizeof kNames[0];
const char* kTowns[] = {"Berlin",     "Hamburg", "München",  "Köln",  "Frankfurt", "Stuttgart",
                        "Düsseldorf", "Leipzig", "Dortmund", "Essen", "Bremen",    "Dresden"};
const char* kGroups[] = {"Kunde", "Lieferant", "Presse", "Verein", "Privat"};

// Address i (1-based) has the customer number i - 1, so that a million fit
// into six digits (000000 to 999999).
AdrRow MakeAddress(long i, std::mt19937& rng) {
    AdrRow r;
    char buf[64];
    platform::FormatText(buf, sizeof buf, "%06ld", (i - 1) % 1000000);
    r[FLD_KDNR] = buf;
    r[FLD_ANREDE] = rng() % 2 ? "Herrn" : "Frau";
    platform::FormatText(buf, sizeof buf, "%s%ld", kNames[rng() % kNameCount],
                         static_cast<long>(rng() % 1000));
    r[FLD_NAME] = buf;
    platform::FormatText(buf, sizeof buf, "Vorname%ld", static_cast<long>(rng() % 500));
    r[FLD_VORNAME] = buf;
    platform::FormatText(buf, sizeof buf, "Hauptstraße %ld", static_cast<long>(rng() % 300 + 1));
    r[FLD_STRASSE] = buf;
    platform::FormatText(buf, sizeof buf, "%05ld", static_cast<long>(1000 + rng() % 98000));
    r[FLD_PLZ] = buf;
    r[FLD_STADT] = kTowns[rng() % 12];
    r[FLD_GRUPPE] = kGroups[rng() % 5];
    platform::FormatText(buf, sizeof buf, "Spez%ld", static_cast<long>(rng() % 200));
    r[FLD_GRPSPEZ] = buf;
    platform::FormatText(buf, sizeof buf, "030 %ld", static_cast<long>(rng() % 900000));
    r[FLD_TELEFON] = buf;
    if (i % 7 == 0) r[FLD_Firma] = "Firma " + r[FLD_NAME] + " GmbH";
    return r;
}

int Fail(const char* what, int code) {
    std::fprintf(stderr, "%s: %d\n", what, code);
    return 1;
}

// The child: ADRESS with rows addresses.
int MakeTable(const char* path, long rows) {
    if (TheEngine.EngineOK() != 1) return Fail("engine session", 0);
    {
        TAdressTable t(path);
        if (t.GetStatus()) return Fail("create ADRESS", t.GetStatus());
    }
    PXTableHandle table(path);
    PXRecordBuffer buf(table.Handle());
    std::mt19937 rng(4711);
    for (long i = 1; i <= rows; ++i) {
        if (PXCODE err = PutRow(buf.Handle(), MakeAddress(i, rng))) return Fail("put", err);
        if (PXCODE err = PXRecAppend(table.Handle(), buf.Handle())) return Fail("append", err);
    }
    return 0;
}

// The child: the engine's own rate, rows made beforehand and appended into a
// new table of the address layout (with its indexes), written into rateFile.
int AppendRate(const char* path, long n, const char* rateFile) {
    if (TheEngine.EngineOK() != 1) return Fail("engine session", 0);
    {
        TAdressTable t(path);
        if (t.GetStatus()) return Fail("create", t.GetStatus());
    }
    std::mt19937 rng(815);
    std::vector<AdrRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (long i = 1; i <= n; ++i) rows.push_back(MakeAddress(i * 10 % 1000000, rng));
    auto t0 = Clock::now();
    {
        PXTableHandle table(path);
        PXRecordBuffer buf(table.Handle());
        for (const AdrRow& r : rows) {
            PutRow(buf.Handle(), r);
            if (PXCODE err = PXRecAppend(table.Handle(), buf.Handle())) return Fail("append", err);
        }
    } // the commit at the close is part of the rate
    const double rate = static_cast<double>(n) / Seconds(t0);
    FILE* f = std::fopen(rateFile, "w");
    if (!f) return Fail("rate file", 0);
    std::fprintf(f, "%.1f\n", rate);
    return std::fclose(f) == 0 ? 0 : 1;
}

// Runs this program again with args; true when it ended with 0.
bool Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Ms(Clock::time_point since) {
    return Seconds(since) * 1000;
}

// Reads one screen of rows as the view would.
void Screen(AdrListModel& m, int first, int rows = 40) {
    for (int r = first; r < first + rows && r < m.rowCount(); ++r)
        for (int c = AdrListModel::ColKdnr; c < AdrListModel::ColCount; ++c) (void)m.Text(r, c);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Keystrokes of a user typing the first letters of names: each one is a
// search and the screen at its match.
std::vector<double> Keystrokes(AdrListModel& m, int words, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<double> ms;
    for (int w = 0; w < words; ++w) {
        std::string name = kNames[rng() % kNameCount];
        name += std::to_string(rng() % 1000);
        for (std::size_t n = 1; n <= std::min<std::size_t>(name.size(), 7); ++n) {
            auto t0 = Clock::now();
            int row = m.FindPrefix(name.substr(0, n));
            if (row >= 0) Screen(m, row);
            ms.push_back(Ms(t0));
        }
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const long rows =
        std::getenv("ZOLAN_BENCH_ROWS") ? std::atol(std::getenv("ZOLAN_BENCH_ROWS")) : 1000000;
    const std::string dir = platform::CurrentDirectory() + "/";
    const std::string adress = dir + "ADRESS";
    if (argc == 3 && std::string(argv[1]) == "make") return MakeTable(argv[2], rows);
    if (argc == 5 && std::string(argv[1]) == "append")
        return AppendRate(argv[2], std::atol(argv[3]), argv[4]);

    std::printf("address manager benchmark, %ld addresses in ADRESS\n", rows);
    auto tm = Clock::now();
    if (!Child({argv[0], "make", adress})) return Fail("making ADRESS", 0);
    std::printf("making the table (another process):      %.1f s\n", Seconds(tm));
    if (TheEngine.EngineOK() != 1) return Fail("engine session", 0);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // The list: open, first screen, count, end.
    AdrMarks marks;
    AdrListModel list;
    auto t0 = Clock::now();
    if (PXCODE err = list.Open(adress, 1, &marks)) return Fail("open", err);
    Screen(list, 0);
    const double firstScreen = Ms(t0);
    t0 = Clock::now();
    QCoreApplication::processEvents(); // the count that follows the first screen
    const double count = Ms(t0);
    if (list.rowCount() != rows) return Fail("row count", list.rowCount());
    t0 = Clock::now();
    Screen(list, list.rowCount() - 40);
    const double end = Ms(t0);
    t0 = Clock::now();
    Screen(list, list.rowCount() / 2);
    const double middle = Ms(t0);
    const long rssOpen = bench::StatusKb("VmRSS:");
    std::printf("first screen after opening (name order): %7.1f ms  (target <= 100)\n",
                firstScreen);
    std::printf("  then counting the rows (once):         %7.1f ms\n", count);
    std::printf("jump to the end:                         %7.1f ms  (target <= 100)\n", end);
    std::printf("jump to the middle, before the scan:     %7.1f ms\n", middle);

    // Search keystrokes, before and after the scan of customer numbers.
    std::vector<double> early = Keystrokes(list, 10, 1);
    t0 = Clock::now();
    list.FinishScan();
    const double scan = Seconds(t0);
    std::vector<double> keys = Keystrokes(list, 200, 2);
    std::printf("search keystroke with the scan done:     median %.2f ms, 90%% %.2f ms, max %.2f "
                "ms (%zu keystrokes; target median <= 10)\n",
                Median(keys), Percentile(keys, 0.9), Percentile(keys, 1.0), keys.size());
    std::printf("  before the scan has begun:             median %.2f ms, max %.2f ms\n",
                Median(early), Percentile(early, 1.0));
    std::printf("  the scan itself (idle time, slices):   %.1f s\n", scan);

    // Scrolling: screens anywhere in the list; the cache keeps memory flat.
    std::mt19937 rng(99);
    std::vector<double> screens;
    for (int i = 0; i < 2000; ++i) {
        t0 = Clock::now();
        Screen(list, static_cast<int>(rng() % static_cast<unsigned>(list.rowCount())));
        screens.push_back(Ms(t0));
    }
    const long rssScrolled = bench::StatusKb("VmRSS:");
    std::printf("a screen anywhere, the scan done:        median %.2f ms, max %.2f ms (%zu "
                "screens)\n",
                Median(screens), Percentile(screens, 1.0), screens.size());
    std::printf("memory after opening / after the scan and %zu screens: %ld KB / %ld KB\n",
                screens.size(), rssOpen, rssScrolled);

    // A filter over the whole table.
    AdrFilter f;
    f.gruppe = "Presse";
    t0 = Clock::now();
    list.SetFilter(f);
    list.FinishScan();
    std::printf("filter GRUPPE = Presse:                  %.1f s for %d of %ld rows\n", Seconds(t0),
                list.rowCount(), rows);
    list.Close();

    // 100,000 marked addresses into ADSELEK, against the engine's own appends.
    const long marked = std::min(100000L, rows / 10);
    const std::string rateFile = dir + "rate.txt";
    if (!Child({argv[0], "append", dir + "ANHANG", std::to_string(marked), rateFile}))
        return Fail("append rate", 0);
    double engineRate = 0;
    if (FILE* rf = std::fopen(rateFile.c_str(), "r")) {
        if (std::fscanf(rf, "%lf", &engineRate) != 1) engineRate = 0;
        std::fclose(rf);
    }
    std::vector<AdrKey> every10th;
    for (long i = 9; i < rows && static_cast<long>(every10th.size()) < marked; i += 10) {
        char kd[8];
        platform::FormatText(kd, sizeof kd, "%06ld", i);
        every10th.push_back(PackKey(kd));
    }
    t0 = Clock::now();
    SelectionResult sel = WriteSelection(adress, dir + "ADSELEK", every10th, true);
    const double selSeconds = Seconds(t0);
    if (sel.code || sel.written != marked) return Fail("selection", sel.code);
    // The part of it that only finds and reads the marked rows in ADRESS.
    long missing = 0, read = 0;
    t0 = Clock::now();
    PXCODE rc = ReadMarked(adress, every10th, missing, [&](RECORDHANDLE) {
        ++read;
        return PXSUCCESS;
    });
    const double readSeconds = Seconds(t0);
    if (rc || read != marked) return Fail("reading the marked", rc);
    std::printf("engine append rate (another process):    %9.0f rows/s\n", engineRate);
    std::printf("writing %ld marked into ADSELEK:      %9.0f rows/s (%.2f s; target >= the "
                "engine's rate)\n",
                marked, static_cast<double>(marked) / selSeconds, selSeconds);
    std::printf("  of it finding and reading them in ADRESS: %.2f s; the writing alone: %.0f "
                "rows/s\n",
                readSeconds,
                static_cast<double>(marked) / std::max(1e-9, selSeconds - readSeconds));
    t0 = Clock::now();
    sel = WriteSelection(adress, dir + "ADSELEK", every10th, false);
    if (sel.code || sel.updated != marked) return Fail("adding", sel.code);
    std::printf("adding the same %ld again (updates):  %9.0f rows/s\n", marked,
                static_cast<double>(marked) / Seconds(t0));
    std::printf("peak RSS:                                %ld KB (target < 100 MB)\n", PeakRssKb());
    return 0;
}
