/*
 * Prints text and frames through Qt in the manner of a device context, and reads and writes the
 * printer entry and its settings. A job paints a PDF into a spool file, which EndDoc either
 * installs as the target file or hands to CUPS through a library loaded at run time. StartDoc must
 * come first; drawing calls open pages when needed, NewFrame ends each page and EndDoc or AbortDoc
 * ends the job. The job state decides what these calls return after a failure or a cancel.
 * Measuring and drawing share one layout routine, so TextFits judges the same lines that DrawText
 * draws.
 */
#include "platform/gui/printer.h"

#include "platform/charset.h"
#include "platform/gui/printdlg.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/text.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::gui {
namespace {

constexpr const char* kCupsModule = "libcups.so.2";
constexpr double kDefaultPoints = 10;

// Strips only spaces and tabs at both ends; line breaks stay.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The port is left out, so PDF entries with different target files share one section, "PDF,pdf".
std::string SettingsSection(const PrinterEntry& e) {
    return e.device + "," + e.driver;
}

// The file system's name of a PDF port: "~/" stands for the home directory.
std::string PortFile(const std::string& port) {
    std::string native = NativePath(port);
    // Only a leading "~/" is replaced, and only when HOME is set and not empty. substr(1) keeps
    // the slash: with HOME=/home/user, "~/a.pdf" becomes "/home/user/a.pdf".
    if (native.rfind("~/", 0) == 0)
        if (const char* home = std::getenv("HOME"); home && *home)
            native = std::string(home) + native.substr(1);
    return native;
}

std::string SystemError(const char* what, const std::string& nativePath, int err) {
    return Utf8ToAnsi(std::string(what) + " " + nativePath + ": " + std::strerror(err));
}

std::string FileError() {
    return "Ausgabedatei " + LastFileError();
}

// Whether a finished PDF file is whole: its last bytes hold the end mark.
bool PdfComplete(const std::string& nativePath) {
    QFile f(QFile::decodeName(nativePath.c_str()));
    // A file under 64 bytes counts as incomplete, which also keeps the seek below from going
    // before the start.
    if (!f.open(QIODevice::ReadOnly) || f.size() < 64) return false;
    f.seek(f.size() - 32);
    return f.read(32).contains("%%EOF");
}

// Removes the mark of a menu-style shortcut: "&Datei" gives "Datei" and "&&" gives "&". An "&" at
// the very end has nothing to mark and stays.
QString StripPrefixes(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The old platform's word break: a line ends at the blank before the word
// that would cross the right edge (never inside a word, also not after a
// hyphen); a word wider than the line stands on a line of its own. Blanks
// at a break are dropped, those that begin the text are kept.
QStringList BreakAtBlanks(const QString& text, const QFontMetricsF& metrics, double width) {
    const QChar blank = QLatin1Char(' ');
    const qsizetype n = text.size();
    QStringList lines;
    qsizetype from = 0;
    // The body runs at least once, so an empty text gives one empty line and keeps its height in
    // the layout.
    do {
        qsizetype end = from;
        // Each pass tries to extend the line by a run of blanks and the word after it. The first
        // word is taken unmeasured, which guarantees progress even when it is too wide. With room
        // for five equal characters, "aa bb cc" grows to "aa" and "aa bb", fails at "aa bb cc",
        // and continues with "cc".
        for (bool first = true;; first = false) {
            qsizetype next = end;
            while (next < n && text[next] == blank) ++next;
            while (next < n && text[next] != blank) ++next;
            if (!first &&
                (next == end || metrics.horizontalAdvance(text.mid(from, next - from)) > width))
                break;
            end = next;
            if (end >= n) break;
        }
        lines.push_back(text.mid(from, end - from));
        from = end;
        while (from < n && text[from] == blank) ++from;
    } while (from < n);
    return lines;
}

// One hook shared by all printer contexts, created at first use.
PrinterDC::SpoolHook& Hook() {
    static PrinterDC::SpoolHook hook;
    return hook;
}

} // namespace

// ---- The default printer entry -------------------------------------------

EntryState SplitPrinterEntry(std::string_view text, PrinterEntry& out) {
    out = PrinterEntry{};
    if (TrimBlanks(text).empty()) return EntryState::Empty;
    std::size_t p = 0;
    auto skipCommas = [&] {
        while (p < text.size() && text[p] == ',') ++p;
    };
    auto part = [&] {
        skipCommas();
        std::size_t start = p;
        while (p < text.size() && text[p] != ',') ++p;
        return std::string(TrimBlanks(text.substr(start, p - start)));
    };
    out.device = part();
    out.driver = part();
    skipCommas();
    // The port takes the whole rest, so a file name may itself contain commas.
    out.port = std::string(TrimBlanks(text.substr(p)));
    if (out.device.empty() || out.driver.empty() || out.port.empty()) return EntryState::Incomplete;
    return EntryState::Complete;
}

std::string JoinPrinterEntry(const PrinterEntry& entry) {
    return entry.device + "," + entry.driver + "," + entry.port;
}

// Compares without regard to case; a name other than these two is Unknown, which neither
// PrinterDriver nor PrinterDC can print with.
DriverKind KindOfDriver(std::string_view driver) {
    if (EqualNoCase(driver, "pdf")) return DriverKind::Pdf;
    if (EqualNoCase(driver, "cups")) return DriverKind::Cups;
    return DriverKind::Unknown;
}

std::optional<std::string> ReadDeviceEntry() {
    IniDocument doc;
    doc.Load(MainSettingsFile());
    return doc.Get("windows", "device");
}

bool WriteDeviceEntry(const PrinterEntry& entry) {
    return WriteProfileString("windows", "device", JoinPrinterEntry(entry).c_str());
}

std::optional<PrinterEntry> SystemDefaultPrinter() {
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty()) return std::nullopt;
    return PrinterEntry{QStringToAnsi(info.printerName()), "cups", "CUPS:"};
}

