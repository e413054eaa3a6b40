// The printing device: the printer entry and set-up in the main settings
// file, and the device context printing into real PDF files read back with
// poppler.
#include "platform/gui/printdlg.h"
#include "platform/gui/printer.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/testsupport/pdftext.h"
#include "platform/testsupport/scripted.h"
#include "platform/testsupport/scripted_gui.h"
#include "platform/testsupport/users.h"

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform::gui;
using testsupport::PdfText;
using testsupport::ReadPdfText;

namespace {

// A main settings file of its own for each test.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        winIni = dir.File("win.ini");
        // The value is copied at once, because the pointer from getenv may not outlive the setenv
        // that follows.
        if (const char* old = std::getenv("ZOLAN_WININI")) oldWinIni_ = old;
        ::setenv("ZOLAN_WININI", winIni.c_str(), 1);
    }
    void TearDown() override {
        // The optional tells a variable that was not set from one that was empty, so the
        // environment is put back exactly.
        if (oldWinIni_)
            ::setenv("ZOLAN_WININI", oldWinIni_->c_str(), 1);
        else
            ::unsetenv("ZOLAN_WININI");
    }
    // The same name gives the same path within a test, so contexts made from Pdf() write to one
    // out.pdf.
    PrinterEntry Pdf(const std::string& name = "out.pdf") const {
        return PrinterEntry{"PDF", "pdf", dir.File(name)};
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        // A directory iterator has no fixed order; sorting lets tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir dir;
    std::string winIni;

private:
    std::optional<std::string> oldWinIni_;
};

// Wraps at blanks and prints "&" as it is.
constexpr unsigned kText = DT_WORDBREAK | DT_NOPREFIX;

} // namespace

TEST(PrinterEntry, SplitsDeviceDriverAndPort) {
    // Runs of commas count as one separator and blanks round a field are trimmed. A field holding
    // just a blank still counts, so "Laser 1, ,LPT1:" has an empty driver and is incomplete.
    // Commas alone are incomplete too, while blank text is empty.
    struct Case {
        const char* text;
        EntryState state;
        PrinterEntry entry;
    } cases[] = {
        {"Laser 1,LASER,LPT1:", EntryState::Complete, {"Laser 1", "LASER", "LPT1:"}},
        {"Laser 1,,LASER,LPT1:", EntryState::Complete, {"Laser 1", "LASER", "LPT1:"}},
        {",,Laser 1,LASER,,,LPT1:", EntryState::Complete, {"Laser 1", "LASER", "LPT1:"}},
        {" Etiketten , cups , CUPS: ", EntryState::Complete, {"Etiketten", "cups", "CUPS:"}},
        // The port is the rest of the entry, so a file may have commas in its name.
        {"PDF,pdf,/home/anna/Etiketten, Juni.pdf",
         EntryState::Complete,
         {"PDF", "pdf", "/home/anna/Etiketten, Juni.pdf"}},
        {"Laser 1,LASER", EntryState::Incomplete, {"Laser 1", "LASER", ""}},
        {"Laser 1,LASER,", EntryState::Incomplete, {"Laser 1", "LASER", ""}},
        {"Laser 1, ,LPT1:", EntryState::Incomplete, {"Laser 1", "", "LPT1:"}},
        {",,,", EntryState::Incomplete, {}},
        {"", EntryState::Empty, {}},
        {"  \t ", EntryState::Empty, {}},
    };
    for (const Case& c : cases) {
        // The fields are filled beforehand to show that parts not found are cleared and keep no
        // old value.
        PrinterEntry e{"x", "y", "z"};
        EXPECT_EQ(SplitPrinterEntry(c.text, e), c.state) << c.text;
        EXPECT_EQ(e, c.entry) << c.text;
    }
    EXPECT_EQ(JoinPrinterEntry({"Laser 1", "LASER", "LPT1:"}), "Laser 1,LASER,LPT1:");
    // Driver names are matched without regard to case.
    EXPECT_EQ(KindOfDriver("PDF"), DriverKind::Pdf);
    EXPECT_EQ(KindOfDriver("Cups"), DriverKind::Cups);
    EXPECT_EQ(KindOfDriver("LASER"), DriverKind::Unknown);
}

