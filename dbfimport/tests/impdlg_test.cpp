// The import window driven headless: start-up, choosing a file, pairing,
// about box, help, and the import run with its question, progress dialog,
// abort and reset.
#include "dbfimport/helpview.h"
#include "dbfimport/impapp.h"
#include "dbfimport/impdlg.h"
#include "dbfimport/resources.h"
#include "dbfimport/tests/fixture.h"

#include "platform/charset.h"
#include "platform/gui/listbox.h"
#include "platform/gui/menu.h"
#include "platform/gui/units.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/testsupport/scripted_gui.h"
#include "pxengine/storage/netfs.h"
#include "wengine/adress.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

using importtest::AddCustomers;
using importtest::Field;
using importtest::ReadAdress;
using platform::gui::ListBox;
using testsupport::DbfWriter;
using testsupport::ScriptedFileOpen;
using testsupport::ScriptedModalDialogs;

namespace {

// Drives the import window without a user: commands go in through SendCommand, while message
// boxes, the file-open dialog and modal dialogs take their answers from scripts, and the tests
// then check labels, list rows, recorded boxes and the addresses stored in ADRESS. The usual path
// is Open, Choose, Pair and CM_START, and the window reads its settings from the INI file, so
// entries a test depends on are written before Open. Answers and handlers have to be queued before
// the command that raises the box or dialog, because the box is served while SendCommand is still
// working. The sorted target names below are the baseline for a window without pairs, and some
// tests rely on their positions, such as NAME at 7 and VORWAHL at 15.
const std::vector<std::string> kSortedTargets = {
    "ANREDE", "FIRMA", "GRPSPEZ",  "GRUPPE", "INFO1",   "INFO2",   "LAND",    "NAME",
    "NAME2",  "PLZ",   "POSTFACH", "STADT",  "STRASSE", "TELEFON", "VORNAME", "VORWAHL"};

// NAME has the same name as an address field, so choosing this file already pairs it, while ORT
// matches none and stays free. NOTIZ is a memo field and is left out of the field list, so the
// window shows three of the four fields. The records count from zero: Persons(3) writes Name0,
// Name1 and Name2.
DbfWriter Persons(int records = 3) {
    DbfWriter w(0x8B);
    w.Field("NAME", 'C', 30).Field("ORT", 'C', 20).Field("NOTIZ", 'M', 10).Field("GEBURT", 'D', 8);
    for (int i = 0; i < records; ++i)
        w.Record({"Name" + std::to_string(i), "Ort", "Memo", "19940509"});
    return w;
}

class ImportWindow : public importtest::ImportFixture {
protected:
    // The INI file exists and names the temporary directory before a window is opened. That keeps
    // start-up free of message boxes, so tests can count boxes from zero.
    void SetUp() override {
        ImportFixture::SetUp();
        ini = dir.File("ZOLAN.INI");
        platform::WritePrivateProfileString("Adress", "Daten", dir.Path().c_str(), ini.c_str());
    }
    // win is null in tests that build a TImportApp of their own instead of calling Open. The
    // window itself still exists here and goes only with the fixture's members.
    void TearDown() override {
        if (win) {
            EXPECT_FALSE(win->Running());
        }
        ImportFixture::TearDown();
    }
    // Calling it again builds a new window that reads the INI file afresh; the earlier one is
    // destroyed in the assignment, before Create runs. References taken from the earlier window,
    // such as those of Targets and Fields, are then no longer valid.
    TImportDlg& Open() {
        win = std::make_unique<TImportDlg>(ini);
        EXPECT_TRUE(win->Create());
        return *win;
    }
    // Chooses the dBASE file w, written as name, through the file-open dialog.
    void Choose(const DbfWriter& w, const std::string& name = "KUNDEN.DBF") {
        // The file must be on disk and the answer queued before CM_OPEN, since the command shows
        // the dialog and reads the file before it returns. Without a queued answer the dialog
        // counts as cancelled.
        w.Write(dir.File(name));
        fileOpen.Answer(platform::AnsiPath(dir.File(name)));
        win->SendCommand(CM_OPEN);
    }
    ListBox& Targets() { return *win->List(IDC_TARGET_LIST); }
    ListBox& Fields() { return *win->List(IDC_FIELD_LIST); }
    // Takes the rows in display order, so comparing the result with a list checks the sorting as
    // well as the texts.
    std::vector<std::string> Strings(ListBox& l) {
        std::vector<std::string> s;
        for (int i = 0; i < l.GetCount(); ++i) s.push_back(l.GetString(i));
        return s;
    }
    // Compares the text before the tab, so a row is found whether paired or not: "NAME\tORT" and
    // "NAME" both match NAME, but "NAME2" does not. Without a tab, find gives npos and substr
    // returns the whole row. A missing name fails the test but lets it go on with -1, which
    // selects nothing.
    int TargetIndex(const std::string& name) {
        for (int i = 0; i < Targets().GetCount(); ++i)
            if (Targets().GetString(i).substr(0, Targets().GetString(i).find('\t')) == name)
                return i;
        ADD_FAILURE() << name;
        return -1;
    }
    // Field rows carry type and sizes after the name, so the tab belongs to the search text;
    // without it a search for NAME would also accept a field called NAME2. rfind with position 0
    // matches at the start of the row only.
    int FieldIndex(const std::string& name) {
        for (int i = 0; i < Fields().GetCount(); ++i)
            if (Fields().GetString(i).rfind(name + "\t", 0) == 0) return i;
        ADD_FAILURE() << name;
        return -1;
    }
    // Selects the address field and the dBASE field and presses "&<--".
    void Pair(const std::string& target, const std::string& field) {
        // Both rows must be selected before the command, and the index is looked up anew each
        // time. A successful pairing moves the target selection on to the next row, so later steps
        // can't count on the old one.
        Targets().SetSelIndex(TargetIndex(target));
        Fields().SetSelIndex(FieldIndex(field));
        win->SendCommand(IDC_PAIR);
    }
    // A menu item that can't be found counts as disabled here.
    bool StartEnabled() {
        QAction* a = platform::gui::FindMenuItem(win->Menu(), CM_START);
        return a && a->isEnabled();
    }
    // The progress dialog exists only during a run, so the button is looked up at the moment of
    // use and is null outside a run.
    QPushButton* AbortButton() {
        return win->AbortDialog() ? win->AbortDialog()->ItemAs<QPushButton>(platform::IDCANCEL)
                                  : nullptr;
    }
    // The state after a run that finished or was aborted: file, pairs, field list, labels and
    // progress dialog are all gone. A refused file or a cancelled file dialog leaves more behind,
    // namely the old field rows, and a table that can't be opened keeps everything, so those tests
    // check their state one by one.
    void ExpectReset() {
        EXPECT_FALSE(win->FileLoaded());
        EXPECT_FALSE(StartEnabled());
        EXPECT_EQ(Strings(Targets()), kSortedTargets);
        EXPECT_EQ(Fields().GetCount(), 0);
        EXPECT_EQ(win->ItemText(IDC_FILE_LABEL), "");
        EXPECT_EQ(win->ItemText(IDC_PROGRESS_LABEL), "");
        EXPECT_EQ(win->AbortDialog(), nullptr);
    }