bool CupsPrinterKnown(std::string_view queue) {
    return !queue.empty() && !QPrinterInfo::printerInfo(AnsiToQString(queue)).isNull();
}

// ---- The printer's set-up --------------------------------------------------

std::string PaperToText(const QPageSize& size) {
    if (size.id() != QPageSize::Custom) return QStringToAnsi(size.key());
    QSizeF mm = size.size(QPageSize::Millimeter);
    char text[64];
    FormatText(text, sizeof text, "%.1fx%.1f", mm.width(), mm.height());
    return text;
}

std::optional<QPageSize> PaperFromText(std::string_view text) {
    std::string t(TrimBlanks(text));
    if (t.empty()) return std::nullopt;
    double w = 0, h = 0;
    int used = 0;
    // %n gives the number of characters read, and it must cover the whole text: "100x150" is a
    // size, while "100x150mm" is not and goes on to the search by key.
    if (std::sscanf(t.c_str(), "%lfx%lf%n", &w, &h, &used) == 2 &&
        used == static_cast<int>(t.size())) {
        // Written as a negated condition so that a NaN, for which every comparison is false, is
        // refused as well.
        if (!(w > 0 && h > 0 && w < 10000 && h < 10000)) return std::nullopt;
        return QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    }
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        auto pid = static_cast<QPageSize::PageSizeId>(id);
        if (pid != QPageSize::Custom && EqualNoCase(QStringToAnsi(QPageSize::key(pid)), t))
            return QPageSize(pid);
    }
    return std::nullopt;
}

PrinterSettings ReadPrinterSettings(const PrinterEntry& entry) {
    IniDocument doc;
    doc.Load(MainSettingsFile());
    const std::string section = SettingsSection(entry);
    PrinterSettings s;
    if (auto paper = doc.Get(section, "paper")) s.paper = PaperFromText(*paper);
    if (auto res = doc.Get(section, "resolution")) {
        int dpi = std::atoi(res->c_str());
        // A resolution outside 72 to 9600 dpi, or text that is no number, becomes 0, which leaves
        // the printer's own resolution in force.
        s.resolution = (dpi >= 72 && dpi <= 9600) ? dpi : 0;
    }
    if (auto o = doc.Get(section, "orientation")) s.landscape = EqualNoCase(*o, "landscape");
    return s;
}