TEST_F(PrinterTest, EntryAndSetUpLiveInTheMainSettingsFile) {
    // No file gives no value at all, whereas an empty "device=" below gives an empty string.
    // Callers can tell the two apart.
    EXPECT_FALSE(ReadDeviceEntry().has_value());
    testsupport::WriteFileBytes(winIni, "[windows]\r\ndevice=\r\n");
    EXPECT_EQ(ReadDeviceEntry(), std::optional<std::string>(""));

    const PrinterEntry laser{"Laser 1", "cups", "CUPS:"};
    ASSERT_TRUE(WriteDeviceEntry(laser));
    EXPECT_EQ(ReadDeviceEntry(), std::optional<std::string>("Laser 1,cups,CUPS:"));

    // A printer without a section of its own reads as default settings, not as a failure.
    EXPECT_EQ(ReadPrinterSettings(laser), PrinterSettings{});
    PrinterSettings a5{QPageSize(QPageSize::A5), 300, true};
    // No standard size, so this paper has to be stored by its measurements; resolution 0 must also
    // survive the round trip.
    PrinterSettings custom{QPageSize(QSizeF(100, 150), QPageSize::Millimeter), 0, false};
    ASSERT_TRUE(WritePrinterSettings(laser, a5));
    ASSERT_TRUE(WritePrinterSettings(Pdf(), custom));
    EXPECT_EQ(ReadPrinterSettings(laser), a5);
    PrinterSettings back = ReadPrinterSettings(Pdf());
    ASSERT_TRUE(back.paper.has_value());
    // The width comes first, each side in millimetres with one decimal.
    EXPECT_EQ(PaperToText(*back.paper), "100.0x150.0");
    EXPECT_EQ(back.resolution, 0);
    const std::string ini = testsupport::ReadFileBytes(winIni);
    // The section is named after device and driver without the port, so printers that differ only
    // in the port share one set-up.
    EXPECT_NE(ini.find("[Laser 1,cups]\r\npaper=A5\r\nresolution=300\r\norientation=landscape"),
              std::string::npos)
        << ini;

    struct Paper {
        const char* text;
        std::optional<QPageSize::PageSizeId> id;
    } papers[] = {{"A4", QPageSize::A4},      {"letter", QPageSize::Letter},
                  {"210x297", QPageSize::A4}, {"Bogen", std::nullopt},
                  {"0x297", std::nullopt},    {"", std::nullopt}};
    for (const Paper& p : papers) {
        // Names are matched without regard to case, and 210x297 is recognized as A4. An unknown
        // name, a side of zero and empty text give no size.
        auto size = PaperFromText(p.text);
        ASSERT_EQ(size.has_value(), p.id.has_value()) << p.text;
        if (size) {
            EXPECT_EQ(size->id(), *p.id) << p.text;
        }
    }
}

