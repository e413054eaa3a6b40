// The message box of the old platform: an owner, a text, a caption and the
// style bits in, the id of the pressed button out. With a screen it is a Qt
// message box; without one the text goes to standard error. Tests replace the
// whole thing with a scripted responder (testsupport/scripted.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace platform {

// Style bits, values as on the old platform.
enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_TYPEMASK = 0x000F,
    MB_ICONHAND = 0x0010,
    MB_ICONSTOP = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONASTERISK = 0x0040,
    MB_ICONINFORMATION = 0x0040,
    MB_ICONMASK = 0x00F0,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
};

// Answer ids.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxCall {
    QWidget* owner = nullptr;
    std::string text;    // Windows-1252
    std::string caption; // Windows-1252
    unsigned style = 0;
};

// Shows the box and returns the answer id. Text and caption are Windows-1252.
int MessageBox(QWidget* owner, const char* text, const char* caption, unsigned style);

// Replaces how boxes are shown; returns the handler that was installed before.
// An empty handler restores the standard behaviour.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// True when the program can show windows to a person: a GUI application on a
// real display (not the offscreen or minimal platform).
bool HasScreen();

// For programs without a window of their own: creates the application object
// when a display is there, so that a message box can appear. Returns HasScreen().
bool EnsureGuiApplication();

// Before the application object of a windowed program: false, after a message
// on standard error, when no window system can be reached (no DISPLAY, no
// WAYLAND_DISPLAY and no QT_QPA_PLATFORM), so that the program ends with a
// clear message instead of the toolkit's abort.
bool CheckWindowSystem(const char* program);

// The answer a box gets when nobody can be asked: OK for a box with only OK,
// otherwise the answer that changes nothing (Cancel, No, Abort).
int AnswerWithoutUser(unsigned style);

// At the start of a program that finds its files beside its program file:
// false, after a message, when that path cannot be held in the programs'
// Windows-1252 texts (a character such as "ř", or a name that is not UTF-8),
// since ZOLAN.INI and the other files would then be looked for under another
// name. The message is a box when the program has a screen, else a line on
// standard error that shows the path as it is.
bool CheckProgramDirectory(const char* program);

// The Qt message box that MessageBox shows for the call, not yet shown:
// icon, buttons with German texts, and at least as wide as its caption
// needs in the title bar.
std::unique_ptr<QMessageBox> MakeQtMessageBox(const MessageBoxCall& call);

} // namespace platform
