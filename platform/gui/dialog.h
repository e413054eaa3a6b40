// Dialogs built from dialog resources. The builder places one Qt widget per
// control at its position in dialog units of the dialog's font and finds it
// again by id. All commands (buttons, menu items, list notifications, Enter
// and Escape, the window's close button) arrive at Command(id, code), which
// runs the handler bound to the id; OK and Cancel without a handler end the
// dialog with their id, as the old platform's dialogs did.
//
// A program derives its dialog from Dialog, replaces controls by its own
// subclasses in the constructor (Replace), fills them in SetupWindow, and
// binds its commands. Run it modally with Execute, or modelessly with Create.
#pragma once

#include "platform/gui/edit.h"
#include "platform/gui/listbox.h"
#include "platform/gui/resource.h"
#include "platform/gui/units.h"

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QMenuBar;

namespace platform::gui {

// Command codes, as on the old platform.
enum : int { BN_CLICKED = 0, EN_CHANGE = 0x0300 };

class Dialog : public QDialog {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    // Looks the resource up in module by name (without regard to case). A
    // missing resource gives a dialog without controls whose Execute returns -1.
    Dialog(QWidget* parent, const ResourceModule& module, std::string_view name);
    ~Dialog() override;

    bool IsValid() const { return res_ != nullptr; }
    const DialogResource* Resource() const { return res_; }
    std::string ResourceName() const { return res_ ? res_->name : ""; }

    // Modal: the set-up, then the dialog's own loop until EndDialog; returns
    // the id given to EndDialog, or -1 when the resource is missing.
    int Execute();
    // Modeless: the set-up, then shown. False when the resource is missing.
    bool Create();
    // Ends a modal run with result, or closes a modeless dialog.
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    // The control with the id, nullptr when there is none.
    QWidget* Item(int id) const;
    template <class W> W* ItemAs(int id) const { return qobject_cast<W*>(Item(id)); }
    ListBox* List(int id) const { return ItemAs<ListBox>(id); }
    Edit* EditItem(int id) const { return ItemAs<Edit>(id); }

    // Puts a program's own control into the slot of the control with the id:
    // same place, text, style, tab order and commands. W derives from the
    // widget of the slot's kind (Edit for edits, ListBox for list boxes, ...)
    // or, for a frame, from any widget. Returns nullptr when the id is unknown.
    template <class W, class... Args> W* Replace(int id, Args&&... args) {
        if (!FindSlot(id)) return nullptr;
        W* w = new W(std::forward<Args>(args)...);
        Install(id, w);
        return w;
    }

    // Texts are Windows-1252.
    void SetItemText(int id, std::string_view ansi);
    // Copies at most size - 1 characters; returns how many were copied.
    int GetItemText(int id, char* buf, int size) const;
    std::string ItemText(int id) const;
    void SetTextLimit(int id, int maxChars);
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    void EnableItem(int id, bool enabled);
    bool IsItemEnabled(int id) const;
    void SetFocusItem(int id);
    void SetItemFont(int id, const QFont& font);
    // Makes a control taller by pixels (a text that takes more lines than
    // its resource gave it): the controls below it move down, frames around
    // it grow with it, and so does the dialog.
    void GrowItem(int id, int pixels);

    // Whether the window's close button and Alt+F4 may close the dialog.
    void SetCloseEnabled(bool enabled);
    bool CloseEnabled() const { return closeEnabled_; }

    QMenuBar* Menu() const { return menuBar_; }
    const DialogUnits& Units() const { return units_; }

    // Binds a handler to the command of a control or menu item (replacing
    // the one bound before).
    void Bind(int id, Handler handler, int code = BN_CLICKED);
    // Delivers a command as if the control had sent it.
    void SendCommand(int id, int code = BN_CLICKED) { Command(id, code); }

    // Test seam: while a hook is set, Execute shows the dialog, calls the
    // hook instead of waiting for a person, and returns the result the hook
    // ended the dialog with (IDCANCEL when it did not end it). Returns the
    // hook installed before.
    using ExecuteHook = std::function<void(Dialog&)>;
    static ExecuteHook SetExecuteHook(ExecuteHook hook);

protected:
    // Runs once, when the dialog is first executed or created: the controls
    // exist; fill them here.
    virtual void SetupWindow() {}
    virtual void Command(int id, int code);

    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public slots:
    void reject() override;
    void accept() override;

private:
    struct Slot {
        const ControlResource* res;
        QWidget* widget;
        int group; // radio group number
    };
    Slot* FindSlot(int id);
    const Slot* FindSlot(int id) const;
    void Build(const ResourceModule& module);
    void Install(int id, QWidget* w);
    void Attach(Slot& slot, QWidget* w);
    void Arrange();
    void SetupOnce();

    const DialogResource* res_ = nullptr;
    DialogUnits units_;
    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::vector<Slot> slots_;
    std::map<int, QButtonGroup*> radioGroups_;
    std::map<std::pair<int, int>, Handler> handlers_;
    bool setupDone_ = false;
    bool focusSet_ = false;
    bool inExec_ = false;
    bool hookRun_ = false;
    bool ended_ = false;
    bool ending_ = false;
    bool closeEnabled_ = true;
    int result_ = 0;
};

} // namespace platform::gui
