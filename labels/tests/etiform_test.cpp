// Label forms: the form line both ways, the forms file, the standard form in ZOLAN.INI.
#include "labels/tests/fixture.h"
#include "platform/gui/listbox.h"
#include "platform/safefile.h"
#include "platform/testsupport/users.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A form whose every field shows whether the parse reached it.
TEtiForm Before() {
    TEtiForm f;
    platform::CopyText(f.name, "ALT");
    f.width = f.height = f.gapAcross = f.gapDown = f.marginLeft = f.marginTop = 9;
    f.countAcross = f.countDown = 9;
    return f;
}

} // namespace

TEST(FormLine, ParsesAsFarAsTheLineReads) {
    struct Case {
        const char* line;
        const char* name;
        double width, height;
        int across, down;
        double gapA, gapD, left, top;
    } cases[] = {
        // written form: name, tab, ';'
        {"Muster\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5", "Muster", 70, 36, 3, 8, 0, 0, 0, 4.5},
        {"NONAME;0;0;0;0;0;0;0;0", "NONAME", 0, 0, 0, 0, 0, 0, 0, 0},
        {"Adr;70;36;3;8;1.5;2.5;3.5;4.5", "Adr", 70, 36, 3, 8, 1.5, 2.5, 3.5, 4.5},
        {"H;\t;;\t105.25;37;2;8;0;0;0;0.5;mehr", "H", 105.25, 37, 2, 8, 0, 0, 0, 0.5},
        // only a name
        {"Nur Name", "Nur Name", 9, 9, 9, 9, 9, 9, 9, 9},
        {"Nur Name\t", "Nur Name", 9, 9, 9, 9, 9, 9, 9, 9},
        // blanks belong to the name, also leading ones
        {"  Mit Blanks ;1;2", "  Mit Blanks ", 1, 2, 9, 9, 9, 9, 9, 9},
        // the third item is not a number
        {"X;70;36;a;8;1;1;1;1", "X", 70, 36, 9, 9, 9, 9, 9, 9},
        // a count typed as 3.5: the count reads 3, then the ';' is missing
        {"C;1;2;3.5;4;5;6;7;8", "C", 1, 2, 3, 9, 9, 9, 9, 9},
        // no ';' between two numbers
        {"D;1 2;3", "D", 1, 9, 9, 9, 9, 9, 9, 9},
        // blanks (tabs too) before a number are skipped
        {"E; 7.5;\t8; 3;  4", "E", 7.5, 8, 3, 4, 9, 9, 9, 9},
        // signs and exponents
        {"F;-1.5;+2e1;-3;+4;.5;1.;0;0", "F", -1.5, 20, -3, 4, 0.5, 1, 0, 0},
        // what a double cannot hold, or a count beyond its 16 bits, stops the parse
        {"G;1;2;70000;4", "G", 1, 2, 9, 9, 9, 9, 9, 9},
        {"I;inf;2", "I", 9, 9, 9, 9, 9, 9, 9, 9},
        {"J;1;nan", "J", 1, 9, 9, 9, 9, 9, 9, 9},
        {"K;1;1e999", "K", 1, 9, 9, 9, 9, 9, 9, 9},
        {"L;+-1", "L", 9, 9, 9, 9, 9, 9, 9, 9},
        // a comma is no decimal separator
        {"M;70,5;36", "M", 70, 9, 9, 9, 9, 9, 9, 9},
        // lines that begin with a separator, or are empty, change nothing
        {";70;36;3;8;0;0;0;0", "ALT", 9, 9, 9, 9, 9, 9, 9, 9},
        {"\t;70;36", "ALT", 9, 9, 9, 9, 9, 9, 9, 9},
        {"", "ALT", 9, 9, 9, 9, 9, 9, 9, 9},
        // names longer than the record are cut; the numbers still count
        {"Ein sehr langer Name einer Etikettenform;1;2", "Ein sehr langer Name einer Et", 1, 2, 9,
         9, 9, 9, 9, 9},
        {"Größe ÄÖÜ;1", "Größe ÄÖÜ", 1, 9, 9, 9, 9, 9, 9, 9},
    };
    for (const Case& c : cases) {
        TEtiForm f = Before();
        StringToForm(f, c.line);
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(f.name, c.name);
        EXPECT_DOUBLE_EQ(f.width, c.width);
        EXPECT_DOUBLE_EQ(f.height, c.height);
        EXPECT_EQ(f.countAcross, c.across);
        EXPECT_EQ(f.countDown, c.down);
        EXPECT_DOUBLE_EQ(f.gapAcross, c.gapA);
        EXPECT_DOUBLE_EQ(f.gapDown, c.gapD);
        EXPECT_DOUBLE_EQ(f.marginLeft, c.left);
        EXPECT_DOUBLE_EQ(f.marginTop, c.top);
    }
}

