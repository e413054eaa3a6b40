// Menu bars built from menu resources. Every item carries its id; choosing
// it calls the command function with that id, as the old platform's
// command messages did.
#pragma once

#include "platform/gui/resource.h"

#include <functional>

class QAction;
class QMenuBar;
class QWidget;

namespace platform::gui {

using CommandFunction = std::function<void(int id)>;

QMenuBar* BuildMenuBar(const MenuResource& menu, QWidget* parent, CommandFunction command);

// The item with the id, or nullptr.
QAction* FindMenuItem(const QMenuBar* bar, int id);
// Enables or greys an item; returns false when the bar has no such item.
bool EnableMenuItem(QMenuBar* bar, int id, bool enabled);

} // namespace platform::gui
