// The address list over real tables: the order of each index, rows read as
// they are asked for, a refresh after another program changed the table,
// the search by the index and the filters.
#include "addresses/listmodel.h"
#include "addresses/tests/fixture.h"

#include <QCoreApplication>

namespace {

// Names, postcodes and groups whose orders all differ; umlauts sort beside
// their base letters and case is folded.
const std::initializer_list<RowSpec> kPeople = {
    {"000001", "Zander", "Paul", "80331", "München", "Kunde", "B-Kunde"},
    {"000002", "Müller", "Hans", "10115", "Berlin", "Lieferant", "A-Lieferant"},
    {"000003", "abel", "Anna", "50667", "Köln", "kunde", "A-Kunde", "Abel GmbH"},
    {"000004", "Mueller", "Eva", "01067", "Dresden", "Kunde", "C"},
    {"000005", "Muller", "Otto", "80331", "Münchberg", "Presse", "A-Kunde"},
    {"000006", "Ärger", "Udo", "20095", "Hamburg", "", "", "Straße & Co"},
    {"000007", "Öhm", "Ida", "99998", "Suhl", "Kunden", "Z"},
};

class ListTest : public AdrTest {
protected:
    // The background scan reads one batch of rows per pass of the event
    // loop, however fast the machine: what a test sees never depends on it.
    ListTest() { model.SetScanSlice(std::chrono::milliseconds(0)); }
    void Open(int order = 0) {
        ASSERT_EQ(0, model.Open(adress, order, &marks));
        QCoreApplication::processEvents(); // the count of a larger table
    }
    AdrMarks marks;
    AdrListModel model;
};

TEST_F(ListTest, RowsComeInTheOrderOfTheChosenIndex) {
    MakeTable(kPeople);
    struct Case {
        int order;
        std::vector<std::string> keys;
    } cases[] = {
        {0, {"000001", "000002", "000003", "000004", "000005", "000006", "000007"}},
        {1, {"000003", "000006", "000004", "000005", "000002", "000007", "000001"}},
        {2, {"000004", "000002", "000006", "000003", "000001", "000005", "000007"}},
        {3, {"000006", "000003", "000005", "000002", "000001", "000004", "000007"}},
    };
    Open();
    for (const Case& c : cases) {
        ASSERT_EQ(0, model.SetOrder(c.order));
        EXPECT_EQ(c.keys, ListKeys(model)) << OrderName(c.order);
        EXPECT_EQ(c.keys, Keys(adress, OrderIndexId(c.order))) << "engine order";
    }
    ASSERT_EQ(0, model.SetOrder(1));
    EXPECT_EQ(QStringLiteral("Müller"), model.Text(4, AdrListModel::ColName));
    EXPECT_EQ(QStringLiteral("Straße & Co"), model.Text(1, AdrListModel::ColFirma));
}

TEST_F(ListTest, RowsAreReadWhereverTheViewJumps) {
    MakeNumbered(1, 3000);
    Open(2);
    const std::vector<std::string> expected = Keys(adress, OrderIndexId(2));
    ASSERT_EQ(3000, model.rowCount());
    // Nothing has walked the table yet: rows come one screen at a time.
    EXPECT_FALSE(model.ScanDone());
    const int jumps[] = {2999, 0, 1500, 1501, 1499, 2100, 64, 63, 2998, 700, 2500, 3, 2999};
    for (int r : jumps) EXPECT_EQ(expected[r], model.KeyAt(r)) << "row " << r;
    // Part of the scan done: a row it passed, and one it has not reached.
    ASSERT_TRUE(model.RunScanSlice(std::chrono::milliseconds(0)));
    ASSERT_FALSE(model.ScanDone());
    const std::vector<AdrRow> rows = ReadAll(adress, OrderIndexId(2));
    for (int r : {20, 2500}) {
        const std::string plz = rows[static_cast<std::size_t>(r)][FLD_PLZ];
        EXPECT_EQ(r, model.RowOfKey(expected[r])) << "row " << r;
        EXPECT_EQ(r, model.FindPrefix(plz)) << plz;
    }
    // With the scan done a far row is reached through its key.
    model.FinishScan();
    EXPECT_TRUE(model.ScanDone());
    for (int r : {1234, 2, 2950, 1800, 1801}) EXPECT_EQ(expected[r], model.KeyAt(r)) << "row " << r;
    EXPECT_EQ(-1, model.RowOfKey("999999"));
    EXPECT_EQ(std::find(expected.begin(), expected.end(), "001234") - expected.begin(),
              model.RowOfKey("001234"));
}

TEST_F(ListTest, ARefreshShowsWhatAnotherProgramAddedAndDeleted) {
    MakeNumbered(1, 100);
    Open(1);
    EXPECT_FALSE(model.TableChanged());
    ASSERT_EQ(0, Other({"append", adress, "000500", "Aaron"}));
    ASSERT_EQ(0, Other({"delete", adress, "000050"}));
    EXPECT_TRUE(model.TableChanged());
    EXPECT_EQ(100, model.rowCount()); // until the list reads the table again
    model.Refresh();
    EXPECT_FALSE(model.TableChanged());
    EXPECT_EQ(100, model.rowCount());
    EXPECT_EQ("000500", model.KeyAt(0)); // Aaron leads the name order
    EXPECT_EQ(-1, model.RowOfKey("000050"));

    // A filtered list, too, once its scan has seen the table again.
    AdrFilter f;
    f.text = "aaron";
    model.SetFilter(f);
    model.FinishScan();
    EXPECT_EQ((std::vector<std::string>{"000500"}), ListKeys(model));
    ASSERT_EQ(0, Other({"append", adress, "000501", "Aaronson"}));
    model.Refresh();
    model.FinishScan();
    EXPECT_EQ((std::vector<std::string>{"000500", "000501"}), ListKeys(model));
}

TEST_F(ListTest, SearchFindsTheFirstRowThatBeginsWithTheText) {
    MakeTable(kPeople);
    struct Case {
        int order;
        const char* text;
        const char* key; // "" for no match
    } cases[] = {
        {1, "mül", "000005"}, // Muller and Müller fold alike; Muller comes first
        {1, "MUE", "000004"},  {1, "ärg", "000006"}, {1, "Arg", "000006"}, {1, "ABEL", "000003"},
        {1, "zz", ""},         {1, "Öhm", "000007"}, {2, "803", "000001"}, {2, "2", "000006"},
        {2, "7", ""},          {3, "a-l", "000002"}, {3, "a-k", "000003"}, {0, "000005", "000005"},
        {0, "0000", "000001"}, {0, "0009", ""},
    };
    Open();
    // Once with the row number counted by the engine, once from the scan.
    for (bool scanned : {false, true}) {
        for (const Case& c : cases) {
            ASSERT_EQ(0, model.SetOrder(c.order));
            if (scanned) model.FinishScan();
            int row = model.FindPrefix(c.text);
            EXPECT_EQ(c.key, row < 0 ? std::string() : model.KeyAt(row))
                << OrderName(c.order) << " " << c.text << (scanned ? " (scanned)" : "");
        }
        ASSERT_EQ(0, model.SetOrder(0));
    }
}

TEST_F(ListTest, EnterGoesToTheNextMatchAndWrapsAround) {
    MakeTable(kPeople);
    Open(1);
    int row = model.FindPrefix("mu");
    std::vector<std::string> seen;
    std::vector<bool> wraps;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(model.KeyAt(row));
        bool wrapped = true;
        row = model.NextMatch("mu", row, &wrapped);
        wraps.push_back(wrapped);
    }
    EXPECT_EQ((std::vector<std::string>{"000004", "000005", "000002", "000004"}), seen);
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), wraps);
    EXPECT_EQ(-1, model.NextMatch("xy", 0));
}

