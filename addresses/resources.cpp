/*
 * Builds the address manager's menu and about box as constant tables and hands them out as one
 * module. The tables nest from the inside out: controls go into a dialog, items into popups,
 * popups into the menu bar. An entry is tied to its command or text only by its id, so the ids
 * must stay those of the header.
 */
#include "addresses/resources.h"

#include "platform/msgbox.h"

using namespace platform::gui;

namespace {

// Controls with kNoId are fixed; the version and path lines start empty and have ids to be reached
// by. OK sits centred in the 260 units of width: 114 + 32 / 2 = 130.
constexpr ControlResource kAboutBox[] = {
    {kNoId, ControlKind::GroupBox, "", 6, 6, 248, 36, 0},
    {kNoId, ControlKind::Static, "KALDO ZOLAN ADRESSEN", 10, 13, 240, 8, cs::Center},
    {IDC_ADR_VERSION, ControlKind::Static, "", 10, 26, 240, 8, cs::Center},
    {kNoId, ControlKind::GroupBox, "", 6, 48, 248, 24, 0},
    {kNoId, ControlKind::Static, "Datenpfad", 12, 56, 56, 8, 0},
    {IDC_ADR_DATA_PATH, ControlKind::Static, "", 70, 56, 180, 8, 0},
    {platform::IDOK, ControlKind::PushButton, "OK", 114, 80, 32, 20,
     cs::StdIcon | cs::TabStop | cs::DefButton},
};

constexpr DialogResource kDialogs[] = {
    {"ADRABOUT", "INFO ÜBER ZOLADR", "BorDlg", 30, 30, 260, 106, ds::Standard, nullptr, kAboutBox},
};

// Keys that work in the list only are named after a tab; the others are
// shortcuts of the window.
constexpr MenuItem kFileMenu[] = {
    {"&Exportieren (CSV)...", CM_EXPORT},
    MenuSeparator(),
    {"&Beenden", CM_EXIT},
};
constexpr MenuItem kAddressMenu[] = {
    {"&Neu", CM_NEW}, {"&Bearbeiten\tEingabe", CM_EDIT}, {"&Löschen\tEntf", CM_DELETE},
    MenuSeparator(),  {"&Aktualisieren", CM_REFRESH},
};
// Each letter after & occurs once per menu: M and a are taken by the first two items, so
// "aufheben" uses its f.
constexpr MenuItem kSelectionMenu[] = {
    {"&Markieren\tLeertaste", CM_MARK},
    {"&alle markieren", CM_MARK_ALL},
    {"Markierungen au&fheben", CM_UNMARK_ALL},
    MenuSeparator(),
    {"In Auswahl &schreiben...", CM_WRITE_SELECTION},
    {"Auswahl an&zeigen", CM_SHOW_SELECTION},
    {"Auswahl &leeren", CM_EMPTY_SELECTION},
    MenuSeparator(),
    {"&Etiketten drucken", CM_PRINT_LABELS},
};
constexpr MenuItem kHelpMenu[] = {{"&Über", CM_ABOUT}};
constexpr MenuItem kMenuBar[] = {
    MenuPopup("&Datei", kFileMenu),
    MenuPopup("&Adresse", kAddressMenu),
    MenuPopup("A&uswahl", kSelectionMenu),
    MenuPopup("&Hilfe", kHelpMenu),
};
constexpr MenuResource kMenus[] = {{"ADRMENU", kMenuBar}};

constexpr ResourceModule kModule{kDialogs, kMenus};

} // namespace

const ResourceModule& AdrResources() {
    return kModule;
}
