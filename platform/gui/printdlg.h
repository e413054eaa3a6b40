// The font dialog and the printer set-up dialog as standard dialog seams
// (see stddlg.h): tests script them with testsupport::ScriptedStandardDialog.
#pragma once

#include "platform/gui/printer.h"
#include "platform/gui/stddlg.h"

#include <QFont>
#include <optional>

class QWidget;

namespace platform {

// The font dialog, starting from a font; the answer is the chosen font.
struct FontCall {
    using Answer = std::optional<QFont>; // none when cancelled
    QWidget* owner = nullptr;
    QFont initial;
    static Answer Standard(const FontCall& call);
};

std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial);

// The printer dialog: which printer (a CUPS queue, or a PDF file), its
// paper, resolution and orientation. It starts from the printer in use.
struct PrinterSetupCall {
    struct Choice {
        gui::PrinterEntry entry;
        gui::PrinterSettings settings;
    };
    using Answer = std::optional<Choice>; // none when cancelled
    QWidget* owner = nullptr;
    Choice current;
    static Answer Standard(const PrinterSetupCall& call);
};

std::optional<PrinterSetupCall::Choice> ChoosePrinter(QWidget* owner,
                                                      const PrinterSetupCall::Choice& current);

// Makes the chosen printer the default printer entry and stores its set-up.
bool StorePrinterChoice(const PrinterSetupCall::Choice& choice);

// The printer dialog, starting from the printer of entry with its stored
// set-up; on OK the choice is stored. 1 on OK, 0 when cancelled, -1 when
// the choice cannot be stored.
int SetupPrinterDevice(QWidget* owner, const gui::PrinterEntry& entry);

} // namespace platform
