#include "platform/gui/printdlg.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QFile>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Without a screen nobody can choose: say so on standard error and cancel.
void NobodyToAsk(const char* dialog) {
    std::fprintf(stderr, "%s: no screen to ask on; cancelled\n", dialog);
}

} // namespace

FontCall::Answer FontCall::Standard(const FontCall& call) {
    if (!HasScreen()) {
        NobodyToAsk("Schriftart");
        return std::nullopt;
    }
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, call.initial, call.owner, QStringLiteral("Schriftart"));
    if (!ok) return std::nullopt;
    return f;
}

std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial) {
    return AskUser(FontCall{owner, initial});
}

PrinterSetupCall::Answer PrinterSetupCall::Standard(const PrinterSetupCall& call) {
    if (!HasScreen()) {
        NobodyToAsk("Druckerinstallation");
        return std::nullopt;
    }
    const Choice& cur = call.current;
    QPrinter printer(QPrinter::HighResolution);
    switch (gui::KindOfDriver(cur.entry.driver)) {
    case gui::DriverKind::Cups:
        if (gui::CupsPrinterKnown(cur.entry.device))
            printer.setPrinterName(AnsiToQString(cur.entry.device));
        break;
    case gui::DriverKind::Pdf:
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QFile::decodeName(NativePath(cur.entry.port).c_str()));
        break;
    case gui::DriverKind::Unknown:
        break;
    }
    if (cur.settings.paper) printer.setPageSize(*cur.settings.paper);
    printer.setPageOrientation(cur.settings.landscape ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
    if (cur.settings.resolution > 0) printer.setResolution(cur.settings.resolution);

    QPrintDialog dlg(&printer, call.owner);
    dlg.setWindowTitle(QStringLiteral("Druckerinstallation"));
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;

    Choice c;
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        std::string file = AnsiPath(QFile::encodeName(printer.outputFileName()).toStdString());
        if (file.empty()) {
            const char* home = std::getenv("HOME");
            file = AnsiPath(std::string(home && *home ? home : ".") + "/zoleti.pdf");
        }
        c.entry = {"PDF", "pdf", file};
    } else {
        c.entry = {QStringToAnsi(printer.printerName()), "cups", "CUPS:"};
    }
    c.settings.paper = printer.pageLayout().pageSize();
    c.settings.resolution = printer.resolution();
    c.settings.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    return c;
}

std::optional<PrinterSetupCall::Choice> ChoosePrinter(QWidget* owner,
                                                      const PrinterSetupCall::Choice& current) {
    return AskUser(PrinterSetupCall{owner, current});
}

bool StorePrinterChoice(const PrinterSetupCall::Choice& choice) {
    return gui::WriteDeviceEntry(choice.entry) &&
           gui::WritePrinterSettings(choice.entry, choice.settings);
}

int SetupPrinterDevice(QWidget* owner, const gui::PrinterEntry& entry) {
    auto choice = ChoosePrinter(owner, {entry, gui::ReadPrinterSettings(entry)});
    if (!choice) return 0;
    return StorePrinterChoice(*choice) ? 1 : -1;
}

} // namespace platform