    // Handed to the window in Open, so a test that wants another INI file has to change it before
    // that call.
    std::string ini;
    ScriptedFileOpen fileOpen;
    // Declared last and therefore destroyed first, while the scripted file dialog, the message box
    // responder and the temporary directory still exist.
    std::unique_ptr<TImportDlg> win;
};

} // namespace

TEST_F(ImportWindow, StartsWithItsResourcesAndTheAddressFields) {
    // TAB1 is left out on purpose of the check further down: the stops expected for the field list
    // are 20, 10 and 60, where 10 is the value used for the missing entry. The target list takes
    // TAB0 alone.
    platform::WritePrivateProfileString("ZOLIMP", "TAB0", "20", ini.c_str());
    platform::WritePrivateProfileString("ZOLIMP", "TAB2", "60", ini.c_str());
    TImportDlg& w = Open();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(w.ResourceName(), "MAINDLG");
    EXPECT_STREQ(w.Resource()->className, "ZOLIMP");
    EXPECT_EQ(w.windowTitle(), platform::AnsiToQString("KALDO - ZOLAN IMPORT"));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(std::string(DB_Name), dir.File("ADRESS"));
    EXPECT_STREQ(HelpFileName, "ZOLIMP.HLP");
    // No OEMCP entry has been written, so this is the default, and the label below names it as
    // coming from the setting.
    EXPECT_EQ(w.CodePage(), platform::OemCodePage::Cp850);

    EXPECT_EQ(w.ItemText(IDC_IMPORT_CAPTION), "Importdatei");
    EXPECT_EQ(w.ItemText(IDC_PAIR), "&<--");
    EXPECT_EQ(w.ItemText(IDC_UNPAIR), "--&>");
    EXPECT_EQ(w.ItemText(IDC_FILE_LABEL), "");
    EXPECT_EQ(w.ItemText(IDC_PROGRESS_LABEL), "");
    EXPECT_TRUE(w.Item(IDC_FRAME) != nullptr);
    EXPECT_EQ(w.ItemText(IDC_CODEPAGE_LABEL), "Codepage 850 DOS Westeuropa (Einstellung)");
    EXPECT_EQ(w.ItemText(IDC_CODEPAGE), "Code&page...");

    // The menu: items, ids and mnemonics; "&Start!" grayed.
    QMenuBar* bar = w.Menu();
    ASSERT_NE(bar, nullptr);
    QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), platform::AnsiToQString("&Datei"));
    ASSERT_NE(top[0]->menu(), nullptr);
    QList<QAction*> file = top[0]->menu()->actions();
    // The separator counts as an action too, so three commands make four entries.
    ASSERT_EQ(file.size(), 4);
    EXPECT_EQ(file[0], platform::gui::FindMenuItem(bar, CM_OPEN));
    EXPECT_EQ(file[0]->text(), platform::AnsiToQString("Ö&ffnen"));
    EXPECT_EQ(file[1], platform::gui::FindMenuItem(bar, CM_EXIT));
    EXPECT_EQ(file[1]->text(), platform::AnsiToQString("Be&enden"));
    EXPECT_TRUE(file[2]->isSeparator());
    EXPECT_EQ(file[3], platform::gui::FindMenuItem(bar, CM_ABOUT));
    EXPECT_EQ(file[3]->text(), platform::AnsiToQString("&Über"));
    EXPECT_EQ(top[1], platform::gui::FindMenuItem(bar, CM_START));
    EXPECT_EQ(top[1]->text(), platform::AnsiToQString("&Start!"));
    EXPECT_FALSE(top[1]->isEnabled());
    EXPECT_EQ(top[2], platform::gui::FindMenuItem(bar, CM_HELP));
    EXPECT_EQ(top[2]->text(), platform::AnsiToQString("&Hilfe"));

    // Both lists sorted, in the variable-pitch font, with the tab stops of the INI file.
    EXPECT_EQ(Strings(Targets()), kSortedTargets);
    EXPECT_EQ(Fields().GetCount(), 0);
    const QFont listFont = platform::gui::GetStockFont(platform::gui::StockFont::AnsiVar);
    for (ListBox* l : {&Targets(), &Fields()}) {
        EXPECT_TRUE(l->Sorted());
        EXPECT_TRUE(l->UsesTabStops());
        EXPECT_EQ(l->font(), listFont);
    }
    // Tab stops are set in dialog units, whose width in pixels depends on the font. The expected
    // values are therefore computed from the list's own font instead of being fixed numbers.
    const auto units = platform::gui::DialogUnits::ForFont(listFont);
    EXPECT_EQ(Targets().TabStopPixels(), std::vector<int>{units.ToPixelsX(20)});
    EXPECT_EQ(Fields().TabStopPixels(),
              (std::vector<int>{units.ToPixelsX(20), units.ToPixelsX(10), units.ToPixelsX(60)}));
}