TEST_F(PrinterTest, DriversAndDeviceContextsOfTheEntries) {
    EXPECT_EQ(PrinterDriver(Pdf()).Status(), 0);
    // Status 0 stands for a driver that can be used, 1 for an unknown one.
    EXPECT_EQ(PrinterDriver({"Laser 1", "LASER", "LPT1:"}).Status(), 1);
    PrinterDriver cups({"Laser", "cups", "CUPS:"});
    EXPECT_EQ(cups.ModuleName(), "libcups.so.2");
    EXPECT_EQ(cups.Status(), 0) << "the CUPS library is part of the printing system";

    EXPECT_TRUE(PrinterDC(Pdf(), {}).IsValid());
    // A context is invalid with an unknown driver, with an empty port, or with a printer CUPS does
    // not know.
    EXPECT_FALSE(PrinterDC({"Laser 1", "LASER", "LPT1:"}, {}).IsValid());
    EXPECT_FALSE(PrinterDC({"PDF", "pdf", ""}, {}).IsValid());
    EXPECT_FALSE(PrinterDC({"Kein-solcher-Drucker-xyz", "cups", "CUPS:"}, {}).IsValid());
    EXPECT_FALSE(CupsPrinterKnown("Kein-solcher-Drucker-xyz"));

    // A PDF page is printable as a whole: A4 at 1200 dots per inch unless set up otherwise.
    PrinterDC a4(Pdf(), {});
    EXPECT_EQ(a4.GetDeviceCaps(LOGPIXELSX), 1200);
    // 210 mm at 1200 dots per inch is about 9921 pixels. The tolerance covers page sizes in whole
    // points: 595 points are 9917 pixels.
    EXPECT_NEAR(a4.GetDeviceCaps(HORZRES), 210 / 25.4 * 1200, 8);
    EXPECT_NEAR(a4.GetDeviceCaps(VERTRES), 297 / 25.4 * 1200, 8);
    // A width of 595 points is 209.9 mm, which cut to whole millimetres gives 209.
    EXPECT_EQ(a4.GetDeviceCaps(HORZSIZE), 209);
    PrinterDC a5(Pdf(), {QPageSize(QPageSize::A5), 300, true});
    EXPECT_EQ(a5.GetDeviceCaps(LOGPIXELSY), 300);
    // Landscape swaps the sides of A5: 210 mm across at 300 dots per inch is about 2480 pixels,
    // and 148 mm is the height.
    EXPECT_NEAR(a5.GetDeviceCaps(HORZRES), 210 / 25.4 * 300, 3); // landscape
    EXPECT_NEAR(a5.GetDeviceCaps(VERTRES), 148 / 25.4 * 300, 3);
}

TEST_F(PrinterTest, TextLandsWhereTheTenthMillimetreMappingPutsIt) {
    // The drawing calls in MM_LOMETRIC are the same for both resolutions, and so are the positions
    // expected on paper.
    for (int dpi : {1200, 300}) {
        PrinterDC dc(Pdf(), {std::nullopt, dpi, false});
        ASSERT_EQ(dc.StartDoc("Test"), 1);
        // In this mode a unit is a tenth of a millimetre and y grows upwards, so places on the
        // page have negative y: (500, -300) is 50 mm from the left and 30 mm from the top.
        dc.SetMapMode(MM_LOMETRIC);
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPointSizeF(10);
        dc.SelectFont(f);
        EXPECT_GT(dc.DrawText("Links\r\nOben", 500, -300, 1500, -900, kText), 0);
        dc.DrawText("Unten", 1234, -2567, 1800, -2800, kText);
        f.setPointSizeF(20);
        dc.SelectFont(f);
        dc.DrawText("Doppelt", 500, -1000, 1500, -1500, kText);
        dc.SetMapMode(MM_TEXT); // device pixels, y down
        dc.SelectFont(std::nullopt);
        // One inch across and two down in device pixels, so 25.4 mm and 50.8 mm at either
        // resolution.
        dc.DrawText("Pixel", dpi, dpi * 2, dpi * 3, dpi * 3, kText);
        ASSERT_EQ(dc.EndDoc(), 1) << dc.LastError();

        PdfText pdf = ReadPdfText(dir.File("out.pdf"));
        ASSERT_TRUE(pdf.ok);
        EXPECT_EQ(pdf.pages, 1);
        const testsupport::PdfWord* links = pdf.Find("Links");
        const testsupport::PdfWord* oben = pdf.Find("Oben");
        const testsupport::PdfWord* unten = pdf.Find("Unten");
        const testsupport::PdfWord* doppelt = pdf.Find("Doppelt");
        const testsupport::PdfWord* pixel = pdf.Find("Pixel");
        // Find returns null for a word that is not on the page, so all five are checked before
        // they are used.
        ASSERT_TRUE(links && oben && unten && doppelt && pixel) << dpi;
        EXPECT_NEAR(links->left, 50, 0.5) << dpi;
        EXPECT_NEAR(links->top, 30, 0.5) << dpi;
        EXPECT_NEAR(oben->left, 50, 0.5) << dpi;
        EXPECT_NEAR(oben->top, links->bottom, 0.2) << dpi; // the next line
        EXPECT_NEAR(unten->left, 123.4, 0.5) << dpi;
        EXPECT_NEAR(unten->top, 256.7, 0.5) << dpi;
        EXPECT_NEAR(pixel->left, 25.4, 0.5) << dpi;
        EXPECT_NEAR(pixel->top, 50.8, 0.5) << dpi;
        // Points are points at every resolution: 10 pt is 3.53 mm.
        const double h10 = links->bottom - links->top;
        // 3.53 mm times 1.15 is 4.06 mm, so heights from 3.66 to 4.46 mm pass.
        EXPECT_NEAR(h10, 10 * 25.4 / 72 * 1.15, 0.4) << dpi;
        EXPECT_NEAR(doppelt->bottom - doppelt->top, 2 * h10, 0.2) << dpi;
    }
}