// The three keys are written in turn and the first failure stops the rest, so a false result can
// leave some of them already stored. Paper and resolution that are not set are passed as null
// rather than as empty text.
bool WritePrinterSettings(const PrinterEntry& entry, const PrinterSettings& settings) {
    const std::string section = SettingsSection(entry);
    const std::string paper = settings.paper ? PaperToText(*settings.paper) : std::string();
    const std::string res = settings.resolution > 0 ? std::to_string(settings.resolution) : "";
    return WriteProfileString(section.c_str(), "paper", paper.empty() ? nullptr : paper.c_str()) &&
           WriteProfileString(section.c_str(), "resolution", res.empty() ? nullptr : res.c_str()) &&
           WriteProfileString(section.c_str(), "orientation",
                              settings.landscape ? "landscape" : "portrait");
}

// ---- The driver module -----------------------------------------------------

DynLibrary::DynLibrary(std::string fileName) : fileName_(std::move(fileName)) {
    // RTLD_NOW resolves the library's symbols here, so a library that cannot work fails at loading
    // and not in the middle of a print call.
    handle_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Pointers obtained from Entry must not be used after this, since the library may be unloaded.
DynLibrary::~DynLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* DynLibrary::Entry(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

namespace {
// Has the layout of the CUPS library's cups_option_t, because arrays of it are passed to
// cupsPrintFile. Its fields must not be reordered or extended.
struct CupsOption {
    char* name;
    char* value;
};
using CupsPrintFileFn = int (*)(const char*, const char*, const char*, int, CupsOption*);
using CupsLastErrorFn = const char* (*)();
} // namespace

// Finds out whether the driver can be used: 0 means ready, 1 an unknown driver or a module that
// did not load, 2 a module without cupsPrintFile. The error text function is optional, and
// PrintFile copes without it.
PrinterDriver::PrinterDriver(const PrinterEntry& entry)
    : entry_(entry), kind_(KindOfDriver(entry.driver)) {
    switch (kind_) {
    case DriverKind::Pdf:
        status_ = 0;
        break;
    case DriverKind::Cups:
        module_ = std::make_unique<DynLibrary>(kCupsModule);
        if (module_->Status() != 0) {
            status_ = 1;
            break;
        }
        printFile_ = module_->Entry("cupsPrintFile");
        lastError_ = module_->Entry("cupsLastErrorString");
        status_ = printFile_ ? 0 : 2;
        break;
    case DriverKind::Unknown:
        status_ = 1;
        break;
    }
}

PrinterDriver::~PrinterDriver() = default;

std::string PrinterDriver::ModuleName() const {
    switch (kind_) {
    case DriverKind::Pdf:
        return "pdf";
    case DriverKind::Cups:
        return kCupsModule;
    case DriverKind::Unknown:
        break;
    }
    return entry_.driver;
}

int PrinterDriver::DeviceMode(QWidget* owner, const std::string& device, const std::string& port) {
    return SetupPrinterDevice(owner, PrinterEntry{device, entry_.driver, port});
}

// Returns the CUPS job number, or 0 with the reason in error. The driver must be of the CUPS kind
// with status 0.
int PrinterDriver::PrintFile(const std::string& queue, const std::string& pdfPath,
                             const std::string& title, const std::string& media, bool landscape,
                             std::string& error) const {
    if (status_ != 0 || kind_ != DriverKind::Cups) {
        error = "Der Druckertreiber " + ModuleName() + " ist nicht geladen.";
        return 0;
    }
    // CUPS takes the queue without an instance name.
    std::string name = NativePath(queue.substr(0, queue.find('/')));
    std::string t = AnsiToUtf8(title);
    std::vector<std::pair<std::string, std::string>> opts = {{"sides", "one-sided"}};
    if (!media.empty()) opts.emplace_back("media", media);
    if (landscape) opts.emplace_back("landscape", "");
    std::vector<CupsOption> raw;
    // The raw options point into the strings of opts. The loop therefore takes references, and
    // opts must not change until the call has returned.
    for (auto& [k, v] : opts) raw.push_back(CupsOption{k.data(), v.data()});
    auto printFile = reinterpret_cast<CupsPrintFileFn>(printFile_);
    int job = printFile(name.c_str(), pdfPath.c_str(), t.c_str(), static_cast<int>(raw.size()),
                        raw.data());
    if (job <= 0) {
        auto lastError = reinterpret_cast<CupsLastErrorFn>(lastError_);
        const char* why = lastError ? lastError() : nullptr;
        error = Utf8ToAnsi(std::string("CUPS: ") + (why && *why ? why : "Auftrag abgelehnt"));
        return 0;
    }
    return job;
}

// ---- The device context ----------------------------------------------------

PrinterDC::PrinterDC(const PrinterEntry& entry, const PrinterSettings& settings)
    : entry_(entry), settings_(settings), kind_(KindOfDriver(entry.driver)) {
    if (entry.device.empty() || entry.driver.empty() || entry.port.empty()) return;
    std::unique_ptr<QPrinter> p;
    QPageSize page(QPageSize::A4);
    if (kind_ == DriverKind::Pdf) {
        p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
    } else if (kind_ == DriverKind::Cups) {
        QPrinterInfo info = QPrinterInfo::printerInfo(AnsiToQString(entry.device));
        if (info.isNull()) return;
        p = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        // QPrinter falls back to PDF output when it cannot use the named printer, so another
        // format here means the queue is not usable.
        if (p->outputFormat() != QPrinter::NativeFormat) return;
        page = p->pageLayout().pageSize();
    } else {
        return;
    }
    // With full page on, Qt's origin is the corner of the paper, and MappingTransform has to add
    // the margins itself. Paper, orientation and resolution must be set before the layout is read
    // below.
    p->setFullPage(true);
    p->setPageSize(settings.paper ? *settings.paper : page);
    p->setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (settings.resolution > 0) p->setResolution(settings.resolution);
    printer_ = std::move(p);

    // The printable area: the page less the margins the printer cannot reach.
    QPageLayout layout = printer_->pageLayout();
    layout.setUnits(QPageLayout::Point);
    const QMarginsF m = layout.minimumMargins();
    const QRectF full = layout.fullRectPoints();
    // Pixels per point. On A4 (595 x 842 points) at 600 dpi with margins of 12 points this is
    // 8.333, which gives a printable area of 571 x 818 points, or 4758 x 6817 pixels.
    const double px = printer_->resolution() / 72.0;
    offsetX_ = m.left() * px;
    offsetY_ = m.top() * px;
    horzRes_ = static_cast<int>((full.width() - m.left() - m.right()) * px + 0.5);
    vertRes_ = static_cast<int>((full.height() - m.top() - m.bottom()) * px + 0.5);
}

// A job still active is dropped without output; only EndDoc delivers a document.
PrinterDC::~PrinterDC() {
    if (job_ == Job::Active) Discard();
}

int PrinterDC::GetDeviceCaps(int index) const {
    if (!printer_) return 0;
    switch (index) {
    case HORZRES:
        return horzRes_;
    case VERTRES:
        return vertRes_;
    case LOGPIXELSX:
        return printer_->logicalDpiX();
    case LOGPIXELSY:
        return printer_->logicalDpiY();
    case HORZSIZE:
        // Whole millimetres, rounded down: 4758 pixels at 600 dpi are 201.4 mm and give 201.
        return static_cast<int>(horzRes_ * 25.4 / printer_->logicalDpiX());
    case VERTSIZE:
        return static_cast<int>(vertRes_ * 25.4 / printer_->logicalDpiY());
    case PHYSICALWIDTH:
    case PHYSICALHEIGHT: {
        // By the paper's own measure: in points Qt rounds A4 to 595 x 842.
        const QRectF full = printer_->pageLayout().fullRect(QPageLayout::Millimeter);
        // Pixels per millimetre: 210 mm at 600 dpi give 4961, where 595 points would give 4958.
        const double px = printer_->resolution() / 25.4;
        return static_cast<int>((index == PHYSICALWIDTH ? full.width() : full.height()) * px + 0.5);
    }
    case PHYSICALOFFSETX:
        return static_cast<int>(offsetX_ + 0.5);
    case PHYSICALOFFSETY:
        return static_cast<int>(offsetY_ + 0.5);
    default:
        return 0;
    }
}

// A mode other than these two is ignored and the present one stays.
void PrinterDC::SetMapMode(int mode) {
    if (mode == MM_TEXT || mode == MM_LOMETRIC) mapMode_ = mode;
}

// An empty value goes back to DefaultFont. The selection lasts until NewFrame, which clears it.
void PrinterDC::SelectFont(const std::optional<QFont>& font) {
    font_ = font;
}

QFont PrinterDC::DefaultFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(kDefaultPoints);
    return f;
}

// Returns the hook that was set before, so that a caller can put it back.
PrinterDC::SpoolHook PrinterDC::SetSpoolHook(SpoolHook hook) {
    SpoolHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

QTransform PrinterDC::MappingTransform() const {
    QTransform t = QTransform::fromTranslate(offsetX_, offsetY_);
    if (mapMode_ == MM_LOMETRIC)
        t = QTransform::fromScale(printer_->logicalDpiX() / 254.0,
                                  -printer_->logicalDpiY() / 254.0) *
            t;
    return t;
}

// The font by its point size in the units of the mapping: text is laid out
// for the printer's resolution and then scaled by the mapping.
QFont PrinterDC::OutputFont() const {
    QFont f = font_ ? *font_ : DefaultFont();
    double pt = f.pointSizeF();
    // A font sized in pixels has no point size; its pixels are taken as 1/96 inch, so 16 pixels
    // become 12 points.
    if (pt <= 0) pt = f.pixelSize() > 0 ? f.pixelSize() * 72.0 / 96.0 : kDefaultPoints;
    // At 600 dpi a 10 point font is laid out as 4.23 points, which is 35.3 units. The mapping
    // reads these as tenths of a millimetre, and 3.53 mm is again 10 points.
    if (mapMode_ == MM_LOMETRIC) pt = pt * 254.0 / printer_->logicalDpiY();
    f.setPointSizeF(pt);
    return f;
}

// Opens the spool file and starts painting on it; returns 1, or SP_ERROR with the reason in
// error_. A second call during an active job is refused and leaves that job running.
int PrinterDC::StartDoc(std::string_view docName) {
    error_.clear();
    if (!printer_) {
        error_ = "Der Drucker ist nicht verfügbar.";
        return SP_ERROR;
    }
    if (job_ == Job::Active) {
        error_ = "Es läuft schon ein Druckauftrag.";
        return SP_ERROR;
    }
    pagesEnded_ = 0;
    failCode_ = 0;
    docName_ = std::string(docName);
    if (kind_ == DriverKind::Cups) {
        // Loaded before anything is painted, so a missing CUPS library is reported at the start of
        // the job. EndDoc uses this same object.
        driver_ = std::make_unique<PrinterDriver>(entry_);
        if (driver_->Status() != 0) {
            error_ = "Der Druckertreiber " + driver_->ModuleName() + " kann nicht geladen werden.";
            return SP_ERROR;
        }
        if (!spool_.OpenTemporary()) {
            error_ = FileError();
            return SP_ERROR;
        }
    } else if (!spool_.Open(PortFile(entry_.port))) {
        // Beside the target, so that the finished file is renamed into
        // place; in the temporary folder when the target's folder takes no
        // new file.
        error_ = FileError();
        return SP_ERROR;
    }
    const std::string spool = spool_.Path();
    printer_->setOutputFileName(QFile::decodeName(spool.c_str()));
    printer_->setDocName(AnsiToQString(docName));
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        painter_.reset();
        spool_.Discard();
        error_ = "Der Druckauftrag kann nicht begonnen werden.";
        return SP_ERROR;
    }
    job_ = Job::Active;
    // QPainter::begin has already opened the first page; a newPage call for it would put a blank
    // sheet in front.
    pageBegun_ = true;
    return 1;
}

// Opens the next page only when something is drawn after NewFrame. The last NewFrame of a job
// therefore leaves no blank sheet behind.
bool PrinterDC::BeginPage() {
    if (job_ != Job::Active) return false;
    if (pageBegun_) return true;
    if (!printer_->newPage()) {
        Fail(SP_OUTOFDISK, SystemError("Ausgabedatei", spool_.Path(), ENOSPC));
        return false;
    }
    pageBegun_ = true;
    return true;
}

// Ends the current page. The hook runs first, with the number of the page counted from 1, then the
// abort procedure; if that returns false, the whole job is dropped, including the pages already
// ended.
int PrinterDC::NewFrame() {
    if (job_ == Job::Cancelled) return SP_APPABORT;
    if (job_ == Job::Failed) return failCode_;
    if (job_ != Job::Active) return SP_ERROR;
    if (Hook()) Hook()(pagesEnded_ + 1);
    if (abortProc_ && !abortProc_()) {
        Discard();
        job_ = Job::Cancelled;
        return SP_APPABORT;
    }
    // Nothing was drawn since the last NewFrame, so the page is opened here to come out blank.
    if (!pageBegun_ && !BeginPage()) return failCode_; // an empty sheet
    pageBegun_ = false;
    ++pagesEnded_;
    // Mapping mode and font go back to their defaults, so a caller has to set both again for each
    // page.
    mapMode_ = MM_TEXT;
    font_.reset();
    return 1;
}

int PrinterDC::EndDoc() {
    if (job_ == Job::Cancelled) return SP_APPABORT;
    if (job_ == Job::Failed) return failCode_;
    if (job_ != Job::Active) return SP_ERROR;
    // Ending the painter is what completes the PDF, so the file can be checked and passed on only
    // after this.
    const bool ended = painter_->end();
    painter_.reset();
    job_ = Job::Idle;
    // Copied because the path is still needed for the message after the spool file has been
    // discarded.
    const std::string spool = spool_.Path();
    // An incomplete file is reported as a full disk, since Qt gives no closer reason here.
    if (!ended || !PdfComplete(spool)) {
        spool_.Discard();
        Fail(SP_OUTOFDISK, SystemError("Ausgabedatei", spool, ENOSPC));
        return SP_OUTOFDISK;
    }
    if (kind_ == DriverKind::Pdf) {
        // Owner, group and mode of an existing file are kept.
        if (!spool_.Install()) {
            Fail(SP_ERROR, FileError());
            return SP_ERROR;
        }
        return 1;
    }
    std::string why;
    int jobId =
        driver_->PrintFile(entry_.device, spool, docName_,
                           QStringToAnsi(printer_->pageLayout().pageSize().key()).c_str(),
                           printer_->pageLayout().orientation() == QPageLayout::Landscape, why);
    // The spool file has to exist until PrintFile returns, and goes whether or not CUPS took the
    // job.
    spool_.Discard();
    if (jobId <= 0) {
        Fail(SP_ERROR, why);
        return SP_ERROR;
    }
    return 1;
}

// Returns 1 in every state but changes only an active job. After that NewFrame and EndDoc answer
// SP_APPABORT until a new job starts.
int PrinterDC::AbortDoc() {
    if (job_ == Job::Active) {
        Discard();
        job_ = Job::Cancelled;
    }
    return 1;
}

// Drops the output and keeps code and reason, so later NewFrame and EndDoc calls return the same
// code.
void PrinterDC::Fail(int code, std::string why) {
    Discard();
    job_ = Job::Failed;
    failCode_ = code;
    error_ = std::move(why);
}

// Ends the painting without output: the spool file goes.
void PrinterDC::Discard() {
    // The painter must be ended and released before its file is removed. The job state is left
    // alone here; callers that need a new state set it themselves.
    if (painter_) {
        if (painter_->isActive()) painter_->end();
        painter_.reset();
    }
    spool_.Discard();
}

struct PrinterDC::Lines {
    // Each QTextLine refers to the layout it came from. A deque does not move its elements when it
    // grows at the end, so the lines in shown stay valid as long as this object lives.
    std::deque<QTextLayout> layouts;
    std::vector<QTextLine> shown; // the lines that start within the rectangle
    bool clip = false;            // a shown line reaches past the rectangle
    bool cut = false;             // a line with more than blanks is clipped or left out
    double height = 0;            // of the lines laid out
};

namespace {

bool HasInk(QStringView text) {
    for (QChar c : text)
        if (!c.isSpace()) return true;
    return false;
}

} // namespace

// Lays the text out in logical units from (0, 0) downwards, without painting. Paragraphs end at
// CR, LF or CR LF, and are broken into lines only with DT_WORDBREAK.
void PrinterDC::LayOut(std::string_view ansi, double width, double height, unsigned format,
                       Lines& out) const {
    QString text = AnsiToQString(ansi);
    if (!(format & DT_NOPREFIX)) text = StripPrefixes(text);
    if (width <= 0 || height <= 0) {
        out.cut = HasInk(text);
        return;
    }
    const QFont font = OutputFont();
    // Measured for the printer, because screen metrics would break lines at other places.
    const QFontMetricsF metrics(font, printer_.get());
    QTextOption option;
    // The lines are broken already; a word wider than the rectangle must stay whole and be
    // clipped.
    option.setWrapMode(QTextOption::NoWrap);

    // A reference, so the height in out grows with each line laid out, including those not shown.
    double& y = out.height;
    qsizetype start = 0;
    // "<=" lets an empty text through once, for one empty line. A text such as "a\n" gets no
    // second line, because the test below stops at a start beyond 0 with nothing left.
    while (start <= text.size() && y < height) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') &&
               text[end] != QLatin1Char('\n'))
            ++end;
        if (end == text.size() && start == end && start > 0) break; // text ended with a break
        const QString paragraph = text.mid(start, end - start);
        const QStringList lines = (format & DT_WORDBREAK) ? BreakAtBlanks(paragraph, metrics, width)
                                                          : QStringList{paragraph};
        for (const QString& piece : lines) {
            QTextLayout& layout = out.layouts.emplace_back(piece, font, printer_.get());
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            layout.endLayout();
            if (y < height) {
                out.shown.push_back(line);
                if (y + line.height() > height || line.naturalTextWidth() > width) {
                    out.clip = true;
                    if (HasInk(piece)) out.cut = true;
                }
            } else if (HasInk(piece)) {
                out.cut = true;
            }
            y += line.height();
        }
        if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    // Lines that would start below the rectangle are left out.
    if (start < text.size() && HasInk(QStringView(text).mid(start))) out.cut = true;
}