TEST(FormLine, WritesTheLineFormatWithADecimalPoint) {
    TEtiForm f = Form("Muster;70;36;3;8;0;0;0;4.5");
    EXPECT_EQ(FormToString(f), "Muster\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    f = Form("Mit Lücke;105.256;-37;12;-1;2.54;2.55;0.04;123456.78");
    EXPECT_EQ(FormToString(f), "Mit Lücke\t;105.26;-37.00;12;-1;2.5;2.5;0.0;123456.8");
    // Huge values from a hand-edited file are written whole.
    f = Form("Groß;1e20;0;0;0;0;0;0;0");
    EXPECT_EQ(FormToString(f), "Groß\t;100000000000000000000.00;0.00; 0; 0;0.0;0.0;0.0;0.0");
    EXPECT_EQ(FormToString(TEtiForm{}), "\t;0.00;0.00; 0; 0;0.0;0.0;0.0;0.0");
}

TEST(FormLine, RoundTripKeepsTwoDecimalsForSizesAndOneForTheRest) {
    TEtiForm f = Form("Rund;70.123;42.3;3;7;2.54;0.06;7.25;15.15");
    TEtiForm back = Before();
    StringToForm(back, FormToString(f));
    EXPECT_STREQ(back.name, "Rund");
    EXPECT_DOUBLE_EQ(back.width, 70.12);
    EXPECT_DOUBLE_EQ(back.height, 42.3);
    EXPECT_EQ(back.countAcross, 3);
    EXPECT_EQ(back.countDown, 7);
    EXPECT_DOUBLE_EQ(back.gapAcross, 2.5);
    EXPECT_DOUBLE_EQ(back.gapDown, 0.1);
    EXPECT_DOUBLE_EQ(back.marginLeft, 7.2); // an exact tie goes to the even digit, as printf does
    EXPECT_DOUBLE_EQ(back.marginTop, 15.2);
}

TEST_F(LabelsTest, StandardFormGoesThroughTheIniFileWithStars) {
    WriteIni("[Zoleti]\r\nDaten=/daten/\r\n");
    TEtiForm f = Form("Muster\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    ASSERT_TRUE(WriteStandardForm(ini.c_str(), f));
    EXPECT_EQ(
        testsupport::ReadFileBytes(ini),
        "[Zoleti]\r\nDaten=/daten/\r\nStandard=Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5\r\n");
    TEtiForm back;
    ReadStandardForm(ini.c_str(), back);
    EXPECT_EQ(FormToString(back), FormToString(f));

    // No key: NONAME with every value 0.
    WriteIni("[Zoleti]\r\n");
    TEtiForm none = Before();
    ReadStandardForm(ini.c_str(), none);
    EXPECT_EQ(FormToString(none), "NONAME\t;0.00;0.00; 0; 0;0.0;0.0;0.0;0.0");

    // A '*' in the name comes back as ';' and ends the name there.
    ASSERT_TRUE(WriteStandardForm(ini.c_str(), Form("A*B;70;36;3;8;0;0;0;0")));
    TEtiForm star = Before();
    ReadStandardForm(ini.c_str(), star);
    EXPECT_STREQ(star.name, "A");
    EXPECT_DOUBLE_EQ(star.width, 9);

    // Section and key are matched without regard to case.
    WriteIni("[ZOLETI]\r\nstandard=Klein**10.00*20.00* 1* 2*0.0*0.0*0.0*0.0\r\n");
    ReadStandardForm(ini.c_str(), star);
    EXPECT_STREQ(star.name, "Klein");
    EXPECT_EQ(star.countDown, 2);
}

TEST_F(LabelsTest, FormsFileLinesAreReadAsTheyStand) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"CR LF, last line without", "b;1\r\na;2", {"a;2", "b;1"}},
        {"CR LF after the last line", "b;1\r\na;2\r\n", {"a;2", "b;1"}},
        {"one line without line break", "Muster\t;70.00", {"Muster\t;70.00"}},
        {"empty and one-character lines skipped", "x\r\n\r\nab\r\n;\r\n\r\n", {"ab"}},
        {"LF only", "b;1\na;2\n", {"a;2", "b;1"}},
        {"umlauts as single bytes", "Grüße;1\r\n", {"Grüße;1"}},
        {"text after Ctrl+Z is not read", "b;1\r\na;2\r\n\x1A\x1A junk", {"a;2", "b;1"}},
        {"a long hand-edited line is kept whole",
         std::string(300, 'L') + ";1",
         {std::string(300, 'L') + ";1"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        WriteForms(c.bytes);
        platform::gui::ListBox list;
        list.SetSorted(true);
        LoadFormList(forms, list);
        EXPECT_EQ(list.Strings(), c.entries) << c.name;
    }
    // A missing file, or a folder in its place, gives an empty list.
    platform::gui::ListBox list;
    LoadFormList(dir.File("missing.dat"), list);
    EXPECT_EQ(list.GetCount(), 0);
    LoadFormList(dir.Path(), list);
    EXPECT_EQ(list.GetCount(), 0);

    // A pipe in its place (nobody writing) gives an empty list at once, not a hang.
    const std::string pipe = dir.File("pipe.dat");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done = false, rescued = false;
    std::thread rescuer([&] {
        for (int i = 0; i < 1000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        rescued = true; // a writer that comes and goes lets a blocked open return
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    LoadFormList(pipe, list);
    done = true;
    rescuer.join();
    EXPECT_FALSE(rescued) << "reading a pipe blocks";
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(LabelsTest, FormsFileIsWrittenWithCrLfBetweenLinesAndReplacedWhole) {
    platform::gui::ListBox list;
    list.SetSorted(true);
    for (const char* s : {"Zweite\t;1.00", "erste\t;2.00", "Größe\t;3.00"}) list.AddString(s);
    ASSERT_TRUE(SaveFormList(forms, list));
    EXPECT_EQ(ReadForms(), "erste\t;2.00\r\nGröße\t;3.00\r\nZweite\t;1.00");
    platform::gui::ListBox back;
    back.SetSorted(true);
    LoadFormList(forms, back);
    EXPECT_EQ(back.Strings(), list.Strings());

    platform::gui::ListBox empty;
    ASSERT_TRUE(SaveFormList(forms, empty));
    EXPECT_EQ(ReadForms(), "");

    // A file that cannot be written is left as it was.
    WriteForms("alt\r\n");
    testsupport::WriteFileBytes(dir.File("datei"), "");
    EXPECT_FALSE(SaveFormList(dir.File("datei/etidat.dat"), list));
    EXPECT_FALSE(SaveFormList(dir.File("no/such/dir/etidat.dat"), list));
    EXPECT_EQ(ReadForms(), "alt\r\n");
}

TEST_F(LabelsTest, AFormsFileOfAnotherUserKeepsItsOwnerAndIsNeverEmptiedUnread) {
    if (!testsupport::CanSwitchUsers()) GTEST_SKIP() << "needs root to act as other users";
    // Anna's forms file in the group's folder; Bernd of the same group saves.
    ::chmod(dir.Path().c_str(), 02775);
    ::chown(dir.Path().c_str(), 0, testsupport::kSharedGroup);
    WriteForms("Anna\t;70.00\r\nBeate\t;80.00");
    ::chown(forms.c_str(), testsupport::kAnna, testsupport::kSharedGroup);
    struct Case {
        mode_t mode;
        bool saved;
        const char* after;
    } const cases[] = {
        {0664, true, "Anna\t;70.00\r\nBeate\t;80.00\r\nBernd\t;90.00"},
        // Bernd cannot read the file: his list is empty, and saving it would
        // throw Anna's forms away.
        {0620, false, "Anna\t;70.00\r\nBeate\t;80.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteForms("Anna\t;70.00\r\nBeate\t;80.00");
        ::chmod(forms.c_str(), c.mode);
        platform::gui::ListBox list; // made here: the child only fills it
        list.SetSorted(true);
        const int rc = testsupport::RunAs(testsupport::kBernd, [&] {
            const bool loaded = LoadFormList(forms, list);
            list.AddString("Bernd\t;90.00");
            const bool saved = SaveFormList(forms, list);
            if (loaded != c.saved || saved != c.saved) return 1;
            return saved || platform::LastFileError().find("gelesen") != std::string::npos ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadForms(), c.after);
        struct stat st;
        ASSERT_EQ(::stat(forms.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, testsupport::kAnna);
        EXPECT_EQ(st.st_gid, testsupport::kSharedGroup);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

TEST(StarterForms, EveryLineOfTheShippedFileIsAFullForm) {
    const char* bin = std::getenv("ZOLAN_TEST_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    std::string path = std::string(bin) + "/bin/etidat.dat";
    platform::gui::ListBox list;
    list.SetSorted(true);
    LoadFormList(path, list);
    ASSERT_GE(list.GetCount(), 4);
    for (int i = 0; i < list.GetCount(); ++i) {
        SCOPED_TRACE(list.GetString(i));
        TEtiForm f = Before();
        StringToForm(f, list.GetString(i));
        // Written by the program's own format, and in its sorted order.
        EXPECT_EQ(FormToString(f), list.GetString(i));
        EXPECT_GT(f.countAcross, 0);
        EXPECT_GT(f.countDown, 0);
        // The labels fit on an A4 sheet.
        EXPECT_LE(f.marginLeft + f.countAcross * f.width + (f.countAcross - 1) * f.gapAcross,
                  210.01);
        EXPECT_LE(f.marginTop + f.countDown * f.height + (f.countDown - 1) * f.gapDown, 297.01);
    }
    std::string bytes = testsupport::ReadFileBytes(path);
    std::string written;
    for (int i = 0; i < list.GetCount(); ++i) written += (i ? "\r\n" : "") + list.GetString(i);
    EXPECT_EQ(bytes, written);
}
