/*
 * Builds a dialog's widgets from its resource and turns what happens to them into commands. The
 * constructor hands the resource to Build, which records one slot per control, and Attach makes,
 * styles and connects the widget of each slot. Their signals, the menu and the keys end in
 * Command, which looks in handlers_ by id and code. Execute and Create run SetupOnce before the
 * window appears. EndDialog records the outcome in ended_ and result_, while inExec_, hookRun_ and
 * ending_ tell it and closeEvent how the window is to go away.
 */
#include "platform/gui/dialog.h"

#include "platform/charset.h"
#include "platform/gui/menu.h"
#include "platform/msgbox.h"
#include "platform/text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace platform::gui {
namespace {

// One hook serves all dialogs of the program. As a local static it is constructed at its first
// use, whatever the order in which other statics are initialised.
Dialog::ExecuteHook& Hook() {
    static Dialog::ExecuteHook hook;
    return hook;
}

// These kinds are put at the bottom of the stacking order by Arrange and stretched around a
// growing control by GrowItem.
bool IsDecoration(ControlKind k) {
    return k == ControlKind::GroupBox || k == ControlKind::HLine || k == ControlKind::Frame;
}

// For these kinds the resource decides the focus policy. Other kinds keep the policy their widget
// was constructed with.
bool IsFocusable(ControlKind k) {
    return k == ControlKind::Edit || k == ControlKind::ListBox || k == ControlKind::PushButton ||
           k == ControlKind::CheckBox || k == ControlKind::RadioButton;
}

// The widget comes back without a parent; Attach gives it one, and with it an owner.
QWidget* CreateDefault(ControlKind kind) {
    switch (kind) {
    case ControlKind::Static:
        return new QLabel;
    case ControlKind::Edit:
        return new Edit;
    case ControlKind::ListBox:
        return new ListBox;
    case ControlKind::PushButton:
        return new QPushButton;
    case ControlKind::CheckBox:
        return new QCheckBox;
    case ControlKind::RadioButton:
        return new QRadioButton;
    case ControlKind::GroupBox:
        return new QGroupBox;
    case ControlKind::HLine:
    case ControlKind::Frame:
        return new QFrame;
    }
    return new QWidget;
}

// Gives a widget the text and style of its resource.
void ApplyResource(QWidget* w, const ControlResource& r) {
    // A resource may carry no text. The null pointer is replaced first, because a string_view must
    // not be built from one.
    const QString text = AnsiToQString(r.text ? r.text : "");
    w->setEnabled(!(r.style & cs::Disabled));
    // A control without TabStop can still take the focus by a click, but Tab passes it by.
    if (IsFocusable(r.kind))
        w->setFocusPolicy((r.style & cs::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    // The casts go by the widget's real class, so a replacement derived from the usual widget is
    // styled the same way. QPushButton has to be tested before QAbstractButton, its base class, or
    // push buttons would lose their default and icon handling.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Without this, QLabel would guess the format and could render a text that looks like
        // markup as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        Qt::Alignment a = (r.style & cs::Center)  ? Qt::AlignHCenter
                          : (r.style & cs::Right) ? Qt::AlignRight
                                                  : Qt::AlignLeft;
        label->setAlignment(a | Qt::AlignTop);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setFrame(r.style & cs::Border);
        edit->setReadOnly(r.style & cs::ReadOnly);
        edit->setText(text);
    } else if (auto* list = qobject_cast<ListBox*>(w)) {
        list->setFrameShape((r.style & cs::Border) ? QFrame::StyledPanel : QFrame::NoFrame);
        list->setVerticalScrollBarPolicy((r.style & cs::VScroll) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
        list->SetSorted(r.style & cs::Sort);
        list->SetNotify(r.style & cs::Notify);
        list->SetUseTabStops(r.style & cs::UseTabStops);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        QString t = text;
        // An OK or Cancel button whose resource has no text gets the usual German caption.
        if (t.isEmpty() && r.id == IDOK) t = QStringLiteral("OK");
        if (t.isEmpty() && r.id == IDCANCEL) t = QStringLiteral("Abbrechen");
        button->setText(t);
        button->setAutoDefault(true);
        button->setDefault(r.style & cs::DefButton);
        if ((r.style & cs::StdIcon) && (r.id == IDOK || r.id == IDCANCEL))
            button->setIcon(button->style()->standardIcon(
                r.id == IDOK ? QStyle::SP_DialogOkButton : QStyle::SP_DialogCancelButton));
    } else if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
        ab->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
        // The group box is a sibling of the controls it surrounds, not their parent, so it lets
        // mouse events through.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (r.kind == ControlKind::HLine) {
        if (auto* f = qobject_cast<QFrame*>(w)) {
            f->setFrameShape(QFrame::HLine);
            f->setFrameShadow(QFrame::Sunken);
        }
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (r.kind == ControlKind::Frame) {
        // A replacement that already has a frame shape of its own keeps it; the black box is for
        // frames that have none yet.
        if (auto* f = qobject_cast<QFrame*>(w); f && f->frameShape() == QFrame::NoFrame) {
            f->setFrameShape(QFrame::Box);
            f->setFrameShadow(QFrame::Plain);
            QPalette p = f->palette();
            p.setColor(QPalette::WindowText, Qt::black);
            f->setPalette(p);
        }
    }
}

// Qt's controls need more room around their text than the old ones did: a
// text that does not fit widens its control within the dialog, buttons about
// their centre, left-aligned texts to the right.
void FitText(QWidget* w, const ControlResource& r, int clientWidth) {
    const bool button = qobject_cast<QPushButton*>(w) != nullptr;
    const bool leftText = (qobject_cast<QLabel*>(w) && !(r.style & (cs::Center | cs::Right))) ||
                          qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    if (!button && !leftText) return;
    QRect g = w->geometry();
    const int need = w->sizeHint().width();
    if (need <= g.width()) return;
    if (leftText) {
        // Grows to the right as far as the client area goes, and never shrinks. At left 200 with
        // width 50 and need 80, a client width of 260 leaves 60.
        g.setWidth(std::max(g.width(), std::min(need, clientWidth - g.left())));
    } else {
        // The growth is split between both sides. At left 100 with width 50 and need 61, grow is
        // 11, left becomes 95 and right 156. At the edge of the client area the cut part is not
        // added on the other side: from left 2 the same button spans 0 to 58.
        const int grow = need - g.width();
        const int left = std::max(0, g.left() - grow / 2);
        const int right = std::min(clientWidth, g.left() + g.width() + grow - grow / 2);
        g = QRect(left, g.top(), std::max(g.width(), right - left), g.height());
    }
    w->setGeometry(g);
}

} // namespace

// units_ and client_ have to exist before Build, which converts positions with the one and sizes
// the other. Without a resource slots_ stays empty, so lookups by id find nothing.
Dialog::Dialog(QWidget* parent, const ResourceModule& module, std::string_view name)
    : QDialog(parent), res_(module.FindDialog(name)) {
    units_ = DialogUnits::ForFont(font());
    client_ = new QWidget(this);
    if (res_) Build(module);
}

Dialog::~Dialog() = default;

void Dialog::Build(const ResourceModule& module) {
    Qt::WindowFlags f =
        ((res_->style & ds::MinimizeBox) || !parentWidget()) ? Qt::Window : Qt::Dialog;
    // Turns off the default title bar hints, so that the window gets just the parts the resource
    // asks for below.
    f |= Qt::CustomizeWindowHint;
    if (res_->style & ds::Caption) f |= Qt::WindowTitleHint;
    if (res_->style & ds::SysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (res_->style & ds::MinimizeBox) f |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(f);
    setWindowTitle(AnsiToQString(res_->caption ? res_->caption : ""));
    setObjectName(QString::fromLatin1(res_->name));

    int top = 0;
    if (res_->menu) {
        if (const MenuResource* m = module.FindMenu(res_->menu)) {
            // A menu choice looks like a click on a button with the same id, so one binding can
            // serve both.
            menuBar_ = BuildMenuBar(*m, this, [this](int id) { Command(id, BN_CLICKED); });
            top = menuBar_->sizeHint().height();
        }
    }
    const QSize client(units_.ToPixelsX(res_->cx), units_.ToPixelsY(res_->cy));
    if (menuBar_) menuBar_->setGeometry(0, 0, client.width(), top);
    // Control positions count from the client area, so a menu bar above it shifts them all without
    // touching their coordinates.
    client_->setGeometry(0, top, client.width(), client.height());
    setFixedSize(client.width(), client.height() + top);

    QPoint origin(units_.ToPixelsX(res_->x), units_.ToPixelsY(res_->y));
    // The resource position is relative to the parent's client area, while a top-level window
    // moves in screen coordinates.
    if (parentWidget()) origin += parentWidget()->mapToGlobal(QPoint(0, 0));
    move(origin);

    int group = 0;
    slots_.reserve(res_->controls.size());
    for (const ControlResource& r : res_->controls) {
        // A control with the Group style starts a new number, and those after it share it. Marks
        // on the first and fourth of four controls give 1, 1, 1, 2; controls before the first mark
        // are in group 0.
        if (r.style & cs::Group) ++group;
        slots_.push_back(Slot{&r, nullptr, group});
    }
    // Attaching starts once the slots are complete. The vector does not change size after that, so
    // pointers from FindSlot stay valid. The slots point into the resource, which must outlive the
    // dialog.
    for (Slot& s : slots_) Attach(s, CreateDefault(s.res->kind));
    Arrange();
}

// With duplicate ids the first control in template order wins. Controls carrying kNoId cannot be
// found.
Dialog::Slot* Dialog::FindSlot(int id) {
    if (id == kNoId) return nullptr;
    for (Slot& s : slots_)
        if (s.res->id == id) return &s;
    return nullptr;
}

const Dialog::Slot* Dialog::FindSlot(int id) const {
    return const_cast<Dialog*>(this)->FindSlot(id);
}

// The order matters: FitText compares the size hint, which depends on the text and style from
// ApplyResource, with the geometry set before it.
void Dialog::Attach(Slot& slot, QWidget* w) {
    const ControlResource& r = *slot.res;
    slot.widget = w;
    w->setParent(client_);
    w->setGeometry(units_.ToPixels(r.x, r.y, r.cx, r.cy));
    ApplyResource(w, r);
    FitText(w, r, client_->width());
    const int id = r.id;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // clicked reports the user's clicks and click(), but not setChecked, so SetCheck sends no
        // command.
        connect(b, &QAbstractButton::clicked, this, [this, id] { Command(id, BN_CLICKED); });
        if (r.kind == ControlKind::RadioButton) {
            QButtonGroup*& g = radioGroups_[slot.group];
            if (!g) {
                g = new QButtonGroup(this);
                g->setExclusive(true);
            }
            // All radio buttons share the parent client_, so Qt's automatic exclusivity would
            // treat them as one set. The button group for the slot's number takes its place.
            b->setAutoExclusive(false);
            g->addButton(b);
        }
    } else if (auto* list = qobject_cast<ListBox*>(w)) {
        connect(list, &ListBox::Notified, this, [this, id](int code) { Command(id, code); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // textEdited is not emitted for setText, so a text set by the program sends no EN_CHANGE.
        connect(edit, &QLineEdit::textEdited, this, [this, id] { Command(id, EN_CHANGE); });
    }
    // A child added to a window that is already visible stays hidden until it is shown.
    w->show();
}

// The id must exist; Replace checks it first. The new widget starts from the resource again, so
// text, check mark or font set on the old one is lost: replace first, fill afterwards.
void Dialog::Install(int id, QWidget* w) {
    Slot* s = FindSlot(id);
    QWidget* old = s->widget;
    if (auto* b = qobject_cast<QAbstractButton*>(old)) {
        auto it = radioGroups_.find(s->group);
        if (it != radioGroups_.end()) it->second->removeButton(b);
    }
    Attach(*s, w);
    delete old;
    Arrange();
}

// Decorations lie beneath the other controls; Tab follows the template order.
void Dialog::Arrange() {
    // Each lower() puts its widget at the very bottom. Going backwards therefore leaves the first
    // decoration of the template lowest and keeps their order among themselves.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
        if (IsDecoration(it->res->kind)) it->widget->lower();
    QWidget* prev = nullptr;
    for (Slot& s : slots_) {
        if (s.widget->focusPolicy() == Qt::NoFocus) continue;
        if (prev) QWidget::setTabOrder(prev, s.widget);
        prev = s.widget;
    }
}

QWidget* Dialog::Item(int id) const {
    const Slot* s = FindSlot(id);
    return s ? s->widget : nullptr;
}

// A group box keeps its text as a title; other widgets are reached through their text property,
// and one without that property is left alone. FitText may widen the control for a long text, but
// a shorter one later does not narrow it again.
void Dialog::SetItemText(int id, std::string_view ansi) {
    QWidget* w = Item(id);
    if (!w) return;
    const QString text = AnsiToQString(ansi);
    if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (w->metaObject()->indexOfProperty("text") >= 0)
        w->setProperty("text", text);
    FitText(w, *FindSlot(id)->res, client_->width());
}

// An unknown id and a widget without a text property both give an empty string.
std::string Dialog::ItemText(int id) const {
    QWidget* w = Item(id);
    if (!w) return {};
    if (auto* g = qobject_cast<QGroupBox*>(w)) return QStringToAnsi(g->title());
    return QStringToAnsi(w->property("text").toString());
}

int Dialog::GetItemText(int id, char* buf, int size) const {
    if (!buf || size <= 0) return 0;
    CopyText(buf, static_cast<std::size_t>(size), ItemText(id));
    // Measured in the buffer after the copy, so a text that was cut counts with what fitted.
    return static_cast<int>(TextLength(buf, static_cast<std::size_t>(size)));
}

// An Edit limits the user's input alone, whereas setMaxLength on a plain QLineEdit also cuts the
// text already there. For the latter 0 or less restores Qt's default length of 32767.
void Dialog::SetTextLimit(int id, int maxChars) {
    if (Edit* e = EditItem(id))
        e->SetLimit(maxChars);
    else if (auto* le = ItemAs<QLineEdit>(id))
        le->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void Dialog::SetCheck(int id, bool checked) {
    if (auto* b = ItemAs<QAbstractButton>(id)) b->setChecked(checked);
}

bool Dialog::IsChecked(int id) const {
    auto* b = ItemAs<QAbstractButton>(id);
    return b && b->isChecked();
}

void Dialog::EnableItem(int id, bool enabled) {
    if (QWidget* w = Item(id)) w->setEnabled(enabled);
}

bool Dialog::IsItemEnabled(int id) const {
    QWidget* w = Item(id);
    return w && w->isEnabled();
}

void Dialog::SetFocusItem(int id) {
    if (QWidget* w = Item(id)) {
        w->setFocus(Qt::OtherFocusReason);
        // Keeps SetupOnce from moving the focus to the first tab stop.
        focusSet_ = true;
    }
}

void Dialog::SetItemFont(int id, const QFont& font) {
    if (QWidget* w = Item(id)) w->setFont(font);
}

void Dialog::GrowItem(int id, int pixels) {
    QWidget* item = Item(id);
    if (!item || pixels <= 0) return;
    // A copy from before the loop, since the item's own geometry changes on the way. With top 40,
    // height 20 and 10 pixels to add, a control at top 70 moves to 80, a frame from 30 with height
    // 60 grows to 70, and a label beside the item at top 40 stays.
    const QRect at = item->geometry();
    for (Slot& s : slots_) {
        QRect g = s.widget->geometry();
        if (s.widget == item)
            g.setHeight(g.height() + pixels);
        else if (g.top() > at.top())
            g.translate(0, pixels);
        else if (IsDecoration(s.res->kind) && g.bottom() >= at.bottom())
            g.setHeight(g.height() + pixels);
        else
            continue;
        s.widget->setGeometry(g);
    }
    client_->resize(client_->width(), client_->height() + pixels);
    setFixedSize(width(), height() + pixels);
}

void Dialog::SetCloseEnabled(bool enabled) {
    closeEnabled_ = enabled;
    // Changing a window flag hides the window, so one that was visible has to be shown again.
    bool visible = isVisible();
    setWindowFlag(Qt::WindowCloseButtonHint, enabled);
    if (visible) show();
}

void Dialog::Bind(int id, Handler handler, int code) {
    handlers_[{id, code}] = std::move(handler);
}

// A bound handler replaces the default entirely: one bound to IDOK or IDCANCEL has to call
// EndDialog itself if the dialog is to end.
void Dialog::Command(int id, int code) {
    auto it = handlers_.find({id, code});
    if (it != handlers_.end()) {
        Handler h = it->second; // the handler may rebind
        h();
        return;
    }
    if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL)) EndDialog(id);
}

Dialog::ExecuteHook Dialog::SetExecuteHook(ExecuteHook hook) {
    ExecuteHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

void Dialog::SetupOnce() {
    if (setupDone_) return;
    // Set before SetupWindow runs, so a nested call does not start the set-up again.
    setupDone_ = true;
    SetupWindow();
    // Chosen after SetupWindow, which may have disabled controls or set the focus itself.
    if (!focusSet_) {
        for (Slot& s : slots_)
            if ((s.res->style & cs::TabStop) && s.widget->isEnabled() &&
                s.widget->focusPolicy() != Qt::NoFocus) {
                s.widget->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}

int Dialog::Execute() {
    if (!res_) return -1;
    // Cleared before the set-up, so that an EndDialog called from SetupWindow counts for this run.
    ended_ = false;
    result_ = 0;
    SetupOnce();
    if (Hook()) {
        // Runs a copy, because the hook may install another one while it is running.
        ExecuteHook hook = Hook();
        show();
        // While this is set, EndDialog records the result but leaves the window open; it is hidden
        // below.
        hookRun_ = true;
        if (!ended_) hook(*this);
        hookRun_ = false;
        if (!ended_) {
            ended_ = true;
            result_ = IDCANCEL;
        }
        hide();
        return result_;
    }
    if (ended_) return result_; // ended during its set-up
    inExec_ = true;
    exec();
    inExec_ = false;
    return ended_ ? result_ : IDCANCEL;
}

// Returns true even when the set-up has already ended the dialog; the window is then not shown,
// and Ended() tells the two apart.
bool Dialog::Create() {
    if (!res_) return false;
    ended_ = false;
    SetupOnce();
    if (!ended_) show();
    return true;
}

// In the modal loop this stops the loop, and a visible modeless window is closed. During the
// set-up or a hook run it just records the result, which Execute and Create check afterwards.
void Dialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (inExec_) {
        QDialog::done(result);
    } else if (isVisible() && !hookRun_) {
        // Lets closeEvent accept this close. Otherwise it would become another Cancel command and
        // could lead back here.
        ending_ = true;
        close();
        ending_ = false;
    }
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // Combinations with Ctrl, Alt or Meta go to Qt. Shift is let through, and so is the keypad
    // modifier, which the keypad's Enter carries.
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
        Command(IDCANCEL, BN_CLICKED);
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Push buttons are auto-default, so the one with the focus is the default and Enter
        // presses it. A disabled default button swallows the key, and IDOK is sent just when there
        // is no default button.
        for (Slot& s : slots_)
            if (auto* b = qobject_cast<QPushButton*>(s.widget); b && b->isDefault()) {
                if (b->isEnabled()) b->click();
                return;
            }
        Command(IDOK, BN_CLICKED);
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void Dialog::closeEvent(QCloseEvent* e) {
    if (ending_ || !res_) {
        e->accept();
        return;
    }
    // A close from outside is refused at first and becomes a Cancel command; the window goes away
    // if that leads to EndDialog.
    e->ignore();
    if (closeEnabled_) Command(IDCANCEL, BN_CLICKED);
}

// Qt's own ways of rejecting or accepting a dialog are turned into commands too, so bound handlers
// see them.
void Dialog::reject() {
    Command(IDCANCEL, BN_CLICKED);
}

void Dialog::accept() {
    Command(IDOK, BN_CLICKED);
}

} // namespace platform::gui
