/*
 * Holds the label program's dialogs and its menu as constant tables and hands them out as a single
 * module. A dialog is an array of controls that an entry of kDialogs joins to its name, caption,
 * position and size; a menu is an array of items that kMenuBar joins to a heading. kModule puts
 * the dialogs and the menu together, and EtiResources is the one way to them from outside. Each
 * table refers to earlier ones, so a new one has to stand above the table that uses it.
 */
#include "labels/resources.h"

#include "platform/msgbox.h"

using namespace platform::gui;
using platform::IDCANCEL;
using platform::IDOK;

namespace {

// Shared by the entry fields of the form dialog and of the print options: a change here alters the
// fields of both dialogs.
constexpr unsigned kEdit = cs::Border | cs::TabStop;

// Template order is the tab order.
constexpr ControlResource kEtiDialog[] = {
    {IDC_NAME, ControlKind::Edit, "", 32, 12, 100, 12, kEdit},
    {kNoId, ControlKind::Static, "Name", 6, 14, 20, 8, 0},
    {kNoId, ControlKind::GroupBox, "", 3, 6, 300, 27, 0},
    {kNoId, ControlKind::Static, "Breite", 6, 66, 24, 8, 0},
    {kNoId, ControlKind::Static, "Höhe", 6, 84, 24, 8, 0},
    {IDC_WIDTH, ControlKind::Edit, "", 40, 64, 26, 12, kEdit},
    {IDC_HEIGHT, ControlKind::Edit, "", 40, 84, 26, 12, kEdit},
    {1504, ControlKind::GroupBox, "Ausmaße", 4, 46, 78, 54, 0},
    {1505, ControlKind::HLine, "", 6, 58, 68, 2, 0},
    {kNoId, ControlKind::Static, "neben", 95, 68, 24, 8, 0},
    {IDC_ACROSS, ControlKind::Edit, "", 123, 66, 20, 12, kEdit},
    {kNoId, ControlKind::Static, "unter", 95, 86, 22, 8, 0},
    {IDC_DOWN, ControlKind::Edit, "", 123, 86, 20, 12, kEdit},
    {kNoId, ControlKind::GroupBox, "Anzahl", 90, 46, 64, 54, 0},
    {kNoId, ControlKind::HLine, "", 91, 58, 58, 2, 0},
    {1506, ControlKind::GroupBox, "Abstand", 162, 46, 64, 54, 0},
    {kNoId, ControlKind::HLine, "", 164, 58, 58, 2, 0},
    {kNoId, ControlKind::Static, "neben", 166, 68, 24, 8, 0},
    {IDC_GAP_ACROSS, ControlKind::Edit, "", 194, 66, 20, 12, kEdit},
    {kNoId, ControlKind::Static, "unter", 166, 84, 22, 8, 0},
    {IDC_GAP_DOWN, ControlKind::Edit, "", 194, 84, 20, 12, kEdit},
    {IDC_FORMS_LIST, ControlKind::ListBox, "", 6, 110, 134, 60,
     cs::Sort | cs::Notify | cs::UseTabStops | cs::VScroll | cs::Border | cs::TabStop},
    {kNoId, ControlKind::HLine, "", 6, 104, 296, 2, 0},
    {IDC_SAVE_TO_LIST, ControlKind::PushButton, "In Liste speichern", 205, 112, 98, 14,
     cs::DefButton | cs::TabStop},
    {IDC_TAKE_FROM_LIST, ControlKind::PushButton, "Von Liste übernehmen", 205, 129, 98, 14,
     cs::TabStop},
    {IDC_DELETE_FROM_LIST, ControlKind::PushButton, "In Liste löschen", 205, 147, 98, 14,
     cs::TabStop},
    {IDC_STANDARD, ControlKind::CheckBox, "Als Standard speichern", 210, 14, 86, 10, cs::TabStop},
    {IDOK, ControlKind::PushButton, "OK", 114, 172, 32, 20, cs::StdIcon | cs::TabStop},
    {IDCANCEL, ControlKind::PushButton, "CANCEL", 170, 172, 32, 20, cs::StdIcon | cs::TabStop},
    {154, ControlKind::GroupBox, "Seitenränder", 236, 46, 68, 54, 0},
    {155, ControlKind::HLine, "", 240, 58, 60, 4, 0},
    {kNoId, ControlKind::Static, "links", 242, 85, 16, 8, 0},
    {kNoId, ControlKind::Static, "oben", 242, 68, 16, 8, 0},
    {IDC_MARGIN_TOP, ControlKind::Edit, "", 269, 66, 20, 12, kEdit},
    {IDC_MARGIN_LEFT, ControlKind::Edit, "", 269, 84, 20, 12, kEdit},
    {156, ControlKind::GroupBox, "", 164, 109, 142, 56, 0},
    {kNoId, ControlKind::Static, "Werte", 168, 114, 30, 8, 0},
};

// The three texts with an ID of their own are empty here, because version, data path and forms
// file are known only at run time and have to be filled in when the box opens. The frames end at 6
// + 248 = 254 of the 260 units of width, and the button is centred: 114 + 32 / 2 = 130.
constexpr ControlResource kAboutBox[] = {
    {kNoId, ControlKind::GroupBox, "", 6, 6, 248, 36, 0},
    {kNoId, ControlKind::Static, "KALDO ZOLANDRIS ETIKETTEN", 10, 13, 240, 8, cs::Center},
    {IDC_ABOUT_VERSION, ControlKind::Static, "", 10, 26, 240, 8, cs::Center},
    {kNoId, ControlKind::GroupBox, "", 6, 48, 248, 44, 0},
    {kNoId, ControlKind::Static, "Datenpfad", 12, 55, 56, 8, 0},
    {IDC_ABOUT_DATA_PATH, ControlKind::Static, "", 70, 55, 180, 8, 0},
    {kNoId, ControlKind::HLine, "", 10, 68, 240, 2, 0},
    {kNoId, ControlKind::Static, "Etikettendatei", 12, 76, 56, 8, 0},
    {IDC_ABOUT_FORMS_FILE, ControlKind::Static, "", 70, 76, 180, 8, 0},
    {IDOK, ControlKind::PushButton, "OK", 114, 100, 32, 20,
     cs::StdIcon | cs::TabStop | cs::DefButton},
};

// Start position, all records or copies of the first, and the records to print.
constexpr ControlResource kPrintOptions[] = {
    {IDC_PRINT_LIST, ControlKind::ListBox, "", 112, 26, 132, 94,
     cs::Border | cs::VScroll | cs::Notify | cs::UseTabStops},
    {IDC_PRINT_COUNT, ControlKind::Static, "", 112, 14, 20, 8, 0},
    {kNoId, ControlKind::Static, kCountCaption, 138, 14, 74, 8, 0},
    {kNoId, ControlKind::GroupBox, "", 108, 11, 146, 112, 0},
    {kNoId, ControlKind::GroupBox, "", 8, 11, 86, 48, 0},
    {kNoId, ControlKind::Static, "anfangen bei", 13, 14, 72, 8, 0},
    {kNoId, ControlKind::Static, "Zeile", 14, 28, 28, 8, 0},
    {IDC_START_ROW, ControlKind::Edit, "", 53, 26, 28, 12, kEdit},
    {kNoId, ControlKind::Static, "Spalte", 14, 43, 24, 8, 0},
    {IDC_START_COLUMN, ControlKind::Edit, "", 53, 41, 28, 12, kEdit},
    {IDC_PRINT_GROUP, ControlKind::GroupBox, "", 8, 64, 86, 60, 0},
    {kNoId, ControlKind::Static, "drucken", 14, 68, 52, 8, 0},
    {IDC_ALL_RECORDS, ControlKind::RadioButton, "alle Sätze", 14, 82, 72, 10,
     cs::TabStop | cs::Group},
    {IDC_FIRST_ONLY, ControlKind::RadioButton, "nur erster Satz", 14, 95, 72, 10, cs::TabStop},
    {kNoId, ControlKind::Static, "wie oft", 17, 110, 28, 8, 0},
    {IDC_COPIES, ControlKind::Edit, "", 56, 109, 26, 12, kEdit},
    {IDOK, ControlKind::PushButton, "", 83, 138, 32, 20, cs::StdIcon | cs::TabStop},
    {IDCANCEL, ControlKind::PushButton, "", 147, 138, 32, 20, cs::StdIcon | cs::TabStop},
};

// Shown while a job runs; only its button ends it.
constexpr ControlResource kPrintAbort[] = {
    {kNoId, ControlKind::Static, "Die Etiketten werden gedruckt..", 17, 14, 110, 12, 0},
    {IDC_ABORT_PRINT, ControlKind::PushButton, "&Abbrechen", 44, 34, 50, 14, cs::TabStop},
};

// The four numbers are left, top, width and height, and the size has to hold the control table
// named at the end of the entry. In ETIDIALOG the rightmost frame ends at 164 + 142 = 306 of 310
// units and the buttons at 172 + 20 = 192 of 198. A control moved or added beyond that needs a
// larger dialog here. The names are the ones the ID groups in resources.h are headed with.
constexpr DialogResource kDialogs[] = {
    {"ETIDIALOG", "Etiketten Formen", "BorDlg", 10, 10, 310, 198, ds::Standard, nullptr,
     kEtiDialog},
    {"ZOLABOUT", "INFO ÜBER ZOLETI", "BorDlg", 30, 30, 260, 126, ds::Standard, nullptr, kAboutBox},
    {"DRUCKANGABEN", "Angaben zum Druck", "BorDlg", 16, 29, 263, 165, ds::Standard, nullptr,
     kPrintOptions},
    {"PRINTABORT", "ZOLETI", "", 18, 18, 142, 58, ds::Standard, nullptr, kPrintAbort},
};

// An & marks the letter that picks the item from the keyboard, so the letters have to differ
// within one menu: here D, I, T and B.
constexpr MenuItem kFileMenu[] = {
    {"&Drucken", CM_PRINT},        {"Drucker&installation...", CM_PRINTER_SETUP},
    {"Druck &Test", CM_TEST_PAGE}, MenuSeparator(),
    {"&Beenden", CM_EXIT},
};
// The font item is picked with O, since F already belongs to the forms item above it.
constexpr MenuItem kLabelMenu[] = {{"&Formen...", CM_FORMS}, {"F&ont...", CM_FONT}};
// A single item is still an array, as a heading in the bar below takes a table of items.
constexpr MenuItem kHelpMenu[] = {{"&Über", CM_ABOUT}};
// The headings stand in the bar in this order.
constexpr MenuItem kMenuBar[] = {
    MenuPopup("Datei", kFileMenu),
    MenuPopup("&Etiketten", kLabelMenu),
    MenuPopup("&Hilfe", kHelpMenu),
};
// Joins the bar to the name "ETIMENU", under which resources.h lists the command numbers.
constexpr MenuResource kMenus[] = {{"ETIMENU", kMenuBar}};

// A new dialog or menu needs no change here as long as it is entered in kDialogs or kMenus.
constexpr ResourceModule kModule{kDialogs, kMenus};

} // namespace

// The reference stays valid for the whole run, since the module has static storage. It is also
// ready before any constructor of a global object runs, because constexpr data needs no code at
// start-up.
const ResourceModule& EtiResources() {
    return kModule;
}