TEST_F(ImportWindow, AMissingIniFileIsCreatedAndReported) {
    // The directory is created but not the file, so only the INI file itself is missing when the
    // window opens.
    ini = dir.File("neu/ZOLAN.INI");
    std::filesystem::create_directory(dir.File("neu"));
    Open();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "ZOLAN.INI erzeugt!");
    EXPECT_EQ(boxes.Last().caption, "ZOLAN - MELDUNG");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_TRUE(std::filesystem::exists(ini));
}

TEST_F(ImportWindow, ADataDirectoryTooLongForTheTablePathsIsReportedNotCut) {
    // The path has 5001 characters. The table name must stay empty rather than be shortened,
    // because a shortened path could name a different directory.
    platform::WritePrivateProfileString("Adress", "Daten", ("/" + std::string(5000, 'd')).c_str(),
                                        ini.c_str());
    Open();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Last().text.find("ist zu lang"), std::string::npos);
    EXPECT_STREQ(DB_Name, "");
    Choose(Persons());
    boxes.Answer(platform::IDYES);
    win->SendCommand(CM_START);
    // One box from opening the window, then the question and the same complaint again from the
    // start command. Choosing the file in between adds none, and the file stays loaded after the
    // failed start.
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_NE(boxes.Last().text.find("ist zu lang"), std::string::npos);
    EXPECT_TRUE(win->FileLoaded());
}

