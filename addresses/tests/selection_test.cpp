// The selection ADSELEK: written from the marks (replacing or adding),
// emptied, shown, and printed by starting the label program.
#include "addresses/mainwin.h"
#include "addresses/resources.h"
#include "addresses/selection.h"
#include "addresses/tests/fixture.h"
#include "platform/paths.h"
#include "pxengine/pxhold.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <sys/stat.h>

namespace {

// Packs customer numbers and sorts the result, so a test may name them in any order and still hand
// over an ascending list.
std::vector<AdrKey> KeysOf(std::initializer_list<const char*> kdnrs) {
    std::vector<AdrKey> keys;
    for (const char* k : kdnrs) keys.push_back(PackKey(k));
    std::sort(keys.begin(), keys.end());
    return keys;
}

class SelectionTest : public AdrTest {
protected:
    // Fills ADRESS with three people whose name order (abel, Müller, Zander) is the reverse of
    // their number order, so a result shows which index it was read by. Row 000002 also has a
    // street and a 60-character Bildname, which gives whole-row comparisons more than the short
    // fields to check.
    void People() {
        AdrRow full = MakeRow({"000002", "Müller", "Hans", "10115", "Berlin", "Lieferant"});
        full[FLD_STRASSE] = "Schloßallee 10";
        full[FLD_Bildname] = std::string(60, 'b');
        MakeTable(std::vector<AdrRow>{MakeRow({"000001", "Zander", "Paul", "80331", "München"}),
                                      full, MakeRow({"000003", "abel", "Anna"})});
    }
    AdrRow RowOf(const std::string& path, const std::string& kdnr) {
        for (const AdrRow& r : ReadAll(path))
            if (r[FLD_KDNR] == kdnr) return r;
        // An unknown number gives an empty row. Two absent rows would compare equal, so the tests
        // check the key lists before they compare rows.
        return {};
    }
};

TEST_F(SelectionTest, AMissingSelectionIsCreatedInTheAddressLayoutWithTheMarkedRows) {
    People();
    // 000099 is not in ADRESS. It is counted in missing and does not turn the call into a failure,
    // so the code stays 0 with two rows written.
    SelectionResult r = WriteSelection(adress, selek, KeysOf({"000002", "000003", "000099"}), true);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(2, r.written);
    EXPECT_EQ(1, r.missing);
    EXPECT_EQ((std::vector<std::string>{"000002", "000003"}), Keys(selek));
    EXPECT_EQ(RowOf(adress, "000002"), RowOf(selek, "000002")); // every field, whole
    // Opening the new table on each of these indexes succeeds only if the indexes were created
    // along with it.
    for (int index : {3, 11, 15}) {
        PXTableHandle t(selek.c_str(), index);
        EXPECT_EQ(0, t.Status()) << "index " << index;
    }
    EXPECT_EQ((std::vector<std::string>{"000003", "000002"}), Keys(selek, 3)); // abel, Müller
    // ADSELNEU.DB must be gone after a successful write, and the tests below ask the same after a
    // refused and a failed one.
    EXPECT_FALSE(platform::FileExists(dir.File("ADSELNEU.DB")));
}

TEST_F(SelectionTest, AddingKeepsTheSelectionAndBringsItsRowsUpToDate) {
    People();
    // One row is out of date against ADRESS and the other does not exist there. Adding must
    // overwrite 000001, bring in 000002 and leave 000009 alone.
    MakeTable({{"000001", "Zander-alt"}, {"000009", "Nur in der Auswahl"}}, selek);
    SelectionResult r = WriteSelection(adress, selek, KeysOf({"000001", "000002"}), false);
    EXPECT_EQ(0, r.code);
    // The written count includes overwritten rows: 000001 and 000002 make 2, of which updated
    // counts only 000001.
    EXPECT_EQ(2, r.written);
    EXPECT_EQ(1, r.updated);
    EXPECT_EQ((std::vector<std::string>{"000001", "000002", "000009"}), Keys(selek));
    EXPECT_EQ("Zander", RowOf(selek, "000001")[FLD_NAME]);
    // Replacing leaves exactly the marked ones.
    r = WriteSelection(adress, selek, KeysOf({"000003"}), true);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ((std::vector<std::string>{"000003"}), Keys(selek));
}

TEST_F(SelectionTest, FewMarksAreLookedUpManyAreFoundInOnePass) {
    MakeNumbered(1, 400);
    // Pads to the six digits of a customer number, so 5 becomes 000005. k may have at most six
    // digits, because the pad length is an unsigned difference.
    auto kd = [](long k) {
        std::string s = std::to_string(k);
        return PackKey(std::string(6 - s.size(), '0') + s);
    };
    std::vector<AdrKey> few, many;
    // Gives 5, 102, 199, 296 and 393, five keys against the 200 even numbers in the other list.
    // The absent 999 goes on last, which keeps both lists ascending.
    for (long k = 5; k <= 400; k += 97) few.push_back(kd(k));
    for (long k = 2; k <= 400; k += 2) many.push_back(kd(k));
    few.push_back(kd(999)); // gone
    many.push_back(kd(999));
    // Both lists must meet the same expectations. Each run replaces the selection, so nothing of
    // the first is left to help the second.
    for (const std::vector<AdrKey>* keys : {&few, &many}) {
        SelectionResult r = WriteSelection(adress, selek, *keys, true);
        EXPECT_EQ(0, r.code);
        std::vector<std::string> want;
        for (AdrKey k : *keys)
            if (k != kd(999)) want.push_back(KeyText(k));
        EXPECT_EQ(want, Keys(selek));
        EXPECT_EQ(static_cast<long>(want.size()), r.written);
        EXPECT_EQ(1, r.missing);
    }
}

TEST_F(SelectionTest, ASelectionOpenInAnotherProgramIsLeftWhole) {
    People();
    MakeTable({{"000009", "Alt"}}, selek);
    QProcess holder;
    holder.start(QStringLiteral(ZOLADR_WORKER),
                 {QStringLiteral("hold"), QString::fromStdString(selek)});
    // The worker prints its line only after it has opened the table, so from here on the selection
    // is known to be held.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    SelectionResult r = WriteSelection(adress, selek, KeysOf({"000001"}), true);
    EXPECT_EQ(PXERR_TABLEBUSY, r.code);
    EXPECT_EQ(0, r.written);
    // Emptying is refused with the same code as replacing while the other process has the table
    // open.
    EXPECT_EQ(PXERR_TABLEBUSY, EmptySelection(selek));
    // The end of its input is what makes the worker leave its loop and exit. The calls below need
    // the table free, so the test waits for that exit.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ((std::vector<std::string>{"000009"}), Keys(selek));
    EXPECT_FALSE(platform::FileExists(dir.File("ADSELNEU.DB")));
    // The same call now succeeds, which shows that the holder alone was the reason for the
    // refusal.
    EXPECT_EQ(0, EmptySelection(selek));
    EXPECT_EQ(0, CountRows(selek));
}

TEST_F(SelectionTest, AFullDiskLeavesTheOldSelectionAndTheCountsTrue) {
    MakeNumbered(1, 3000);
    MakeTable({{"000009", "Alt"}}, selek);
    std::vector<AdrKey> all;
    for (const std::string& k : Keys()) all.push_back(PackKey(k));
    SelectionResult r;
    {
        // The limit lives only in this block, so the checks after it read the tables without it.
        SmallDisk disk(64 * 1024);
        r = WriteSelection(adress, selek, all, true);
    }
    EXPECT_NE(0, r.code);
    EXPECT_TRUE(r.oldKept);
    EXPECT_EQ(0, r.written);
    // After a failed replacement the total is that of the old selection, its single row 000009,
    // and nothing counts as written.
    EXPECT_EQ(1, r.total);
    EXPECT_EQ((std::vector<std::string>{"000009"}), Keys(selek));
    EXPECT_FALSE(platform::FileExists(dir.File("ADSELNEU.DB")));
    {
        SmallDisk disk(64 * 1024);
        r = WriteSelection(adress, selek, all, false);
    }
    EXPECT_NE(0, r.code);
    // Adding works on the existing selection, so some rows may have gone in before the failure.
    // The total is therefore compared with a fresh count and not with a fixed number.
    EXPECT_EQ(static_cast<long>(Keys(selek).size()), r.total); // what is there, counted
}

// Through the window: marks, the question before replacing, showing and
// emptying the selection.
TEST_F(SelectionTest, TheWindowWritesAddsShowsAndEmptiesTheSelection) {
    People();
    MakeTable({{"000009", "Alt"}}, selek);
    AdrMainWindow w(ini, dir.Path());
    w.show();
    w.List()->setFocus();
    w.SelectRow(0); // abel
    QTest::keyClick(w.List(), Qt::Key_Space);
    QTest::keyClick(w.List(), Qt::Key_Space); // Müller, the next row
    EXPECT_EQ(QStringLiteral("2 markiert"), w.MarkLabel()->text());
    struct Step {
        int answer;
        std::vector<std::string> keys;
    } steps[] = {
        {platform::IDCANCEL, {"000009"}},
        {platform::IDNO, {"000002", "000003", "000009"}},
        {platform::IDYES, {"000002", "000003"}},
    };
    // The answers run in this order on one selection: Cancel leaves 000009, No adds the two marked
    // rows to it, and Yes, coming last, drops it.
    for (const Step& s : steps) {
        // Clearing makes Calls()[0] the first box of this command. The answer has to be set
        // beforehand because the question comes up while Command runs.
        boxes.Clear();
        boxes.Answer(s.answer);
        w.Command(CM_WRITE_SELECTION);
        EXPECT_EQ("FRAGE", boxes.Calls()[0].caption);
        EXPECT_EQ(s.keys, Keys(selek));
    }
    EXPECT_NE(std::string::npos, boxes.Last().text.find("2 Adressen stehen jetzt in der Auswahl"));

    w.Command(CM_SHOW_SELECTION);
    EXPECT_TRUE(w.ShowingSelection());
    EXPECT_EQ((std::vector<std::string>{"000003", "000002"}), ListKeys(*w.Model()));
    EXPECT_EQ(QStringLiteral("Auswahl: 2 Adressen"), w.CountLabel()->text());
    boxes.Answer(platform::IDYES);
    // The selection is emptied while the window is showing it, so the table and the displayed list
    // must both drop to zero.
    w.Command(CM_EMPTY_SELECTION);
    EXPECT_EQ(0, CountRows(selek));
    EXPECT_EQ(0, w.Model()->rowCount());
    // Given while the selection is shown, the same command switches back to the three addresses.
    w.Command(CM_SHOW_SELECTION);
    EXPECT_FALSE(w.ShowingSelection());
    EXPECT_EQ(3, w.Model()->rowCount());
    EXPECT_EQ(2u, w.Marks().Count()); // the marks stayed
}

TEST_F(SelectionTest, EtikettenDruckenStartsTheLabelProgramBesideIt) {
    People();
    const std::string started = dir.File("gestartet");
    const std::string program = dir.File("zoleti");
    // The script writes its working directory into a file, which proves that it ran and also where
    // it was started.
    testsupport::WriteFileBytes(program, "#!/bin/sh\npwd > '" + started + "'\n");
    ::chmod(program.c_str(), 0755);
    AdrMainWindow w(ini, dir.Path());
    // Row 0 in name order is abel, hence the single key 000003 in the selection afterwards.
    w.Model()->SetMarked(0, true);
    boxes.Answer(platform::IDYES); // write the marks first
    w.Command(CM_PRINT_LABELS);
    EXPECT_EQ((std::vector<std::string>{"000003"}), Keys(selek));
    // The script is a process of its own and may still be starting when Command returns, so the
    // test polls for its file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform::FileExists(started); }, 60000));
    EXPECT_EQ(QDir::currentPath().toStdString() + "\n", testsupport::ReadFileBytes(started));

    // Not there: said so.
    boxes.Clear();
    ::unlink(program.c_str());
    boxes.Answer(platform::IDNO);
    w.Command(CM_PRINT_LABELS);
    // The mark is still set, so the question about writing comes first, answered with No, and the
    // error box follows as the second.
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ("FEHLER", boxes.Last().caption);
    EXPECT_NE(std::string::npos, boxes.Last().text.find(program));
}

TEST_F(SelectionTest, TheLabelProgramReadingAnotherDirectoryIsAQuestion) {
    People();
    // The two sections name different data directories, and this difference is what brings up the
    // warning.
    testsupport::WriteFileBytes(ini, "[Adress]\r\nDaten=" + dir.Path() +
                                         "\r\n[Zoleti]\r\nDaten=/anderswo\r\n");
    const std::string started = dir.File("gestartet");
    const std::string program = dir.File("zoleti");
    testsupport::WriteFileBytes(program, "#!/bin/sh\ntouch '" + started + "'\n");
    ::chmod(program.c_str(), 0755);
    AdrMainWindow w(ini, dir.Path());
    boxes.Answer(platform::IDNO);
    w.Command(CM_PRINT_LABELS);
    // Nothing is marked here, so no question about writing comes before the warning and it is the
    // only box.
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("ACHTUNG", boxes.Last().caption);
    EXPECT_NE(std::string::npos, boxes.Last().text.find("/anderswo"));
    // The hint is checked rather than the script's file, since a file missing at this moment could
    // also mean a program that is still starting.
    EXPECT_FALSE(w.HintLabel()->text().contains(QStringLiteral("gestartet")));
    // Yes starts it all the same.
    boxes.Answer(platform::IDYES);
    w.Command(CM_PRINT_LABELS);
    EXPECT_TRUE(w.HintLabel()->text().contains(QStringLiteral("gestartet")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform::FileExists(started); }, 60000));
}

} // namespace
