// The PostgreSQL store beside the SQLite store, the same work on each in the
// same run:
//   - the dBASE import of 100,000 records into ADRESS through the import run
//     (target on the server >= 50,000 records/s);
//   - a scan of those rows in primary order (>= 200,000 rows/s);
//   - zolcopy of a 1,000,000-row ADRESS from a data directory into the store
//     (>= 50,000 rows/s, memory flat: the peak after a tenth of the rows
//     against the peak after all);
//   - exact searches on an indexed field of that copy (median < 1 ms).
//
// The server: ZOLAN_BENCH_PG, the URI of a data directory (make bench starts
// a throwaway server and sets it); without it only the SQLite figures come.
// Run in a scratch directory (make bench does). ZOLAN_BENCH_ROWS and
// ZOLAN_BENCH_SERVER_ROWS override the sizes (100,000 and 1,000,000).
#include "copy/copier.h"
#include "copy/testsupport/oldtables.h"
#include "dbfimport/dbfread.h"
#include "dbfimport/imprun.h"
#include "dbfimport/testsupport/dbfwriter.h"
#include "dbfimport/testsupport/targetrows.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "server_bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}
void Check(PXCODE err, const std::string& what) {
    Check(err == PXSUCCESS, what + " (" + std::to_string(err) + ")");
}

// Where the tables go: a folder of files or a database on the server.
struct Store {
    const char* name;
    std::string dir; // native data directory
    std::string Table(const char* t) const { return platform::AnsiPath(dir) + "/" + t; }
};

// A new peak: what came before must not count for the next figure.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long Env(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && std::atol(v) > 0 ? std::atol(v) : fallback;
}

// ---- dBASE import ---------------------------------------------------------

const std::vector<std::string> kPairs = {"NAME\tNAME", "VORNAME\tVORNAME", "STRASSE\tSTRASSE",
                                         "PLZ\tPLZ",   "STADT\tORT",       "TELEFON\tTELEFON"};

// A dBASE III file of n addresses (code page 850: 0x81 ü, 0x94 ö, 0xE1 ß).
std::string WriteDbf(long n) {
    const std::string path = platform::CurrentDirectory() + "/KUNDEN.DBF";
    auto layout = [] {
        testsupport::DbfWriter w(0x03);
        w.Field("NAME", 'C', 30).Field("VORNAME", 'C', 20).Field("STRASSE", 'C', 30);
        w.Field("PLZ", 'C', 5).Field("ORT", 'C', 25).Field("TELEFON", 'C', 12);
        w.EndMarker(false);
        return w;
    };
    testsupport::DbfWriter head = layout();
    head.SetRecordCount(static_cast<std::uint32_t>(n));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head.Bytes();
    std::mt19937 rng(17);
    const char* names[] = {"M\x81ller",
                           "Schr\x94"
                           "der",
                           "Wei\xE1", "Becker", "Hoffmann"};
    for (long done = 0; done < n; done += 5000) {
        testsupport::DbfWriter chunk = layout();
        for (long i = done; i < std::min(n, done + 5000); ++i)
            chunk.Record({std::string(names[rng() % 5]) + " " + std::to_string(rng() % 90000),
                          i % 3 ? "Anna" : "J\x94rg",
                          "Gro\xE1"
                          "e Stra\xE1"
                          "e " +
                              std::to_string(i % 300),
                          std::to_string(10000 + rng() % 89999), "M\x81nchen",
                          std::to_string(100000 + rng() % 899999)});
        out << chunk.Bytes().substr(chunk.LayoutHeaderLength());
    }
    out << '\x1A';
    Check(static_cast<bool>(out), "writing the dBASE file");
    return path;
}

