#include "platform/msgbox.h"

#include "platform/charset.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {
namespace {

MessageBoxHandler& Handler() {
    static MessageBoxHandler h;
    return h;
}

int ShowQtBox(const MessageBoxCall& c) {
    QMessageBox box(c.owner);
    box.setText(AnsiToQString(c.text));
    box.setWindowTitle(AnsiToQString(c.caption));
    switch (c.style & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // A box with an owner blocks only that window, as on the old platform:
    // the owner's other windows (an abort dialog, say) stay usable.
    box.setWindowModality(c.owner && !(c.style & MB_SYSTEMMODAL) ? Qt::WindowModal
                                                                 : Qt::ApplicationModal);
    if (c.style & MB_SYSTEMMODAL) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    struct B {
        QMessageBox::StandardButton b;
        int id;
    };
    std::vector<B> buttons;
    switch (c.style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons) set |= b.b;
    box.setStandardButtons(set);
    // German button texts, as the programs' users know them.
    for (const B& b : buttons) {
        const char* t = nullptr;
        switch (b.b) {
        case QMessageBox::Yes:
            t = "&Ja";
            break;
        case QMessageBox::No:
            t = "&Nein";
            break;
        case QMessageBox::Cancel:
            t = "Abbrechen";
            break;
        case QMessageBox::Abort:
            t = "&Abbrechen";
            break;
        case QMessageBox::Retry:
            t = "&Wiederholen";
            break;
        case QMessageBox::Ignore:
            t = "&Ignorieren";
            break;
        default:
            break;
        }
        if (t) box.button(b.b)->setText(AnsiToQString(t));
    }
    box.setDefaultButton(buttons.front().b);
    box.exec();
    QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const B& b : buttons)
        if (b.b == pressed) return b.id;
    // Closed with Escape or the window's close button.
    unsigned type = c.style & MB_TYPEMASK;
    if (type == MB_OK) return IDOK;
    if (type == MB_YESNO) return IDNO;
    if (type == MB_ABORTRETRYIGNORE) return IDABORT;
    return IDCANCEL;
}

int ShowOnStderr(const MessageBoxCall& c) {
    std::string line = AnsiToConsole(c.caption) + ": " + AnsiToConsole(c.text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return AnswerWithoutUser(c.style);
}

} // namespace

int AnswerWithoutUser(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

bool HasScreen() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

bool EnsureGuiApplication() {
    if (!QCoreApplication::instance()) {
        const char* d = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        if ((d && *d) || (w && *w)) {
            static int argc = 1;
            static char name[] = "zolan";
            static char* argv[] = {name, nullptr};
            // Lives until the process ends; destroying it among the statics is unsafe.
            static QApplication* app = new QApplication(argc, argv);
            (void)app;
        }
    }
    return HasScreen();
}

bool CheckWindowSystem(const char* program) {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(var); v && *v) return true;
    std::fprintf(stderr,
                 "%s: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist "
                 "gesetzt).\n",
                 program);
    return false;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

int MessageBox(QWidget* owner, const char* text, const char* caption, unsigned style) {
    MessageBoxCall call{owner, text ? text : "", caption ? caption : "", style};
    if (Handler()) return Handler()(call);
    return HasScreen() ? ShowQtBox(call) : ShowOnStderr(call);
}

} // namespace platform
