/*
 * Runs the import window: a dBASE file is chosen, its fields are paired with address fields, and
 * the pairs go to RunImport together with a code page. While the user works, the pairs live in the
 * rows of the target list, as address field, tab, dBASE field; a row without a tab is unpaired.
 * The flags fileLoaded and running gate the commands: pairing, code page and start need a loaded
 * file, and a run in progress refuses them as well as opening and leaving. CmOpen fills dbf and
 * the lists, CmStart stores the pairs and runs the import, and ResetAfterRun returns the window to
 * having no file.
 */
#include "dbfimport/impdlg.h"

#include "dbfimport/helpview.h"
#include "dbfimport/resources.h"
#include "platform/gui/listbox.h"
#include "platform/gui/menu.h"
#include "platform/gui/stddlg.h"
#include "platform/gui/units.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "wengine/adress.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStylePainter>
#include <algorithm>
#include <map>
#include <string_view>

using platform::FormatText;
using platform::MessageBox;
using platform::gui::ListBox;

// Filled from the settings by the TImportDlg constructor and read by CmHelp, which resolves it
// anew at each call.
char HelpFileName[platform::kMaxPath];

namespace {

const char* const kVersion = "0.05 - May 09 1994";
constexpr int kRowChars = 80; // rows of the lists are taken with at most 79 characters
constexpr int kDefaultTab = 10;

// The name at the front of a list row: "ORT\tC\t 30" gives "ORT". A row without a tab comes back
// whole, because find then returns npos. The result points into row, so the row's text must
// outlive it.
std::string_view UpToTab(std::string_view row) {
    return row.substr(0, row.find('\t'));
}

// Memo fields are never offered: their type letter follows the first tab.
bool IsMemoLine(std::string_view line) {
    std::size_t tab = line.find('\t');
    return tab != std::string_view::npos && tab + 1 < line.size() && line[tab + 1] == 'M';
}

// Label 100: a long path gives way in its middle, so that the record count
// at the end stays in sight; the whole text is the label's text and tip.
class TPathLabel : public QLabel {
public:
    TPathLabel() = default;

protected:
    // The text is shortened anew at each painting for the width of that moment, so text() keeps
    // the full path and a wider window shows more of it.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
        p.drawItemText(r, alignment(), palette(), isEnabled(), shown, foregroundRole());
    }
};

// The constructor passes no owner, as the window is not built yet; CmStart passes the window.
void ReportDataPathTooLong(QWidget* owner) {
    const std::string text = std::string("Der Datenpfad (Abschnitt Adress, Schlüssel Daten) in\n") +
                             IniFileName +
                             "\nist zu lang. Ohne ihn können keine Adressen importiert werden.";
    MessageBox(owner, text.c_str(), "Fehler", platform::MB_OK | platform::MB_ICONSTOP);
}

class TAboutBox : public platform::gui::Dialog {
public:
    explicit TAboutBox(QWidget* parent) : Dialog(parent, ImportResources(), "ABOUT") {}

protected:
    void SetupWindow() override {
        if (Item(IDC_ABOUT_VERSION)) {
            char line[64];
            FormatText(line, sizeof line, "Version : %s", kVersion);
            SetItemText(IDC_ABOUT_VERSION, line);
        } else {
            MessageBox(this, "Can't access version", "ERROR", platform::MB_OK);
        }
        SetItemText(IDC_ABOUT_DATA_PATH, ShownPath(DB_Pfad));
    }
};

