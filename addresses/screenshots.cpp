// Pictures of the address manager's windows for the README, taken headless:
//   zoladr_screenshots OUTDIR BINDIR
// The list with a few marked addresses and the form of one address, on a
// throw-away installation.
#include "addresses/mainwin.h"
#include "addresses/resources.h"
#include "platform/charset.h"
#include "platform/gui/screenshot.h"
#include "platform/paths.h"
#include "pxengine/pxhold.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The samples below are filled by position, so the order of these fields must match the order of
// the values there.
struct Sample {
    const char *kdnr, *anrede, *vorname, *name, *strasse, *plz, *stadt, *gruppe, *grpspez, *firma;
};
// The customer numbers must differ, because a second row with the same primary key would be
// refused and end the run. Postcodes are text, which keeps the leading zero of "04109".
const Sample kAddresses[] = {
    {"000001", "Herrn", "Jürgen", "Größmann", "Schloßallee 10", "71234", "Frankenheim", "Kunde",
     "Stammkunde", ""},
    {"000002", "Frau Dr.", "Käthe", "Weiß", "Am Mühlbach 3", "80331", "München", "Kunde", "Praxis",
     ""},
    {"000003", "Firma", "", "Fröhlich", "Marktplatz 1", "50667", "Köln", "Lieferant", "Backwaren",
     "Bäckerei Fröhlich GmbH"},
    {"000004", "Familie", "", "Schulze-Großkreutz", "Lindenstraße 31", "04109", "Leipzig", "Privat",
     "Weihnachten", ""},
    {"000005", "Herrn", "Björn", "Meißner", "Königsallee 92a", "40213", "Düsseldorf", "Kunde",
     "Neukunde", "Meißner & Söhne"},
    {"000006", "Frau", "Änne", "Öztürk", "Goethestraße 5", "60313", "Frankfurt", "Presse",
     "Redaktion", "Rhein-Main-Zeitung"},
    {"000007", "Herrn", "Ulrich", "Bäumer", "Am Anger 2", "99084", "Erfurt", "Verein", "Vorstand",
     "Turnverein 1860"},
    {"000008", "Frau", "Gisela", "Müller", "Hauptstraße 17", "10115", "Berlin", "Kunde",
     "Stammkunde", ""},
    {"000009", "Herrn", "Stefan", "Mueller", "Bahnhofstraße 8", "20095", "Hamburg", "Kunde",
     "Neukunde", "Mueller Logistik"},
    {"000010", "Frau", "Ilse", "Krüger", "Am Deich 4", "28195", "Bremen", "Privat", "Weihnachten",
     ""},
    {"000011", "Herrn", "Paul", "Zander", "Feldweg 12", "01067", "Dresden", "Lieferant", "Papier",
     "Papierhaus Zander"},
    {"000012", "Frau", "Renate", "Abel", "Kirchplatz 1", "70173", "Stuttgart", "Verein", "Kasse",
     ""},
};

// Creates the table at path and appends the samples; false at the first failure, which leaves the
// rows appended so far.
bool MakeAddresses(const std::string& path) {
    if (TheEngine.EngineOK() != 1) return false;
    {
        // The block ends this object before the table is opened again for writing. Only status 0
        // passes, so a table that already exists counts as a failure here, unlike in Prepare.
        TAdressTable t(path.c_str());
        if (t.GetStatus() != 0) return false;
    }
    PXTableHandle table(path.c_str());
    // Declared after the table, so it is released before the table is closed.
    PXRecordBuffer buf(table.Handle());
    for (const Sample& s : kAddresses) {
        AdrRow r;
        r[FLD_KDNR] = s.kdnr;
        r[FLD_ANREDE] = s.anrede;
        r[FLD_VORNAME] = s.vorname;
        r[FLD_NAME] = s.name;
        r[FLD_STRASSE] = s.strasse;
        r[FLD_PLZ] = s.plz;
        r[FLD_STADT] = s.stadt;
        r[FLD_LAND] = "D";
        r[FLD_GRUPPE] = s.gruppe;
        r[FLD_GRPSPEZ] = s.grpspez;
        r[FLD_Firma] = s.firma;
        // Both calls return 0 on success; a row that could not be put into the buffer is not
        // appended.
        if (PutRow(buf.Handle(), r) || PXRecAppend(table.Handle(), buf.Handle())) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    platform::gui::ScreenshotTool tool(argc, argv);
    if (!tool.Ok()) return 2;
    // The slash at the end lets file names simply be added; settings and table all lie in this
    // scratch directory.
    const std::string dir = tool.Scratch().string() + "/";
    ::setenv("ZOLAN_WININI", (dir + "win.ini").c_str(), 1);
    // The temporary stream is closed at the end of the statement, so the settings are on disk
    // before the window reads them. Binary mode keeps the line ends as written.
    std::ofstream(dir + "ZOLAN.INI", std::ios::binary)
        << "[Adress]\r\nDaten=" << dir << "\r\n[Zoleti]\r\nDaten=" << dir << "\r\n";
    // Must come before the window, whose constructor opens ADRESS.
    if (!MakeAddresses(dir + "ADRESS")) {
        std::fprintf(stderr, "cannot make the addresses\n");
        return 1;
    }
    AdrMainWindow w(dir + "ZOLAN.INI", tool.Bin().string() + "/");
    w.resize(1060, 480);
    w.show();
    w.Model()->FinishScan();
    // Rows are positions in the order shown, counted from 0, not customer numbers. With twelve
    // samples, rows 0 to 11 exist; fewer samples could leave these numbers without an address.
    for (int row : {1, 4, 5}) w.Model()->SetMarked(row, true);
    w.SelectRow(6);
    w.List()->setFocus();
    bool ok = platform::gui::SaveFramed(&w, tool.Out() / "zoladr-list.png");
    // Edits the row selected above. The call returns with the form still open, so it can be
    // fetched and pictured; a null form means that none was opened.
    w.Command(CM_EDIT);
    AdrForm* f = w.Form();
    if (!f) return 1;
    f->adjustSize();
    // &= keeps an earlier failure while still taking this second picture, so one bad picture does
    // not prevent the other.
    ok &= platform::gui::SaveFramed(f, tool.Out() / "zoladr-form.png");
    f->reject();
    return ok ? 0 : 1;
}
