/*
 * Describes the import program's windows and menu as constant tables that are fixed at compile
 * time. Control arrays feed the dialog table and item arrays feed the menu table; both tables meet
 * in one module object, which a single accessor hands out. Each table refers to arrays defined
 * above it, so the order of definitions matters.
 */
#include "dbfimport/resources.h"

#include "platform/msgbox.h"

using namespace platform::gui;
using platform::IDCANCEL;
using platform::IDOK;

namespace {

// Entries may hold tabs as column separators, as in the field line "NAME\tC\t 30\t  0", so both
// lists need cs::UseTabStops to line them up.
constexpr unsigned kList =
    cs::Sort | cs::Notify | cs::UseTabStops | cs::VScroll | cs::Border | cs::TabStop;

// Template order is the tab order.
constexpr ControlResource kMainDialog[] = {
    {IDC_FRAME, ControlKind::GroupBox, "", 12, 6, 298, 34, 0},
    {IDC_IMPORT_CAPTION, ControlKind::Static, "Importdatei", 16, 12, 86, 8, 0},
    {IDC_FILE_LABEL, ControlKind::Static, "", 16, 25, 166, 8, 0},
    {IDC_CODEPAGE_LABEL, ControlKind::Static, "", 104, 12, 146, 8, 0},
    {IDC_PROGRESS_LABEL, ControlKind::Static, "", 200, 25, 62, 8, 0},
    {IDC_CODEPAGE, ControlKind::PushButton, "Code&page...", 254, 9, 52, 13, cs::TabStop},
    {IDC_TARGET_LIST, ControlKind::ListBox, "", 14, 50, 122, 84, kList},
    {IDC_PAIR, ControlKind::PushButton, "&<--", 143, 56, 38, 14, cs::TabStop},
    {IDC_UNPAIR, ControlKind::PushButton, "--&>", 143, 78, 38, 14, cs::TabStop},
    {IDC_FIELD_LIST, ControlKind::ListBox, "", 188, 50, 122, 84, kList},
};

// Controls with kNoId keep their fixed text; the two empty labels carry ids so that code can reach
// them.
constexpr ControlResource kAboutBox[] = {
    {kNoId, ControlKind::GroupBox, "", 6, 6, 208, 36, 0},
    {kNoId, ControlKind::Static, "KALDO ZOLANDRIS DBASE - IMPORT", 10, 13, 200, 8, cs::Center},
    {IDC_ABOUT_VERSION, ControlKind::Static, "", 10, 26, 200, 8, cs::Center},
    {kNoId, ControlKind::GroupBox, "", 6, 48, 208, 24, 0},
    {kNoId, ControlKind::Static, "Datenpfad", 12, 56, 40, 8, 0},
    {IDC_ABOUT_DATA_PATH, ControlKind::Static, "", 54, 56, 156, 8, 0},
    {IDOK, ControlKind::PushButton, "OK", 94, 80, 32, 20,
     cs::StdIcon | cs::TabStop | cs::DefButton},
};

constexpr ControlResource kAbortDialog[] = {
    {IDCANCEL, ControlKind::PushButton, "&Abbruch", 72, 11, 48, 14, cs::TabStop | cs::DefButton},
};

// Without cs::Sort, unlike kList, so the code pages stay in the order they are added.
constexpr unsigned kCodePageList =
    cs::Notify | cs::UseTabStops | cs::VScroll | cs::Border | cs::TabStop;

constexpr ControlResource kCodePageDialog[] = {
    {kNoId, ControlKind::Static, "Zeichensatz, in dem die dBASE-Datei geschrieben ist:", 8, 6, 180,
     8, 0},
    {IDC_CODEPAGE_LIST, ControlKind::ListBox, "", 8, 18, 180, 96, kCodePageList},
    {IDOK, ControlKind::PushButton, "OK", 44, 120, 48, 14, cs::TabStop | cs::DefButton},
    {IDCANCEL, ControlKind::PushButton, "Abbrechen", 104, 120, 48, 14, cs::TabStop},
};

// Sizes must enclose the controls: in MAINDLG the right list ends at 188 + 122 = 310 of 321 across
// and 50 + 84 = 134 of 149 down.
constexpr DialogResource kDialogs[] = {
    {"MAINDLG", "KALDO - ZOLAN IMPORT", "ZOLIMP", 20, 20, 321, 149,
     ds::Caption | ds::SysMenu | ds::MinimizeBox, "ZOLIMPMENU", kMainDialog},
    {"ABOUT", "INFO ÜBER ZOLIMP", "BorDlg", 40, 30, 220, 108, ds::Standard, nullptr, kAboutBox},
    {"IMPABBRUCH", "Import läuft...", "BorDlg", 64, 50, 192, 37, ds::Standard, nullptr,
     kAbortDialog},
    {"CODEPAGE", "Codepage der dBASE-Datei", "BorDlg", 60, 20, 196, 142, ds::Standard, nullptr,
     kCodePageDialog},
};

constexpr MenuItem kFileMenu[] = {
    {"Ö&ffnen", CM_OPEN},
    {"Be&enden", CM_EXIT},
    MenuSeparator(),
    {"&Über", CM_ABOUT},
};
// "Start!" is a command directly on the bar and begins grayed, so it cannot be chosen until it is
// enabled.
constexpr MenuItem kMenuBar[] = {
    MenuPopup("&Datei", kFileMenu),
    {"&Start!", CM_START, mf::Grayed},
    {"&Hilfe", CM_HELP},
};
constexpr MenuResource kMenus[] = {{"ZOLIMPMENU", kMenuBar}};

constexpr ResourceModule kModule{kDialogs, kMenus};

} // namespace

// The reference is to a static constant, so it stays valid throughout the run and callers release
// nothing.
const ResourceModule& ImportResources() {
    return kModule;
}
