/*
 * Shows the font dialog and the printer set-up dialog, and stores the printer chosen. ChooseFont
 * and ChoosePrinter hand a call object to AskUser, whose Standard function shows the real dialog
 * or answers "cancelled" when there is no screen. The set-up dialog fills its paper and resolution
 * lists anew whenever another printer is picked, and Choice reads the result from the widgets.
 * SetupPrinterDevice joins the steps: it reads the stored settings, asks, and writes the answer
 * back.
 */
#include "platform/gui/printdlg.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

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
    // The flag alone tells a cancel from a choice: on cancel getFont returns the initial font, not
    // an empty one.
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
    PrinterSetupDialog dlg(call.owner, call.current);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Choice();
}

// Builds the widgets, selects the current printer and then fills the lists that depend on it.
// Paper and resolution are kept in startPaper_ and startResolution_ because their boxes are still
// empty at this point.
PrinterSetupDialog::PrinterSetupDialog(QWidget* owner, const PrinterSetupCall::Choice& current)
    : QDialog(owner), startPaper_(current.settings.paper),
      startResolution_(current.settings.resolution) {
    setWindowTitle(QStringLiteral("Druckerinstallation"));
    auto* form = new QFormLayout;
    printer_ = new QComboBox(this);
    // The item data, not the visible text, says whether an entry is a queue or the PDF file;
    // PdfChosen and Choice rely on it.
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        printer_->addItem(name, QStringLiteral("cups"));
    printer_->addItem(QStringLiteral("PDF-Datei"), QStringLiteral("pdf"));
    form->addRow(QStringLiteral("&Drucker:"), printer_);

    file_ = new QLineEdit(this);
    file_->setMinimumWidth(file_->fontMetrics().averageCharWidth() * 40);
    browse_ = new QPushButton(QStringLiteral("Du&rchsuchen..."), this);
    // Push buttons in a dialog are auto-default, so Enter could otherwise open the file dialog
    // instead of confirming.
    browse_->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse_);
    form->addRow(QStringLiteral("D&atei:"), fileRow);

    paper_ = new QComboBox(this);
    form->addRow(QStringLiteral("&Papier:"), paper_);
    portrait_ = new QRadioButton(QStringLiteral("&Hochformat"), this);
    landscape_ = new QRadioButton(QStringLiteral("&Querformat"), this);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    orientation->addStretch();
    form->addRow(QStringLiteral("Ausrichtung:"), orientation);
    resolution_ = new QComboBox(this);
    form->addRow(QStringLiteral("Auf&lösung:"), resolution_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const bool pdf = gui::KindOfDriver(current.entry.driver) == gui::DriverKind::Pdf;
    // The PDF entry was added last, so count() - 1 is its index. It is also the fallback when the
    // current queue is no longer in the list.
    int at = printer_->count() - 1;
    if (!pdf) {
        const int found = printer_->findText(AnsiToQString(current.entry.device));
        if (found >= 0) at = found;
    }
    printer_->setCurrentIndex(at);
    if (pdf) file_->setText(AnsiToQString(current.entry.port));
    (current.settings.landscape ? landscape_ : portrait_)->setChecked(true);
    // Filled once by hand, with the signal connected only afterwards: adding the first printer
    // already changes the current index, at a time when the paper and resolution boxes do not
    // exist yet.
    FillForPrinter();
    connect(printer_, &QComboBox::currentIndexChanged, this, &PrinterSetupDialog::FillForPrinter);
    connect(browse_, &QPushButton::clicked, this, &PrinterSetupDialog::Browse);
}

bool PrinterSetupDialog::PdfChosen() const {
    return printer_->currentData().toString() == QLatin1String("pdf");
}