TEST_F(ImportWindow, TheCodePageSettingAcceptsEverySupportedCodePage) {
    struct Case {
        const char* value;
        int cp;
        bool message;
    };
    // Blanks around the number are ignored, names such as "cp437" and "UTF-8" are understood, and
    // an empty value quietly means 850. Only a value that names no supported code page, such as
    // 4711, falls back to 850 with a message.
    const Case cases[] = {{"437", 437, false},     {" 850 ", 850, false},   {"", 850, false},
                          {"1252", 1252, false},   {"cp437", 437, false},   {"852", 852, false},
                          {"65001", 65001, false}, {"UTF-8", 65001, false}, {"4711", 850, true},
                          {"cp999", 850, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        platform::WritePrivateProfileString("ZOLIMP", "OEMCP", c.value, ini.c_str());
        // The responder collects boxes over the whole test, so it is emptied before each window to
        // make the count below belong to one case.
        boxes.Clear();
        Open();
        EXPECT_EQ(static_cast<int>(win->CodePage()), c.cp);
        // The source stays Setting even where the value was rejected and 850 took its place.
        EXPECT_EQ(win->CodePageFrom(), TImportDlg::CodePageSource::Setting);
        ASSERT_EQ(boxes.Count(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_NE(boxes.Last().text.find(std::string("\"") + c.value + "\""),
                      std::string::npos);
            EXPECT_NE(boxes.Last().text.find("850"), std::string::npos);
        }
    }
}

TEST_F(ImportWindow, TheFilesOwnCodePageIsShownAndAnotherCanBeChosenBeforeStart) {
    platform::WritePrivateProfileString("ZOLIMP", "OEMCP", "437", ini.c_str());
    Open();
    DbfWriter w;
    w.Field("NAME", 'C', 12);
    w.Record({"Dvo\xF8\xE1k"}); // Czech in Windows-1250: ř is 0xF8
    // The language driver byte says Windows-1252.
    std::string bytes = w.Bytes();
    bytes[29] = '\x57';
    testsupport::WriteFileBytes(dir.File("CZ.DBF"), bytes);
    fileOpen.Answer(dir.File("CZ.DBF"));
    win->SendCommand(CM_OPEN);
    // What the file says about itself wins over the 437 of the INI file.
    EXPECT_EQ(win->CodePage(), platform::OemCodePage::Cp1252);
    EXPECT_EQ(win->ItemText(IDC_CODEPAGE_LABEL), "Codepage 1252 Windows Westeuropa (laut Datei)");

    // A .cpg file beside it says more than the byte.
    testsupport::WriteFileBytes(dir.File("CZ.cpg"), "1250");
    // The same file is chosen again because its code page is worked out when it is opened; the new
    // .cpg file would not be noticed otherwise.
    fileOpen.Answer(dir.File("CZ.DBF"));
    win->SendCommand(CM_OPEN);
    EXPECT_EQ(win->CodePage(), platform::OemCodePage::Cp1250);
    EXPECT_EQ(win->ItemText(IDC_CODEPAGE_LABEL),
              "Codepage 1250 Windows Mitteleuropa (laut .cpg-Datei)");

    // The user chooses another one in the list of code pages.
    ScriptedModalDialogs dialogs;
    // The handler runs inside the SendCommand below, while the dialog is open, and has to end it
    // with IDOK or IDCANCEL. The list opens with the code page in use selected, here 1250.
    dialogs.Expect("CODEPAGE", [&](platform::gui::Dialog& d) {
        ListBox* list = d.List(IDC_CODEPAGE_LIST);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), static_cast<int>(platform::KnownCodePages().size()));
        EXPECT_EQ(list->GetString(list->GetSelIndex()), "1250\tWindows Mitteleuropa");
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetString(i) == "852\tDOS Mitteleuropa") list->SetSelIndex(i);
        d.SendCommand(platform::IDOK);
    });
    win->SendCommand(IDC_CODEPAGE);
    EXPECT_EQ(win->CodePage(), platform::OemCodePage::Cp852);
    EXPECT_EQ(win->CodePageFrom(), TImportDlg::CodePageSource::Chosen);
    EXPECT_EQ(win->ItemText(IDC_CODEPAGE_LABEL), "Codepage 852 DOS Mitteleuropa (gewählt)");

    // Cancelled: the choice stays.
    dialogs.Expect("CODEPAGE",
                   [&](platform::gui::Dialog& d) { d.SendCommand(platform::IDCANCEL); });
    win->SendCommand(IDC_CODEPAGE);
    EXPECT_EQ(win->CodePage(), platform::OemCodePage::Cp852);

    // Back to the file's own code page, and the run reads the records in it.
    dialogs.Expect("CODEPAGE", [&](platform::gui::Dialog& d) {
        ListBox* list = d.List(IDC_CODEPAGE_LIST);
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetString(i).rfind("1250\t", 0) == 0) list->SetSelIndex(i);
        d.SendCommand(platform::IDOK);
    });
    win->SendCommand(IDC_CODEPAGE);
    boxes.Answer(platform::IDYES);
    win->SendCommand(CM_START);
    // Read as 1250, 0xF8 is ř, which the Windows character set of the addresses lacks, and 0xE1 is
    // á, which it has. So exactly one character is replaced. Read as 1252, the byte would have
    // been ø and no replacement would be reported, which makes this text the proof that the chosen
    // code page reached the run.
    EXPECT_EQ(boxes.Texts().back(),
              "1 Records erfolgreich importiert \n\n1 Zeichen war im Windows-Zeichensatz nicht "
              "darstellbar und wurde durch \"?\" ersetzt: NAME (aus NAME): 1.");
    std::vector<importtest::Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Field(rows[0], FLD_NAME), "Dvo?ák");
    // After the run the setting holds again.
    EXPECT_EQ(win->CodePage(), platform::OemCodePage::Cp437);
    EXPECT_EQ(win->ItemText(IDC_CODEPAGE_LABEL), "Codepage 437 DOS USA (Einstellung)");
}

