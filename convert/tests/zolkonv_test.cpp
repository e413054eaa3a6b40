/*
 * Runs the conversion dialog without a user: message boxes and the path input get scripted
 * answers, and what the tables hold afterwards is compared with snapshots taken before. Each
 * fixture test starts with a fresh ZOLAN.INI in one temporary directory and a data directory that
 * it names; the test builds an old 18-field ADRESS there, presses the button and checks boxes and
 * tables. A successful run leaves the 20-field table as ADRESS, the untouched old one as ADRESS0
 * and no zuvo0793. The failure tests pin down which of these three tables may exist after each way
 * of stopping. Answers and hooks must be set before the command is sent, because the whole
 * conversion runs inside that call.
 */
#include "convert/zolkonv.h"

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "platform/testsupport/scripted_gui.h"
#include "platform/text.h"
#include "reindex/tests/tablekit.h"
#include "wengine/adress.h"
#include "wengine/testsupport/serverdb.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tablekit;
using platform::IDNO;
using platform::IDYES;
using testsupport::ScriptedInputLine;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Some failures append a reason to this text, so those tests compare only its start; a plain No to
// the record question shows it alone.
const char* const kFailed = "Konvertierung konnte nicht vollständig\nausgeführt werden!";
// Shown when ADRESS cannot be renamed to ADRESS0: the old table keeps its name and the converted
// one stays under the temporary name.
const char* const kRenameOldFailed =
    "Konvertierung konnte nciht vollständig\nausgeführt werden. Daten in ZUVO0793.DB";
// Shown when the second rename fails: ADRESS is already ADRESS0 by then, so no table is called
// ADRESS and the converted records are only in the temporary table.
const char* const kRenameNewFailed = "Konvertierung Fehlgeschlagen\nDaten in ZUVO0793.DB";
const char* const kSuccess = "Konvertierung erfolgreich";
constexpr unsigned kStop = platform::MB_OK | platform::MB_ICONSTOP;

// Fields count from 1 while the type array counts from 0. The type letter is skipped and the rest
// read as a number, so a type "A30" gives 30.
int Width(int field) {
    return std::atoi(AdressFieldTypes[field - 1] + 1);
}

// Old records: record 1 fills every field to its width, the others carry
// typical values with umlauts and some blank fields.
std::vector<Row> OldRows(int n) {
    // Row n has the key n with leading zeros, so the rows are already in primary order and can be
    // compared directly with a snapshot of the table.
    std::vector<Row> rows;
    for (int i = 1; i <= n; ++i) {
        // Six digits and the closing zero need 7 bytes; FormatText is given the size of the
        // buffer.
        char kdnr[8];
        platform::FormatText(kdnr, sizeof kdnr, "%06d", i);
        Row r(kOldFieldCount);
        if (i == 1) {
            // Starts at 2 because field 1 is the key, set below. The index picks a single char, a
            // whole letter only in a one-byte character set: f = 2 takes the third, f = 3 the
            // fourth, f = 4 the first again.
            for (int f = 2; f <= kOldFieldCount; ++f)
                r[f - 1] = std::string(static_cast<std::size_t>(Width(f)), "äÖßé"[f % 4]);
        } else {
            // Hides the parameter n inside this branch; here it is the record's number as text,
            // which makes names and streets differ from row to row.
            const std::string n = std::to_string(i);
            r = {"",
                 i % 2 ? "Herrn" : "Frau",
                 "Müller-Lüdenscheidt " + n,
                 "Hans-Jürgen",
                 i % 3 ? "" : "c/o Straße " + n,
                 "Königsallee " + n,
                 "PF " + n,
                 "+49",
                 "0211",
                 std::to_string(100000 + i),
                 "4" + std::to_string(1000 + i % 9000),
                 "Düsseldorf",
                 "D",
                 "Kunde",
                 "G" + std::to_string(i % 7),
                 "Info ä",
                 "",
                 "bild" + n + ".bmp"};
        }
        // Set last, since both branches leave the first field empty.
        r[0] = kdnr;
        rows.push_back(r);
    }
    return rows;
}

// The converted table: the 20 fields, the old values, Leistung and Firma blank.
Snapshot Converted(const std::vector<Row>& old) {
    // Builds the expected result from the layout arrays and the input rows, not from a table, so a
    // conversion that loses or moves a value cannot agree with it by accident.
    Snapshot s;
    for (int f = 0; f < AdressFieldCount; ++f)
        s.fields.push_back(std::string(AdressFieldNames[f]) + " " + AdressFieldTypes[f]);
    for (Row r : old) {
        // The old fields are the first 18 of the new layout, so growing a row from 18 to 20 values
        // appends two empty texts and moves nothing.
        r.resize(AdressFieldCount);
        s.rows.push_back(r);
    }
    return s;
}