// The dialog "CODEPAGE": every supported code page, the current one selected.
class TCodePageDlg : public platform::gui::Dialog {
public:
    // The choice starts as the current code page, so Chosen() has a valid value even when the
    // dialog is cancelled.
    TCodePageDlg(QWidget* parent, platform::OemCodePage current)
        : Dialog(parent, ImportResources(), "CODEPAGE"), chosen_(current) {
        Bind(platform::IDOK, [this] { Take(); });
        Bind(
            IDC_CODEPAGE_LIST, [this] { Take(); }, platform::gui::LBN_DBLCLK);
    }
    platform::OemCodePage Chosen() const { return chosen_; }

protected:
    void SetupWindow() override {
        ListBox* list = List(IDC_CODEPAGE_LIST);
        list->SetTabStops({28});
        const std::vector<platform::OemCodePage>& all = platform::KnownCodePages();
        // The rows are added in the order of KnownCodePages, and Take uses the row number as an
        // index into that same vector. Sorting or filtering the list here would make Take return
        // the wrong code page.
        for (std::size_t i = 0; i < all.size(); ++i) {
            list->AddString(std::to_string(static_cast<int>(all[i])) + "\t" +
                            platform::CodePageDescription(all[i]));
            if (all[i] == chosen_) list->SetSelIndex(static_cast<int>(i));
        }
    }

private:
    void Take() {
        const int i = List(IDC_CODEPAGE_LIST)->GetSelIndex();
        const std::vector<platform::OemCodePage>& all = platform::KnownCodePages();
        // With no row selected the dialog simply stays open; OK has no effect until a code page is
        // picked.
        if (i < 0 || static_cast<std::size_t>(i) >= all.size()) return;
        chosen_ = all[static_cast<std::size_t>(i)];
        EndDialog(platform::IDOK);
    }
    platform::OemCodePage chosen_;
};

// Sets the wait cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Identifies a file layout by its field names alone, so that the pairs remembered for one file
// serve the next one with the same fields. Upper case and sorting make the key independent of
// spelling and field order; types and lengths do not enter it. The key is the first 16 hex digits
// of the SHA-1 hash, that is 64 bits. A change to this recipe makes the pairs stored so far
// unfindable.
std::string LayoutKey(const TDbfInfo& dbf) {
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < dbf.fieldCount; ++i) {
        std::string n = DbfFieldName(dbf.fields[i]);
        // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
        // above 127 have where char is signed.
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const std::string& n : names) {
        hash.addData(QByteArrayView(n.data(), static_cast<qsizetype>(n.size())));
        // The line feed separates the names; without it the fields "AB", "C" and "A", "BC" would
        // give the same key.
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result().toHex().left(16).toStdString();
}

TImportAbortDlg::TImportAbortDlg(QWidget* parent, std::int16_t* abortFlag)
    : Dialog(parent, ImportResources(), "IMPABBRUCH"), abortFlag_(abortFlag) {
    // The button, Escape and the close button all ask for the end of the run.
    Bind(platform::IDCANCEL, [this] {
        // Only the flag is set. The dialog stays up until RunEnded closes it, after the run has
        // come to its end.
        if (abortFlag_) *abortFlag_ = 1;
    });
}

// Follows the run: the progress dialog, the waiting messages, label 110.
class TImportDlg::Progress : public TImportObserver {
public:
    explicit Progress(TImportDlg& w) : w_(w) {}

    // The flag belongs to the caller and is written by the dialog, so it must stay valid until
    // RunEnded has dropped the dialog.
    void RunStarted(std::int16_t* abortFlag) override {
        w_.abortDlg = std::make_unique<TImportAbortDlg>(&w_, abortFlag);
        w_.abortDlg->Create();
    }
    void ServeWaiting() override {
        // Due() limits how often the label is updated and messages are served, so this may be
        // called as often as the run likes.
        if (!waiting_.Due()) return;
        ShowCount();
        TWaitingMessages::Serve();
    }
    // Label 110 follows when the window gets to show it.
    void Stored(unsigned long count) override { count_ = count; }
    void Reporting() override { ShowCount(); }
    void RunEnded() override {
        // Records stored since the last update of the label would otherwise be missing from the
        // final count.
        ShowCount();
        if (!w_.abortDlg) return;
        w_.abortDlg->EndDialog(platform::IDCANCEL);
        w_.abortDlg.reset();
    }

private:
    void ShowCount() {
        // Skips the label when the number has not changed. Both counts start at 0, so the label
        // stays untouched until a first record is stored.
        if (count_ == shown_) return;
        shown_ = count_;
        char text[40];
        FormatText(text, sizeof text, "importiert %lu", count_);
        w_.SetItemText(IDC_PROGRESS_LABEL, text);
    }