// The papers and resolutions the chosen printer offers; a choice made so far
// stays where the printer offers it too.
void PrinterSetupDialog::FillForPrinter() {
    // The earlier choice has to be read before the boxes are cleared below. Empty boxes mean the
    // first run, which takes the start values instead.
    const bool pdf = PdfChosen();
    file_->setEnabled(pdf);
    browse_->setEnabled(pdf);
    const QString paper = paper_->count() ? paper_->currentData().toString()
                          : startPaper_   ? AnsiToQString(gui::PaperToText(*startPaper_))
                                          : QString();
    const int dpi = resolution_->count() ? resolution_->currentData().toInt() : startResolution_;

    QList<QPageSize> sizes;
    QList<int> dpis;
    if (pdf) {
        for (QPageSize::PageSizeId id :
             {QPageSize::A4, QPageSize::A5, QPageSize::A3, QPageSize::A6, QPageSize::B5,
              QPageSize::Letter, QPageSize::Legal, QPageSize::Executive, QPageSize::EnvelopeDL,
              QPageSize::EnvelopeC5})
            sizes.push_back(QPageSize(id));
        dpis = {300, 600, 1200};
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printer_->currentText());
        sizes = info.supportedPageSizes();
        dpis = info.supportedResolutions();
    }
    paper_->clear();
    // The first entry carries an empty text, which Choice turns into "no paper set"; the
    // resolution box uses 0 in the same way.
    paper_->addItem(QStringLiteral("wie vom Drucker vorgegeben"), QString());
    for (const QPageSize& size : sizes)
        paper_->addItem(size.name(), AnsiToQString(gui::PaperToText(size)));
    // A paper missing from the new list is added to it if its text can be read as a paper, so
    // changing the printer does not lose it.
    if (!paper.isEmpty() && paper_->findData(paper) < 0)
        if (auto size = gui::PaperFromText(QStringToAnsi(paper)))
            paper_->addItem(size->name(), paper);
    // findData gives -1 when nothing matches; max turns that into entry 0, the printer's own
    // default.
    paper_->setCurrentIndex(std::max(0, paper_->findData(paper)));

    resolution_->clear();
    resolution_->addItem(QStringLiteral("wie vom Drucker vorgegeben"), 0);
    // An earlier resolution is kept too: 720 dpi, carried over to the PDF entry, gives the list
    // 300, 600, 720, 1200.
    if (dpi > 0 && !dpis.contains(dpi)) dpis.push_back(dpi);
    std::sort(dpis.begin(), dpis.end());
    for (int d : dpis) resolution_->addItem(QStringLiteral("%1 dpi").arg(d), d);
    resolution_->setCurrentIndex(std::max(0, resolution_->findData(dpi)));
}

void PrinterSetupDialog::Browse() {
    // The file is only chosen here: nothing is written, so nothing is asked
    // about a file that exists.
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("PDF-Datei"), file_->text(),
                                     QStringLiteral("PDF-Dateien (*.pdf);;Alle Dateien (*)"),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled file dialog returns an empty name, and the field then keeps its text.
    if (!chosen.isEmpty()) file_->setText(chosen);
}

// Reads the widgets without checking them; accept does the checking. A queue gets the fixed port
// "CUPS:", while for a PDF the port is the file name.
PrinterSetupCall::Choice PrinterSetupDialog::Choice() const {
    PrinterSetupCall::Choice c;
    if (PdfChosen())
        c.entry = {"PDF", "pdf", QStringToAnsi(file_->text().trimmed())};
    else
        c.entry = {QStringToAnsi(printer_->currentText()), "cups", "CUPS:"};
    c.settings.paper = gui::PaperFromText(QStringToAnsi(paper_->currentData().toString()));
    c.settings.resolution = resolution_->currentData().toInt();
    c.settings.landscape = landscape_->isChecked();
    return c;
}

void PrinterSetupDialog::accept() {
    if (PdfChosen()) {
        // Trimmed just as in Choice, so the name tested is the name that will be stored.
        const QString name = file_->text().trimmed();
        // The first problem found is the one reported. The conversion test makes a round trip
        // through Windows-1252: a name with a Greek omega comes back changed and is refused. The
        // folder test comes after it because it uses the converted name.
        const char* problem = nullptr;
        if (name.isEmpty())
            problem = "Bitte den Namen der PDF-Datei angeben.";
        else if (AnsiToQString(QStringToAnsi(name)) != name)
            problem = "Der Name der PDF-Datei enthält Zeichen, die das Programm nicht speichern "
                      "kann.";
        else if (DirectoryExists(QStringToAnsi(name)))
            problem = "Der Name der PDF-Datei ist der eines Ordners.";
        if (problem) {
            MessageBox(this, problem, "Druckerinstallation", MB_OK | MB_ICONEXCLAMATION);
            file_->setFocus();
            // Leaving without QDialog::accept keeps the dialog open for a correction.
            return;
        }
    }
    QDialog::accept();
}

std::optional<PrinterSetupCall::Choice> ChoosePrinter(QWidget* owner,
                                                      const PrinterSetupCall::Choice& current) {
    return AskUser(PrinterSetupCall{owner, current});
}

// The settings are written only after the entry was stored. If they fail, the result is false
// although the new default entry already stands.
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