// Records per second of the import run into an empty ADRESS of the store.
double Import(const Store& s, const std::string& dbfPath, long n) {
    const std::string table = s.Table("ADRESS");
    PXTblDelete(table.c_str());
    {
        TAdressTable create(table.c_str());
        Check(static_cast<PXCODE>(create.GetStatus()), std::string("ADRESS on ") + s.name);
    }
    TDbfInfo dbf;
    dbf.path = platform::AnsiPath(dbfPath);
    std::vector<std::string> lines;
    Check(ReadDbfFields(dbf, lines) == 1, "reading the dBASE header");
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall&) { return platform::IDOK; });
    auto t0 = Clock::now();
    TImportResult r = RunImport(table.c_str(), dbf, testsupport::TargetRows(kPairs),
                                platform::OemCodePage::Cp850, nullptr, nullptr);
    const double seconds = Seconds(t0);
    Check(r.end == ImportEnd::Completed && r.stored == static_cast<unsigned long>(n),
          std::string("import into ") + s.name);
    return static_cast<double>(n) / seconds;
}

// Rows per second of a read of the whole table in primary order, each
// row's name taken out of the buffer.
double Scan(const Store& s, long n) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    const std::string table = s.Table("ADRESS");
    Check(PXTblOpen(table.c_str(), &th, 0, 0), "open for the scan");
    Check(PXRecBufOpen(th, &rh), "buffer");
    char name[64];
    long rows = 0;
    auto t0 = Clock::now();
    for (PXCODE err = PXRecFirst(th); err == PXSUCCESS; err = PXRecNext(th)) {
        Check(PXRecGet(th, rh), "get");
        Check(PXGetAlpha(rh, FLD_NAME, sizeof name, name), "name");
        ++rows;
    }
    const double rate = static_cast<double>(rows) / Seconds(t0);
    Check(rows == n, "the scan saw every row");
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
    return rate;
}

// ---- The large ADRESS ---------------------------------------------------------

// ADRESS of n rows in the folder dir through the engine's appends: the old
// tables' values (umlauts, full-width fields, blanks), six-character keys.
void MakeAdress(const std::string& dir, long n) {
    Check(::mkdir(dir.c_str(), 0700) == 0, "mkdir " + dir);
    const std::string table = platform::AnsiPath(dir) + "/ADRESS";
    {
        TAdressTable create(table.c_str());
        Check(static_cast<PXCODE>(create.GetStatus()), "ADRESS in " + dir);
    }
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(table.c_str(), &th, 0, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    for (long r = 0; r < n; ++r) {
        PXRecBufEmpty(rh);
        char key[8];
        long k = r;
        for (int i = 5; i >= 0; --i, k /= 36)
            key[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 36];
        key[6] = '\0';
        Check(PXPutAlpha(rh, FLD_KDNR, key), "key");
        for (int f = 2; f <= AdressFieldCount; ++f) {
            const std::string v = oldtables::AdressValue(r, f);
            if (!v.empty()) Check(PXPutAlpha(rh, static_cast<FIELDHANDLE>(f), v.c_str()), "put");
        }
        Check(PXRecAppend(th, rh), "append");
    }
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
}

struct CopyFigures {
    double rate = 0;
    long peakSmallKb = 0, peakBigKb = 0;
};

// zolcopy of the small, then the large source into the store, replacing.
CopyFigures Copy(const Store& s, const std::string& small, const std::string& big, long n) {
    CopyFigures f;
    zolcopy::CopyOptions o;
    o.replace = true;
    for (int pass = 0; pass < 2; ++pass) {
        const long rows = pass ? n : n / 10;
        std::string error;
        ResetPeak();
        auto t0 = Clock::now();
        std::vector<zolcopy::TableReport> r =
            zolcopy::CopyDirectory(pass ? big : small, s.dir, o, error);
        const double seconds = Seconds(t0);
        std::string why = error;
        for (const auto& t : r)
            for (const auto& e : t.errors) why += " " + e;
        Check(error.empty() && r.size() == 1 && r[0].ok && r[0].written == rows,
              std::string("zolcopy to ") + s.name + ":" + why);
        (pass ? f.peakBigKb : f.peakSmallKb) = bench::PeakRssKb();
        f.rate = static_cast<double>(rows) / seconds;
    }
    return f;
}

// Median microseconds of exact searches for existing names on the
// secondary index of NAME.
double SearchMedian(const Store& s, long n, int count) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    const std::string table = s.Table("ADRESS");
    Check(PXTblOpen(table.c_str(), &th, FLD_NAME, 0), "open on the NAME index");
    Check(PXRecBufOpen(th, &rh), "buffer");
    std::mt19937 rng(5);
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        std::string name;
        // The values of MakeAdress; a blank row has none to look for.
        while (name.empty()) name = oldtables::AdressValue(static_cast<long>(rng() % n), FLD_NAME);
        Check(PXPutAlpha(rh, FLD_NAME, name.c_str()), "put");
        auto t0 = Clock::now();
        Check(PXSrchFld(th, rh, FLD_NAME, PXSEARCHFIRST), "search");
        us.push_back(Seconds(t0) * 1e6);
    }
    std::sort(us.begin(), us.end());
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
    return us[us.size() / 2];
}