TEST_F(PrinterTest, LinesWrapAtBlanksAndWhatStartsBelowTheRectangleIsLeftOut) {
    // All the texts go onto one page, each at its own height, and are checked together once EndDoc
    // has written the file.
    PrinterDC dc(Pdf(), {});
    ASSERT_EQ(dc.StartDoc("Test"), 1);
    dc.SetMapMode(MM_LOMETRIC);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(10);
    dc.SelectFont(f);
    // 25 mm wide: the second word goes to the next line; the third line
    // starts below the 9 mm high rectangle.
    dc.DrawText("Einundzwanzig Zweiundzwanzig\r\nDrei\r\nVier", 100, -100, 350, -190, kText);
    // A word wider than the rectangle is not broken.
    dc.DrawText("Donaudampfschifffahrt", 100, -500, 300, -900, kText);
    // Without DT_NOPREFIX "&" marks a mnemonic; with it, it is printed.
    dc.DrawText("M&&M &Ausgang", 100, -1000, 1500, -1200, DT_WORDBREAK);
    dc.DrawText("Meier & Co", 100, -1300, 1500, -1500, kText);
    // A rectangle without width shows nothing.
    dc.DrawText("Nichts", 1000, -1600, 1000, -1900, kText);
    // Lines break at blanks only, never after a hyphen or a slash inside a word.
    dc.DrawText("Schulze-Großkreutz Weg 10a/12", 100, -2000, 350, -2400, kText);
    ASSERT_EQ(dc.EndDoc(), 1);

    PdfText pdf = ReadPdfText(dir.File("out.pdf"));
    ASSERT_TRUE(pdf.ok);
    const auto* first = pdf.Find("Einundzwanzig");
    const auto* second = pdf.Find("Zweiundzwanzig");
    const auto* drei = pdf.Find("Drei");
    ASSERT_TRUE(first && second && drei);
    EXPECT_NEAR(second->left, 10, 0.3);
    EXPECT_NEAR(second->top, first->bottom, 0.2);
    EXPECT_NEAR(drei->top, second->bottom, 0.2);
    // Lines of 10 pt are about 4 mm high, so they start 0, 4, 8 and 12 mm below the top of the 9
    // mm rectangle. "Drei" at 8 mm is still drawn, "Vier" at 12 mm is not.
    EXPECT_EQ(pdf.Find("Vier"), nullptr);
    EXPECT_NE(pdf.Find("Donaudampfschifffahrt"), nullptr);
    // A doubled "&" prints one, and a single one before a letter disappears. The lone "&" found
    // below comes from "Meier & Co", drawn with DT_NOPREFIX.
    EXPECT_NE(pdf.Find("M&M"), nullptr);
    EXPECT_NE(pdf.Find("Ausgang"), nullptr);
    EXPECT_NE(pdf.Find("&"), nullptr);
    EXPECT_EQ(pdf.Find("Nichts"), nullptr);
    const auto* hyphen = pdf.Find("Schulze-Großkreutz");
    const auto* weg = pdf.Find("Weg");
    const auto* number = pdf.Find("10a/12");
    ASSERT_TRUE(hyphen && weg && number);
    // The left edge of "Schulze-Großkreutz" and the line of "Weg" right below it show that the
    // hyphenated name stayed whole.
    EXPECT_NEAR(hyphen->left, 10, 0.3);
    EXPECT_NEAR(weg->left, 10, 0.3);
    EXPECT_NEAR(weg->top, hyphen->bottom, 0.2);
    EXPECT_NEAR(number->top, weg->top, 0.1); // "Weg 10a/12" fits in 25 mm

    // The overlong word is cut at the rectangle's right edge (30 mm).
    QImage page = testsupport::RenderPdfPage(dir.File("out.pdf"), 1, 254);
    ASSERT_FALSE(page.isNull());
    // The upper bounds are exclusive, in x as in y.
    auto inkInColumns = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(page.pixel(x, y)) < 128) return true;
        return false;
    };
    EXPECT_TRUE(inkInColumns(100, 300, 500, 560));  // 10 mm to 30 mm, 5 mm down
    // The check starts two pixels past the edge to leave room for smoothed glyph edges.
    EXPECT_FALSE(inkInColumns(302, 500, 500, 560)); // nothing right of 30 mm
}

