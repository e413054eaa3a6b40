#include "labels/printing.h"

#include "platform/msgbox.h"

// This build has no printing: the commands say so instead of pretending.
namespace {

void NotAvailable(QWidget* owner, const char* what) {
    std::string text = std::string(what) + " ist in dieser Version nicht verfügbar.";
    platform::MessageBox(owner, text.c_str(), "Info",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
}

} // namespace

void ChoosePrintTable(QWidget* owner) {
    NotAvailable(owner, "Das Drucken");
}

void SetupPrinter(QWidget* owner) {
    NotAvailable(owner, "Die Druckerinstallation");
}

void PrintTestPage(QWidget* owner) {
    NotAvailable(owner, "Der Testdruck");
}

std::optional<QFont> ChoosePrinterFont(QWidget* owner, QFont&,
                                       const std::optional<QFont>& current) {
    NotAvailable(owner, "Die Schriftauswahl");
    return current;
}
