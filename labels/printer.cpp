/*
 * Settles which printer a job goes to and runs the job from its start to its end. The constructors
 * find the printer in the settings or take a given entry, and leave the outcome in status; only
 * Prepare creates the device context and the driver, so without a complete entry both stay null.
 * Between BeginPrinting and EndPrinting, AbortProc serves events, and a command in the abort
 * dialog sets the static flag userAbort, which makes AbortProc return false.
 */
#include "labels/printer.h"

#include "labels/resources.h"
#include "platform/gui/dialog.h"
#include "platform/gui/printdlg.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <QCoreApplication>

using namespace platform::gui;

bool Printer::userAbort = false;
Dialog* Printer::abortDialog = nullptr;

namespace {

// Every command of the abort dialog cancels the job.
class TAbortDialog : public Dialog {
public:
    TAbortDialog(QWidget* owner, const char* name) : Dialog(owner, EtiResources(), name) {}

protected:
    void Command(int id, int code) override { Printer::AbortDlgProc(*this, id, code); }
};

} // namespace

Printer::Printer(QWidget* owner, const char* docName) : owner_(owner) {
    platform::CopyText(docName_, docName ? docName : "");
    std::optional<std::string> text = ReadDeviceEntry();
    if (!text) {
        // Without an entry of their own users print on the system's printer.
        std::optional<PrinterEntry> system = SystemDefaultPrinter();
        if (!system) {
            status = 1;
            return;
        }
        fromSystem_ = true;
        Prepare(*system);
        return;
    }
    entryText_ = *text;
    PrinterEntry entry;
    switch (SplitPrinterEntry(*text, entry)) {
    case EntryState::Empty:
        status = 1;
        return;
    case EntryState::Incomplete:
        entry_ = entry;
        status = 2;
        return;
    case EntryState::Complete:
        Prepare(entry);
        return;
    }
}

Printer::Printer(QWidget* owner, const char* docName, const PrinterEntry& entry) : owner_(owner) {
    platform::CopyText(docName_, docName ? docName : "");
    entryText_ = JoinPrinterEntry(entry);
    PrinterEntry split;
    // The joined entry must pass the same test as one from the settings; an empty one also ends as
    // status 2 here, not 1.
    if (SplitPrinterEntry(entryText_, split) != EntryState::Complete) {
        entry_ = entry;
        status = 2;
        return;
    }
    Prepare(entry);
}

void Printer::Prepare(const PrinterEntry& entry) {
    entry_ = entry;
    dc_ = std::make_unique<PrinterDC>(entry, ReadPrinterSettings(entry));
    driver_ = std::make_unique<PrinterDriver>(entry);
    if (driver_->Status() != 0 || !dc_->IsValid()) status = 3;
}

Printer::~Printer() {
    // Covers a job that never reached EndPrinting: without this the owner would stay disabled.
    if (abortDlg_ && owner_) owner_->setEnabled(true);
    if (abortDialog == abortDlg_.get()) abortDialog = nullptr;
    abortDlg_.reset();
    driver_.reset();
    dc_.reset();
}

void Printer::SetMapMode(int mode) {
    if (dc_) dc_->SetMapMode(mode);
}

std::string Printer::StatusText() const {
    switch (status) {
    case 0:
        return {};
    case 1:
        return "Es ist kein Drucker eingerichtet.\n"
               "Wählen Sie unter \"Druckerinstallation...\" einen Drucker\n"
               "oder die Ausgabe in eine PDF-Datei.";
    case 2:
        return "Der Standarddrucker ist unvollständig angegeben:\ndevice=" + entryText_ +
               "\nim Abschnitt [windows] von\n" + platform::MainSettingsFile() +
               "\nNötig sind Drucker, Treiber und Anschluss, etwa\n"
               "PDF,pdf,/home/name/etiketten.pdf oder Laser,cups,CUPS:";
    default:
        if (driver_ && driver_->Status() != 0)
            return "Der Druckertreiber \"" + entry_.driver + "\" des Druckers \"" + entry_.device +
                   "\"\nkann nicht geladen werden.";
        return "Der Drucker \"" + entry_.device + "\" ist dem Drucksystem nicht bekannt.";
    }
}

int Printer::SetupDevice() {
    // Without a loaded driver, as after status 1 or 2, the general set-up dialog is used, so a
    // printer can be chosen even when none works yet.
    if (driver_ && driver_->Status() == 0)
        return driver_->DeviceMode(owner_, entry_.device, entry_.port);
    return platform::SetupPrinterDevice(owner_, entry_);
}

int Printer::BeginPrinting(const char* abortDialogName) {
    if (!dc_) return 0;
    dc_->SetAbortProc([] { return AbortProc(); });
    if (dc_->StartDoc(docName_) < 1) return 0;
    // The flag is shared by all Printer objects, so a cancelled earlier job would otherwise stop
    // this one at its first AbortProc call.
    userAbort = false;
    if (owner_) {
        abortDlg_ = std::make_unique<TAbortDialog>(owner_, abortDialogName);
        abortDlg_->SetCloseEnabled(false);
        abortDlg_->Create();
        abortDialog = abortDlg_.get();
        // Shown and painted at once, before the first page is spooled.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Read before the owner is disabled, since Qt moves the focus off a widget that becomes
        // disabled.
        QWidget* focus = abortDlg_->focusWidget();
        owner_->setEnabled(false);
        // A window of its own, it stays usable while its owner is disabled.
        abortDlg_->setEnabled(true);
        if (focus) focus->setFocus();
    }
    return 1;
}

// Also called after BeginPrinting returned 0, as PrintLabels does; it then still removes the abort
// procedure installed before StartDoc.
int Printer::EndPrinting(bool endPage) {
    if (dc_) {
        if (endPage) dc_->NewFrame();
        jobResult_ = dc_->EndDoc();
        dc_->SetAbortProc({});
    }
    if (owner_) owner_->setEnabled(true);
    if (abortDialog == abortDlg_.get()) abortDialog = nullptr;
    abortDlg_.reset();
    return 1;
}

bool Printer::AbortProc() {
    // User input is let through here, or the click on the abort button would never arrive; once
    // the flag is set, no more events are served.
    if (!userAbort) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !userAbort;
}

bool Printer::AbortDlgProc(Dialog& dialog, int, int) {
    userAbort = true;
    if (QWidget* parent = dialog.parentWidget()) parent->setEnabled(true);
    // Only hidden, not deleted, because this runs inside the dialog's own command; EndPrinting or
    // the destructor deletes it later.
    dialog.hide();
    if (abortDialog == &dialog) abortDialog = nullptr;
    return true;
}
