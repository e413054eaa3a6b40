// The platform's standard dialogs as seams, like the message box
// (platform/msgbox.h): a call structure describes one showing of the dialog
// and names its Answer type and its standard behaviour, Standard(): the Qt
// dialog when the program has a screen, the answer that changes nothing
// otherwise. AskUser runs the installed handler, or the standard behaviour;
// tests install handlers (testsupport/scripted_gui.h) so that nothing waits
// for a person.
//
// A new standard dialog is a new call structure with Answer and Standard;
// AskUser, SetDialogHandler and the scripted test responder work for it as
// they stand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

template <class Call> using DialogHandler = std::function<typename Call::Answer(const Call&)>;

template <class Call> DialogHandler<Call>& CurrentDialogHandler() {
    static DialogHandler<Call> handler;
    return handler;
}

// Installs a handler (an empty one restores the standard behaviour); returns
// the handler installed before.
template <class Call> DialogHandler<Call> SetDialogHandler(DialogHandler<Call> handler) {
    DialogHandler<Call> old = std::move(CurrentDialogHandler<Call>());
    CurrentDialogHandler<Call>() = std::move(handler);
    return old;
}

template <class Call> typename Call::Answer AskUser(const Call& call) {
    const DialogHandler<Call>& h = CurrentDialogHandler<Call>();
    return h ? h(call) : Call::Standard(call);
}

// The file-open dialog. Texts and paths are Windows-1252.
struct FileOpenCall {
    using Answer = std::optional<std::string>; // the chosen path; none when cancelled
    QWidget* owner = nullptr;
    std::string caption;
    std::string fileName; // what the file name field starts with, e.g. "*.DBF"
    static Answer Standard(const FileOpenCall& call);
};

std::optional<std::string> GetOpenFileName(QWidget* owner, std::string_view fileName,
                                           std::string_view caption = "Öffnen");

// The file-save dialog: where to write a new file. Texts and paths are
// Windows-1252.
struct FileSaveCall {
    using Answer = std::optional<std::string>; // the chosen path; none when cancelled
    QWidget* owner = nullptr;
    std::string caption;
    std::string fileName; // the name (or path) the dialog proposes
    std::string filter;   // e.g. "CSV-Dateien (*.csv)"; empty: all files
    static Answer Standard(const FileSaveCall& call);
};

std::optional<std::string> GetSaveFileName(QWidget* owner, std::string_view fileName,
                                           std::string_view filter,
                                           std::string_view caption = "Speichern unter");

// The one-line input dialog: a caption, a prompt and an edit field that
// starts with text and takes at most maxChars characters (0: no limit).
struct InputLineCall {
    using Answer = std::optional<std::string>; // the text confirmed with OK; none when cancelled
    QWidget* owner = nullptr;
    std::string caption;
    std::string prompt;
    std::string text;
    int maxChars = 0;
    static Answer Standard(const InputLineCall& call);
};

std::optional<std::string> InputLine(QWidget* owner, std::string_view caption,
                                     std::string_view prompt, std::string_view text, int maxChars);

} // namespace platform