TEST_F(PrinterTest, PagesEndOnlyWhenOutputFollowsOrTheNextPageEnds) {
    // A page end is held back until something follows it. "tn" therefore stays at one page, while
    // the text in "tnt" and the second page end in "tnn" bring out page two. Even a job without
    // output has one page.
    struct Case {
        const char* steps; // t: text, n: page end
        int pages;
    } cases[] = {{"", 1}, {"t", 1}, {"tn", 1}, {"tnt", 2}, {"tnn", 2}, {"nn", 2}, {"tntnt", 3}};
    for (const Case& c : cases) {
        PrinterDC dc(Pdf(), {});
        ASSERT_EQ(dc.StartDoc("Test"), 1);
        int ended = 0;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 't') dc.DrawText("Seite", 0, 0, 2000, 500, kText);
            if (*s == 'n') {
                EXPECT_EQ(dc.NewFrame(), 1) << c.steps;
            }
            ended += *s == 'n';
        }
        // PagesEnded counts the page ends asked for, not the pages in the file: "tnt" has one page
        // end but two pages.
        EXPECT_EQ(dc.PagesEnded(), ended);
        ASSERT_EQ(dc.EndDoc(), 1) << c.steps;
        EXPECT_EQ(ReadPdfText(dir.File("out.pdf")).pages, c.pages) << c.steps;
    }
}

