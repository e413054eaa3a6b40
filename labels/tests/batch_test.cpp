// Printing without a window: the command line, and `zoleti --print` run as a
// child process on a real installation, read back from its PDF.
#include "labels/batch.h"
#include "labels/tests/printfixture.h"
#include "platform/charset.h"

#include <QProcess>
#include <filesystem>
#include <unistd.h>

namespace {

// What a finished child left behind. An exit code of -1 means that it did not start, crashed or
// ran out of time; its texts are then empty, so a test that expects a code from 0 up fails.
struct Child {
    int exitCode = -1;
    std::string out; // Windows-1252
    std::string err;
};

// Gives each test a private copy of the program with its own INI file, next to the tables, the
// default printer and the PDF path that PrintTest provides. A test makes its tables first, then
// calls Run and compares exit code, output and PDF.
class BatchTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        // A program directory of its own, with ZOLAN.INI beside the program.
        prog = dir.Path() + "prog/";
        ASSERT_EQ(::mkdir(prog.c_str(), 0700), 0);
        program = prog + "zoleti";
        ASSERT_TRUE(testsupport::PlaceProgram("zoleti", program));
        WriteProgramIni("Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5");
    }
    // Replaces the whole file, so nothing of an earlier form remains. The form is given as name,
    // width, height, labels across and labels down, followed by further measures: "Muster" is 70 x
    // 36 mm with 3 across and 8 down, 24 labels to a sheet.
    void WriteProgramIni(const std::string& standard) {
        testsupport::WriteFileBytes(prog + "ZOLAN.INI", "[Zoleti]\r\nDaten=" + data +
                                                            "\r\nStandard=" + standard + "\r\n");
    }

    // Starts the program, waits up to two minutes for it and returns what it wrote. The shell
    // prefix, if given, is run by bash ahead of the program and has to end with a semicolon, since
    // the exec is appended to it.
    Child Run(const QStringList& args, const QString& shellPrefix = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZOLAN_WININI"), QString::fromStdString(winIni));
        // Without a display the batch print has to manage with no window system at all.
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.Path()));
        if (shellPrefix.isEmpty()) {
            p.start(QString::fromStdString(program), args);
        } else {
            // A shell that limits the child before it becomes the program.
            QStringList all = {QStringLiteral("-c"),
                               shellPrefix + QStringLiteral(" exec \"$0\" \"$@\""),
                               QString::fromStdString(program)};
            all += args;
            p.start(QStringLiteral("bash"), all);
        }
        Child c;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return c;
        c.exitCode = p.exitCode();
        // The child writes UTF-8, while the texts it is compared with are in Windows-1252.
        c.out = platform::Utf8ToAnsi(p.readAllStandardOutput().toStdString());
        c.err = platform::Utf8ToAnsi(p.readAllStandardError().toStdString());
        return c;
    }
    static QStringList Args(std::initializer_list<std::string> list) {
        QStringList out;
        for (const std::string& s : list) out << QString::fromStdString(s);
        return out;
    }
    // Finds a part of the error output; tests that need the exact text compare err itself.
    static bool Says(const Child& c, const std::string& text) {
        return c.err.find(text) != std::string::npos;
    }

    std::string prog;
    std::string program;
};

} // namespace

