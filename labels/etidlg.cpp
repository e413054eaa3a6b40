/*
 * Lets the user edit one label form and a list of named forms, with workForm as the copy that all
 * steps share. ShowFields puts workForm into the fields, and ReadFields brings them back by
 * building a form line and giving it to StringToForm, the parser also used for the list entries.
 * Saving to and deleting from the list change only the list box and set listChanged. Ok then
 * writes the list and the standard form as needed, and replaces CurrentForm last.
 */
#include "labels/etidlg.h"

#include "labels/labelfit.h"
#include "labels/printer.h"
#include "labels/resources.h"
#include "platform/msgbox.h"
#include "platform/safefile.h"
#include "platform/text.h"
#include "wengine/adress.h"

using platform::gui::LBN_DBLCLK;

namespace {

// The value fields in the order of the form line.
constexpr int kValueFields[] = {IDC_WIDTH,      IDC_HEIGHT,   IDC_ACROSS,      IDC_DOWN,
                                IDC_GAP_ACROSS, IDC_GAP_DOWN, IDC_MARGIN_LEFT, IDC_MARGIN_TOP};
// Just enough for "70.00". A width shown as "100.00" is read back as "100.0".
constexpr int kValueChars = 5;
// Typed counts therefore end at 99.
constexpr int kCountChars = 2;
constexpr int kListTabStop = 160; // beyond the list's right edge: only the names show

} // namespace

// workForm starts as a copy of the form in use. Each field is replaced before its text limit is
// set, so that the limit goes to the edit that stays.
TEtiDialog::TEtiDialog(QWidget* parent, std::string formsPath_)
    : Dialog(parent, EtiResources(), "ETIDIALOG"), formsPath(std::move(formsPath_)),
      workForm(CurrentForm) {
    SetTextLimit(IDC_NAME, kFormNameMax);
    for (int id : kValueFields) {
        Replace<TDecimalEdit>(id);
        SetTextLimit(id, (id == IDC_ACROSS || id == IDC_DOWN) ? kCountChars : kValueChars);
    }
    Bind(IDC_SAVE_TO_LIST, [this] { SaveToList(); });
    Bind(IDC_TAKE_FROM_LIST, [this] { TakeFromList(); });
    Bind(
        IDC_FORMS_LIST, [this] { TakeFromList(); }, LBN_DBLCLK);
    Bind(IDC_DELETE_FROM_LIST, [this] { DeleteFromList(); });
    Bind(platform::IDOK, [this] { Ok(); });
}

void TEtiDialog::SetupWindow() {
    platform::gui::ListBox* list = List(IDC_FORMS_LIST);
    list->SetTabStops({kListTabStop});
    LoadFormList(formsPath, *list);
    ShowFields();
}

void TEtiDialog::ShowFields() {
    // Sizes show two decimals, gaps and margins one, the same as FormToString writes them.
    SetItemText(IDC_NAME, workForm.name);
    SetItemText(IDC_WIDTH, FormatDecimal(workForm.width, 2));
    SetItemText(IDC_HEIGHT, FormatDecimal(workForm.height, 2));
    SetItemText(IDC_ACROSS, std::to_string(workForm.countAcross));
    SetItemText(IDC_DOWN, std::to_string(workForm.countDown));
    SetItemText(IDC_GAP_ACROSS, FormatDecimal(workForm.gapAcross, 1));
    SetItemText(IDC_GAP_DOWN, FormatDecimal(workForm.gapDown, 1));
    SetItemText(IDC_MARGIN_LEFT, FormatDecimal(workForm.marginLeft, 1));
    SetItemText(IDC_MARGIN_TOP, FormatDecimal(workForm.marginTop, 1));
}