// Returns the height of the laid out lines in logical units, positive in both mappings, or 0 when
// there is no active job, no page or an empty rectangle. The page is opened before the rectangle
// is tested, so even an empty one starts a page.
int PrinterDC::DrawText(std::string_view ansi, int left, int top, int right, int bottom,
                        unsigned format) {
    if (!BeginPage()) return 0;
    // In MM_LOMETRIC the bottom has the smaller y: a top of -100 and a bottom of -300 give a
    // height of 200.
    const double down = mapMode_ == MM_LOMETRIC ? -1.0 : 1.0;
    const double width = static_cast<double>(right) - left;
    const double height = (static_cast<double>(bottom) - top) * down;
    if (width <= 0 || height <= 0) return 0;
    Lines lines;
    LayOut(ansi, width, height, format, lines);

    // Text runs down the page whatever the mapping's y direction.
    QTransform local =
        QTransform::fromScale(1, down) * QTransform::fromTranslate(left, top) * MappingTransform();
    // The flip by down cancels the mapping's own flip, so the letters stand upright. It has to be
    // set before the clip rectangle, which is given in these local coordinates.
    painter_->setTransform(local);
    if (lines.clip)
        painter_->setClipRect(QRectF(0, 0, width, height));
    else
        painter_->setClipping(false);
    painter_->setPen(Qt::black);
    for (const QTextLine& line : lines.shown) line.draw(painter_.get(), QPointF(0, 0));
    return static_cast<int>(lines.height);
}

