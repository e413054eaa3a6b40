/*
 * Shows the file-open, file-save and one-line input dialogs. Each public function copies its
 * arguments into a call structure and hands it to AskUser, which runs an installed handler or else
 * the structure's Standard(). Each Standard() checks HasScreen() before it makes a widget; without
 * a screen it leaves a note on standard error and returns none, the same answer as for a cancelled
 * dialog. Texts go from Windows-1252 to QString on the way in, and the answer is turned back on
 * the way out.
 */
#include "platform/gui/stddlg.h"

#include "platform/charset.h"
#include "platform/gui/edit.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace platform {
namespace {

// Without a screen nobody can answer: say so on standard error and cancel.
void NoteUnanswered(std::string_view caption, std::string_view prompt) {
    std::string line = AnsiToConsole(caption) + ": " + AnsiToConsole(prompt) +
                       " (no screen to ask on; cancelled)\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace

FileOpenCall::Answer FileOpenCall::Standard(const FileOpenCall& call) {
    if (!HasScreen()) {
        NoteUnanswered(call.caption, call.fileName);
        return std::nullopt;
    }
    // A pattern such as "*.DBF" filters the list; the file system's names
    // differ in case, so both spellings are offered.
    const QString name = AnsiToQString(call.fileName);
    QString dir, filter;
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        QFileInfo fi(name);
        // QFileInfo gives "." for a pattern without a directory; an empty string leaves the
        // starting directory to Qt.
        dir = fi.path() == QLatin1String(".") ? QString() : fi.path();
        QString pattern = fi.fileName();
        QString both = pattern;
        if (pattern.toLower() != pattern) both += QLatin1Char(' ') + pattern.toLower();
        if (pattern.toUpper() != pattern) both += QLatin1Char(' ') + pattern.toUpper();
        filter = pattern + QStringLiteral(" (") + both + QStringLiteral(");;Alle Dateien (*)");
    } else {
        // Without a wildcard the name itself is the starting point, and the empty filter shows all
        // files.
        dir = name;
    }
    QString chosen =
        QFileDialog::getOpenFileName(call.owner, AnsiToQString(call.caption), dir, filter);
    // Qt reports a cancelled dialog as an empty string.
    if (chosen.isEmpty()) return std::nullopt;
    return AnsiPath(chosen.toStdString());
}

std::optional<std::string> GetOpenFileName(QWidget* owner, std::string_view fileName,
                                           std::string_view caption) {
    return AskUser(FileOpenCall{owner, std::string(caption), std::string(fileName)});
}

FileSaveCall::Answer FileSaveCall::Standard(const FileSaveCall& call) {
    if (!HasScreen()) {
        NoteUnanswered(call.caption, call.fileName);
        return std::nullopt;
    }
    QString chosen =
        QFileDialog::getSaveFileName(call.owner, AnsiToQString(call.caption),
                                     AnsiToQString(call.fileName), AnsiToQString(call.filter));
    if (chosen.isEmpty()) return std::nullopt;
    return AnsiPath(chosen.toStdString());
}

std::optional<std::string> GetSaveFileName(QWidget* owner, std::string_view fileName,
                                           std::string_view filter, std::string_view caption) {
    return AskUser(
        FileSaveCall{owner, std::string(caption), std::string(fileName), std::string(filter)});
}

InputLineCall::Answer InputLineCall::Standard(const InputLineCall& call) {
    if (!HasScreen()) {
        NoteUnanswered(call.caption, call.prompt);
        return std::nullopt;
    }
    // The dialog lives on the stack and owns the widgets made below, so the text must be read from
    // the edit before this function returns.
    QDialog dlg(call.owner);
    dlg.setWindowTitle(AnsiToQString(call.caption));
    auto* layout = new QVBoxLayout(&dlg);
    auto* label = new QLabel(AnsiToQString(call.prompt), &dlg);
    // Otherwise Qt would guess the format, and a prompt that looks like markup would be rendered
    // as such.
    label->setTextFormat(Qt::PlainText);
    auto* edit = new gui::Edit(&dlg);
    edit->SetLimit(call.maxChars);
    edit->SetAnsiText(call.text);
    // Room for about 40 characters of average width.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 40);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // The button box only emits signals; these two connections are what ends exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return edit->AnsiText();
}

std::optional<std::string> InputLine(QWidget* owner, std::string_view caption,
                                     std::string_view prompt, std::string_view text, int maxChars) {
    return AskUser(InputLineCall{owner, std::string(caption), std::string(prompt),
                                 std::string(text), maxChars});
}

} // namespace platform
