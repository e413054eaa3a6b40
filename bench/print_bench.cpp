// Label printing into a PDF file with the program's own print loop: 1,000 and
// 10,000 labels of 3 x 8 per sheet from an address table, and the check
// before a run that measures every label's text as the print breaks it.
// Each size runs in a process of its own, so that its peak memory is its own.
//   print_bench              runs both sizes and prints the figures
//   print_bench --child N    prints N labels and writes its figures
//   print_bench --dialog N   opens the print options on N addresses
#include "labels/etiform.h"
#include "labels/labelfit.h"
#include "labels/printer.h"
#include "labels/printing.h"
#include "labels/recordlist.h"
#include "labels/resources.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Eight entries here and in kLast, four each in kStreet and kTown: MakeAddresses indexes them with
// k % 8 and k % 4, so shortening a table without changing its modulus reads past its end.
constexpr const char* kFirst[] = {"Jürgen", "Käthe",  "Björn",       "Ursula",
                                  "Sören",  "Bärbel", "Hans-Jürgen", "Marie-Luise"};
constexpr const char* kLast[] = {"Müller",  "Schäfer",  "Größmann",           "Weiß",
                                 "Meißner", "Fröhlich", "Schulze-Großkreutz", "von Bülow-Schwerin"};
constexpr const char* kStreet[] = {"Schloßallee", "Große Bäckerstraße", "Am Mühlbach",
                                   "Friedrich-Ebert-Straße"};
constexpr const char* kTown[] = {"München", "Köln", "Düsseldorf", "Garmisch-Partenkirchen"};

// ru_maxrss is the process's high-water mark, in kilobytes on Linux. It never falls, so a baseline
// has to be taken before the work it is compared with.
long PeakKb() {
    struct rusage r {};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// A Qt application without a screen and a fresh data directory.
struct Setup {
    // QApplication keeps references to argc and argv, so both must outlive it. As members declared
    // before app, they are destroyed after it.
    int argc = 1;
    char name[12] = "print_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::string dir;

    // The platform variable must be set before the QApplication is built, which is when Qt chooses
    // its platform plugin. False means the engine session or the directory could not be had.
    bool Start() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
        // On Unix the QApplication constructor takes the locale from the environment, so this has
        // to follow it. A decimal comma in the child's figures would stop the parent's sscanf.
        platform::UseDecimalPoint();
        if (TheEngine.EngineOK() != 1) return false;
        // mkdtemp writes the final name over the X's, hence a writable array.
        char tmpl[] = "/tmp/zolan-print-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = std::string(tmpl) + "/";
        return true;
    }
};

// n German addresses in one gathered transaction.
bool MakeAddresses(const std::string& path, long n) {
    TAdressTable t(path.c_str());
    if (t.GetStatus() != 0 || t.OpenOnIndex(0, 0) != 0) return false;
    // For example, k = 9 gives number 000009, Herr Käthe Schäfer, Große Bäckerstraße 9, 10009
    // Garmisch-Partenkirchen.
    for (long k = 1; k <= n; ++k) {
        TAdressRecord r;
        ClearAdressRecord(r);
        platform::FormatText(r.KDNR, sizeof r.KDNR, "%06ld", k);
        platform::CopyText(r.ANREDE, k % 2 ? "Herr" : "Frau");
        platform::CopyText(r.VORNAME, kFirst[k % 8]);
        // Dividing by 8 moves to the next surname only after a full round of first names, so all
        // 64 pairs occur before one repeats.
        platform::CopyText(r.NAME, kLast[(k / 8) % 8]);
        platform::FormatText(r.STRASSE, sizeof r.STRASSE, "%s %ld", kStreet[k % 4], k % 200);
        // The sum runs from 10000 to 99998, so the code keeps five digits for every k.
        platform::FormatText(r.PLZ, sizeof r.PLZ, "%05ld", 10000 + k % 89999);
        platform::CopyText(r.STADT, kTown[(k / 3) % 4]);
        if (t.InsertRecord(r) != 0) return false;
    }
    return t.CloseTable() == 0;
}

