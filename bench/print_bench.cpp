// Label printing into a PDF file with the program's own print loop: 1,000 and
// 10,000 labels of 3 x 8 per sheet from an address table, and the check
// before a run that measures every label's text as the print breaks it.
// Each size runs in a process of its own, so that its peak memory is its own.
//   print_bench              runs both sizes and prints the figures
//   print_bench --child N    prints N labels and writes its figures
#include "labels/etiform.h"
#include "labels/labelfit.h"
#include "labels/printer.h"
#include "labels/printing.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kFirst[] = {"Jürgen", "Käthe",  "Björn",       "Ursula",
                                  "Sören",  "Bärbel", "Hans-Jürgen", "Marie-Luise"};
constexpr const char* kLast[] = {"Müller",  "Schäfer",  "Größmann",           "Weiß",
                                 "Meißner", "Fröhlich", "Schulze-Großkreutz", "von Bülow-Schwerin"};
constexpr const char* kStreet[] = {"Schloßallee", "Große Bäckerstraße", "Am Mühlbach",
                                   "Friedrich-Ebert-Straße"};
constexpr const char* kTown[] = {"München", "Köln", "Düsseldorf", "Garmisch-Partenkirchen"};

long PeakKb() {
    struct rusage r {};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

int Child(long labels) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "print_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    platform::UseDecimalPoint();
    if (TheEngine.EngineOK() != 1) return 1;

    char tmpl[] = "/tmp/zolan-print-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = std::string(tmpl) + "/";
    const std::string path = dir + "ADSELEK";
    {
        TAdressTable t(path.c_str());
        if (t.GetStatus() != 0 || t.OpenOnIndex(0, 0) != 0) return 1;
        for (long n = 1; n <= labels; ++n) {
            TAdressRecord r;
            ClearAdressRecord(r);
            platform::FormatText(r.KDNR, sizeof r.KDNR, "%06ld", n);
            platform::CopyText(r.ANREDE, n % 2 ? "Herr" : "Frau");
            platform::CopyText(r.VORNAME, kFirst[n % 8]);
            platform::CopyText(r.NAME, kLast[(n / 8) % 8]);
            platform::FormatText(r.STRASSE, sizeof r.STRASSE, "%s %ld", kStreet[n % 4], n % 200);
            platform::FormatText(r.PLZ, sizeof r.PLZ, "%05ld", 10000 + n % 89999);
            platform::CopyText(r.STADT, kTown[(n / 3) % 4]);
            if (t.InsertRecord(r) != 0) return 1;
        }
        t.CloseTable();
    }

    StringToForm(CurrentForm, "A4 3x8 70x36\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    TAdressTable table(path.c_str());
    if (table.OpenOnIndex(0, 0) != 0) return 1;
    TPrintRequest request;
    request.table = &table;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(10);
    const long before = PeakKb();

    Printer printer(nullptr, "ZOLETI", platform::gui::PrinterEntry{"PDF", "pdf", dir + "out.pdf"});
    if (printer.status != 0) return 1;
    printer.SetMapMode(platform::gui::MM_LOMETRIC);
    printer.GetDC()->SelectFont(font);
    const auto checkStart = std::chrono::steady_clock::now();
    const TextCheck check = CheckLabelTexts(printer, request, CurrentForm);
    const double checkSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
    if (check.labels != labels || check.cut != 0) return 1;

    const auto start = std::chrono::steady_clock::now();
    if (!printer.BeginPrinting(nullptr)) return 1;
    PrintResult result = PrintLabelPages(printer, request, CurrentForm, font, nullptr);
    printer.EndPrinting(true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    table.CloseTable();
    if (result.outcome != PrintOutcome::Done || result.labels != labels || printer.JobResult() < 0)
        return 1;
    const auto bytes = std::filesystem::file_size(dir + "out.pdf");
    std::filesystem::remove_all(dir);
    std::printf("%.6f %ld %d %llu %.6f\n", seconds, before, printer.GetDC()->PagesEnded(),
                static_cast<unsigned long long>(bytes), checkSeconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return Child(std::atol(argv[2]));

    std::printf("%-8s %8s %10s %12s %14s %12s %10s %14s\n", "labels", "sheets", "seconds",
                "labels/s", "peak RSS MB", "before MB", "PDF KB", "checked/s");
    int status = 0;
    for (long labels : {1000L, 10000L}) {
        int pipes[2];
        if (::pipe(pipes) != 0) return 1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipes[1], STDOUT_FILENO);
            ::close(pipes[0]);
            const std::string n = std::to_string(labels);
            ::execl("/proc/self/exe", argv[0], "--child", n.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipes[1]);
        char buf[256] = {};
        ssize_t got = ::read(pipes[0], buf, sizeof buf - 1);
        ::close(pipes[0]);
        int wstatus = 0;
        struct rusage usage {};
        ::wait4(pid, &wstatus, 0, &usage);
        double seconds = 0;
        long before = 0;
        int sheets = 0;
        unsigned long long bytes = 0;
        double checkSeconds = 0;
        if (got <= 0 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 ||
            std::sscanf(buf, "%lf %ld %d %llu %lf", &seconds, &before, &sheets, &bytes,
                        &checkSeconds) != 5) {
            std::printf("%-8ld failed\n", labels);
            status = 1;
            continue;
        }
        std::printf("%-8ld %8d %10.3f %12.0f %14.1f %12.1f %10llu %14.0f\n", labels, sheets,
                    seconds, labels / seconds, usage.ru_maxrss / 1024.0, before / 1024.0,
                    bytes / 1024, labels / checkSeconds);
    }
    return status;
}