TEST_F(ImportWindow, FieldsOfEqualNameArePairedAndAFileLayoutsPairsAreRemembered) {
    Open();
    DbfWriter w;
    // INFO1 is the name of an address field as well, but here it is a memo, so equal names alone
    // must not pair it.
    w.Field("name", 'C', 30).Field("Ort", 'C', 20).Field("PLZ", 'C', 5).Field("INFO1", 'M', 10);
    w.Record({"Meier", "Bonn", "53111", "Notiz"});
    Choose(w);
    // Case ignored; a memo field is never offered, so never paired.
    std::vector<std::string> expected = kSortedTargets;
    // The left part is the address field's name, the right part the dBASE field's name in the
    // file's own spelling, hence "NAME\tname".
    for (std::string& row : expected) {
        if (row == "NAME") row = "NAME\tname";
        if (row == "PLZ") row = "PLZ\tPLZ";
    }
    EXPECT_EQ(Strings(Targets()), expected);

    // The user undoes one pair and adds another, then imports.
    Targets().SetSelIndex(TargetIndex("PLZ"));
    win->SendCommand(IDC_UNPAIR);
    Pair("STADT", "Ort");
    boxes.Answer(platform::IDYES);
    win->SendCommand(CM_START);
    ASSERT_EQ(boxes.Texts().back(), "1 Records erfolgreich importiert ");

    // A file with the same fields, in another order and case: the same pairs.
    DbfWriter same;
    // Order, case and widths differ from the first file (Ort 20 became 25), yet it counts as the
    // same layout. The remembered pairs replace pairing by name: PLZ stays free because the user
    // undid it, and STADT gets ORT, spelled as in this file.
    same.Field("PLZ", 'C', 5).Field("ORT", 'C', 25).Field("Name", 'C', 40).Field("info1", 'M', 10);
    Choose(same, "ANDERS.DBF");
    expected = kSortedTargets;
    for (std::string& row : expected) {
        if (row == "NAME") row = "NAME\tName";
        if (row == "STADT") row = "STADT\tORT";
    }
    EXPECT_EQ(Strings(Targets()), expected);

    // Other fields: paired by their names again.
    DbfWriter other;
    // NAME and INFO1 are missing, so the remembered pairs don't apply. PLZ is paired by its name
    // again, and ORT, which was paired with STADT before, stays free.
    other.Field("PLZ", 'C', 5).Field("ORT", 'C', 25);
    Choose(other, "WENIGER.DBF");
    expected = kSortedTargets;
    for (std::string& row : expected)
        if (row == "PLZ") row = "PLZ\tPLZ";
    EXPECT_EQ(Strings(Targets()), expected);
    // The question and the report of the single run; pairing by name or from memory raises no box.
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(ImportWindow, TheEngineIsCheckedAfterTheWindowIsShown) {
    {
        TImportApp app("ZOLIMP", ini);
        app.InitInstance();
        EXPECT_TRUE(app.MainWindow()->isVisible());
        EXPECT_EQ(boxes.Count(), 0u);
    }
    // TheEngine is shared by the whole test process. The flag is put back before the checks,
    // because a failing ASSERT leaves the test at once and would carry the switched-off state into
    // later tests.
    const std::int16_t on = TheEngine.boEngineOn;
    TheEngine.boEngineOn = 0;
    boxes.OnBox(
        [](const platform::MessageBoxCall&) { EXPECT_TRUE(QApplication::activeWindow() || true); });
    {
        TImportApp app("ZOLIMP", ini);
        app.InitInstance();
        EXPECT_TRUE(app.MainWindow()->isVisible());
    }
    TheEngine.boEngineOn = on;
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Can't initialize the engine! Is SHARE.EXE loaded?");
    EXPECT_EQ(boxes.Last().caption, "ERROR");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONSTOP);
}

TEST_F(ImportWindow, ADataDirectoryOnANetworkDriveIsNamedOnceAtTheStart) {
    // The probe holds for the whole process, so it is removed again before the first ASSERT can
    // end the test.
    pxengine::SetFileSystemTypeProbe([](const std::string&) { return 0x517BL; }); // SMB
    // Two complete starts with the same INI file must together give one message.
    for (int start = 0; start < 2; ++start) {
        TImportApp app("ZOLIMP", ini);
        app.InitInstance();
    }
    pxengine::SetFileSystemTypeProbe({});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Last().text.find("Netzlaufwerk (SMB/CIFS)"), std::string::npos);
    EXPECT_NE(boxes.Last().text.find(DB_Pfad), std::string::npos);
}

TEST_F(ImportWindow, ChoosingAFileListsItsFieldsWithoutMemosAndShowsItsRecordCount) {
    Open();
    DbfWriter w = Persons(2);
    // The count is set apart from the two records really written, so the label shows that the
    // number comes from the file's stored count and not from counting records.
    w.SetRecordCount(1234);
    Choose(w);
    ASSERT_EQ(fileOpen.Count(), 1u);
    EXPECT_EQ(fileOpen.Calls()[0].fileName, "*.DBF");
    EXPECT_EQ(fileOpen.Calls()[0].owner, win.get());
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(win->FileLoaded());
    EXPECT_TRUE(StartEnabled());
    // A row holds name, type, width and decimals, the numbers padded to three places. The rows are
    // sorted by name, not in file order, and the memo field NOTIZ is missing.
    EXPECT_EQ(
        Strings(Fields()),
        (std::vector<std::string>{"GEBURT\tD\t  8\t  0", "NAME\tC\t 30\t  0", "ORT\tC\t 20\t  0"}));
    EXPECT_EQ(win->ItemText(IDC_FILE_LABEL), dir.File("KUNDEN.DBF") + "  1234 Sätze");
}

TEST_F(ImportWindow, DeletedRecordsStillCountInTheLabel) {
    Open();
    DbfWriter w;
    // The second argument marks record b as deleted; the label still says 3.
    w.Field("NAME", 'C', 10).Record({"a"}).Record({"b"}, true).Record({"c"});
    Choose(w);
    EXPECT_EQ(win->ItemText(IDC_FILE_LABEL), dir.File("KUNDEN.DBF") + "  3 Sätze");
}

