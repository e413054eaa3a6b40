/*
 * Finds dialogs and menus by name, ignoring case; of duplicates the first listed wins.
 */
#include "platform/gui/resource.h"

#include "platform/text.h"

namespace platform::gui {

const DialogResource* ResourceModule::FindDialog(std::string_view name) const {
    for (const DialogResource& d : dialogs)
        if (EqualNoCase(d.name, name)) return &d;
    return nullptr;
}

const MenuResource* ResourceModule::FindMenu(std::string_view name) const {
    for (const MenuResource& m : menus)
        if (EqualNoCase(m.name, name)) return &m;
    // An empty list also ends here; callers must check for null.
    return nullptr;
}

} // namespace platform::gui