// Calls the parser directly, without a child. The same options object goes through all calls,
// which also shows what a call leaves behind in it.
TEST(BatchCommandLine, OptionsAndTheirMistakes) {
    BatchOptions o;
    std::string error;
    EXPECT_EQ(ParseCommandLine({}, o, error), CommandLine::Window);
    // An option meant for Qt is no mistake as long as --print is absent; the window is opened.
    EXPECT_EQ(ParseCommandLine({"-platform", "offscreen"}, o, error), CommandLine::Window);
    EXPECT_EQ(ParseCommandLine({"--print", "--help"}, o, error), CommandLine::Help);
    EXPECT_EQ(ParseCommandLine({"-h"}, o, error), CommandLine::Help);

    // Values may follow as the next argument or after an equals sign. The font is split at its
    // comma and the space dropped, while the comma in the file name has to stay.
    ASSERT_EQ(ParseCommandLine({"--print", "--all-addresses", "--start-row", "8",
                                "--start-column=3", "--first-only", "5", "--font",
                                "Liberation Serif, 11.5", "--output", "/tmp/a, b.pdf"},
                               o, error),
              CommandLine::Print)
        << error;
    EXPECT_TRUE(o.allAddresses);
    EXPECT_EQ(o.startRow, 8);
    EXPECT_EQ(o.startColumn, 3);
    EXPECT_TRUE(o.firstOnly);
    EXPECT_EQ(o.copies, 5);
    EXPECT_EQ(o.fontFamily, "Liberation Serif");
    EXPECT_EQ(o.fontPoints, 11.5);
    EXPECT_EQ(o.output, "/tmp/a, b.pdf");
    // The options are set back by each call: the start row is 1 again after the 8 above, and font
    // and file are empty.
    ASSERT_EQ(ParseCommandLine({"--print"}, o, error), CommandLine::Print);
    EXPECT_EQ(o.startRow, 1);
    EXPECT_FALSE(o.firstOnly);
    EXPECT_TRUE(o.fontFamily.empty());
    EXPECT_TRUE(o.output.empty());

    // Each command line has one mistake, and says is the part of the message that identifies it. A
    // number that is negative or too large, as 999999 copies, gets the same message as one that is
    // no number.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--print", "--start-row", "x"}, "keine Zahl"},
        {{"--print", "--start-row", "-1"}, "keine Zahl"},
        {{"--print", "--first-only", "999999"}, "keine Zahl"},
        {{"--print", "--start-column"}, "braucht einen Wert"},
        {{"--print", "--output", ""}, "Dateinamen"},
        {{"--print", "--font", ",10"}, "keine Schrift"},
        {{"--print", "--font", "Arial,0"}, "keine Schrift"},
        {{"--print", "--font", "Arial,zehn"}, "keine Schrift"},
        {{"--print", "--all-addresses=1"}, "keinen Wert"},
        {{"--print", "--farbe", "rot"}, "Unbekannte Angabe: --farbe"},
        {{"--output", "a.pdf"}, "nur zusammen mit --print"},
        {{"--print", "extra"}, "Unbekannte Angabe: extra"},
    };
    for (const Case& c : cases) {
        // Cleared, so that the message of the case before cannot pass for this one.
        error.clear();
        EXPECT_EQ(ParseCommandLine(c.args, o, error), CommandLine::Error) << c.args.back();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// No table has been made here: help has to work without any addresses.
TEST_F(BatchTest, HelpDescribesTheBatchPrint) {
    Child c = Run({QStringLiteral("--help")});
    EXPECT_EQ(c.exitCode, 0);
    for (const char* word :
         {"--print", "--all-addresses", "--start-row", "--start-column", "--first-only", "--font",
          "--output", "ADSELEK", "ZOLAN.INI", "device=", "Rückgabewert"})
        EXPECT_NE(c.out.find(word), std::string::npos) << word;
    EXPECT_EQ(c.err, "");
}

// The two tables differ in length, so the count in the output tells which of them was printed.
// With 24 labels to a sheet, 30 records need 2 sheets and the 50 of the second run would need 3 if
// it began at the first label.
TEST_F(BatchTest, PrintsTheSelectionIntoTheNamedFile) {
    MakeTable("ADSELEK", Addresses(30));
    MakeTable("ADRESS", Addresses(50));
    const std::string out = dir.File("Etiketten Mai.pdf");
    Child c = Run(Args({"--print", "--output", out}));
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.out, "30 Etiketten auf 2 Blatt: " + out + "\n");
    EXPECT_EQ(c.err, "");
    testsupport::PdfText text = testsupport::ReadPdfText(out);
    EXPECT_EQ(text.pages, 2);
    ExpectLabel(text, 1, 1, 0, 0);
    // Page, column and row, the last two counted from 0. Label 30 is the sixth on sheet 2; rows
    // are filled from left to right, so index 5 lies in column 5 % 3 = 2 and row 5 / 3 = 1.
    ExpectLabel(text, 30, 2, 2, 1);
    EXPECT_FALSE(std::filesystem::exists(pdf)); // the default printer was not used

    // The whole database, from row 8, column 3 of the first sheet.
    c = Run(Args(
        {"--print", "--all-addresses", "--start-row", "8", "--start-column=3", "--output", out}));
    ASSERT_EQ(c.exitCode, 0) << c.err;
    text = testsupport::ReadPdfText(out);
    // Row 8, column 3 is the last place on the first sheet, so it takes one label only. Records 2
    // to 25 fill sheet 2, 26 to 49 sheet 3, and record 50 begins sheet 4.
    EXPECT_EQ(text.pages, 4);
    ExpectLabel(text, 1, 1, 2, 7);
    ExpectLabel(text, 2, 2, 0, 0);
    ExpectLabel(text, 49, 3, 2, 7);
    ExpectLabel(text, 50, 4, 0, 0);

    // Copies of the first record, on the default printer.
    c = Run(Args({"--print", "--first-only", "5"}));
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.out, "5 Etiketten auf 1 Blatt: " + pdf + "\n");
    text = ReadPdf();
    // Five copies fill the first row and two places of the second. The cells are listed by column,
    // then row, not in the order of printing.
    EXPECT_EQ(Cells(text, 1),
              (std::vector<Cell>{{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 2, 0}}));
    EXPECT_TRUE(text.FindAll("Anrede02").empty());
}