// The print options dialog on n addresses: seconds until it is shown with
// its first rows drawn, and the rows it read for that.
int DialogChild(long n) {
    Setup s;
    if (!s.Start()) return 1;
    const std::string path = s.dir + "ADRESS";
    if (!MakeAddresses(path, n)) return 1;
    StringToForm(CurrentForm, "A4 3x8 70x36\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    TAdressTable table(path.c_str());
    if (table.OpenOnIndex(0, 0) != 0) return 1;
    TPrintRequest request;
    request.table = &table;
    // The clock starts once the table is filled and open, so only building and drawing the dialog
    // are timed.
    const auto start = std::chrono::steady_clock::now();
    TPrintOptionsDialog dialog(nullptr, &request);
    dialog.Create();
    QApplication::processEvents();
    // grab renders the dialog into a pixmap at once, so the drawing falls inside the measured time
    // even without a screen.
    dialog.grab();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long read = dialog.ItemAs<TRecordList>(IDC_PRINT_LIST)->RowsRead();
    dialog.EndDialog(platform::IDCANCEL);
    table.CloseTable();
    std::filesystem::remove_all(s.dir);
    // main reads these two values back with "%lf %ld"; order and types must match there.
    std::printf("%.6f %ld\n", seconds, read);
    return 0;
}

int Child(long labels) {
    Setup s;
    if (!s.Start()) return 1;
    const std::string& dir = s.dir;
    const std::string path = dir + "ADSELEK";
    if (!MakeAddresses(path, labels)) return 1;

    StringToForm(CurrentForm, "A4 3x8 70x36\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    TAdressTable table(path.c_str());
    if (table.OpenOnIndex(0, 0) != 0) return 1;
    TPrintRequest request;
    request.table = &table;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(10);
    // Peak with the table built and the form and font ready, but no printer yet. main prints it
    // beside the final peak, so the difference is what checking and printing added.
    const long before = PeakKb();

    Printer printer(nullptr, "ZOLETI", platform::gui::PrinterEntry{"PDF", "pdf", dir + "out.pdf"});
    if (printer.status != 0) return 1;
    printer.SetMapMode(platform::gui::MM_LOMETRIC);
    // CheckLabelTexts is given no font, so the font must be in the device context before it runs;
    // PrintLabelPages gets it as an argument.
    printer.GetDC()->SelectFont(font);
    const auto checkStart = std::chrono::steady_clock::now();
    const TextCheck check = CheckLabelTexts(printer, request, CurrentForm);
    const double checkSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
    // A label missed by the check or a text cut short fails the run, so no figures are printed for
    // it.
    if (check.labels != labels || check.cut != 0) return 1;

    const auto start = std::chrono::steady_clock::now();
    if (!printer.BeginPrinting(nullptr)) return 1;
    PrintResult result = PrintLabelPages(printer, request, CurrentForm, font, nullptr);
    // Ending the job is part of the timed span, and it comes before JobResult and the file size
    // are read.
    printer.EndPrinting(true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    table.CloseTable();
    if (result.outcome != PrintOutcome::Done || result.labels != labels || printer.JobResult() < 0)
        return 1;
    const auto bytes = std::filesystem::file_size(dir + "out.pdf");
    std::filesystem::remove_all(dir);
    // Five values in the order of main's sscanf. At 24 labels a sheet, 1,000 labels need 42
    // sheets, the last holding 16.
    std::printf("%.6f %ld %d %llu %.6f\n", seconds, before, printer.GetDC()->PagesEnded(),
                static_cast<unsigned long long>(bytes), checkSeconds);
    return 0;
}

// Runs this program as a child with mode and n; its standard output.
bool RunChild(const char* self, const char* mode, long n, std::string& out, struct rusage& usage) {
    int pipes[2];
    if (::pipe(pipes) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipes[1], STDOUT_FILENO);
        ::close(pipes[0]);
        // execl returns only on failure; exit code 127 then makes RunChild return false.
        const std::string count = std::to_string(n);
        ::execl("/proc/self/exe", self, mode, count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipes[1]);
    // One read is enough because the child's single short line is buffered by stdio and flushed at
    // exit. With the parent's write end closed, a child that prints nothing gives 0 here instead
    // of blocking.
    char buf[256] = {};
    ssize_t got = ::read(pipes[0], buf, sizeof buf - 1);
    ::close(pipes[0]);
    // wait4 also fills usage for this one child, which is where main gets the peak memory of each
    // size.
    int wstatus = 0;
    ::wait4(pid, &wstatus, 0, &usage);
    out = got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
    return got > 0 && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return Child(std::atol(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--dialog") return DialogChild(std::atol(argv[2]));

    std::printf("%-8s %8s %10s %12s %14s %12s %10s %14s\n", "labels", "sheets", "seconds",
                "labels/s", "peak RSS MB", "before MB", "PDF KB", "checked/s");
    int status = 0;
    for (long labels : {1000L, 10000L}) {
        std::string out;
        struct rusage usage {};
        double seconds = 0;
        long before = 0;
        int sheets = 0;
        unsigned long long bytes = 0;
        double checkSeconds = 0;
        // The output is parsed only if the child succeeded, and all five values must convert. A
        // failed size sets the exit status, but the next size still runs.
        if (!RunChild(argv[0], "--child", labels, out, usage) ||
            std::sscanf(out.c_str(), "%lf %ld %d %llu %lf", &seconds, &before, &sheets, &bytes,
                        &checkSeconds) != 5) {
            std::printf("%-8ld failed\n", labels);
            status = 1;
            continue;
        }
        std::printf("%-8ld %8d %10.3f %12.0f %14.1f %12.1f %10llu %14.0f\n", labels, sheets,
                    seconds, labels / seconds, usage.ru_maxrss / 1024.0, before / 1024.0,
                    bytes / 1024, labels / checkSeconds);
    }

    constexpr long kAddresses = 500000;
    std::string out;
    struct rusage usage {};
    double seconds = 0;
    long read = 0;
    if (!RunChild(argv[0], "--dialog", kAddresses, out, usage) ||
        std::sscanf(out.c_str(), "%lf %ld", &seconds, &read) != 2) {
        std::printf("print options on %ld addresses: failed\n", kAddresses);
        return 1;
    }
    std::printf("print options on %ld addresses: shown after %.3f s, %ld rows read\n", kAddresses,
                seconds, read);
    // Still 1 if a label run failed, even though the dialog run succeeded.
    return status;
}
