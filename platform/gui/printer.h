// The printing device: the default printer as the user's main settings file
// names it, the printer's set-up kept beside it, the printer driver module,
// and a page-oriented device context over Qt's printing. A job goes to a CUPS
// printer or into a PDF file by the same path: the pages are drawn into a
// temporary PDF, which the end of the document moves into place (PDF) or
// hands to CUPS; a cancelled or failed job leaves nothing behind.
//
// The default printer entry, section "windows", key "device", has the old
// three parts "device,driver,port":
//   Etikettendrucker,cups,CUPS:     the CUPS queue Etikettendrucker (the port
//                                   names the connection and is not used)
//   PDF,pdf,/home/anna/etiketten.pdf  a PDF file (the port is the file; it
//                                   may hold commas, and "~/" is the home)
// The printer's paper, resolution and orientation are kept in the section
// "device,driver" of the same file.
#pragma once

#include "platform/safefile.h"

#include <QFont>
#include <QPageSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QPainter;
class QPrinter;
class QWidget;

namespace platform::gui {

// Mapping modes.
enum : int { MM_TEXT = 1, MM_LOMETRIC = 2 };
// Device capabilities (GetDeviceCaps).
enum : int {
    HORZSIZE = 4,    // printable width, millimetres
    VERTSIZE = 6,    // printable height, millimetres
    HORZRES = 8,     // printable width, device pixels
    VERTRES = 10,    // printable height, device pixels
    LOGPIXELSX = 88, // device pixels per inch
    LOGPIXELSY = 90,
    PHYSICALWIDTH = 110,   // the paper's width, device pixels
    PHYSICALHEIGHT = 111,  // the paper's height, device pixels
    PHYSICALOFFSETX = 112, // the paper's left edge to the printable area, device pixels
    PHYSICALOFFSETY = 113, // the paper's top edge to the printable area, device pixels
};
// Text output format bits.
enum : unsigned { DT_WORDBREAK = 0x0010, DT_NOPREFIX = 0x0800 };
// Results of the job operations below 1.
enum : int { SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4 };

// ---- The default printer entry -------------------------------------------

struct PrinterEntry {
    std::string device; // Windows-1252
    std::string driver;
    std::string port;
    bool operator==(const PrinterEntry&) const = default;
};

enum class EntryState { Complete, Empty, Incomplete };

// Splits "device,driver,port": a run of commas is one separator, commas at
// the start are skipped, blanks around a part are dropped; the port is the
// rest of the text. Empty: nothing but blanks; Incomplete: a part is missing.
EntryState SplitPrinterEntry(std::string_view text, PrinterEntry& out);
std::string JoinPrinterEntry(const PrinterEntry& entry);

enum class DriverKind { Unknown, Pdf, Cups };
DriverKind KindOfDriver(std::string_view driver);

// Key "device" of section "windows" of the main settings file; none when
// the key is missing.
std::optional<std::string> ReadDeviceEntry();
bool WriteDeviceEntry(const PrinterEntry& entry);

// The printing system's default printer as a cups entry; none without one.
std::optional<PrinterEntry> SystemDefaultPrinter();
// Whether the printing system knows the queue.
bool CupsPrinterKnown(std::string_view queue);

// ---- The printer's set-up --------------------------------------------------

struct PrinterSettings {
    std::optional<QPageSize> paper; // none: the printer's own (A4 for PDF)
    int resolution = 0;             // dots per inch; 0: the printer's own (1200 for PDF)
    bool landscape = false;
    bool operator==(const PrinterSettings&) const = default;
};

// "A4", "Letter", ... for the standard sizes, else "<width>x<height>" in
// millimetres; and back (none for a text that names no size).
std::string PaperToText(const QPageSize& size);
std::optional<QPageSize> PaperFromText(std::string_view text);

// The section "device,driver" of the main settings file.
PrinterSettings ReadPrinterSettings(const PrinterEntry& entry);
bool WritePrinterSettings(const PrinterEntry& entry, const PrinterSettings& settings);

// ---- The driver module -----------------------------------------------------

// A module loaded by file name at run time; unloaded with the object.
class DynLibrary {
public:
    explicit DynLibrary(std::string fileName);
    ~DynLibrary();
    DynLibrary(const DynLibrary&) = delete;
    DynLibrary& operator=(const DynLibrary&) = delete;

    int Status() const { return handle_ ? 0 : 1; } // 1: loading failed
    void* Entry(const char* name) const;
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    void* handle_ = nullptr;
};

// The driver of a printer entry: PDF output is built in; CUPS printers are
// served by the CUPS library, loaded at run time for its entry that queues a
// print file. Status 0 when usable, 1 when the driver is unknown or its
// module cannot be loaded, 2 when the module lacks the entry.
class PrinterDriver {
public:
    PrinterDriver(const PrinterEntry& entry);
    ~PrinterDriver();
    PrinterDriver(const PrinterDriver&) = delete;
    PrinterDriver& operator=(const PrinterDriver&) = delete;

    int Status() const { return status_; }
    DriverKind Kind() const { return kind_; }
    std::string ModuleName() const;