// The snapshot of a table that does not exist: no fields, no rows, only the engine's error code.
// Comparing with it tells an absent table from an empty one, which still has fields.
Snapshot Missing() {
    Snapshot s;
    s.error = PXERR_TABLENOTFOUND;
    return s;
}

// Holds the directories, the scripted answers and one dialog per test. Tests that run several
// cases create a dialog of their own for each, because a finished conversion closes its window.
class ConvertTest : public ::testing::Test {
protected:
    // The data path is written without its final slash here, so most tests also check that the
    // program completes it. The dialog reads the settings when the button is pressed, so a test
    // may rewrite ZOLAN.INI after Create.
    void SetUp() override {
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        appDir_ = app_.Path();
        dataDir_ = data_.Path();
        WriteIni("[Adress]\r\nDaten=" + dataDir_.substr(0, dataDir_.size() - 1) + "\r\n");
        ASSERT_TRUE(dlg_.Create());
    }
    void WriteIni(const std::string& text) { WriteFileBytes(appDir_ + "ZOLAN.INI", text); }
    // A data directory of its own for one case of a table; ZOLAN.INI names it.
    void NewDataDir() {
        // The directories are kept until the test ends, so a case cannot meet tables left by the
        // one before it.
        caseDirs_.push_back(std::make_unique<TempDir>());
        dataDir_ = caseDirs_.back()->Path();
        WriteIni("[Adress]\r\nDaten=" + dataDir_ + "\r\n");
    }
    // Plain joining: dataDir_ has to end in a separator.
    std::string Table(const char* name) const { return dataDir_ + name; }

    // The old ADRESS: 18 fields, types as in the current layout unless
    // changed, with its primary index.
    void MakeOld(const std::vector<Row>& rows, int field = 0, const char* type = nullptr) {
        // field counts from 1, and 0 leaves the types as they are. A wider type lets a test store
        // a value that the conversion cannot read or that does not fit the new field.
        std::vector<Field> fields = AdressFields(kOldFieldCount);
        if (field) fields[static_cast<std::size_t>(field - 1)].type = type;
        CreateTable(Table("ADRESS"), fields, true);
        // Added in reverse order: the primary index puts them in order.
        AddRows(Table("ADRESS"), std::vector<Row>(rows.rbegin(), rows.rend()));
        // Taken before the conversion; later checks use it both for an untouched ADRESS and for
        // the same table renamed to ADRESS0.
        old_ = Take(Table("ADRESS"));
        ASSERT_EQ(old_.rows.size(), rows.size());
    }

    // Presses "Konvertierung" with the answer given to the input dialog.
    void Press(const std::string& answer) {
        // The answer has to be queued first: the input dialog opens and is answered inside
        // SendCommand, which returns when the conversion has ended.
        input_.Answer(answer);
        dlg_.SendCommand(IDC_CONVERT);
    }
    // Compares number, order and full text, so an additional box fails the test too.
    void ExpectBoxes(const std::vector<std::string>& texts) { EXPECT_EQ(boxes_.Texts(), texts); }
    // Checks all three names every time, since a conversion that stops halfway shows in which of
    // them exist. The last check makes sure that the temporary table was created in the data
    // directory and not in the current one.
    void ExpectTables(const Snapshot& adress, const Snapshot& adress0, const Snapshot& temp) {
        EXPECT_EQ(Take(Table("ADRESS")), adress);
        EXPECT_EQ(Take(Table("ADRESS0")), adress0);
        EXPECT_EQ(Take(Table("zuvo0793")), temp);
        EXPECT_FALSE(platform::FileExists(platform::CurrentDirectory() + "/zuvo0793.DB"));
    }

    // The dialog is declared last and so destroyed first, while the responders and directories it
    // may use still exist.
    TempDir app_, data_;
    std::vector<std::unique_ptr<TempDir>> caseDirs_;
    std::string appDir_, dataDir_;
    Snapshot old_;
    ScriptedResponder boxes_;
    ScriptedInputLine input_;
    TConvertDlg dlg_;
};

