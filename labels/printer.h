// The label program's printer: the default printer of the user's settings
// (or the system's), its device context and driver, and the print job with
// the modeless abort dialog that keeps the program responsive.
#pragma once

#include "platform/gui/printer.h"

#include <memory>
#include <string>

class QWidget;

namespace platform::gui {
class Dialog;
}

class Printer {
public:
    // The default printer. status tells whether it can be used.
    Printer(QWidget* owner, const char* docName);
    // A given printer (batch printing into a named file).
    Printer(QWidget* owner, const char* docName, const platform::gui::PrinterEntry& entry);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // 0 usable; 1 no printer is set up (the entry is empty, or missing while
    // the system has no default printer); 2 the entry lacks the device, the
    // driver or the port; 3 the driver cannot be loaded, or the printing
    // system does not know the printer.
    int status = 0;

    platform::gui::PrinterDC* GetDC() const { return dc_.get(); }
    void SetMapMode(int mode);
    const platform::gui::PrinterEntry& Entry() const { return entry_; }
    const char* DocName() const { return docName_; }
    // What is wrong with a printer whose status is not 0 (Windows-1252).
    std::string StatusText() const;

    // The printer's set-up dialog; the next Printer picks up the choice.
    // 1 on OK, 0 when cancelled, -1 when the choice cannot be stored.
    int SetupDevice();

    // Starts the document and, with an owner, shows the abort dialog and
    // disables the owner. 1 when started, 0 otherwise.
    int BeginPrinting(const char* abortDialogName);
    // Ends the page if asked, then the document; enables the owner and
    // closes the abort dialog. Always 1; the document's result is kept.
    int EndPrinting(bool endPage);
    // The result of the last document end (1, or a negative SP_ code).
    int JobResult() const { return jobResult_; }

    // While the job is spooled: serves the program's waiting events; false
    // when the user has pressed the abort dialog's button.
    static bool AbortProc();
    // A command in the abort dialog: the job is to be cancelled.
    static bool AbortDlgProc(platform::gui::Dialog& dialog, int id, int code);

    static bool userAbort;
    static platform::gui::Dialog* abortDialog; // the open abort dialog, none when closed

private:
    void Prepare(const platform::gui::PrinterEntry& entry);

    QWidget* owner_;
    char docName_[40] = {};
    platform::gui::PrinterEntry entry_;
    std::string entryText_; // the settings entry as read
    bool fromSystem_ = false;
    std::unique_ptr<platform::gui::PrinterDriver> driver_;
    std::unique_ptr<platform::gui::PrinterDC> dc_;
    std::unique_ptr<platform::gui::Dialog> abortDlg_;
    int jobResult_ = 0;
};