TEST_F(PrinterTest, ACancelledJobLeavesNothingAndTheOldFileStays) {
    testsupport::WriteFileBytes(dir.File("out.pdf"), "altes PDF");
    int asked = 0;
    std::vector<int> spooled;
    // The hook is static and so outlives this context. The previous one is kept and put back after
    // the job.
    auto old = PrinterDC::SetSpoolHook([&](int page) { spooled.push_back(page); });
    PrinterDC dc(Pdf(), {});
    // The first page end makes asked 1 and goes on; the second makes it 2 and returns false, which
    // cancels the job.
    dc.SetAbortProc([&] { return ++asked < 2; }); // cancelled at the second page end
    ASSERT_EQ(dc.StartDoc("Test"), 1);
    dc.DrawText("Eins", 0, 0, 2000, 500, kText);
    EXPECT_EQ(dc.NewFrame(), 1);
    dc.DrawText("Zwei", 0, 0, 2000, 500, kText);
    EXPECT_EQ(dc.NewFrame(), SP_APPABORT);
    // Once cancelled, the job stays cancelled: drawing returns 0, and further page ends and EndDoc
    // repeat SP_APPABORT.
    EXPECT_EQ(dc.DrawText("Drei", 0, 0, 2000, 500, kText), 0);
    EXPECT_EQ(dc.NewFrame(), SP_APPABORT);
    EXPECT_EQ(dc.EndDoc(), SP_APPABORT);
    PrinterDC::SetSpoolHook(std::move(old));
    // The hook is also called for the second page, at whose end the job was cancelled.
    EXPECT_EQ(spooled, (std::vector<int>{1, 2}));
    // The old content proves that a job does not touch its target before it has ended
    // successfully.
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out.pdf")), "altes PDF");
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.pdf"})); // no spool file left

    // Cancelled by the program, and a printer context given up mid-job.
    {
        PrinterDC dc2(Pdf(), {});
        ASSERT_EQ(dc2.StartDoc("Test"), 1);
        dc2.DrawText("Eins", 0, 0, 2000, 500, kText);
        EXPECT_EQ(dc2.AbortDoc(), 1);
        EXPECT_EQ(dc2.EndDoc(), SP_APPABORT);
        PrinterDC dc3(Pdf(), {});
        // This job is left open on purpose: the block's end destroys the context, which has to
        // remove its spool file itself. The files are therefore listed after the block.
        ASSERT_EQ(dc3.StartDoc("Test"), 1);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.pdf"}));
}

TEST_F(PrinterTest, AJobThatCannotStartSaysWhy) {
    struct Case {
        std::string port;
        const char* reason;
    } cases[] = {{dir.File("fehlt/out.pdf"), "Ordner nicht gefunden"},
                 {dir.Path(), "ist ein Ordner"}};
    for (const Case& c : cases) {
        PrinterDC dc({"PDF", "pdf", c.port}, {});
        // A PDF context is valid without a look at the folder; a bad path shows only when the job
        // starts.
        ASSERT_TRUE(dc.IsValid());
        EXPECT_EQ(dc.StartDoc("Test"), SP_ERROR) << c.port;
        EXPECT_NE(dc.LastError().find(c.reason), std::string::npos) << dc.LastError();
        EXPECT_FALSE(dc.JobActive());
        // No job is running after the failed start, so a page end is an error here and not an
        // abort.
        EXPECT_EQ(dc.NewFrame(), SP_ERROR);
    }
    PrinterDC home({"PDF", "pdf", "~/x.pdf"}, {});
    const char* h = std::getenv("HOME");
    // The old value is copied before HOME is changed, with null taken as an empty string.
    std::string oldHome = h ? h : "";
    ::setenv("HOME", dir.Path().c_str(), 1);
    // HOME changes after the context was made, yet the file lands in the new folder, so "~" is
    // resolved no earlier than at StartDoc.
    ASSERT_EQ(home.StartDoc("Test"), 1);
    EXPECT_EQ(home.EndDoc(), 1);
    ::setenv("HOME", oldHome.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.pdf")));
}

TEST_F(PrinterTest, AFileNameAsLongAsTheFileSystemAllowsIsWritten) {
    // 255 bytes, the longest name: plain letters, and umlauts of two bytes each.
    for (const std::string& name : {std::string(251, 'e') + ".pdf",
                                    std::string(101, 'x') + std::string(75, '\xE4') + ".pdf"}) {
        const std::string port = dir.File(name);
        // Makes sure both names really hit the limit: 251 + 4 bytes, and 101 + 75 * 2 + 4, since
        // the single byte \xE4 becomes two in the native path.
        ASSERT_EQ(platform::NativePath(name).size(), 255u);
        PrinterDC dc({"PDF", "pdf", port}, {});
        ASSERT_EQ(dc.StartDoc("Test"), 1) << dc.LastError();
        dc.DrawText("Lang", 0, 0, 2000, 500, kText);
        ASSERT_EQ(dc.EndDoc(), 1) << dc.LastError();
        EXPECT_EQ(ReadPdfText(platform::NativePath(port)).pages, 1);
    }
    // A spool name made by adding to the full name would be longer than 255 bytes and could not be
    // created, so these names also test how the spool file is named.
    EXPECT_EQ(Files().size(), 2u); // no spool file left
}

TEST_F(PrinterTest, AnExistingPdfFileKeepsOwnerGroupAndMode) {
    // Replaced by a new file that takes them over, or written in place, as
    // for a user who may write the file but cannot give a new one its owner.
    const bool root = testsupport::CanSwitchUsers();
    const std::string out = dir.File("out.pdf");
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        testsupport::WriteFileBytes(out, "altes PDF");
        // Only root may give a file to another user. Other users still test the mode and their own
        // owner and group.
        if (root) {
            ASSERT_EQ(::chown(out.c_str(), testsupport::kAnna, testsupport::kSharedGroup), 0);
        }
        ::chmod(out.c_str(), 0640);
        struct stat before, after;
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        // The switch holds for the whole process. It is turned off right after EndDoc, with the
        // result kept in ended, because a failing ASSERT leaves the test and would carry the
        // setting into later ones.
        platform::ForceInPlaceWrites(inPlace);
        PrinterDC dc(Pdf(), {});
        ASSERT_EQ(dc.StartDoc("Test"), 1) << dc.LastError();
        dc.DrawText("Neu", 0, 0, 2000, 500, kText);
        const int ended = dc.EndDoc();
        platform::ForceInPlaceWrites(false);
        ASSERT_EQ(ended, 1) << dc.LastError();
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        // This mask takes in the set-user, set-group and sticky bits as well, which must stay
        // clear.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        // The inode stays the same exactly when the file was written in place; a renamed new file
        // has its own.
        EXPECT_EQ(after.st_ino == before.st_ino, inPlace);
        EXPECT_EQ(ReadPdfText(out).pages, 1);
        EXPECT_EQ(Files(), (std::vector<std::string>{"out.pdf"})); // no spool file, no copy
    }
}

TEST_F(PrinterTest, AFrameRunsAlongThePrintableArea) {
    PrinterDC dc(Pdf(), {});
    ASSERT_EQ(dc.StartDoc("Test"), 1);
    // No map mode is set, so the sizes from GetDeviceCaps serve directly as device pixels. As a
    // PDF page is printable as a whole, the frame runs along the very edge of the paper.
    dc.FrameRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    ASSERT_EQ(dc.EndDoc(), 1);
    QImage page = testsupport::RenderPdfPage(dir.File("out.pdf"), 1, 36);
    ASSERT_FALSE(page.isNull());
    const int w = page.width(), h = page.height();
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 160; };
    // The middle of each side is tested, on the outermost row or column of the image.
    EXPECT_TRUE(dark(0, h / 2) && dark(w - 1, h / 2) && dark(w / 2, 0) && dark(w / 2, h - 1));
    // The centre and points three pixels inside the left and top edges are blank, so the frame is
    // thin and not filled.
    EXPECT_FALSE(dark(w / 2, h / 2) || dark(3, h / 2) || dark(w / 2, 3));
}