// 250 records are enough to see that drawing is limited: the last check wants fewer draws than
// records.
TEST_F(ConvertTest, ConvertsEveryValueSwapsTheTablesAndCloses) {
    const std::vector<Row> rows = OldRows(250);
    MakeOld(rows);
    EXPECT_EQ(dlg_.ItemText(IDC_DBPATH), "Knopf drücken zum Starten");
    Press(appDir_.substr(0, appDir_.size() - 1)); // the '/' is appended

    ASSERT_EQ(input_.Count(), 1u);
    const platform::InputLineCall& in = input_.Calls()[0];
    EXPECT_EQ(in.caption, "Pfad der ZOLANANWENDUNG");
    EXPECT_EQ(in.prompt, "Pfad der Anwendung angeben");
    EXPECT_EQ(in.text, "");
    EXPECT_EQ(in.owner, &dlg_);
    ExpectBoxes({kSuccess});
    EXPECT_EQ(boxes_.Last().caption, "Meldung");
    EXPECT_EQ(boxes_.Last().style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(dlg_.ItemText(IDC_DBPATH), dataDir_ + "ADRESS");
    EXPECT_FALSE(dlg_.isVisible());

    ExpectTables(Converted(rows), old_, Missing());
    // The new table has its indexes.
    EXPECT_EQ(Column(Table("ADRESS"), 3, FLD_NAME).size(), 250u);
    EXPECT_EQ(Column(Table("ADRESS"), 11, FLD_PLZ).size(), 250u);
    EXPECT_EQ(Column(Table("ADRESS"), 15, FLD_GRPSPEZ).size(), 250u);

    // The last record is always drawn: a full bar and its name cut to 20.
    TProgressArea* bar = dlg_.Progress();
    // The last name is "Müller-Lüdenscheidt 250"; its first 20 characters end with the space, so
    // the number is cut off.
    EXPECT_EQ(bar->Text(), "250/250 " + rows.back()[FLD_NAME - 1].substr(0, 20));
    QImage img = bar->grab().toImage();
    // One point near the left and one in the far corner are red, so the bar is filled over its
    // whole width; the corner at 0,0 belongs to the black frame.
    EXPECT_EQ(img.pixelColor(img.width() / 6, img.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_LT(bar->DrawCount(), 250);
}

// Section and key are in lower case as well, so the settings must be found regardless of case.
TEST_F(ConvertTest, AnswerWithSlashAndDataDirectoryWithSlash) {
    WriteIni("[adress]\r\ndaten=" + dataDir_ + "\r\n");
    const std::vector<Row> rows = OldRows(3);
    MakeOld(rows);
    Press(appDir_);
    ExpectBoxes({kSuccess});
    ExpectTables(Converted(rows), old_, Missing());
}

// The conversion goes by field position, so renamed fields still give the full result under the
// new names.
TEST_F(ConvertTest, FieldNamesOfTheOldTableAreNotCompared) {
    // Only the progress text looks for "Name"; without it, it reads "UFO".
    std::vector<Field> fields = AdressFields(kOldFieldCount);
    fields[FLD_NAME - 1].name = "ZUNAME";
    fields[FLD_PLZ - 1].name = "POSTLEITZAHL";
    CreateTable(Table("ADRESS"), fields, true);
    const std::vector<Row> rows = OldRows(3);
    AddRows(Table("ADRESS"), rows);
    const Snapshot old = Take(Table("ADRESS"));
    Press(appDir_);
    ExpectBoxes({kSuccess});
    ExpectTables(Converted(rows), old, Missing());
    EXPECT_EQ(dlg_.Progress()->Text(), "3/3 UFO");
}

// Three unconvertible values, each answered with Yes and with No. Yes leaves out that one record
// and finishes; No drops the new table and leaves ADRESS as it was.
TEST_F(ConvertTest, RecordQuestion) {
    struct Case {
        const char* what;
        int field;
        const char* oldType;
        std::string value;
        int code;
    };
    const Case cases[] = {
        {"field 5 cannot be read", FLD_NAME2, "A200", std::string(150, 'x'), PXERR_BUFTOOSMALL},
        {"ANREDE too long for its new field", FLD_ANREDE, "A40", std::string(35, 'a'),
         PXERR_OUTOFRANGE},
        {"Bildname too long for its new field", FLD_Bildname, "A80", std::string(61, 'b'),
         PXERR_OUTOFRANGE},
    };
    for (const Case& c : cases) {
        for (int answer : {IDYES, IDNO}) {
            SCOPED_TRACE(std::string(c.what) + (answer == IDYES ? ", Yes" : ", No"));
            NewDataDir();
            std::vector<Row> rows = OldRows(10);
            // Index 2 is record 3, in the middle of the walk, so records before and after it show
            // whether the conversion goes on.
            rows[2][static_cast<std::size_t>(c.field - 1)] = c.value;
            MakeOld(rows, c.field, c.oldType);
            TConvertDlg dlg;
            ASSERT_TRUE(dlg.Create());
            boxes_.Clear();
            boxes_.Answer(answer);
            // The progress names the record the question is about.
            std::string progressAtQuestion;
            // The text is read while the question is open, because later records would overwrite
            // it. Only the question has the caption FEHLER; the closing box is passed over.
            boxes_.OnBox([&](const platform::MessageBoxCall& call) {
                if (call.caption == "FEHLER") progressAtQuestion = dlg.Progress()->Text();
            });
            input_.Answer(appDir_);
            dlg.SendCommand(IDC_CONVERT);
            // The hook refers to the dialog and a string of this pass, which are gone in the next
            // one.
            boxes_.OnBox(nullptr);
            EXPECT_EQ(progressAtQuestion, "3/10 " + rows[2][FLD_NAME - 1].substr(0, 20));

            const std::string question =
                "Kann Satz nicht konvertieren\nFehler : " + std::to_string(c.code) + ". Weiter ?";
            ASSERT_EQ(boxes_.Count(), 2u);
            EXPECT_EQ(boxes_.Calls()[0].text, question);
            EXPECT_EQ(boxes_.Calls()[0].caption, "FEHLER");
            EXPECT_EQ(boxes_.Calls()[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
            if (answer == IDYES) {
                EXPECT_EQ(boxes_.Calls()[1].text, kSuccess);
                // Only the new table lacks record 3; ADRESS0 still has all ten, so the skipped
                // address is not lost.
                std::vector<Row> kept = rows;
                kept.erase(kept.begin() + 2);
                ExpectTables(Converted(kept), old_, Missing());
            } else {
                EXPECT_EQ(boxes_.Calls()[1].text, kFailed);
                EXPECT_EQ(boxes_.Calls()[1].caption, "ACHTUNG");
                EXPECT_EQ(boxes_.Calls()[1].style, kStop);
                ExpectTables(old_, Missing(), Missing());
            }
            EXPECT_FALSE(dlg.isVisible());
        }
    }
}

// Every file this process writes ends at limit bytes while the object lives
// (a full disk, as far as the process can tell).
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process,
    // whereas ignored it lets the write fail with an error the engine can report. Only the soft
    // limit changes; with the hard one kept, the destructor may raise it again.
    explicit FileSizeLimit(rlim_t limit) {
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r{limit, old_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    // In reverse order, so that there is no moment with the low limit and the default signal
    // action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    // A copy would restore the limit a second time, possibly while another object still needs it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

// The two limits stop the conversion at different points, at the creation of the temporary table
// and while records are being written. In both cases ADRESS must be unchanged and the temporary
// table gone.
TEST_F(ConvertTest, AFullDiskStopsTheConversionWithTheEnginesReason) {
    struct Case {
        const char* what;
        rlim_t limit;
        const char* says; // the start of the message
    } cases[] = {
        // The temporary table cannot even be created: the engine's own text,
        // never "Undefined errorcode" for a code it has a text for.
        {"no room for the new table", 33000, "Kann ZUVO0793.DB nicht anlegen:\n"},
        // The converted records do not fit: nothing is swapped.
        {"no room for the records", 300000, kFailed},
    };
    const std::vector<Row> rows = OldRows(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewDataDir();
        MakeOld(rows);
        TConvertDlg dlg;
        ASSERT_TRUE(dlg.Create());
        boxes_.Clear();
        input_.Answer(appDir_);
        {
            // The limit holds for the whole process, so it covers only the conversion; the old
            // table is built before it and the snapshots are taken after it.
            FileSizeLimit full(c.limit);
            dlg.SendCommand(IDC_CONVERT);
        }
        ASSERT_EQ(boxes_.Count(), 1u);
        const std::string& text = boxes_.Last().text;
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_EQ(text.find("Undefined errorcode"), std::string::npos) << text;
        EXPECT_EQ(text.find("10003"), std::string::npos) << text;
        // The engine's text with its code in brackets.
        const std::size_t open = text.find(" (", text.find('\n'));
        EXPECT_NE(open, std::string::npos) << text;
        const std::size_t close = text.find(')', open);
        EXPECT_TRUE(close != std::string::npos && close > open + 2 &&
                    text.find_first_not_of("0123456789", open + 2) == close)
            << text;
        EXPECT_EQ(boxes_.Last().style, kStop);
        ExpectTables(old_, Missing(), Missing());
    }
}

TEST_F(ConvertTest, ADamagedPageEndsTheWalkAsAFailureWithHowFarItGot) {
    MakeOld(OldRows(3000));
    // A page in the middle of the table's file is overwritten, as a failing
    // disk would.
    const std::string file = Table("ADRESS") + ".DB";
    std::string bytes = testsupport::ReadFileBytes(file);
    // Whole-number division rounds down to a page boundary: 409600 bytes are 100 pages, half is
    // 50, and 50 * 4096 gives offset 204800. The length of the file stays the same.
    const std::size_t page = 4096, at = bytes.size() / page / 2 * page;
    for (std::size_t i = at; i < at + page; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3F));
    WriteFileBytes(file, bytes);
    Press(appDir_);
    ASSERT_EQ(boxes_.Count(), 1u);
    const std::string& text = boxes_.Last().text;
    EXPECT_EQ(text.rfind(kFailed, 0), 0u) << text;
    EXPECT_NE(text.find("ADRESS kann nach "), std::string::npos) << text;
    EXPECT_NE(text.find(" Sätzen nicht weiter gelesen werden: Table is corrupted (6)"),
              std::string::npos)
        << text;
    // ADRESS itself is not compared, because with a destroyed page it no longer matches the
    // snapshot.
    EXPECT_EQ(Take(Table("ADRESS0")), Missing());
    EXPECT_EQ(Take(Table("zuvo0793")), Missing());
}

// An existing ADRESS0 may be an older backup, so it must not be overwritten. The finished result
// is kept under the temporary name that the message gives.
TEST_F(ConvertTest, ExistingAdress0RefusesTheRenameAndKeepsEverything) {
    const std::vector<Row> rows = OldRows(20);
    MakeOld(rows);
    CreateTable(Table("ADRESS0"), AdressFields(kOldFieldCount), true);
    AddRows(Table("ADRESS0"), {{"000099", "Frau", "Früher"}});
    const Snapshot adress0 = Take(Table("ADRESS0"));
    Press(appDir_);
    ExpectBoxes({kRenameOldFailed});
    EXPECT_EQ(boxes_.Last().caption, "ACHTUNG");
    EXPECT_EQ(boxes_.Last().style, kStop);
    ExpectTables(old_, adress0, Converted(rows));
    EXPECT_FALSE(dlg_.isVisible());
}

// An empty table is a success, not an error: the layout is still converted and the tables are
// swapped, but no progress is drawn.
TEST_F(ConvertTest, OldTableWithoutRecords) {
    MakeOld({});
    Press(appDir_);
    ExpectBoxes({kSuccess});
    ExpectTables(Converted({}), old_, Missing());
    EXPECT_EQ(old_.fields.size(), 18u);
    EXPECT_FALSE(dlg_.Progress()->Drawn());
}

// Converting such a table again would blank its last two fields, so two rows carry values there
// that would show the loss.
TEST_F(ConvertTest, ATableAlreadyInTheNewLayoutIsRefusedBeforeAnythingIsTouched) {
    CreateTable(Table("ADRESS"), AdressFields(), true, {FLD_NAME, FLD_PLZ, FLD_GRPSPEZ});
    std::vector<Row> rows = Converted(OldRows(4)).rows;
    rows[1][FLD_Leistung - 1] = "Beratung";
    rows[2][FLD_Firma - 1] = "Muster GmbH";
    AddRows(Table("ADRESS"), rows);
    const Snapshot adress = Take(Table("ADRESS"));
    Press(appDir_);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Last().text.find("hat schon das neue Format"), std::string::npos)
        << boxes_.Last().text;
    EXPECT_EQ(boxes_.Last().style, kStop);
    // Leistung and Firma are kept, and nothing is left behind.
    ExpectTables(adress, Missing(), Missing());
    EXPECT_FALSE(dlg_.isVisible());
}

TEST_F(ConvertTest, ATemporaryTableLeftByAnEarlierAttemptIsReportedNeverUsed) {
    const std::vector<Row> rows = OldRows(5);
    struct Case {
        const char* what;
        bool adressThere; // false: the earlier attempt stopped after ADRESS became ADRESS0
        bool indexed;
        const char* says;
    } cases[] = {
        {"leftover with the records of an attempt", true, true, "Löschen Sie ZUVO0793.DB"},
        {"empty leftover without indexes", true, false, "Löschen Sie ZUVO0793.DB"},
        {"ADRESS already renamed", false, true, "Benennen Sie ADRESS0.DB wieder in ADRESS.DB um"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewDataDir();
        MakeOld(rows);
        // old_ was taken before this rename and therefore describes ADRESS0 in this case.
        if (!c.adressThere) {
            ASSERT_EQ(PXTblRename(Table("ADRESS").c_str(), Table("ADRESS0").c_str()), PXSUCCESS);
        }
        if (c.indexed)
            CreateTable(Table("zuvo0793"), AdressFields(), true, {FLD_NAME, FLD_PLZ, FLD_GRPSPEZ});
        else
            CreateTable(Table("zuvo0793"), AdressFields(), false);
        // Only two of the five records, so a conversion that used the leftover as its result would
        // be noticed.
        if (c.indexed) AddRows(Table("zuvo0793"), Converted({rows[2], rows[3]}).rows);
        const Snapshot temp = Take(Table("zuvo0793"));
        TConvertDlg dlg;
        ASSERT_TRUE(dlg.Create());
        boxes_.Clear();
        input_.Answer(appDir_);
        dlg.SendCommand(IDC_CONVERT);
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_NE(boxes_.Last().text.find(c.says), std::string::npos) << boxes_.Last().text;
        EXPECT_NE(boxes_.Last().text.find(dataDir_), std::string::npos) << boxes_.Last().text;
        EXPECT_EQ(boxes_.Last().style, kStop);
        if (c.adressThere)
            ExpectTables(old_, Missing(), temp);
        else
            ExpectTables(Missing(), old_, temp);
    }
}

// The data directory on the tests' database server.
class ConvertOnServer : public ConvertTest {
protected:
    // The base creates the dialog with a local directory first; the settings then name the server,
    // which works because they are read at the button press.
    void SetUp() override {
        ConvertTest::SetUp();
        dataDir_ = db_.Directory();
        WriteIni("[Adress]\r\nDaten=" + dataDir_ + "\r\n");
    }
    testsupport::ServerDatabase db_;
};

TEST_F(ConvertOnServer, ConvertsAndSwapsTheTablesOnTheServer) {
    const std::vector<Row> rows = OldRows(120);
    MakeOld(rows);
    Press(appDir_);
    ExpectBoxes({kSuccess});
    const std::string shown = dlg_.ItemText(IDC_DBPATH);
    EXPECT_EQ(shown.rfind("ADRESS auf dem Datenbank-Server (server ", 0), 0u) << shown;
    ExpectTables(Converted(rows), old_, Missing());
    EXPECT_EQ(Column(Table("ADRESS"), 3, FLD_NAME).size(), 120u);
    EXPECT_EQ(Column(Table("ADRESS"), 15, FLD_GRPSPEZ).size(), 120u);
}

// A server table has no file, so the advice must name it without ".DB", and the connection text
// must not appear in the message.
TEST_F(ConvertOnServer, ALeftoverOfAnEarlierAttemptIsNamedAsATableOfTheServer) {
    const std::vector<Row> rows = OldRows(4);
    MakeOld(rows);
    CreateTable(Table("zuvo0793"), AdressFields(), false);
    const Snapshot temp = Take(Table("zuvo0793"));
    Press(appDir_);
    ASSERT_EQ(boxes_.Count(), 1u);
    const std::string& text = boxes_.Last().text;
    EXPECT_NE(text.find("Im Datenverzeichnis\nDatenbank-Server (server "), std::string::npos)
        << text;
    EXPECT_NE(text.find("liegt noch ZUVO0793 von einem"), std::string::npos) << text;
    EXPECT_NE(text.find("L\xF6schen Sie ZUVO0793 und"), std::string::npos) << text;
    EXPECT_EQ(text.find(".DB"), std::string::npos) << text;
    EXPECT_EQ(text.find("postgresql:"), std::string::npos) << text;
    ExpectTables(old_, Missing(), temp);
}

TEST_F(ConvertTest, AnotherProgramCannotChangeAdressWhileItIsConverted) {
#ifndef PXENGINE_WORKER
    GTEST_SKIP() << "needs the engine's test worker";
#else
    // Record 3 cannot be read: its question comes while the conversion is in
    // the middle of ADRESS. Meanwhile another program tries to add an address
    // before the record in hand and one after it.
    std::vector<Row> rows = OldRows(10);
    rows[2][FLD_NAME2 - 1] = std::string(150, 'x');
    MakeOld(rows, FLD_NAME2, "A200");
    // Stays -1 if the hook does not run, which is neither success nor the lock code expected
    // below.
    int added = -1;
    QElapsedTimer waited;
    boxes_.Answer(IDYES);
    boxes_.OnBox([&](const platform::MessageBoxCall& call) {
        // Without this the success box would start the other program a second time and overwrite
        // its result.
        if (call.caption != "FEHLER") return;
        QProcess other;
        waited.start();
        other.start(PXENGINE_WORKER,
                    {"append", QString::fromStdString(Table("ADRESS")), "0", "1", "1"});
        EXPECT_TRUE(other.waitForFinished(60000));
        added = other.exitCode();
    });
    Press(appDir_);
    boxes_.OnBox(nullptr);
    // It waited for the conversion and then gave up with the engine's lock code.
    EXPECT_EQ(added, PXERR_LOCKTIMEOUT);
    EXPECT_GE(waited.elapsed(), 9000);
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(boxes_.Last().text, kSuccess);
    std::vector<Row> kept = rows;
    kept.erase(kept.begin() + 2);
    ExpectTables(Converted(kept), old_, Missing());
#endif
}

TEST_F(ConvertTest, TheTablesAreSwappedOnlyWhenTheNewOneHoldsEveryAddress) {
#ifndef PXENGINE_WORKER
    GTEST_SKIP() << "needs the engine's test worker";
#else
    // Between the end of the walk and the rename another program adds an
    // address (the write lock is gone with the table's close): the old table
    // is counted again after the rename, the rename is undone.
    const std::vector<Row> rows = OldRows(6);
    MakeOld(rows);
    int added = -1;
    // Runs after the walk and before the first rename, with ADRESS closed.
    dlg_.beforeSwap = [&] {
        QProcess other;
        other.start(PXENGINE_WORKER,
                    {"append", QString::fromStdString(Table("ADRESS")), "900", "1", "1"});
        EXPECT_TRUE(other.waitForFinished(60000));
        added = other.exitCode();
    };
    Press(appDir_);
    EXPECT_EQ(added, 0);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Last().text.rfind(kFailed, 0), 0u) << boxes_.Last().text;
    // Seven records in the old table against six converted: swapping would have lost the new
    // address, so ADRESS gets its name back with all seven.
    EXPECT_NE(boxes_.Last().text.find("7 statt 6"), std::string::npos) << boxes_.Last().text;
    const Snapshot now = Take(Table("ADRESS"));
    EXPECT_EQ(now.rows.size(), 7u);
    EXPECT_EQ(Take(Table("ADRESS0")), Missing());
    EXPECT_EQ(Take(Table("zuvo0793")), Missing());
#endif
}

TEST_F(ConvertTest, TemporaryTableHeldByAnotherProgramStopsTheLastRename) {
#ifndef PXENGINE_WORKER
    GTEST_SKIP() << "needs the engine's test worker";
#else
    const std::vector<Row> rows = OldRows(30);
    MakeOld(rows);
    // Another program opens the converted table just before the swap.
    QProcess holder;
    dlg_.beforeSwap = [&] {
        holder.start(PXENGINE_WORKER, {"hold", QString::fromStdString(Table("zuvo0793")), "0"});
        // Waiting for the line ensures that the table is really held before the renames begin. A
        // failed ASSERT in here leaves only the hook, not the test.
        ASSERT_TRUE(holder.waitForReadyRead(30000));
        ASSERT_EQ(holder.readLine().toStdString(), "ready\n");
    };
    Press(appDir_);
    // Closing its input lets the holder finish, so the table is free again before the snapshots
    // are taken.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);

    ExpectBoxes({kRenameNewFailed});
    EXPECT_EQ(boxes_.Last().caption, "ACHTUNG");
    ExpectTables(Missing(), old_, Converted(rows));
#endif
}

// A wrong path is not final: the window stays open and the next input starts with the last answer,
// here with its slash added.
TEST_F(ConvertTest, MissingSettingsFileLetsTheUserTryAgain) {
    MakeOld(OldRows(2));
    Press(appDir_ + "woanders");
    ExpectBoxes({"Kann ZOLANDRIS nicht finden"});
    EXPECT_EQ(boxes_.Last().caption, "FEHLER");
    EXPECT_EQ(boxes_.Last().style, kStop);
    EXPECT_TRUE(dlg_.isVisible());
    EXPECT_EQ(dlg_.ItemText(IDC_DBPATH), "Knopf drücken zum Starten");

    // The next input shows the answer as completed; cancelling does nothing.
    boxes_.Clear();
    // No value stands for a cancelled input.
    input_.Answer(std::nullopt);
    dlg_.SendCommand(IDC_CONVERT);
    ASSERT_EQ(input_.Count(), 2u);
    EXPECT_EQ(input_.Calls()[1].text, appDir_ + "woanders/");
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(dlg_.isVisible());
    ExpectTables(old_, Missing(), Missing());
}

TEST_F(ConvertTest, WithoutDataKeyTheCurrentDirectoryIsUsed) {
    WriteIni("[Adress]\r\nHELPFILE=x\r\n");
    const std::vector<Row> rows = OldRows(4);
    MakeOld(rows);
    const std::string cwd = platform::CurrentDirectory();
    ASSERT_EQ(::chdir(dataDir_.c_str()), 0);
    Press(appDir_);
    // Restored before any check, because the current directory belongs to the whole process and
    // ExpectTables looks into it.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(dlg_.ItemText(IDC_DBPATH), "./ADRESS");
    ExpectBoxes({kSuccess});
    ExpectTables(Converted(rows), old_, Missing());
}

TEST_F(ConvertTest, MissingOldTableIsReportedAndNothingIsLeftBehind) {
    Press(appDir_);
    ExpectBoxes({"Can't open the table " + dataDir_ + "ADRESS: Table was not found"});
    EXPECT_EQ(boxes_.Last().caption, "Message");
    ExpectTables(Missing(), Missing(), Missing());
    EXPECT_FALSE(dlg_.isVisible());
}

TEST_F(ConvertTest, DataDirectoryTooLongIsRefused) {
    // The filler alone has kMaxDataDirectory characters, so the path is too long however short the
    // temporary directory's name is.
    const std::string tooLong = dataDir_ + std::string(kMaxDataDirectory, 'd');
    WriteIni("[Adress]\r\nDaten=" + tooLong + "\r\n");
    Press(appDir_);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Last().text.rfind("Datenpfad zu lang", 0), 0u) << boxes_.Last().text;
    EXPECT_EQ(boxes_.Last().caption, "FEHLER");
    EXPECT_TRUE(dlg_.isVisible());
}

// Record 1 of 4 fills a quarter: an eighth of the width is red, nine tenths still white. Record 4
// follows at once and must be drawn all the same, being the last.
TEST_F(ConvertTest, ProgressBarAndText) {
    dlg_.recCount = 4;
    platform::CopyText(dlg_.recName, "");
    dlg_.ShowProgress(1);
    TProgressArea* bar = dlg_.Progress();
    EXPECT_EQ(bar->Text(), "1/4 ");
    QImage img = bar->grab().toImage();
    const int w = img.width(), h = img.height();
    EXPECT_EQ(img.pixelColor(w / 8, h / 2), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(w * 9 / 10, h / 2), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(w - 1, h / 2), QColor(Qt::black));

    platform::CopyText(dlg_.recName, "Abcdefghijklmnopqrstuvwxyz");
    dlg_.ShowProgress(4);
    EXPECT_EQ(bar->Text(), "4/4 Abcdefghijklmnopqrst");
    img = bar->grab().toImage();
    EXPECT_EQ(img.pixelColor(w / 8, h / 2), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(w - 3, h - 3), QColor(255, 0, 0));
}

TEST_F(ConvertTest, ProgressIsDrawnAtMostAboutThirtyTimesASecondAndAlwaysAtTheEnd) {
    // So many records that the loop normally ends by time; its second condition keeps it from
    // reaching the last one, which is drawn regardless of the interval.
    dlg_.recCount = 10000000;
    platform::CopyText(dlg_.recName, "Muster");
    TProgressArea* bar = dlg_.Progress();
    QElapsedTimer t;
    t.start();
    RECORDNUMBER i = 1;
    for (; t.elapsed() < 400 && i < dlg_.recCount; ++i) dlg_.ShowProgress(i);
    const qint64 ms = t.elapsed();
    const int draws = bar->DrawCount();
    EXPECT_GT(i, 1000);
    EXPECT_GE(draws, 2);
    // One draw per full interval, plus two for the first call and the rounding at the end.
    EXPECT_LE(draws, ms / kProgressInterval + 2) << ms << " ms";
    dlg_.ShowProgress(dlg_.recCount);
    EXPECT_EQ(bar->DrawCount(), draws + 1);
    EXPECT_EQ(bar->Text(), "10000000/10000000 Muster");
}

TEST(ConvertStart, EngineFailureIsReportedOverTheShownWindow) {
    // The engine object is shared by all tests in this process, so the flag is set back by a
    // destructor, even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { TheEngine.boEngineOn = 1; }
    } restore;
    TheEngine.boEngineOn = 0;
    ScriptedResponder boxes;
    bool windowShown = false;
    boxes.OnBox([&](const platform::MessageBoxCall&) {
        // StartZolkonv has not returned yet when the box appears, so the window can only be found
        // by its object name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "MAINDLG" && w->isVisible()) windowShown = true;
    });
    std::unique_ptr<TConvertDlg> dlg = StartZolkonv();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Can't initialize the engine! Is SHARE.EXE loaded?");
    EXPECT_EQ(boxes.Last().caption, "ERROR");
    EXPECT_EQ(boxes.Last().style, kStop);
    EXPECT_EQ(boxes.Last().owner, nullptr);
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "KALDO - Convert 201");
    EXPECT_EQ(dlg->ItemText(IDC_DBPATH), "Knopf drücken zum Starten");
}

} // namespace