TEST_F(ListTest, FiltersNarrowTheListInItsOrder) {
    MakeTable(kPeople);
    struct Case {
        AdrFilter filter;
        std::vector<std::string> keys; // in name order
    } cases[] = {
        {{"kunde", "", "", ""}, {"000003", "000004", "000001"}},
        {{"k*", "", "", ""}, {"000003", "000004", "000007", "000001"}},
        {{"Presse", "", "", ""}, {"000005"}},
        {{"", "20000", "59999", ""}, {"000003", "000006"}},
        {{"", "", "1", ""}, {"000004", "000002"}}, // every postcode up to 1...
        {{"", "99998", "", ""}, {"000007"}},
        {{"", "", "", "münch"}, {"000005", "000001"}},
        {{"", "", "", "strasse"}, {"000006"}}, // ß folds to ss
        {{"", "", "", "abel"}, {"000003"}},    // name and company: once
        {{"kunde", "5", "", ""}, {"000003", "000001"}},
        {{"", "", "", "nirgends"}, {}},
    };
    Open(1);
    for (const Case& c : cases) {
        model.SetFilter(c.filter);
        model.FinishScan();
        EXPECT_EQ(c.keys, ListKeys(model)) << c.filter.gruppe << "|" << c.filter.plzFrom << "|"
                                           << c.filter.plzTo << "|" << c.filter.text;
    }
    // The search finds its place among the rows the filter shows.
    model.SetFilter({"kunde", "", "", ""});
    int row = model.FindPrefix("m");
    EXPECT_EQ(1, row);
    EXPECT_EQ(-1, model.FindPrefix("Öhm")); // in the table, not in the list
    // No filter: every row again.
    model.SetFilter({});
    EXPECT_EQ(7, model.rowCount());
}