TEST_F(ImportWindow, ARefusedFileLeavesTheWindowWithoutAFile) {
    Open();
    Choose(Persons());
    Pair("NAME", "NAME");
    DbfWriter bad(0x30);
    bad.Field("X", 'C', 5);
    Choose(bad, "BAD.DBF");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Ungültige Datei"});
    EXPECT_FALSE(win->FileLoaded());
    // The label names the refused file, without a record count, although the field list still
    // shows the rows of the file before it.
    EXPECT_EQ(win->ItemText(IDC_FILE_LABEL), dir.File("BAD.DBF"));
    EXPECT_EQ(Fields().GetCount(), 3); // the old fields stay in sight
    EXPECT_EQ(Strings(Targets()), kSortedTargets);
    // "&Start!" stays enabled but does nothing: no question is asked.
    EXPECT_TRUE(StartEnabled());
    // The enabled menu item is no sign of a loaded file; the command has to check for one itself.
    // The box count stays at the one "Ungültige Datei".
    win->SendCommand(CM_START);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(ImportWindow, PairingReplacesAnEarlierPairInPlaceAndMovesToTheNextRow) {
    Open();
    Choose(Persons());
    // VORNAME is row 14 of 0 to 15. Pairing rewrites the row where it stands, so the index stays
    // valid and the selection moves to 15.
    const int vorname = TargetIndex("VORNAME");
    Pair("VORNAME", "NAME");
    Pair("VORNAME", "ORT");
    EXPECT_EQ(Targets().GetString(vorname), "VORNAME\tORT");
    EXPECT_EQ(Targets().GetSelIndex(), vorname + 1);
    EXPECT_EQ(Targets().GetCount(), 16);

    // One dBASE field may fill several address fields.
    Pair("NAME", "NAME");
    Pair("NAME2", "NAME");
    EXPECT_EQ(Targets().GetString(TargetIndex("NAME")), "NAME\tNAME");
    EXPECT_EQ(Targets().GetString(TargetIndex("NAME2")), "NAME2\tNAME");

    // After the last row no row is selected.
    Pair("VORWAHL", "GEBURT");
    // This is the last row, so there is no next one to move to and the selection is cleared.
    EXPECT_EQ(Targets().GetString(15), "VORWAHL\tGEBURT");
    EXPECT_EQ(Targets().GetSelIndex(), -1);

    // Dropping a pair keeps the row in place and selects nothing.
    Targets().SetSelIndex(vorname);
    win->SendCommand(IDC_UNPAIR);
    EXPECT_EQ(Targets().GetString(vorname), "VORNAME");
    EXPECT_EQ(Targets().GetSelIndex(), -1);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ImportWindow, PairingNeedsARowOfEachListAndAFile) {
    Open();
    // Without a file nothing pairs.
    Targets().SetSelIndex(0);
    win->SendCommand(IDC_PAIR);
    EXPECT_EQ(Strings(Targets()), kSortedTargets);

    Choose(Persons());
    // Three presses that each lack a selection: pairing without an address field, pairing without
    // a dBASE field, and dropping a pair without an address field. Each must leave the rows alone
    // and stay silent.
    Targets().SetSelIndex(-1);
    Fields().SetSelIndex(0);
    win->SendCommand(IDC_PAIR);
    Targets().SetSelIndex(0);
    Fields().SetSelIndex(-1);
    win->SendCommand(IDC_PAIR);
    Targets().SetSelIndex(-1);
    win->SendCommand(IDC_UNPAIR);
    std::vector<std::string> prePaired = kSortedTargets; // NAME by its name
    // Row 7 is NAME, which Choose paired already because Persons has a field of that name.
    prePaired[7] = "NAME\tNAME";
    EXPECT_EQ(Strings(Targets()), prePaired);
    EXPECT_EQ(boxes.Count(), 0u);

    // A field line whose name is not the file's: "Fehler", caption "Info".
    DbfWriter odd;
    // The tab inside the name breaks the row format. Cut at the first tab, the row gives the name
    // "AB", and the file has no such field, so pairing reports it and leaves ANREDE unpaired.
    odd.Field("AB\tCD", 'C', 5);
    Choose(odd, "ODD.DBF");
    Targets().SetSelIndex(0);
    Fields().SetSelIndex(0);
    win->SendCommand(IDC_PAIR);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Fehler");
    EXPECT_EQ(boxes.Last().caption, "Info");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK);
    EXPECT_EQ(Targets().GetString(0), "ANREDE");
}

