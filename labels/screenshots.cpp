// Pictures of the label program's windows for the README, taken headless:
//   zoleti_screenshots OUTDIR BINDIR
// The main window with a form, the forms dialog, the about box, the print
// options and the abort dialog of a print run, on a throw-away installation
// with the starter forms file of BINDIR and a few addresses.
#include "labels/etidlg.h"
#include "labels/mainwin.h"
#include "labels/printer.h"
#include "labels/printing.h"
#include "labels/resources.h"
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/gui/screenshot.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A small selection to print from.
bool MakeSelection(const std::string& path) {
    // Chosen to show umlauts and ß, firms and families without a first name, and a postcode with a
    // leading zero, which survives because it is text.
    struct Row {
        const char *anrede, *vorname, *name, *strasse, *plz, *stadt;
    } rows[] = {
        {"Herr", "Jürgen", "Größmann", "Schloßallee 10", "71234", "Frankenheim"},
        {"Frau Dr.", "Käthe", "Weiß", "Am Mühlbach 3", "80331", "München"},
        {"Firma", "", "Bäckerei Fröhlich GmbH", "Marktplatz 1", "50667", "Köln"},
        {"Familie", "", "Schulze-Großkreutz", "Lindenstraße 31", "04109", "Leipzig"},
        {"Herr", "Björn", "Meißner", "Königsallee 92a", "40213", "Düsseldorf"},
    };
    // The engine has to be running before a table object is made on it.
    if (TheEngine.EngineOK() != 1) return false;
    TAdressTable t(path.c_str());
    if (t.GetStatus() != 0 || t.OpenOnIndex(0, 0) != 0) return false;
    int n = 0;
    for (const Row& r : rows) {
        TAdressRecord rec;
        ClearAdressRecord(rec);
        // The number is counted up first and padded to six digits, so the rows get 000001 to
        // 000005.
        platform::FormatText(rec.KDNR, sizeof rec.KDNR, "%06d", ++n);
        platform::CopyText(rec.ANREDE, r.anrede);
        platform::CopyText(rec.VORNAME, r.vorname);
        platform::CopyText(rec.NAME, r.name);
        platform::CopyText(rec.STRASSE, r.strasse);
        platform::CopyText(rec.PLZ, r.plz);
        platform::CopyText(rec.STADT, r.stadt);
        if (t.InsertRecord(rec) != 0) return false;
    }
    // A failed close counts as a failure too. The table must be closed here, since the print run
    // opens it anew by its path.
    return t.CloseTable() == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong arguments end with 2, anything that fails later with 1.
    platform::gui::ScreenshotTool tool(argc, argv);
    if (!tool.Ok()) return 2;
    const fs::path& out = tool.Out();
    const fs::path& bin = tool.Bin();
    const fs::path& dir = tool.Scratch();
    std::error_code ec;
    // With an error code the copy does not throw, so a missing file ends in the message below.
    fs::copy_file(bin / "etidat.dat", dir / "etidat.dat", ec);
    if (ec) {
        std::fprintf(stderr, "no starter forms file in %s\n", bin.c_str());
        return 1;
    }
    {
        // The braces close the stream, and so write the file out, before the window reads it.
        std::ofstream ini(dir / "ZOLAN.INI", std::ios::binary);
        // A long data path, as a shared installation has: the about box wraps it.
        ini << "[Adress]\r\nDaten=/srv/zolan/Niederlassung Frankenheim/Adressen/daten/\r\n"
               "[Zoleti]\r\nDaten=/srv/zolan/Niederlassung Frankenheim/Adressen/daten/\r\n"
               "Formdatei=etidat.dat\r\n"
               "Standard=A4 3x8 70x36**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5\r\n";
    }
    // From here on names without a path, like the forms file in the INI file, are looked for in
    // the scratch directory.
    fs::current_path(dir);

    // Collects the results with &=, so that one failed picture does not keep the others from being
    // taken.
    bool ok = true;
    {
        TEtiMainWindow window("ZOLETI", (dir / "ZOLAN.INI").string());
        window.show();
        ok &= platform::gui::SaveFramed(&window, out / "zoleti-main.png");

        // Called for each dialog the window runs, in place of a user: it takes the picture and
        // ends the dialog, which would otherwise wait for input.
        platform::gui::Dialog::SetExecuteHook([&](platform::gui::Dialog& d) {
            if (auto* forms = dynamic_cast<TEtiDialog*>(&d)) {
                platform::gui::ListBox* list = forms->List(IDC_FORMS_LIST);
                // The tab ends the form's name in the list line, so a longer name with the same
                // beginning does not match.
                list->SetSelIndex(list->FindString("A4 3x7 63,5x38,1\t"));
                forms->TakeFromList();
                forms->SetCheck(IDC_STANDARD, true);
                ok &= platform::gui::SaveFramed(forms, out / "zoleti-forms.png");
            } else {
                ok &= platform::gui::SaveFramed(&d, out / "zoleti-about.png");
            }
            // Ended as cancelled, although the box for the standard form was ticked for the
            // picture.
            d.EndDialog(platform::IDCANCEL);
        });
        window.CmForms();
        window.CmAbout();

        // A print run into a PDF file of the throw-away installation.
        fs::create_directories(dir / "daten");
        // The path in the INI file so far was only for the about box and need not exist. Printing
        // needs a real directory, so it is replaced now that the box has been pictured.
        platform::WritePrivateProfileString("Zoleti", "Daten", (dir / "daten/").c_str(),
                                            (dir / "ZOLAN.INI").c_str());
        {
            std::ofstream win(dir / "win.ini", std::ios::binary);
            // The entry is printer name, driver and port; the port is the PDF file that the job is
            // written to.
            win << "[windows]\r\ndevice=PDF,pdf," << (dir / "etiketten.pdf").string() << "\r\n";
        }
        ::setenv("ZOLAN_WININI", (dir / "win.ini").c_str(), 1);
        // Reads the path just written; this has to come before the selection is made.
        ReadDataPaths((dir / "ZOLAN.INI").c_str(), "Zoleti", "Daten", kMaxDataDirectory);
        ok &= MakeSelection(DB_Selek);
        platform::gui::Dialog::SetExecuteHook([&](platform::gui::Dialog& d) {
            d.SetItemText(IDC_START_ROW, "3");
            ok &= platform::gui::SaveFramed(&d, out / "zoleti-print.png");
            d.SendCommand(platform::IDOK);
        });
        // The abort dialog exists only during a job, so it is pictured from within the spooling.
        // If the hook is called again, the later picture replaces the earlier one. The hook set
        // before is kept in spool and put back after the run.
        auto spool = platform::gui::PrinterDC::SetSpoolHook([&](int) {
            if (Printer::abortDialog)
                ok &= platform::gui::SaveFramed(Printer::abortDialog, out / "zoleti-printing.png");
        });
        window.Command(CM_PRINT);
        platform::gui::PrinterDC::SetSpoolHook(std::move(spool));
        // The hook refers to local variables of main, so it must not outlive them.
        platform::gui::Dialog::SetExecuteHook({});
    }
    return ok ? 0 : 1;
}