TEST_F(PrinterTest, SetUpDialogStoresTheChoiceAsTheDefaultPrinter) {
    testsupport::ScriptedPrinterSetup setup;
    const PrinterEntry start{"Laser", "cups", "CUPS:"};
    ASSERT_TRUE(WritePrinterSettings(start, {QPageSize(QPageSize::A4), 600, false}));
    // With no answer prepared, the scripted dialog counts as cancelled, which gives 0. The call is
    // recorded all the same.
    EXPECT_EQ(platform::SetupPrinterDevice(nullptr, start), 0); // cancelled
    ASSERT_EQ(setup.Count(), 1u);
    EXPECT_EQ(setup.Calls()[0].current.entry, start);
    // The 600 comes from the settings stored above, so the dialog opens with what the file holds
    // for that printer.
    EXPECT_EQ(setup.Calls()[0].current.settings.resolution, 600);
    // Cancelling leaves the file without a default printer.
    EXPECT_FALSE(ReadDeviceEntry().has_value());

    setup.Answer(
        platform::PrinterSetupCall::Choice{Pdf("neu.pdf"), {QPageSize(QPageSize::A5), 300, true}});
    // The call names out.pdf while the answer chooses neu.pdf; the entry stored afterwards must be
    // the chosen one.
    EXPECT_EQ(PrinterDriver(Pdf()).DeviceMode(nullptr, "PDF", dir.File("out.pdf")), 1);
    EXPECT_EQ(setup.Calls()[1].current.entry, Pdf());
    EXPECT_EQ(ReadDeviceEntry(), std::optional<std::string>(JoinPrinterEntry(Pdf("neu.pdf"))));
    EXPECT_EQ(ReadPrinterSettings(Pdf("neu.pdf")).resolution, 300);

    // A settings file that cannot be written.
    ::setenv("ZOLAN_WININI", dir.File("kein/ordner/win.ini").c_str(), 1);
    // A plain file takes the place of the folder "kein", so the path below it cannot be created
    // and the write fails for every user, root included.
    testsupport::WriteFileBytes(dir.File("kein"), "");
    setup.Answer(platform::PrinterSetupCall::Choice{Pdf(), {}});
    // -1 reports a choice that could not be stored, as distinct from 0 for cancelled and 1 for
    // stored.
    EXPECT_EQ(platform::SetupPrinterDevice(nullptr, start), -1);
}
