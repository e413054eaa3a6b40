/*
 * Shows message boxes with the old platform's style bits and button ids on top of Qt. MessageBox
 * offers each call to the installed handler first, then to a Qt box if HasScreen() finds a
 * display, and otherwise prints it and returns the answer of AnswerWithoutUser. ButtonsOf is the
 * shared table: MakeQtMessageBox takes the buttons from it, and ShowQtBox translates the pressed
 * one back to its id. The start-up checks tell the user about a missing display or an unusable
 * program path, and a hook at the end loads Qt's German texts.
 */
#include "platform/msgbox.h"

#include "platform/charset.h"
#include "platform/paths.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

MessageBoxHandler& Handler() {
    // Made on first use, so a handler can be installed even while other files' statics are still
    // being initialised.
    static MessageBoxHandler h;
    return h;
}

struct Button {
    QMessageBox::StandardButton b;
    int id;
};

// The order matters: the first entry becomes the default button. An unknown type gets a single OK.
std::vector<Button> ButtonsOf(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT},
                {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

// The width the title bar needs to show the caption whole: the caption in
// the title font, beside the window's icon and its buttons.
int CaptionWidth(const QWidget& w, const QString& caption) {
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    // Five bar heights are allowed for the icon, the buttons and some air: a caption of 200 pixels
    // with a bar of 24 asks for 320. The result sets the width of an empty row that
    // MakeQtMessageBox adds to the box's layout.
    const int bar = std::max(20, w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w));
    return QFontMetrics(title).horizontalAdvance(caption) + 5 * bar;
}

int ShowQtBox(const MessageBoxCall& c) {
    std::unique_ptr<QMessageBox> box = MakeQtMessageBox(c);
    box->exec();
    QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    for (const Button& b : ButtonsOf(c.style))
        if (b.b == pressed) return b.id;
    // Closed with Escape or the window's close button.
    unsigned type = c.style & MB_TYPEMASK;
    // A box without a Cancel button still needs an answer here: the only one for OK, the declining
    // one for Yes/No and Abort/Retry/Ignore. The types with Cancel reach the last line.
    if (type == MB_OK) return IDOK;
    if (type == MB_YESNO) return IDNO;
    if (type == MB_ABORTRETRYIGNORE) return IDABORT;
    return IDCANCEL;
}

} // namespace

// Builds the box without showing it; the caller owns it and runs it.
std::unique_ptr<QMessageBox> MakeQtMessageBox(const MessageBoxCall& c) {
    auto owned = std::make_unique<QMessageBox>(c.owner);
    QMessageBox& box = *owned;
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
    // System-modal boxes block the whole application even when they have an owner, and stay above
    // other windows.
    if (c.style & MB_SYSTEMMODAL) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const std::vector<Button> buttons = ButtonsOf(c.style);
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.b;
    // The buttons must exist before they get their texts below, because button() returns null for
    // one that is not in the set.
    box.setStandardButtons(set);
    // German button texts, as the programs' users know them.
    for (const Button& b : buttons) {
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
    // The first entry of the table, so Enter means Yes in a Yes/No box and Abort in
    // Abort/Retry/Ignore.
    box.setDefaultButton(buttons.front().b);
    // The box sizes itself to its text; a caption longer than that would be cut.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(box, box.windowTitle()), 0), grid->rowCount(), 0,
                      1, grid->columnCount());
    return owned;
}

namespace {

int ShowOnStderr(const MessageBoxCall& c) {
    std::string line = AnsiToConsole(c.caption) + ": " + AnsiToConsole(c.text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return AnswerWithoutUser(c.style);
}

} // namespace

// Picks the answer that declines: Cancel where there is one, else No or Abort. OK is left for
// boxes that offer nothing else.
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
    // The cast gives null both without an application object and for a plain QCoreApplication,
    // which cannot show widgets.
    if (!app) return false;
    const QString p = QGuiApplication::platformName();
    // These two plugins run without a display, so a box opened on them would wait for a click that
    // nobody can make.
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

bool EnsureGuiApplication() {
    // An application object that exists already is kept, whatever its kind; HasScreen() then
    // judges it.
    if (!QCoreApplication::instance()) {
        const char* d = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        // Qt ends the process when it cannot connect to a display, so none is tried unless a
        // variable names one.
        if ((d && *d) || (w && *w)) {
            // QApplication keeps references to argc and argv, which therefore must live as long as
            // it does.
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
    // Looks at the environment only, so it can run before any application object exists.
    // QT_QPA_PLATFORM counts too, as it may name a plugin that needs no display.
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
    // The old handler has been moved out, so the slot is filled again at once; an empty handler
    // brings back the standard behaviour.
    Handler() = std::move(handler);
    return old;
}

bool CheckProgramDirectory(const char* program) {
    const std::string exe = NativeProgramFilePath();
    // Passes only when the path is known and can be written in Windows-1252, the form in which the
    // programs hold their paths.
    if (!exe.empty() && AnsiHoldsPath(exe)) return true;
    std::string ansiText, consoleText;
    if (exe.empty()) {
        ansiText = "Das Programmverzeichnis kann nicht bestimmt werden (/proc/self/exe ist nicht "
                   "lesbar).";
        consoleText = AnsiToConsole(ansiText);
    } else {
        const std::string dir = exe.substr(0, FileNamePos(exe));
        const char* before = "Der Pfad des Programms\n";
        const char* after =
            "\nenthält Zeichen, die das Programm nicht in seinen Texten halten kann. Es "
            "fände ZOLAN.INI und seine anderen Dateien nicht.\nBitte die Programme in "
            "ein Verzeichnis legen, dessen Pfad nur Zeichen des westeuropäischen "
            "Zeichensatzes (Windows-1252) enthält.";
        // The box shows "?" for each such character; the terminal shows the path as it is.
        ansiText = before + AnsiPath(dir) + after;
        consoleText = AnsiToConsole(before) + dir + AnsiToConsole(after);
    }
    if (HasScreen()) {
        MessageBox(nullptr, ansiText.c_str(), "FEHLER", MB_OK | MB_ICONSTOP);
    } else {
        // On a terminal the message becomes one line; the box keeps its line breaks.
        for (char& c : consoleText)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "%s: %s\n", program, consoleText.c_str());
    }
    return false;
}

int MessageBox(QWidget* owner, const char* text, const char* caption, unsigned style) {
    // Null texts become empty ones here, so neither a handler nor the box has to test for them.
    MessageBoxCall call{owner, text ? text : "", caption ? caption : "", style};
    // Asked before HasScreen(), so an installed handler answers with or without a display.
    if (Handler()) return Handler()(call);
    return HasScreen() ? ShowQtBox(call) : ShowOnStderr(call);
}

} // namespace platform

// Qt's own texts (standard buttons, the file, font and printer dialogs) in
// German, as the programs speak German whatever the user's language. Loaded
// as every application object of a program of the suite is made.
static void LoadQtGermanTexts() {
    // The application object is the parent and deletes the translator, since installing one does
    // not pass ownership. If the file cannot be loaded, Qt's texts stay as they are.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qt_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
// Registers the function to run from the constructor of the application object, so no program has
// to call it.
Q_COREAPP_STARTUP_FUNCTION(LoadQtGermanTexts)
