// Address table figures: a search by example with an exact name (the engine's
// index must do the finding) and reading whole addresses in primary order.
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::PeakRssKb;
using bench::Seconds;
using platform::CopyText;
using platform::FormatText;

const char* kNames[] = {"Müller", "Schmidt", "Schneider", "Fischer",  "Weber",   "Meyer",
                        "Wagner", "Becker",  "Schulz",    "Hoffmann", "Schäfer", "Koch"};

} // namespace

int main() {
    const long rows =
        std::getenv("ZOLAN_BENCH_ROWS") ? std::atol(std::getenv("ZOLAN_BENCH_ROWS")) : 100000;
    if (!TheEngine.EngineOK()) {
        std::fprintf(stderr, "engine session failed\n");
        return 1;
    }
    TAdressTable table("ADRESS");
    if (table.GetStatus() != 0 || table.OpenOnIndex(0, 0) != 0) {
        std::fprintf(stderr, "cannot create ADRESS: %d\n", table.GetStatus());
        return 1;
    }
    auto t0 = Clock::now();
    TAdressRecord r;
    for (long i = 1; i <= rows; ++i) {
        ClearAdressRecord(r);
        FormatText(r.KDNR, sizeof r.KDNR, "%06ld", i);
        CopyText(r.ANREDE, i % 2 ? "Herr" : "Frau");
        // Each name once among many: a unique name every 1000 rows, so that
        // an exact search has few candidates and the index must find them.
        if (i % 1000 == 0)
            FormatText(r.NAME, sizeof r.NAME, "Einzelname%ld", i);
        else
            FormatText(r.NAME, sizeof r.NAME, "%s%ld", kNames[i % 12], i % 97);
        FormatText(r.VORNAME, sizeof r.VORNAME, "Vorname%ld", i % 300);
        FormatText(r.STRASSE, sizeof r.STRASSE, "Hauptstraße %ld", i % 200);
        FormatText(r.PLZ, sizeof r.PLZ, "%05ld", 10000 + i % 89999);
        CopyText(r.STADT, "Frankenheim");
        CopyText(r.GRPSPEZ, "Kunde");
        if (table.InsertRecord(r) != 0) {
            std::fprintf(stderr, "insert %ld failed: %d\n", i, table.GetStatus());
            return 1;
        }
    }
    double insertS = Seconds(t0);
    table.CloseTable();
    table.OpenOnIndex(0, 0);

    // SearchLike, exact NAME: median of many searches from the start.
    std::vector<double> us;
    TAdressRecord p;
    for (long i = 1000; i <= rows; i += std::max(1L, rows / 500)) {
        ClearAdressRecord(p);
        FormatText(p.NAME, sizeof p.NAME, "Einzelname%ld", (i / 1000) * 1000);
        auto s = Clock::now();
        int found = table.SearchLike(p, 1);
        us.push_back(Seconds(s) * 1e6);
        if (!found) {
            std::fprintf(stderr, "search for %s found nothing\n", p.NAME);
            return 1;
        }
    }
    std::sort(us.begin(), us.end());

    // GetRecord over the whole table in primary order.
    auto t1 = Clock::now();
    long n = 0;
    for (int rc = table.SetFirst(); rc == 0; rc = table.SetNext()) {
        if (table.GetRecord(r) != 0) return 1;
        ++n;
    }
    double readS = Seconds(t1);

    std::printf("rows                           %ld\n", rows);
    std::printf("InsertRecord                   %.0f records/s\n", rows / insertS);
    std::printf("SearchLike exact NAME          median %.1f us, max %.1f us (%zu searches; target "
                "well under 1000 us)\n",
                us[us.size() / 2], us.back(), us.size());
    std::printf("GetRecord in primary order     %.0f records/s (target >= 300000)\n", n / readS);
    std::printf("peak RSS                       %ld KB\n", PeakRssKb());
    return n == rows ? 0 : 1;
}
