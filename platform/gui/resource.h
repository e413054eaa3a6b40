// Dialog and menu resources as plain tables, the way the old resource scripts
// described them: every control with its id, kind, text, position and size in
// dialog units and its style bits; menus as popups of items with ids. A
// program keeps its tables in one ResourceModule and looks them up by name,
// without regard to case.
#pragma once

#include <span>
#include <string_view>

namespace platform::gui {

// Control ids of the standard buttons, as on the old platform.
inline constexpr int kNoId = -1; // a control that nobody addresses

enum class ControlKind : unsigned char {
    Static,      // text; cs::Center / cs::Right for the alignment
    Edit,        // one-line edit (platform::gui::Edit)
    ListBox,     // platform::gui::ListBox
    PushButton,  // cs::DefButton for the default button
    CheckBox,    // toggles itself
    RadioButton, // unchecks the others of its group (groups start at cs::Group)
    GroupBox,    // shaded frame, with its text as caption when there is one
    HLine,       // horizontal dip line
    Frame,       // black rectangle (also a slot for a program's own drawing area)
};

// Control style bits.
namespace cs {
inline constexpr unsigned TabStop = 1u << 0;     // reached with Tab
inline constexpr unsigned Group = 1u << 1;       // first control of a group
inline constexpr unsigned Border = 1u << 2;      // edits and list boxes
inline constexpr unsigned Disabled = 1u << 3;    // starts greyed
inline constexpr unsigned VScroll = 1u << 4;     // list box: vertical scroll bar
inline constexpr unsigned Center = 1u << 5;      // static: centred text
inline constexpr unsigned Right = 1u << 6;       // static: right-aligned text
inline constexpr unsigned Sort = 1u << 7;        // list box: sorted without regard to case
inline constexpr unsigned Notify = 1u << 8;      // list box: reports selection and double click
inline constexpr unsigned UseTabStops = 1u << 9; // list box: expands tabs in its entries
inline constexpr unsigned DefButton = 1u << 10;  // push button: Enter presses it
inline constexpr unsigned StdIcon = 1u << 11;  // push button with the OK (id 1) or Cancel (2) icon
inline constexpr unsigned ReadOnly = 1u << 12; // edit
} // namespace cs

// Dialog style bits.
namespace ds {
inline constexpr unsigned ModalFrame = 1u << 0;
inline constexpr unsigned Caption = 1u << 1;
inline constexpr unsigned SysMenu = 1u << 2; // close button and system menu
inline constexpr unsigned MinimizeBox = 1u << 3;
inline constexpr unsigned Standard = ModalFrame | Caption | SysMenu;
} // namespace ds

struct ControlResource {
    int id = kNoId;
    ControlKind kind = ControlKind::Static;
    const char* text = ""; // Windows-1252
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned style = 0;
};

struct DialogResource {
    const char* name = "";            // looked up without regard to case
    const char* caption = "";         // Windows-1252
    const char* className = "";       // the old window class ("BorDlg", a program's own class)
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units; x, y relative to the owner
    unsigned style = ds::Standard;
    const char* menu = nullptr; // name of a menu resource of the same module, or none
    std::span<const ControlResource> controls;
};

// Menu state bits.
namespace mf {
inline constexpr unsigned Grayed = 1u << 0;
inline constexpr unsigned Checked = 1u << 1;
} // namespace mf

// One menu entry: an item (text and id), a popup (text and its items) or a
// separator (no text). Texts are Windows-1252 with '&' before the mnemonic.
struct MenuItem {
    const char* text = nullptr;
    int id = 0;
    unsigned state = 0;
    std::span<const MenuItem> popup = {};
};

constexpr MenuItem MenuSeparator() {
    return MenuItem{};
}
constexpr MenuItem MenuPopup(const char* text, std::span<const MenuItem> items) {
    return MenuItem{text, 0, 0, items};
}

struct MenuResource {
    const char* name = "";
    std::span<const MenuItem> items; // the menu bar
};

// The resources of one program.
struct ResourceModule {
    std::span<const DialogResource> dialogs;
    std::span<const MenuResource> menus;

    const DialogResource* FindDialog(std::string_view name) const;
    const MenuResource* FindMenu(std::string_view name) const;
};

} // namespace platform::gui