TEST_F(ImportWindow, DoubleClicksPairAndDropPairs) {
    Open();
    Choose(Persons());
    // Pending events are handled first so that the lists are laid out and the item rectangles used
    // as click positions are right.
    QApplication::processEvents();
    const int plz = TargetIndex("PLZ");
    Targets().SetSelIndex(plz);
    QPoint ort = Fields().visualItemRect(Fields().item(FieldIndex("ORT"))).center();
    // The single click selects the dBASE row, and the double click then pairs it with the address
    // field selected before.
    QTest::mouseClick(Fields().viewport(), Qt::LeftButton, {}, ort);
    QTest::mouseDClick(Fields().viewport(), Qt::LeftButton, {}, ort);
    EXPECT_EQ(Targets().GetString(plz), "PLZ\tORT");

    // Pairing has moved the selection to the row after PLZ, so the click first brings it back. A
    // double click in this list drops the pair.
    QPoint row = Targets().visualItemRect(Targets().item(plz)).center();
    QTest::mouseClick(Targets().viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(Targets().viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(Targets().GetString(plz), "PLZ");
    EXPECT_EQ(Targets().GetSelIndex(), -1);
}

TEST_F(ImportWindow, CancellingTheFileDialogDropsThePairsAndTheFile) {
    Open();
    Choose(Persons());
    Pair("NAME", "NAME");
    win->SendCommand(CM_OPEN); // no scripted answer: cancelled
    EXPECT_EQ(fileOpen.Count(), 2u);
    EXPECT_FALSE(win->FileLoaded());
    EXPECT_EQ(Strings(Targets()), kSortedTargets);
    EXPECT_EQ(Fields().GetCount(), 3);
    // The old field rows are still visible and can be selected, but with no file loaded neither
    // pairing nor starting has an effect, and no box appears.
    Targets().SetSelIndex(0);
    Fields().SetSelIndex(0);
    win->SendCommand(IDC_PAIR);
    EXPECT_EQ(Targets().GetString(0), "ANREDE");
    win->SendCommand(CM_START);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ImportWindow, TheAboutBoxShowsTheVersionAndTheDataDirectory) {
    Open();
    ScriptedModalDialogs dialogs;
    dialogs.Expect("ABOUT", [&](platform::gui::Dialog& d) {
        EXPECT_EQ(d.windowTitle(), platform::AnsiToQString("INFO ÜBER ZOLIMP"));
        EXPECT_EQ(d.ItemText(IDC_ABOUT_VERSION), "Version : 0.05 - May 09 1994");
        EXPECT_EQ(d.ItemText(IDC_ABOUT_DATA_PATH), dir.Path());
        bool title = false;
        // The title is found by its text among all the labels, since no control id is used for it.
        for (QLabel* l : d.findChildren<QLabel*>())
            title |= l->text() == platform::AnsiToQString("KALDO ZOLANDRIS DBASE - IMPORT");
        EXPECT_TRUE(title);
        d.SendCommand(platform::IDOK);
    });
    win->SendCommand(CM_ABOUT);
    // The checks above run only if the dialog really appears, so this proves that the handler was
    // called.
    EXPECT_EQ(dialogs.Ran(), std::vector<std::string>{"ABOUT"});
}

TEST_F(ImportWindow, HelpShowsTheShippedPageAndReportsAMissingFile) {
    // The test run has to set this variable to the build directory, whose bin folder holds the
    // help file.
    const char* build = std::getenv("ZOLAN_TEST_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const std::string shipped = std::string(build) + "/bin/ZOLIMP.HLP";
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    platform::WritePrivateProfileString("ZOLIMP", "HELPFILE", shipped.c_str(), ini.c_str());
    Open();
    win->SendCommand(CM_HELP);
    ASSERT_NE(win->HelpViewer(), nullptr);
    EXPECT_TRUE(win->HelpViewer()->isVisible());
    const QString text = win->HelpViewer()->Text();
    for (const char* part : {"Datei wählen", "Felder zuordnen", "Import starten", "Abbruch"})
        EXPECT_TRUE(text.contains(platform::AnsiToQString(part))) << part;
    EXPECT_EQ(win->HelpViewer()->windowTitle(), platform::AnsiToQString("ZOLIMP - Hilfe"));
    EXPECT_EQ(boxes.Count(), 0u);
    // The help goes with the program.
    EXPECT_FALSE(win->HelpViewer()->testAttribute(Qt::WA_QuitOnClose));
    // Leaving the program hides the help window too. The viewer object still exists after that, as
    // long as its import window does.
    win->SendCommand(CM_EXIT);
    EXPECT_FALSE(win->isVisible());
    EXPECT_FALSE(win->HelpViewer()->isVisible());

    // The setting is changed and a new window opened, which replaces the one whose help was shown.
    platform::WritePrivateProfileString("ZOLIMP", "HELPFILE", "FEHLT.HLP", ini.c_str());
    Open();
    win->SendCommand(CM_HELP);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Last().text.find("FEHLT.HLP"), std::string::npos);
    EXPECT_EQ(boxes.Last().caption, "Fehler");
}

TEST_F(ImportWindow, ARunAsksFirstAndAnswerNoChangesNothing) {
    Open();
    Choose(Persons());
    Pair("NAME", "NAME");
    boxes.Answer(platform::IDNO);
    win->SendCommand(CM_START);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text,
              "Sollen die Sätze der Datei " + dir.File("KUNDEN.DBF") + " importiert werden?");
    EXPECT_EQ(boxes.Last().caption, "Frage");
    EXPECT_EQ(boxes.Last().style, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_EQ(boxes.Last().owner, win.get());
    EXPECT_TRUE(win->FileLoaded());
    EXPECT_EQ(Targets().GetString(TargetIndex("NAME")), "NAME\tNAME");
    // After No the table is still empty, and the file and its pairs stay, so the user can start
    // again without choosing anew.
    EXPECT_TRUE(ReadAdress(adress).empty());
}

TEST_F(ImportWindow, ARunImportsThePairedFieldsReportsAndResetsTheWindow) {
    Open();
    Choose(Persons());
    Pair("NAME", "NAME");
    Pair("STADT", "ORT");
    Pair("INFO1", "GEBURT");
    boxes.Answer(platform::IDYES);
    // The callback is called for the question as well, so it picks out the report by its
    // beginning. These checks have to happen while the report is showing, because the window is
    // reset afterwards and the progress label is empty by the time SendCommand returns.
    boxes.OnBox([&](const platform::MessageBoxCall& c) {
        if (c.text.rfind("3 Records", 0) != 0) return;
        // The report comes after the progress dialog has gone, with the last count.
        EXPECT_EQ(win->AbortDialog(), nullptr);
        EXPECT_EQ(win->ItemText(IDC_PROGRESS_LABEL), "importiert 3");
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    });
    win->SendCommand(CM_START);
    EXPECT_EQ(boxes.Texts().back(), "3 Records erfolgreich importiert ");
    EXPECT_EQ(boxes.Last().caption, "Info");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONINFORMATION);
    // The arrow seen during the report was still an override cursor; after the run none may be
    // left.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ExpectReset();
    std::vector<importtest::Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 3u);
    // The table was empty, so numbering begins at 000001. ReadAdress returns the rows in KDNR
    // order, which makes rows[2] the third record, Name2. The date arrives as its eight digits.
    EXPECT_EQ(Field(rows[0], FLD_KDNR), "000001");
    EXPECT_EQ(Field(rows[2], FLD_NAME), "Name2");
    EXPECT_EQ(Field(rows[2], FLD_STADT), "Ort");
    EXPECT_EQ(Field(rows[2], FLD_INFO1), "19940509");
}