void Row(const char* what, double file, std::optional<double> server, const char* unit,
         const char* target) {
    std::printf("  %-44s SQLite %10.0f   server ", what, file);
    if (server)
        std::printf("%10.0f", *server);
    else
        std::printf("%10s", "-");
    std::printf("  %s  (server target %s)\n", unit, target);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Check(TheEngine.EngineOK() == 1, "engine session");
    const long rows = Env("ZOLAN_BENCH_ROWS", 100000);
    const long big = Env("ZOLAN_BENCH_SERVER_ROWS", 1000000);
    const std::string here = platform::CurrentDirectory() + "/";
    std::vector<Store> stores = {{"SQLite", here + "daten"}};
    const char* uri = std::getenv("ZOLAN_BENCH_PG");
    if (uri && *uri)
        stores.push_back({"server", uri});
    else
        std::printf("no server (ZOLAN_BENCH_PG unset): SQLite figures only\n");
    Check(::mkdir(stores[0].dir.c_str(), 0700) == 0, "mkdir");
    auto second = [&](auto figure) -> std::optional<double> {
        if (stores.size() < 2) return std::nullopt;
        return figure(stores[1]);
    };

    const std::string dbf = WriteDbf(rows);
    std::printf("the same work on both stores, %ld dBASE records, %ld rows to copy\n", rows, big);
    Row("dBASE import into ADRESS (the import run)", Import(stores[0], dbf, rows),
        second([&](const Store& s) { return Import(s, dbf, rows); }), "records/s", ">= 50000");
    Row("scan in primary order", Scan(stores[0], rows),
        second([&](const Store& s) { return Scan(s, rows); }), "rows/s", ">= 200000");

    auto t0 = Clock::now();
    MakeAdress(here + "quelle-klein", big / 10);
    MakeAdress(here + "quelle", big);
    std::printf("  (source ADRESS of %ld and %ld rows made in %.1f s)\n", big / 10, big,
                Seconds(t0));
    std::vector<CopyFigures> copies;
    for (const Store& s : stores)
        copies.push_back(Copy(s, here + "quelle-klein", here + "quelle", big));
    Row("zolcopy of ADRESS from a data directory", copies[0].rate,
        second([&](const Store&) { return copies[1].rate; }), "rows/s", ">= 50000");
    for (std::size_t i = 0; i < copies.size(); ++i)
        std::printf("    %s: peak memory %ld KB after %ld rows, %ld KB after %ld rows (flat: %s)\n",
                    stores[i].name, copies[i].peakSmallKb, big / 10, copies[i].peakBigKb, big,
                    copies[i].peakBigKb - copies[i].peakSmallKb < 16 * 1024 ? "yes" : "NO");
    std::printf("  exact search, median of 1000, NAME index of %ld rows (us):\n", big);
    Row("  PXSrchFld", SearchMedian(stores[0], big, 1000),
        second([&](const Store& s) { return SearchMedian(s, big, 1000); }), "us", "< 1000");
    return 0;
}