// Only as many characters as a field may hold are read, whatever it shows.
void TEtiDialog::ReadFields() {
    char name[kFormNameMax + 1];
    GetItemText(IDC_NAME, name, sizeof name);
    std::string line = name;
    // Builds a line such as "A4\t;70.00;36.00;3;8;0.0;0.0;0.0;4.5". StringToForm stops at the
    // first value it cannot read, so from an empty field onward workForm keeps its former values;
    // with an empty name it keeps all of them.
    line += "\t;";
    bool first = true;
    for (int id : kValueFields) {
        char value[kValueChars + 1];
        GetItemText(id, value, sizeof value);
        if (!first) line += ';';
        line += value;
        first = false;
    }
    StringToForm(workForm, line);
}

void TEtiDialog::TakeFromList() {
    platform::gui::ListBox* list = List(IDC_FORMS_LIST);
    int sel = list->GetSelIndex();
    if (sel < 0) return;
    // Values that the entry lacks stay as they were in workForm.
    StringToForm(workForm, list->GetString(sel));
    ShowFields();
}

void TEtiDialog::SaveToList() {
    platform::gui::ListBox* list = List(IDC_FORMS_LIST);
    char key[kFormNameMax + 2];
    GetItemText(IDC_NAME, key, kFormNameMax + 1);
    // The tab ends the name in a list entry, so the search for "A4" does not stop at "A4 3x8". The
    // buffer has one character more than the name needs for it.
    platform::AppendText(key, "\t");
    ReadFields();
    if (!KeepDespitePaper("Trotzdem in die Liste speichern?")) return;
    // The old entry goes only after the question about the paper, so a "no" leaves the list
    // untouched. Without the deletion the name would stand in the list twice.
    int found = list->FindString(key, -1);
    if (found >= 0) list->DeleteString(found);
    list->AddString(FormToString(workForm));
    listChanged = true;
}

// Without a usable printer the paper is not known: printing reports that.
bool TEtiDialog::KeepDespitePaper(const char* question) {
    Printer printer(this, "ZOLETI");
    const std::optional<Paper> paper = PaperOf(printer);
    if (!paper) return true;
    std::string misfit = SheetMisfit(workForm, *paper);
    if (misfit.empty()) return true;
    misfit += "\n\n";
    misfit += question;
    return platform::MessageBox(this, misfit.c_str(), "ACHTUNG",
                                platform::MB_YESNO | platform::MB_ICONEXCLAMATION) ==
           platform::IDYES;
}

void TEtiDialog::DeleteFromList() {
    int answer = platform::MessageBox(
        this, "Wollen Sie die markierte Etikettendefinition\nwirklich löschen?", "FRAGE",
        platform::MB_YESNO | platform::MB_ICONSTOP);
    if (answer != platform::IDYES) return;
    platform::gui::ListBox* list = List(IDC_FORMS_LIST);
    int sel = list->GetSelIndex();
    if (sel >= 0) list->DeleteString(sel);
    listChanged = true;
}

// Everything is written before the form is taken over: a file that cannot be
// written is reported and the dialog stays open, so that nothing is lost and
// Cancel still leaves the form in use as it was.
void TEtiDialog::Ok() {
    ReadFields();
    if (!KeepDespitePaper("Trotzdem übernehmen?")) return;
    // An unchanged list is not written. listChanged stays set after a save, so if the standard
    // form fails next, another OK writes the list again.
    if (listChanged && !SaveFormList(formsPath, *List(IDC_FORMS_LIST))) {
        std::string text = "Die Etikettendatei\n" + formsPath +
                           "\nkann nicht geschrieben werden.\n"
                           "Die Änderungen der Liste sind nicht gespeichert.\n\n" +
                           platform::LastFileError();
        platform::MessageBox(this, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    if (IsChecked(IDC_STANDARD) && !WriteStandardForm(IniFileName, workForm)) {
        std::string text = std::string("Die Standardform kann nicht in\n") + IniFileName +
                           "\ngespeichert werden.\n\n" + platform::LastFileError();
        platform::MessageBox(this, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    // The one place in the dialog where the form in use changes; each failure above returns before
    // it.
    CurrentForm = workForm;
    EndDialog(platform::IDOK);
}