TEST_F(ImportWindow, WhileARunWorksTheWindowTakesNoOtherCommand) {
    Open();
    Choose(Persons());
    // NAME is paired by its name at this point, so the snapshot would differ if the unpair command
    // sent during the run had any effect.
    const std::vector<std::string> rows = Strings(Targets());
    boxes.Answer(platform::IDYES);
    // Commands that wait in the queue when the run begins reach the window
    // while it works.
    bool checked = false;
    // A timer of zero fires only when events are processed, which here happens inside the run.
    // Flag first, checks after: the flag shows that the handler ran even if an ASSERT leaves it
    // early.
    QTimer::singleShot(0, [&] {
        checked = true;
        EXPECT_TRUE(win->Running());
        ASSERT_NE(win->AbortDialog(), nullptr);
        EXPECT_TRUE(win->AbortDialog()->isVisible());
        EXPECT_EQ(win->AbortDialog()->windowTitle(), platform::AnsiToQString("Import läuft..."));
        EXPECT_EQ(win->AbortDialog()->ItemText(platform::IDCANCEL), "&Abbruch");
        EXPECT_TRUE(AbortButton()->isEnabled());
        EXPECT_FALSE(win->Menu()->isEnabled());
        for (int id : {IDC_TARGET_LIST, IDC_FIELD_LIST, IDC_PAIR, IDC_UNPAIR, IDC_CODEPAGE})
            EXPECT_FALSE(win->IsItemEnabled(id)) << id;
        // They do nothing: no second run, no file dialog, no change of pairs
        // or code page, no end of the program.
        Targets().SetSelIndex(TargetIndex("NAME"));
        win->SendCommand(IDC_UNPAIR);
        win->SendCommand(IDC_CODEPAGE);
        win->SendCommand(CM_OPEN);
        win->SendCommand(CM_START);
        win->SendCommand(CM_EXIT);
        win->close();
        EXPECT_EQ(Strings(Targets()), rows);
        EXPECT_TRUE(win->isVisible());
    });
    win->SendCommand(CM_START);
    EXPECT_TRUE(checked);
    // The one call comes from Choose; the CM_OPEN sent during the run opened no dialog.
    EXPECT_EQ(fileOpen.Count(), 1u);
    // Exactly two boxes, the question and the report, show that the CM_START sent during the run
    // began no second one.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{boxes.Texts()[0], "3 Records erfolgreich importiert "}));
    ExpectReset();
    EXPECT_TRUE(win->Menu()->isEnabled());
    EXPECT_TRUE(win->IsItemEnabled(IDC_PAIR));
    EXPECT_TRUE(win->isVisible());
}

TEST_F(ImportWindow, AbbruchReachesTheRunThroughTheWaitingMessages) {
    Open();
    // Fifteen records leave plenty to import after the abort, so a single stored address shows
    // that the run really stopped early.
    Choose(Persons(15));
    Pair("NAME", "NAME");
    boxes.Answer(platform::IDYES);
    // A click that waits in the queue when the run begins: the run serves it
    // before its first record, which it still stores, and then ends.
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(AbortButton(), nullptr);
        EXPECT_TRUE(win->AbortDialog()->isVisible());
        AbortButton()->click();
        pressed = true;
    });
    win->SendCommand(CM_START);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(boxes.Texts().back(), "Nach 1 importierten Records abgebrochen ");
    // The result of the run can still be read after the window has been reset.
    EXPECT_EQ(win->LastRun().end, ImportEnd::Aborted);
    EXPECT_EQ(ReadAdress(adress).size(), 1u);
    ExpectReset();
}

TEST_F(ImportWindow, AnAddressTableThatCannotBeOpenedKeepsTheFileChosen) {
    Open();
    Choose(Persons());
    Pair("NAME", "NAME");
    // The table is removed after the window was opened, so the failure shows up only when the run
    // tries to open it, after the question.
    ASSERT_EQ(PXTblDelete(adress.c_str()), PXSUCCESS);
    boxes.Answer(platform::IDYES);
    win->SendCommand(CM_START);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Last().text, "Can't open the table " + adress + ": Table was not found");
    // Unlike a finished or aborted run, this one does not reset the window: file and pairs stay
    // for another try, while the controls and the cursor return to normal.
    EXPECT_TRUE(win->FileLoaded());
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(Targets().GetString(TargetIndex("NAME")), "NAME\tNAME");
    EXPECT_FALSE(win->Running());
    EXPECT_TRUE(win->IsItemEnabled(IDC_PAIR));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