    // The printer's set-up dialog (the platform's printer dialog, through
    // PrinterSetupCall): on OK the chosen printer becomes the default
    // printer entry and its set-up is stored. Returns 1 on OK, 0 when
    // cancelled, -1 when the choice cannot be stored.
    int DeviceMode(QWidget* owner, const std::string& device, const std::string& port);

    // Queues a finished PDF file on a CUPS printer with the paper's key
    // ("A4") and orientation. Returns the job number, 0 on failure (error,
    // Windows-1252, says why).
    int PrintFile(const std::string& queue, const std::string& pdfPath, const std::string& title,
                  const std::string& media, bool landscape, std::string& error) const;

private:
    PrinterEntry entry_;
    DriverKind kind_ = DriverKind::Unknown;
    std::unique_ptr<DynLibrary> module_;
    void* printFile_ = nullptr;
    void* lastError_ = nullptr;
    int status_ = 1;
};

// ---- The device context ----------------------------------------------------

// A printer's device context: capabilities, a mapping mode, a font, text
// and frame output, and the print job (start, page ends, end, cancel).
// Coordinates are logical units of the mapping mode: MM_TEXT device pixels
// (y down), MM_LOMETRIC tenths of a millimetre (y up); both with the origin
// at the top-left corner of the printer's printable area. A new page starts
// with MM_TEXT and the device's default font, as on the old platform.
class PrinterDC {
public:
    // CreateDC: for a complete entry of a known driver; otherwise, or when
    // the printing system does not know the printer, IsValid() is false.
    PrinterDC(const PrinterEntry& entry, const PrinterSettings& settings);
    ~PrinterDC(); // cancels a job still running
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;

    bool IsValid() const { return printer_ != nullptr; }
    int GetDeviceCaps(int index) const;

    void SetMapMode(int mode);
    int GetMapMode() const { return mapMode_; }
    // The font of the text output, by its point size; none: the device's
    // default font (10 points).
    void SelectFont(const std::optional<QFont>& font);
    static QFont DefaultFont();

    // Called at each page end while the job runs; false cancels the job.
    using AbortProc = std::function<bool()>;
    void SetAbortProc(AbortProc proc) { abortProc_ = std::move(proc); }

    // Starts the document (> 0), or SP_ERROR when it cannot be started.
    int StartDoc(std::string_view docName);
    // Ends the page. The next page begins with the next output, so a page
    // end right before EndDoc adds no empty page, while two page ends in a
    // row give an empty one. Returns 1, SP_APPABORT when the abort procedure
    // cancelled the job (now or before), or SP_ERROR / SP_OUTOFDISK when the
    // output cannot be written.
    int NewFrame();
    // Ends the document: the PDF file takes its place, or the job goes to
    // the printer. 1, or a negative result as NewFrame.
    int EndDoc();
    // Cancels the document; nothing is output.
    int AbortDoc();
    bool JobActive() const { return job_ == Job::Active; }
    // Pages ended so far in the current or last job.
    int PagesEnded() const { return pagesEnded_; }
    // Why the last job operation failed (Windows-1252), empty when it did not.
    const std::string& LastError() const { return error_; }

    // Windows-1252 text in the rectangle: lines end at CR LF (or LF or CR);
    // DT_WORDBREAK breaks at the blank before a word that would cross the
    // right edge (a word is never split); without DT_NOPREFIX "&x" is x
    // and "&&" is "&". Lines that start below the rectangle are left out,
    // the rest is clipped to it. Returns the height of the text in logical
    // units; nothing is drawn outside a job.
    int DrawText(std::string_view ansi, int left, int top, int right, int bottom, unsigned format);
    // Whether DrawText would show the whole text in the rectangle with the
    // current font and mapping: false when a line with more than blanks
    // would be clipped at the bottom or the right edge, or left out below.
    // Also outside a job.
    bool TextFits(std::string_view ansi, int left, int top, int right, int bottom,
                  unsigned format) const;
    // A frame one device pixel wide just inside the rectangle.
    void FrameRect(int left, int top, int right, int bottom);

    // Test seam: runs at each page end before the abort procedure, with the
    // number of the page being ended, as the printing system would while it
    // spools. Returns the hook installed before.
    using SpoolHook = std::function<void(int page)>;
    static SpoolHook SetSpoolHook(SpoolHook hook);

private:
    enum class Job { Idle, Active, Cancelled, Failed };
    struct Lines;
    // Lays the text out as DrawText shows it in a rectangle of width and
    // height (logical units, height counted downwards).
    void LayOut(std::string_view ansi, double width, double height, unsigned format,
                Lines& out) const;
    bool BeginPage();
    QTransform MappingTransform() const;
    QFont OutputFont() const;
    void Fail(int code, std::string why);
    void Discard();

    PrinterEntry entry_;
    PrinterSettings settings_;
    DriverKind kind_ = DriverKind::Unknown;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<PrinterDriver> driver_;
    int mapMode_ = MM_TEXT;
    std::optional<QFont> font_;
    double offsetX_ = 0, offsetY_ = 0; // printable area in device pixels
    int horzRes_ = 0, vertRes_ = 0;
    AbortProc abortProc_;
    Job job_ = Job::Idle;
    int failCode_ = 0;
    bool pageBegun_ = false;
    int pagesEnded_ = 0;
    std::string docName_;
    SpoolFile spool_; // the PDF being written
    std::string error_;
};

} // namespace platform::gui