    TImportDlg& w_;
    TWaitingMessages waiting_;
    // count_ is the latest number reported by the run, shown_ the one the label was last given.
    unsigned long count_ = 0, shown_ = 0;
};

QIcon ZolimpIcon() {
    QPixmap pm(32, 32);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A file card and an arrow into the address box.
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(255, 255, 230));
    p.drawRect(2, 3, 14, 18);
    // Three lines of writing on the card, at y = 7, 11 and 15.
    for (int y = 7; y <= 17; y += 4) p.drawLine(5, y, 13, y);
    p.setBrush(QColor(120, 160, 220));
    p.drawRect(17, 14, 13, 15);
    p.setBrush(QColor(40, 130, 60));
    QPolygon arrow;
    arrow << QPoint(12, 22) << QPoint(20, 22) << QPoint(20, 18) << QPoint(27, 24) << QPoint(20, 30)
          << QPoint(20, 26) << QPoint(12, 26);
    p.drawPolygon(arrow);
    return QIcon(pm);
}

// Prepares the settings and binds the commands; the lists are filled later, in SetupWindow.
// UseIniFile has to come first, because the data paths, the help file name and the code page are
// all read through IniFileName.
TImportDlg::TImportDlg(const std::string& iniFile) : Dialog(nullptr, ImportResources(), "MAINDLG") {
    setWindowIcon(ZolimpIcon());
    Replace<TPathLabel>(IDC_FILE_LABEL);

    UseIniFile(iniFile);
    // A data directory too long for the table paths is reported, never cut.
    if (!ReadDataPaths(IniFileName, "Adress", "Daten", kMaxDataDirectory))
        ReportDataPathTooLong(nullptr);
    platform::GetPrivateProfileString("ZOLIMP", "HELPFILE", "ZOLIMP.HLP", HelpFileName,
                                      sizeof HelpFileName, IniFileName);
    ReadCodePage();
    fileLoaded = false;

    Bind(CM_OPEN, [this] { CmOpen(); });
    Bind(CM_START, [this] { CmStart(); });
    Bind(IDC_PAIR, [this] { CmPair(); });
    Bind(IDC_UNPAIR, [this] { CmUnpair(); });
    // Double clicks run the commands of the buttons.
    Bind(
        IDC_FIELD_LIST, [this] { SendCommand(IDC_PAIR); }, platform::gui::LBN_DBLCLK);
    Bind(
        IDC_TARGET_LIST, [this] { SendCommand(IDC_UNPAIR); }, platform::gui::LBN_DBLCLK);
    Bind(CM_ABOUT, [this] { CmAbout(); });
    Bind(CM_HELP, [this] { CmHelp(); });
    Bind(CM_EXIT, [this] { CmExit(); });
    Bind(IDC_CODEPAGE, [this] { CmCodePage(); });
    // The close button and Escape end the program, but never during a run;
    // Enter in a list does nothing.
    Bind(platform::IDCANCEL, [this] { CmExit(); });
    Bind(platform::IDOK, [] {});
}

TImportDlg::~TImportDlg() = default;

