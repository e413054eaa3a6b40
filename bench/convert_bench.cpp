// Converting an address table of the older 18-field layout with zolkonv's
// main window: the button, the conversion with its progress bar, the swap.
//
// Run in a scratch directory (make bench does). ZOLAN_BENCH_CONVERT_ROWS
// overrides the number of records (default 100,000).
#include "convert/zolkonv.h"
#include "platform/charset.h"
#include "platform/gui/stddlg.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes 0 as success, like the engine's codes, and ends the whole process with exit code 1 on
// anything else, so callers need no error path.
void Check(int rc, const char* what) {
    if (rc != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, rc);
        std::exit(1);
    }
}

// The old table: fields 1 to 18 of the address layout, keyed on KDNR, with
// n records in customer-number order.
void BuildOldTable(const std::string& path, long n) {
    // Uses only the first kOldFieldCount entries of the current layout's arrays, so the FLD_
    // numbers below fit the old table as well.
    Check(PXTblCreate(path.c_str(), kOldFieldCount, AdressFieldNames, AdressFieldTypes), "create");
    FIELDHANDLE key = FLD_KDNR;
    // The key is added by path while the table is still empty and not yet open.
    Check(PXKeyAdd(path.c_str(), 1, &key, PXPRIMARY), "primary index");
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(path.c_str(), &th, 0, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    static const char* const kStreets[] = {"Königsallee", "Hauptstraße", "Am Anger", "Lindenweg"};
    char v[64];
    for (long i = 1; i <= n; ++i) {
        // One buffer serves all records, and NAME2 and Bildname are set only in some. Without
        // this, record 6 would still carry the NAME2 of record 5.
        PXRecBufEmpty(rh);
        auto put = [&](int f, const char* text) { Check(PXPutAlpha(rh, f, text), "put"); };
        platform::FormatText(v, sizeof v, "%06ld", i);
        put(FLD_KDNR, v);
        put(FLD_ANREDE, i % 2 ? "Herrn" : "Frau");
        // Scatters the names against the number order: record 12 gets 95028 and record 13 gets
        // 2944. As 100003 is prime, no name repeats within the default 100,000 records.
        platform::FormatText(v, sizeof v, "Müller-Lüdenscheidt %ld", i * 7919 % 100003);
        put(FLD_NAME, v);
        put(FLD_VORNAME, i % 3 ? "Hans-Jürgen" : "Anna");
        if (i % 5 == 0) put(FLD_NAME2, "c/o Beispiel GmbH");
        platform::FormatText(v, sizeof v, "%s %ld", kStreets[i % 4], 1 + i % 180);
        put(FLD_STRASSE, v);
        put(FLD_LVORWAHL, "+49");
        put(FLD_VORWAHL, "0211");
        platform::FormatText(v, sizeof v, "%ld", 100000 + i % 899999);
        put(FLD_TELEFON, v);
        // Yields 01031 for record 1 and stays between 01000 and 98999, so it always has five
        // digits.
        platform::FormatText(v, sizeof v, "%05ld", 1000 + i * 31 % 98000);
        put(FLD_PLZ, v);
        put(FLD_STADT, i % 4 ? "Düsseldorf" : "Köln");
        put(FLD_LAND, "D");
        put(FLD_GRUPPE, "Kunde");
        platform::FormatText(v, sizeof v, "G%ld", i % 500);
        put(FLD_GRPSPEZ, v);
        put(FLD_INFO1, "Stammkunde");
        if (i % 9 == 0) put(FLD_Bildname, "bild.bmp");
        Check(PXRecAppend(th, rh), "append");
    }
    // The buffer was opened on this table handle, so it is closed first.
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
}

// Returns -1 when the table cannot be opened, which cannot pass for a real count in the comparison
// in main.
long Rows(const std::string& path) {
    TABLEHANDLE th;
    RECORDNUMBER n = -1;
    if (PXTblOpen(path.c_str(), &th, 0, 0) != 0) return -1;
    PXTblNRecs(th, &n);
    PXTblClose(th);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::UseDecimalPoint();
    // EngineOK reports readiness with 1 while Check wants 0, hence the translation.
    Check(TheEngine.EngineOK() == 1 ? 0 : 1, "engine session");
    long rows = 100000;
    if (const char* env = std::getenv("ZOLAN_BENCH_CONVERT_ROWS")) rows = std::atol(env);

    // The closing slash is needed because the names below are simply appended.
    const std::string dir = platform::CurrentDirectory() + "/";
    const std::string appDir = dir + "app/", dataDir = dir + "data/";
    std::filesystem::create_directories(appDir);
    std::filesystem::create_directories(dataDir);
    // The unnamed stream is closed at the end of this statement, so the INI is complete before the
    // dialog runs.
    std::ofstream(appDir + "ZOLAN.INI") << "[Adress]\r\nDaten=" << dataDir << "\r\n";
    BuildOldTable(dataDir + "ADRESS", rows);

    // The user: names the application directory, confirms every box.
    platform::SetDialogHandler<platform::InputLineCall>(
        [&](const platform::InputLineCall&) { return std::optional<std::string>(appDir); });
    // The handlers refer to this list and to appDir by reference, so both must outlive the
    // conversion.
    std::vector<std::string> boxes;
    platform::SetMessageBoxHandler([&](const platform::MessageBoxCall& c) {
        boxes.push_back(c.text);
        return platform::IDOK;
    });

    TConvertDlg dlg;
    dlg.Create();
    auto t0 = Clock::now();
    // The conversion runs inside this call, so the time taken around it covers the work and the
    // swap but not building the old table or creating the dialog.
    dlg.SendCommand(IDC_CONVERT);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();

    // After the swap the converted table is ADRESS and the old one remains as ADRESS0. Both must
    // have the full count, so a lost record on either side fails the run.
    const long converted = Rows(dataDir + "ADRESS"), kept = Rows(dataDir + "ADRESS0");
    // Exactly one box is allowed, so an additional message fails the run even if the last one
    // reports success.
    if (boxes.size() != 1 || boxes[0] != "Konvertierung erfolgreich" || converted != rows ||
        kept != rows) {
        std::fprintf(stderr, "conversion failed: %s; ADRESS %ld, ADRESS0 %ld records\n",
                     boxes.empty() ? "no message" : platform::AnsiToUtf8(boxes.back()).c_str(),
                     converted, kept);
        return 1;
    }
    std::printf("zolkonv benchmark: converting %ld records of the older layout\n", rows);
    std::printf("  %.2f s, %.0f records/s (target >= 50,000); progress bar drawn %d times\n", s,
                static_cast<double>(rows) / s, dlg.Progress()->DrawCount());
    // Only a successful run gets here; a failed one has returned above and leaves both directories
    // in place.
    std::filesystem::remove_all(appDir);
    std::filesystem::remove_all(dataDir);
    return 0;
}
