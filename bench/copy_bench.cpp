// zolcopy of an old Paradox ADRESS of 100,000 rows into a new data
// directory: rows per second and peak memory, beside the engine's own
// append rate for the same rows in the same run.
//
// Run in a scratch directory (make bench does). ZOLAN_BENCH_COPY_ROWS
// overrides the size (default 100,000).
#include "copy/copier.h"
#include "copy/testsupport/oldtables.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using bench::Clock;
using bench::Seconds;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what.c_str());
        std::exit(1);
    }
}

std::string Here() {
    char buf[4096];
    Check(::getcwd(buf, sizeof buf) != nullptr, "getcwd");
    return std::string(buf) + "/";
}

// Copies the old directory src into the new directory dst (or only reads
// and checks it, with dryRun); rows per second.
double CopyRate(const std::string& src, const std::string& dst, long rows, bool dryRun = false) {
    std::string error;
    zolcopy::CopyOptions o;
    o.dryRun = dryRun;
    auto t0 = Clock::now();
    std::vector<zolcopy::TableReport> r = zolcopy::CopyDirectory(src, dst, o, error);
    double s = Seconds(t0);
    Check(error.empty() && r.size() == 1 && r[0].ok && r[0].read == rows &&
              r[0].written == (dryRun ? 0 : rows),
          "copy " + error);
    return static_cast<double>(rows) / s;
}

// The same rows appended by a program of the suite: create the table with
// its primary key, append, close, add the secondary indexes.
double EngineRate(const std::string& table, long rows) {
    std::vector<std::string> values(static_cast<std::size_t>(rows) * AdressFieldCount);
    for (long r = 0; r < rows; ++r)
        for (int f = 1; f <= AdressFieldCount; ++f)
            values[static_cast<std::size_t>(r * AdressFieldCount + f - 1)] =
                oldtables::AdressValue(r, f);
    auto t0 = Clock::now();
    Check(PXTblCreate(table.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes) == 0,
          "create");
    FIELDHANDLE one = 1;
    Check(PXKeyAdd(table.c_str(), 1, &one, PXPRIMARY) == 0, "primary");
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(table.c_str(), &th, 0, 0) == 0 && PXRecBufOpen(th, &rh) == 0, "open");
    for (long r = 0; r < rows; ++r) {
        PXRecBufEmpty(rh);
        for (FIELDHANDLE f = 1; f <= AdressFieldCount; ++f) {
            const std::string& v = values[static_cast<std::size_t>(r * AdressFieldCount + f - 1)];
            if (!v.empty()) Check(PXPutAlpha(rh, f, v.c_str()) == 0, "put");
        }
        Check(PXRecAppend(th, rh) == 0, "append");
    }
    PXRecBufClose(rh);
    Check(PXTblClose(th) == 0, "close");
    for (FIELDHANDLE f : AdressSecondaryFields)
        Check(PXKeyAdd(table.c_str(), 1, &f, PXINCSECONDARY) == 0, "secondary");
    return static_cast<double>(rows) / Seconds(t0);
}

} // namespace

int main() {
    Check(TheEngine.EngineOK() == 1, "engine session");
    const char* env = std::getenv("ZOLAN_BENCH_COPY_ROWS");
    const long rows = env ? std::atol(env) : 100000;
    const std::string here = Here();
    const std::string small = here + "alt-klein/", big = here + "alt/";
    Check(::mkdir(small.c_str(), 0700) == 0 && ::mkdir(big.c_str(), 0700) == 0, "mkdir");
    std::string error;
    auto t0 = Clock::now();
    Check(pxwriter::Write(big + "ADRESS.DB", oldtables::AdressTable(rows, "4.0", 850), error),
          error);
    Check(
        pxwriter::Write(small + "ADRESS.DB", oldtables::AdressTable(rows / 10, "4.0", 850), error),
        error);
    std::printf("old ADRESS (Paradox 4.0, code page 850) of %ld rows written by pxlib in %.1f s\n",
                rows, Seconds(t0));

    // A tenth first: the peak memory after it is the base the full copy is measured against.
    CopyRate(small, here + "neu-klein/", rows / 10);
    const long peakSmall = bench::PeakRssKb();
    const double copy = CopyRate(big, here + "neu/", rows);
    const long peakBig = bench::PeakRssKb();
    const double read = CopyRate(big, here + "probe/", rows, true);
    Check(::mkdir((here + "engine/").c_str(), 0700) == 0, "mkdir");
    const double engine = EngineRate(here + "engine/ADRESS", rows);

    std::printf("zolcopy Paradox -> new data directory: %8.0f rows/s  (target 100000)\n", copy);
    std::printf("engine's own appends, same rows:       %8.0f rows/s\n", engine);
    std::printf("reading and checking alone (dry run):  %8.0f rows/s\n", read);
    std::printf("peak memory: %ld KB after %ld rows, %ld KB after %ld rows (flat: %s)\n", peakSmall,
                rows / 10, peakBig, rows, peakBig - peakSmall < 16 * 1024 ? "yes" : "NO");
    return 0;
}