// Works without a running job, but uses the mapping mode and font in force now; both must be the
// ones later used for drawing. Blanks that do not fit do not count.
bool PrinterDC::TextFits(std::string_view ansi, int left, int top, int right, int bottom,
                         unsigned format) const {
    if (!printer_) return false;
    const double down = mapMode_ == MM_LOMETRIC ? -1.0 : 1.0;
    Lines lines;
    LayOut(ansi, static_cast<double>(right) - left, (static_cast<double>(bottom) - top) * down,
           format, lines);
    return !lines.cut;
}

void PrinterDC::FrameRect(int left, int top, int right, int bottom) {
    if (!BeginPage()) return;
    // mapRect gives a positive size also in MM_LOMETRIC, where bottom - top is negative for a
    // normal rectangle.
    QRectF dev = MappingTransform().mapRect(QRectF(left, top, right - left, bottom - top));
    if (dev.width() < 1 || dev.height() < 1) return;
    // The rectangle is in device pixels already; a transform or clip left by DrawText would shift
    // the frame or cut it.
    painter_->setTransform(QTransform());
    painter_->setClipping(false);
    // A pen of width 0 is one pixel on every device, at the outer pixels' centres.
    QPen pen(Qt::black, 0);
    pen.setCosmetic(true);
    painter_->setPen(pen);
    painter_->setBrush(Qt::NoBrush);
    // Moved in by half a pixel, the lines run through pixel centres: a frame from 0 to 100 is
    // drawn at 0.5 and 99.5, inside the rectangle.
    painter_->drawRect(dev.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace platform::gui