// Reads the code page that holds for files which declare none. A missing or blank entry means 850
// without a message; an unknown name means 850 too, but is reported. Blanks around the value are
// ignored, so " 437 " counts as "437".
void TImportDlg::ReadCodePage() {
    char value[64];
    platform::GetPrivateProfileString("ZOLIMP", "OEMCP", "", value, sizeof value, IniFileName);
    settingCodePage = platform::OemCodePage::Cp850;
    std::string_view v(value);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (!v.empty() && !platform::OemCodePageFromName(v, settingCodePage)) {
        // Set again so that the value does not depend on what the failed look-up left in it.
        settingCodePage = platform::OemCodePage::Cp850;
        std::string text = "Unbekannte Codepage \"" + std::string(v) +
                           "\" (Abschnitt ZOLIMP, Schlüssel OEMCP) in\n" + IniFileName +
                           "\nMöglich sind unter anderem 437, 850, 852, 866, 1250, 1252 und "
                           "65001 (UTF-8). Die Sätze werden aus Codepage 850 übernommen.";
        MessageBox(nullptr, text.c_str(), "ZOLAN - MELDUNG",
                   platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    codePage = settingCodePage;
    codePageFrom = CodePageSource::Setting;
}

// Chooses the code page for the file just read: the one it declares, else the setting. Starting
// from the setting each time keeps the code page of an earlier file, declared or picked by hand,
// from carrying over.
void TImportDlg::TakeFileCodePage() {
    const TDbfCodePage declared = DbfDeclaredCodePage(dbf);
    codePage = settingCodePage;
    codePageFrom = CodePageSource::Setting;
    if (declared.source == TDbfCodePage::CpgFile ||
        declared.source == TDbfCodePage::LanguageDriver) {
        // The enumerators have the code page numbers as their values, so the number converts
        // directly; ShowCodePage relies on the same thing in the other direction.
        codePage = static_cast<platform::OemCodePage>(declared.number);
        codePageFrom = declared.source == TDbfCodePage::CpgFile ? CodePageSource::CpgFile
                                                                : CodePageSource::LanguageDriver;
    }
    // A .cpg file naming an unsupported code page is reported even when the language driver byte
    // supplied one. The message therefore names codePage as settled above, which is either that
    // one or the setting.
    if (!declared.cpgText.empty() && declared.source != TDbfCodePage::CpgFile) {
        char text[1024];
        FormatText(text, sizeof text,
                   "Die Datei %s nennt die Codepage \"%s\", die nicht unterstützt wird.\nDie "
                   "Sätze werden aus Codepage %d übernommen; mit \"Codepage...\" kann vor dem "
                   "Start eine andere gewählt werden.",
                   declared.cpgPath.c_str(), declared.cpgText.c_str(), static_cast<int>(codePage));
        MessageBox(this, text, "ZOLAN - MELDUNG", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
}

void TImportDlg::ShowCodePage() {
    // Indexed by the value of CodePageSource, so the texts must stay in the order of its
    // enumerators.
    static constexpr const char* kFrom[] = {"Einstellung", "laut Datei", "laut .cpg-Datei",
                                            "gewählt"};
    char text[160];
    FormatText(text, sizeof text, "Codepage %d %s (%s)", static_cast<int>(codePage),
               platform::CodePageDescription(codePage).c_str(),
               kFrom[static_cast<int>(codePageFrom)]);
    SetItemText(IDC_CODEPAGE_LABEL, text);
}

// Changes codePage but not settingCodePage, so a choice made here lasts until another file is read
// or a run resets the window.
void TImportDlg::CmCodePage() {
    if (!fileLoaded || running) return;
    TCodePageDlg dlg(this, codePage);
    if (dlg.Execute() != platform::IDOK) return;
    codePage = dlg.Chosen();
    codePageFrom = CodePageSource::Chosen;
    ShowCodePage();
}

// Proposes pairs for the file just opened. Pairs remembered for its layout decide alone; only when
// there are none is each address field matched with a dBASE field of the same name. Both lists
// must be filled before, the target list with unpaired rows.
void TImportDlg::PrePair() {
    ListBox* targets = List(IDC_TARGET_LIST);
    ListBox* fields = List(IDC_FIELD_LIST);
    // The dBASE field offered under a name, case ignored.
    auto offered = [&](std::string_view name) -> std::string {
        for (int i = 0; i < fields->GetCount(); ++i) {
            // Looking through the list and not through dbf leaves out the memo fields, and returns
            // the name in the spelling of this file.
            const std::string row = fields->GetString(i);
            const std::string_view field = UpToTab(row);
            if (platform::EqualNoCase(field, name)) return std::string(field);
        }
        return {};
    };
    std::map<std::string, std::string> pairs; // address field -> dBASE field
    char remembered[2048];
    platform::GetProfileString(kPairSection, LayoutKey(dbf).c_str(), "", remembered,
                               sizeof remembered);
    // Takes the stored text apart. "NAME=KUNDE;ORT=" gives two items: NAME is paired with KUNDE if
    // the file offers it, while ORT has an empty field name and stays unpaired. That is how a
    // field the user deliberately left open is not paired by its name again.
    if (remembered[0]) {
        std::string_view rest(remembered);
        while (!rest.empty()) {
            const std::string_view item = rest.substr(0, rest.find(';'));
            // The extra 1 skips the semicolon. The last item has none behind it, so the minimum
            // keeps the step within the text.
            rest.remove_prefix(std::min(rest.size(), item.size() + 1));
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) continue;
            pairs[std::string(item.substr(0, eq))] = offered(item.substr(eq + 1));
        }
    } else {
        for (const char* name : ImportTargetFields) pairs[name] = offered(name);
    }
    for (int t = 0; t < targets->GetCount(); ++t) {
        const std::string name(UpToTab(targets->GetString(t)));
        auto p = pairs.find(name);
        if (p == pairs.end() || p->second.empty()) continue;
        // A row is changed by deleting it and inserting the new one at the same index, so the
        // order of the rows and the loop's count stay as they were.
        targets->DeleteString(t);
        targets->InsertString(name + "\t" + p->second, t);
    }
}

// Stores the current rows under the key of the file's layout, in the form that PrePair reads:
// items of address field, equals sign and dBASE field, separated by semicolons. An unpaired row
// "ORT" is stored as "ORT=", so the stored text also tells which fields were left open.
void TImportDlg::RememberPairs() const {
    std::string value;
    for (const std::string& row : TargetRows()) {
        const std::size_t tab = row.find('\t');
        const std::string field = tab == std::string::npos ? "" : row.substr(tab + 1);
        // Names that would break the list are not remembered.
        if (field.find_first_of(";=") != std::string::npos) continue;
        if (!value.empty()) value += ';';
        value += row.substr(0, tab) + "=" + field;
    }
    // Not being able to remember costs the user a few clicks next time, nothing more.
    platform::WriteProfileString(kPairSection, LayoutKey(dbf).c_str(), value.c_str());
}

// The field rows hold three tabs and use all three stops. A target row holds at most one, so TAB0
// alone serves it and the second columns of both lists follow the same setting.
void TImportDlg::SetupWindow() {
    const QFont listFont = platform::gui::GetStockFont(platform::gui::StockFont::AnsiVar);
    SetItemFont(IDC_TARGET_LIST, listFont);
    SetItemFont(IDC_FIELD_LIST, listFont);
    FillTargetList();
    const int tabs[3] = {
        platform::GetPrivateProfileInt("ZOLIMP", "TAB0", kDefaultTab, IniFileName),
        platform::GetPrivateProfileInt("ZOLIMP", "TAB1", kDefaultTab, IniFileName),
        platform::GetPrivateProfileInt("ZOLIMP", "TAB2", kDefaultTab, IniFileName),
    };
    List(IDC_FIELD_LIST)->SetTabStops({tabs[0], tabs[1], tabs[2]});
    List(IDC_TARGET_LIST)->SetTabStops({tabs[0]});
    ShowCodePage();
}

// Also the way to drop the pairs: each row is the bare name of an address field again, without a
// tab.
void TImportDlg::FillTargetList() {
    ListBox* targets = List(IDC_TARGET_LIST);
    targets->ClearList();
    for (const char* name : ImportTargetFields) targets->AddString(name);
}

// Copies the rows in list order. RunImport works on this copy, not on the list itself.
std::vector<std::string> TImportDlg::TargetRows() const {
    ListBox* targets = List(IDC_TARGET_LIST);
    std::vector<std::string> rows;
    for (int i = 0; i < targets->GetCount(); ++i) rows.push_back(targets->GetString(i));
    return rows;
}

void TImportDlg::CmOpen() {
    if (running) return;
    // Cleared before the file dialog, so that after a cancelled dialog or a refused file pairing
    // and start return at once, until a file has been read successfully.
    fileLoaded = false;
    if (std::optional<std::string> chosen = platform::GetOpenFileName(this, "*.DBF")) {
        dbf.path = *chosen;
        // ReadDbfFields appends, so each file gets a fresh list; the list box is cleared only once
        // the file has been accepted.
        std::vector<std::string> lines;
        std::string label = dbf.path;
        if (ReadDbfFields(dbf, lines) == 1) {
            ListBox* fields = List(IDC_FIELD_LIST);
            fields->ClearList();
            for (const std::string& line : lines)
                if (!IsMemoLine(line)) fields->AddString(line);
            fileLoaded = true;
            platform::gui::EnableMenuItem(Menu(), CM_START, true);
            TakeFileCodePage();
            char count[40];
            FormatText(count, sizeof count, "  %lu Sätze",
                       static_cast<unsigned long>(dbf.RecordCount()));
            label += count;
        }
        // A refused file shows its path only: its header says nothing reliable.
        SetItemText(IDC_FILE_LABEL, label);
        if (QWidget* l = Item(IDC_FILE_LABEL)) l->setToolTip(platform::AnsiToQString(label));
    }
    FillTargetList(); // every earlier pair is dropped, also when the dialog was cancelled
    // Has to follow FillTargetList, which would wipe out the proposed pairs, and needs the field
    // list filled above.
    if (fileLoaded) PrePair();
    ShowCodePage();
}

void TImportDlg::CmPair() {
    if (!fileLoaded || running) return;
    ListBox* targets = List(IDC_TARGET_LIST);
    ListBox* fields = List(IDC_FIELD_LIST);
    // Both lists need a selection; with one of them missing the command does nothing.
    const int t = targets->GetSelIndex();
    if (t < 0) return;
    const int f = fields->GetSelIndex();
    if (f < 0) return;
    char target[kRowChars], field[kRowChars];
    targets->GetString(t, target, sizeof target);
    fields->GetString(f, field, sizeof field);
    const std::string_view name = UpToTab(field);
    TDbfFieldDesc desc;
    // Only the result counts here: the name shown in the row must lead back to a field of dbf
    // before it is written into a pair. The descriptor itself is not used.
    if (GetDbfFieldDesc(dbf, desc, name) < 0) {
        MessageBox(this, "Fehler", "Info", platform::MB_OK);
        return;
    }
    // An earlier pair of the address field is replaced; the row keeps its place.
    std::string row(UpToTab(target));
    row += '\t';
    row += name;
    targets->DeleteString(t);
    targets->InsertString(row, t);
    // Moves on to the next address field, so that several can be paired in a row. Of five rows,
    // index 3 leads to 4, and index 4, the last one, clears the selection.
    targets->SetSelIndex(t + 1 < targets->GetCount() ? t + 1 : -1);
}

// Cuts the row back to the address field and keeps its place. A row that had no pair comes out
// unchanged.
void TImportDlg::CmUnpair() {
    if (!fileLoaded || running) return;
    ListBox* targets = List(IDC_TARGET_LIST);
    const int t = targets->GetSelIndex();
    if (t < 0) return;
    char target[kRowChars];
    targets->GetString(t, target, sizeof target);
    const std::string row(UpToTab(target));
    targets->DeleteString(t);
    targets->InsertString(row, t);
    targets->SetSelIndex(-1);
}

// Switches the window between waiting for input and running. Messages are served during a run, so
// commands can still arrive; besides the disabled items, running makes the command methods refuse
// them.
void TImportDlg::SetBusy(bool busy) {
    running = busy;
    // Nothing of the window may change the file or the pairs while a run works.
    for (int id : {IDC_TARGET_LIST, IDC_FIELD_LIST, IDC_PAIR, IDC_UNPAIR, IDC_CODEPAGE})
        EnableItem(id, !busy);
    if (Menu()) Menu()->setEnabled(!busy);
}

void TImportDlg::CmStart() {
    if (!fileLoaded || running) return;
    const std::string question = "Sollen die Sätze der Datei " + dbf.path + " importiert werden?";
    if (MessageBox(this, question.c_str(), "Frage",
                   platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    // Without a table path there is nothing to import into. The test comes before RememberPairs
    // and SetBusy, so leaving here changes neither the stored pairs nor the window.
    if (!DB_Name[0]) {
        ReportDataPathTooLong(this);
        return;
    }
    // Must happen before the run, because ResetAfterRun empties the pairs. They are thus kept even
    // when the run is aborted.
    RememberPairs();
    {
        // The block ends the wait cursor before the window is reset. Progress refers to this
        // window and is handed to RunImport by address, so it is declared here to live through the
        // whole call.
        WaitCursor wait;
        SetBusy(true);
        Progress progress(*this);
        lastRun = RunImport(DB_Name, dbf, TargetRows(), codePage, this, &progress);
        SetBusy(false);
    }
    // A run that stopped before storing anything leaves the file chosen.
    if (lastRun.end != ImportEnd::NotStarted) ResetAfterRun();
}

// Puts the window back to the state without a file: start disabled, both lists without pairs or
// fields, labels empty and the code page taken from the settings again. What was stored by
// RememberPairs is not touched.
void TImportDlg::ResetAfterRun() {
    fileLoaded = false;
    platform::gui::EnableMenuItem(Menu(), CM_START, false);
    FillTargetList();
    List(IDC_FIELD_LIST)->ClearList();
    SetItemText(IDC_FILE_LABEL, "");
    SetItemText(IDC_PROGRESS_LABEL, "");
    if (QWidget* l = Item(IDC_FILE_LABEL)) l->setToolTip(QString());
    codePage = settingCodePage;
    codePageFrom = CodePageSource::Setting;
    ShowCodePage();
}

void TImportDlg::CmAbout() {
    TAboutBox box(this);
    box.Execute();
}

void TImportDlg::CmHelp() {
    const std::string path = ResolveHelpFile(HelpFileName);
    // The viewer is made at the first call and used again afterwards. This window is its parent,
    // so Qt deletes it along with the window.
    if (!helpViewer) helpViewer = new THelpViewer(this);
    if (path.empty() || !helpViewer->Open(path)) {
        const std::string text = std::string("Die Hilfedatei ") + HelpFileName +
                                 " kann nicht geöffnet werden.\nSie gehört in das Verzeichnis "
                                 "des Programms (Abschnitt ZOLIMP, Schlüssel HELPFILE in "
                                 "ZOLAN.INI).";
        MessageBox(this, text.c_str(), "Fehler", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // show alone would leave a help window that is already open behind others, so it is also
    // raised and given the focus.
    helpViewer->show();
    helpViewer->raise();
    helpViewer->activateWindow();
}

// Ends the dialog unless a run is in progress; during one, only the abort dialog can ask for an
// end. The help is a top-level window of its own and is therefore closed explicitly.
void TImportDlg::CmExit() {
    if (running) return;
    if (helpViewer) helpViewer->close();
    EndDialog(platform::IDCANCEL);
}