// Measures the height of a printed word, so that a font size lost on the way to the PDF is
// noticed.
TEST_F(BatchTest, TheFontPrintsAtItsSize) {
    MakeTable("ADSELEK", Addresses(1));
    auto height = [&](const char* font) {
        Child c = Run(Args({"--print", "--font", font}));
        EXPECT_EQ(c.exitCode, 0) << c.err;
        const testsupport::PdfText text = ReadPdf();
        const testsupport::PdfWord* w = text.Find("Anrede01");
        return w ? w->bottom - w->top : 0.0;
    };
    const double ten = height("Liberation Serif,10");
    // Ten points are 10 * 25.4 / 72 = 3.53 mm; with 1.15 for the height of a line that gives about
    // 4.06 mm.
    EXPECT_NEAR(ten, 10 * 25.4 / 72 * 1.15, 0.4);
    EXPECT_NEAR(height("Liberation Serif,20"), 2 * ten, 0.2);

    Child c = Run(Args({"--print", "--font", "Gibt es nicht Grotesk,10"}));
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_TRUE(Says(c, "FEHLER: Die Schrift \"Gibt es nicht Grotesk\" ist nicht vorhanden."))
        << c.err;
}

// Only ADRESS exists, so a plain --print fails for want of a selection, and the later cases use
// --all-addresses to get as far as their own mistake. The exit code is 2 where the command line is
// wrong and 1 where the print cannot be carried out.
TEST_F(BatchTest, MistakesAndFailuresEndWithAMessageAndACode) {
    MakeTable("ADRESS", Addresses(3));
    struct Case {
        QStringList args;
        std::string ini;    // the standard form; empty: as set up
        std::string winIni; // the default printer entry; empty: as set up
        int exitCode;
        const char* says;
    } cases[] = {
        {Args({"--print", "--bogus"}), "", "", 2, "zoleti: Unbekannte Angabe: --bogus"},
        {Args({"--print"}), "", "", 1, "Es ist keine Selektionsdatenbank vorhanden"},
        {Args({"--print", "--all-addresses", "--start-row", "10"}), "", "", 2,
         "FEHLER: Anfangzeile ist ungültig."},
        {Args({"--print", "--all-addresses", "--start-column", "5"}), "", "", 2,
         "FEHLER: Anfangspalte ist ungültig"},
        {Args({"--print", "--all-addresses"}), "Schmal**70* 36* 0* 8*0*0*0*0", "", 1,
         "Mit der Etikettenform \"Schmal\" kann nicht gedruckt werden"},
        {Args({"--print", "--all-addresses"}), "", "device=", 1, "kein Drucker eingerichtet"},
        {Args({"--print", "--all-addresses"}), "", "device=Laser,,", 1, "unvollständig"},
        {Args({"--print", "--all-addresses", "--output", dir.File("fehlt/x.pdf")}), "", "", 1,
         "Der Druck kann nicht beginnen."},
        // A name the program cannot hold would become another file ("?abel.pdf").
        {Args({"--print", "--all-addresses", "--output",
               dir.File("\xC5\x81"
                        "abel.pdf")}),
         "", "", 2, "enthält Zeichen, die das Programm nicht darstellen kann."},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, so a form or printer of the case before does
        // not carry over.
        WriteProgramIni(c.ini.empty() ? "Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5" : c.ini);
        WriteWinIni(c.winIni.empty() ? "device=PDF,pdf," + pdf : c.winIni);
        Child child = Run(c.args);
        EXPECT_EQ(child.exitCode, c.exitCode) << c.says << "\n" << child.err;
        EXPECT_TRUE(Says(child, c.says)) << child.err;
        EXPECT_EQ(child.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_FALSE(std::filesystem::exists(dir.File("?abel.pdf")));
    // Starts at 1, so the check below fails if the call does not set it.
    int exists = 1;
    PXTblExist((data + "ADSELEK").c_str(), &exists);
    EXPECT_EQ(exists, 0); // nothing was made up in its place
}

TEST_F(BatchTest, AFullDiskLeavesNoHalfFile) {
    // Some 90 sheets; files cannot grow beyond 64 KB, which the tables' own
    // files stay within.
    MakeTable("ADSELEK", Addresses(2000));
    // The limit counts in units of 1 KB. A write beyond it normally raises SIGXFSZ, which would
    // kill the child; the empty trap makes the signal ignored, and that lasts through exec. The
    // write then fails with an error, as on a full disk, and the program can report it.
    Child c = Run(Args({"--print"}), QStringLiteral("trap '' XFSZ; ulimit -f 64;"));
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_TRUE(Says(c, "FEHLER: Probleme mit dem Drucker!")) << c.err;
    EXPECT_FALSE(std::filesystem::exists(pdf));
    std::size_t files = 0;
    // Counts only the top level, so the two directories are one entry each whatever they hold.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 4u); // ZOLAN.INI, win.ini, daten, prog: no spool file left
}

TEST_F(BatchTest, LabelsOffThePaperAndTextsTooLargeAreWarnedOfAndPrinted) {
    // Four columns of 60 mm on A4: the fourth reaches to 240 mm.
    WriteProgramIni("Breit**60.00*36.00* 4* 8*0.0*0.0*0.0*0.0");
    // Ten labels, four to a row: the fourth and the eighth stand in the last column, which gives
    // the 2 in the warning.
    MakeTable("ADSELEK", Addresses(10));
    Child c = Run(Args({"--print"}));
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.err, "ACHTUNG: Die Etiketten passen nicht auf das Papier: 240 mm breit, Papier "
                     "210 mm\n2 von 10 Etiketten liegen ganz oder teilweise außerhalb des "
                     "Papiers.\n");
    EXPECT_EQ(c.out, "10 Etiketten auf 1 Blatt: " + pdf + "\n");
    // The PDF shows as many labels reaching past its page.
    const testsupport::PdfText text = ReadPdf();
    // Counted from the PDF itself, apart from the program's own reckoning. With text starting 5 mm
    // inside its label, a word at 185 mm means a label from 180 to 240 mm, past the 210 of the
    // page; the third column ends at 180. Half a millimetre is allowed for rounding.
    int past = 0;
    for (int n = 1; n <= 10; ++n)
        for (const testsupport::PdfWord& w :
             text.FindAll("Anrede" + std::string(n < 10 ? "0" : "") + std::to_string(n)))
            past += w.left - 5 + 60 > text.pageWidth + 0.5;
    EXPECT_EQ(past, 2);

    // Texts that the chosen font cannot fit: the same warning as the window's.
    WriteProgramIni("Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5");
    std::vector<TAdressRecord> records = Addresses(3);
    platform::CopyText(records[1].STRASSE, "Friedrich-Wilhelm-Straße 117a");
    // The table of ten records from above has to go before one of the same name is made.
    ASSERT_EQ(PXTblDelete((data + "ADSELEK").c_str()), 0);
    MakeTable("ADSELEK", records);
    c = Run(Args({"--print", "--font", "Liberation Sans,16"}));
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(c.err, "ACHTUNG: Bei 1 von 3 Etiketten passt der Text nicht auf das Etikett; Zeilen "
                     "würden abgeschnitten:\n  Satz 2: Vorname02 Name02\n"
                     "Mit --font wird eine kleinere Schrift gewählt.\n");
    EXPECT_EQ(c.out, "3 Etiketten auf 1 Blatt: " + pdf + "\n");
    // One label is one "Etikett".
    c = Run(Args({"--print", "--first-only", "1"}));
    EXPECT_EQ(c.out, "1 Etikett auf 1 Blatt: " + pdf + "\n");
}

TEST_F(BatchTest, ADamagedTableEndsThePrintWithExitOneAndHowFarItGot) {
    // The number of labels printed before the damage is not fixed, so the message is checked in
    // two parts, the one before the number and the one after it.
    struct Case {
        int rows;
        bool indexes; // a page of each index is damaged, else one of the rows
        std::string says;
        const char* alsoSays; // nullptr: nothing is printed at all
    } cases[] = {
        {1000, false,
         "können nicht weiter gelesen werden:\nTable is corrupted (6)\nGedruckt sind nur die "
         "ersten ",
         " von 1000 Etiketten ("},
        // The records cannot even be counted: stopped before the first label.
        {5000, true,
         "können nicht gezählt werden:\nTable is corrupted (6)\nEs wurde nichts gedruckt.\n",
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.says);
        // A table consists of several files with the same beginning; all of them go, so that no
        // damaged index is left for the next case.
        for (const auto& e : std::filesystem::directory_iterator(data))
            if (e.path().filename().string().rfind("ADSELEK", 0) == 0)
                std::filesystem::remove(e.path());
        std::filesystem::remove(pdf);
        MakeTable("ADSELEK", Addresses(k.rows));
        ASSERT_TRUE(DamageMiddlePage("ADSELEK", k.indexes));
        Child c = Run(Args({"--print"}));
        EXPECT_EQ(c.exitCode, 1);
        EXPECT_TRUE(Says(c, "FEHLER: Die Adressen in\n" + data + "ADSELEK\n" + k.says)) << c.err;
        if (k.alsoSays)
            EXPECT_TRUE(Says(c, k.alsoSays)) << c.err;
        else
            EXPECT_FALSE(std::filesystem::exists(pdf));
        // The line with labels and sheets is for a complete print, so it must be missing even when
        // part of the labels came out.
        EXPECT_EQ(c.out, "");
    }
}

// Progress is written only to a terminal, and a QProcess gives its child pipes. The program
// therefore runs under script, whose -e passes on the child's exit code and whose own record goes
// to /dev/null.
TEST_F(BatchTest, OnATerminalTheProgressIsShown) {
    MakeTable("ADSELEK", Addresses(600));
    // `script` gives the program a terminal; its output is the terminal's.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOLAN_WININI"), QString::fromStdString(winIni));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("script"),
            {QStringLiteral("-qec"), QString::fromStdString(program + " --print"),
             QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::string screen = platform::Utf8ToAnsi(p.readAllStandardOutput().toStdString());
    // Each state begins with a carriage return and so overwrites the one before on the screen; in
    // the captured text all of them remain and can be searched. The run has two passes over the
    // 600 labels, checking and printing.
    EXPECT_NE(screen.find("\rzoleti: Prüfen 600 von 600 Etiketten (100 %)"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\rzoleti: Drucken 256 von 600 Etiketten"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\rzoleti: Drucken 600 von 600 Etiketten (100 %)"), std::string::npos)
        << screen;
    // 600 labels at 24 to a sheet make exactly 25 sheets.
    EXPECT_NE(screen.find("600 Etiketten auf 25 Blatt: " + pdf), std::string::npos) << screen;
    // Without a terminal nothing of it (the other tests see standard error exactly).
}
