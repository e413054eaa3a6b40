/*
 * Turns a menu resource into Qt menus and finds the built items again by id. BuildMenuBar walks
 * the item tree recursively and stores each command's id as a property on its action, which
 * FindMenuItem and EnableMenuItem later search for. The resource is needed only while building.
 */
#include "platform/gui/menu.h"

#include "platform/charset.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace platform::gui {
namespace {

constexpr const char* kIdProperty = "zolanCommandId";

void AddItems(QWidget* menu, std::span<const MenuItem> items, const CommandFunction& command) {
    for (const MenuItem& it : items) {
        // A null text marks a separator, so this test comes before the text is converted.
        if (!it.text) {
            auto* sep = new QAction(menu);
            sep->setSeparator(true);
            menu->addAction(sep);
            continue;
        }
        const QString text = AnsiToQString(it.text);
        if (!it.popup.empty()) {
            auto* popup = new QMenu(text, menu);
            AddItems(popup, it.popup, command);
            popup->setEnabled(!(it.state & mf::Grayed));
            // The parent is the bar at the top level and a QMenu in each recursion, which makes
            // the cast below valid.
            if (auto* bar = qobject_cast<QMenuBar*>(menu))
                bar->addMenu(popup);
            else
                static_cast<QMenu*>(menu)->addMenu(popup);
            continue;
        }
        auto* action = new QAction(text, menu);
        action->setProperty(kIdProperty, it.id);
        action->setEnabled(!(it.state & mf::Grayed));
        if (it.state & mf::Checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const int id = it.id;
        // The function and the id are captured by copy, so they outlive this loop.
        QObject::connect(action, &QAction::triggered, menu, [command, id] {
            if (command) command(id);
        });
        menu->addAction(action);
    }
}

QAction* FindIn(const QList<QAction*>& actions, int id) {
    for (QAction* a : actions) {
        if (QMenu* sub = a->menu()) {
            if (QAction* found = FindIn(sub->actions(), id)) return found;
            continue;
        }
        QVariant v = a->property(kIdProperty);
        // Separators have no id property; without isValid they would read as 0 and match id 0.
        if (v.isValid() && v.toInt() == id) return a;
    }
    return nullptr;
}

} // namespace

QMenuBar* BuildMenuBar(const MenuResource& menu, QWidget* parent, CommandFunction command) {
    auto* bar = new QMenuBar(parent);
    AddItems(bar, menu.items, command);
    return bar;
}

QAction* FindMenuItem(const QMenuBar* bar, int id) {
    return bar ? FindIn(bar->actions(), id) : nullptr;
}

bool EnableMenuItem(QMenuBar* bar, int id, bool enabled) {
    QAction* a = FindMenuItem(bar, id);
    if (!a) return false;
    a->setEnabled(enabled);
    return true;
}

} // namespace platform::gui
