// The font dialog and the printer set-up dialog as standard dialog seams
// (see stddlg.h): tests script them with testsupport::ScriptedStandardDialog.
#pragma once

#include "platform/gui/printer.h"
#include "platform/gui/stddlg.h"

#include <QDialog>
#include <QFont>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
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

// The dialog that PrinterSetupCall shows: the printer (the printing
// system's queues and "PDF-Datei" with its file), paper, orientation and
// resolution. It prints nothing: OK takes the choice, and there are no
// copies, no pages to choose and no question about an existing file.
class PrinterSetupDialog : public QDialog {
    Q_OBJECT

public:
    PrinterSetupDialog(QWidget* owner, const PrinterSetupCall::Choice& current);
    // The choice the dialog shows.
    PrinterSetupCall::Choice Choice() const;
    // OK: refused, with a message, for a PDF printer without a file name or
    // with one the program cannot hold (Windows-1252), or that is a folder.
    void accept() override;

private:
    bool PdfChosen() const;
    void FillForPrinter();
    void Browse();

    QComboBox* printer_;
    QLineEdit* file_;
    QPushButton* browse_;
    QComboBox* paper_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
    QComboBox* resolution_;
    std::optional<QPageSize> startPaper_;
    int startResolution_;
};

// Makes the chosen printer the default printer entry and stores its set-up.
bool StorePrinterChoice(const PrinterSetupCall::Choice& choice);

// The printer dialog, starting from the printer of entry with its stored
// set-up; on OK the choice is stored. 1 on OK, 0 when cancelled, -1 when
// the choice cannot be stored.
int SetupPrinterDevice(QWidget* owner, const gui::PrinterEntry& entry);

} // namespace platform