TEST_F(ListTest, AFilteredListGrowsWhileItsScanRuns) {
    MakeNumbered(1, 2000);
    Open(0);
    AdrFilter f;
    f.text = "name 0001"; // 000100 .. 000199
    model.SetFilter(f);
    EXPECT_EQ(0, model.rowCount());
    while (model.RunScanSlice(std::chrono::milliseconds(0))) {
    }
    EXPECT_TRUE(model.ScanDone());
    ASSERT_EQ(100, model.rowCount());
    EXPECT_EQ("000100", model.KeyAt(0));
    EXPECT_EQ("000199", model.KeyAt(99));
}

TEST_F(ListTest, MarksFollowTheAddressesNotTheRows) {
    MakeTable(kPeople);
    Open(1);
    model.SetMarked(0, true); // abel
    EXPECT_TRUE(marks.Has(PackKey("000003")));
    ASSERT_EQ(0, model.SetOrder(0));
    EXPECT_TRUE(model.IsMarked(2));
    EXPECT_FALSE(model.IsMarked(0));
    // "alle markieren" marks what the filter shows, and only that.
    model.SetFilter({"", "80000", "", ""});
    model.MarkAllShown();
    EXPECT_EQ(4u, marks.Count()); // abel, Zander, Muller, Öhm
    model.SetFilter({});
    model.MarkAllShown();
    EXPECT_EQ(7u, marks.Count());
    model.ClearMarks();
    EXPECT_EQ(0u, marks.Count());
}

TEST_F(ListTest, AnEmptyTableAndATableOfAnotherLayout) {
    MakeTable(std::vector<AdrRow>{});
    Open();
    EXPECT_EQ(0, model.rowCount());
    EXPECT_EQ(-1, model.FindPrefix("a"));
    model.FinishScan();
    EXPECT_TRUE(model.ScanDone());

    const char* names[] = {"KDNR", "NAME"};
    const char* types[] = {"A6", "A40"};
    const std::string other = dir.File("ANDERS");
    ASSERT_EQ(0, PXTblCreate(other.c_str(), 2, names, types));
    EXPECT_EQ(PXERR_TYPEMISMATCH, model.Open(other, 0, &marks));
    EXPECT_FALSE(model.LayoutProblem().empty());
    EXPECT_FALSE(model.IsOpen());
}

} // namespace
