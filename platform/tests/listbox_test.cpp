// The dialogs' list box: sorting and searching without regard to case,
// positions, notifications and tabs expanded in the drawn entries.
#include "platform/gui/listbox.h"
#include "platform/gui/units.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::gui;

// The table fixes the finer points of the order. A tab sorts before letters, so "Adr" comes before
// "Adresse". An umlaut follows its base letter only when that letter would tie: "Ärger" comes
// after "Arger" but before "Zander". "ß" falls between "ss" and "sz". Digits compare as
// characters, so "10" precedes "9".
TEST(ListBoxOrder, ComparesWithoutCaseWithUmlautsBesideTheirBaseLetters) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"mueller", "MUELLER", 0}, {"Adr\t;1", "Adresse\t;1", -1}, {"Ärger", "Anton", 1},
        {"Arger", "Ärger", -1},    {"ärger", "Zander", -1},        {"Straße", "Strasse", 1},
        {"Straße", "Strasze", -1}, {"Müller", "MÜLLER", 0},        {"a", "", 1},
        {"10 x 3", "9 x 3", -1},   {"Œuvre", "Oeuvre", 1},         {"Ödem", "Pan", -1},
    };
    for (const Case& c : cases) {
        int r = CompareNoCase(c.a, c.b);
        // Only the sign of the result is compared, reduced to -1, 0 or 1; its size is left open.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        // Swapping the arguments must turn the sign round, or sorting with this comparison would
        // have no consistent order.
        EXPECT_EQ(-((r > 0) - (r < 0)), [&] {
            int s = CompareNoCase(c.b, c.a);
            return (s > 0) - (s < 0);
        }()) << c.a;
    }
    // A tab at the end of the prefix pins the whole name: "Adr\t" does not match "Adresse\t",
    // while "Adr" alone would.
    EXPECT_TRUE(StartsWithNoCase("Müller\t;70.00", "mÜLLER\t"));
    // Sorting beside each other does not make "u" and "ü" equal in a search.
    EXPECT_FALSE(StartsWithNoCase("Muller\t", "Müller"));
    EXPECT_FALSE(StartsWithNoCase("Adresse\t", "Adr\t"));
    EXPECT_TRUE(StartsWithNoCase("abc", ""));
}

TEST(ListBoxOrder, SortedListKeepsEntriesInOrderAndInsertKeepsThePosition) {
    ListBox l;
    // Sorting is switched on before the first entry, so each AddString finds its own place. The
    // text after the tab takes part too: ";5" puts "MUELLER" before "mueller" with ";6".
    l.SetSorted(true);
    for (const char* s : {"Zweckform\t;1", "adresse\t;2", "Adr\t;3", "Ärmel\t;4", "MUELLER\t;5",
                          "mueller\t;6", "Anton\t;7"})
        l.AddString(s);
    EXPECT_EQ(l.Strings(),
              (std::vector<std::string>{"Adr\t;3", "adresse\t;2", "Anton\t;7", "Ärmel\t;4",
                                        "MUELLER\t;5", "mueller\t;6", "Zweckform\t;1"}));
    // Insertion at a position is not sorted, as on the old platform.
    EXPECT_EQ(l.InsertString("aaa", 6), 6);
    EXPECT_EQ(l.GetString(6), "aaa");
    // Position -1 appends: seven sorted entries and "aaa" make eight, so the new one gets index 8.
    EXPECT_EQ(l.InsertString("end", -1), 8);
    EXPECT_EQ(l.InsertString("x", 42), -1);
    // Deleting returns the number of entries left, here 8. The valid indexes are then 0 to 7,
    // which is why the next call with 8 fails.
    EXPECT_EQ(l.DeleteString(6), 8);
    EXPECT_EQ(l.DeleteString(8), -1);
    EXPECT_EQ(l.DeleteString(-1), -1);

    // Without SetSorted, entries stay in the order they were added.
    ListBox plain;
    plain.AddString("b");
    plain.AddString("a");
    EXPECT_EQ(plain.Strings(), (std::vector<std::string>{"b", "a"}));
}

TEST(ListBoxSearch, FindsPrefixWithoutRegardToCaseFromAnyStart) {
    ListBox l;
    l.SetSorted(true);
    for (const char* s : {"Adr\t;1", "Adresse\t;2", "mueller\t;3", "Müller\t;4", "MUELLER\t;5"})
        l.AddString(s);
    // The search starts at the entry after startAfter and wraps round at the end: "Adr" after 0
    // finds 1, after 1 it comes back to 0. A start beyond the list, such as 99, searches from the
    // top. The sorted order is Adr, Adresse, mueller, MUELLER, Müller, so "MÜLLER\t" is found at
    // 4.
    struct Case {
        const char* prefix;
        int startAfter;
        int found;
    } cases[] = {
        {"adr\t", -1, 0},    {"ADRESSE\t", -1, 1}, {"Adr", -1, 0},       {"Adr", 0, 1},
        {"Adr", 1, 0},       {"MUELLER\t", -1, 2}, {"mueller\t", 2, 3},  {"MÜLLER\t", -1, 4},
        {"Maier\t", -1, -1}, {"", -1, 0},          {"mueller\t", 99, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.FindString(c.prefix, c.startAfter), c.found) << c.prefix << " " << c.startAfter;
    ListBox empty;
    EXPECT_EQ(empty.FindString("a"), -1);

    // Five bytes hold four characters and the terminator, so "Adresse" is cut to "Adre".
    char buf[5];
    EXPECT_EQ(l.GetString(1, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "Adre");
    // A bad index gives -1 with a buffer, but an empty string from the overload without one, which
    // looks the same as an empty entry.
    EXPECT_EQ(l.GetString(9, buf, sizeof buf), -1);
    EXPECT_EQ(l.GetString(9), "");
}

TEST(ListBoxNotify, ReportsUserSelectionAndDoubleClickOnly) {
    ListBox l;
    l.SetNotify(true);
    l.resize(200, 200);
    for (const char* s : {"eins", "zwei", "drei"}) l.AddString(s);
    l.show();
    std::vector<int> codes;
    QObject::connect(&l, &ListBox::Notified, [&](int c) { codes.push_back(c); });
    EXPECT_EQ(l.GetSelIndex(), -1);
    // Selecting from code must not notify, whether it succeeds, clears with -1 or fails on an
    // index past the end; codes is still empty after all of them.
    EXPECT_TRUE(l.SetSelIndex(2));
    EXPECT_EQ(l.GetSelIndex(), 2);
    EXPECT_TRUE(l.SetSelIndex(-1));
    EXPECT_EQ(l.GetSelIndex(), -1);
    EXPECT_FALSE(l.SetSelIndex(3));
    EXPECT_TRUE(codes.empty());

    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the list box itself.
    QPoint p = l.visualItemRect(l.item(1)).center();
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(l.GetSelIndex(), 1);
    EXPECT_EQ(codes, std::vector<int>{LBN_SELCHANGE});
    codes.clear();
    // The row is already selected, so only the double click is reported and no second selection
    // change.
    QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(codes, std::vector<int>{LBN_DBLCLK});
    codes.clear();

    l.SetNotify(false);
    // Another row is used, so that the click would be a new selection if notifications were still
    // on.
    p = l.visualItemRect(l.item(0)).center();
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, p);
    EXPECT_TRUE(codes.empty());
}

namespace {

// Left edges of the runs of dark columns in the first entry's row.
std::vector<int> InkRuns(ListBox& l) {
    // The viewport is grabbed, not the whole widget, so that pixel columns and visualItemRect
    // share one origin.
    QImage img = l.viewport()->grab().toImage();
    QRect row = l.visualItemRect(l.item(0));
    std::vector<int> starts;
    bool prev = false;
    // The row may reach beyond the visible part, so both loops also stop at the edge of the image.
    for (int x = row.left(); x <= row.right() && x < img.width(); ++x) {
        bool ink = false;
        for (int y = row.top(); y <= row.bottom() && y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) ink = true;
        // Only a change from light to dark starts a run: dark columns 3, 4 and 9 give 3 and 9. A
        // word yields several runs, so callers rely mainly on the first and the last.
        if (ink && !prev) starts.push_back(x);
        prev = ink;
    }
    return starts;
}

} // namespace

TEST(ListBoxTabs, TabStopsInDialogUnitsExpandTheDrawnEntries) {
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    const DialogUnits u = DialogUnits::ForFont(font);
    QFontMetrics fm(font);
    const int x6 = fm.horizontalAdvance(QStringLiteral("XXXXXX"));
    const int p8 = u.ToPixelsX(8);
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    // Where a distance is expected, the first and last pieces both begin with X, so the letter's
    // own side bearing cancels out. The formula for the piece beyond a stop rounds up to a
    // multiple of p8: with a name and blank of 50 pixels and stops every 14, (50 + 13) / 14 * 14
    // is 56.
    struct Case {
        const char* name;
        bool useTabs;
        std::vector<int> stops;
        const char* text;
        int distance; // from the first ink to the last piece's ink, pixels
    } cases[] = {
        {"one stop", true, {40}, "X\tX", u.ToPixelsX(40)},
        {"one stop repeats", true, {40}, "X\t\tX", 2 * u.ToPixelsX(40)},
        {"several stops", true, {20, 50}, "X\tX\tX", u.ToPixelsX(50)},
        {"default every 32 units", true, {}, "X\tX", u.ToPixelsX(32)},
        // The next stop that leaves at least a blank after the piece.
        {"piece beyond a stop", true, {8}, "XXXXXX\tX", (x6 + blank + p8 - 1) / p8 * p8},
        {"beyond the window", true, {160}, "X\tX", -1},
        {"without tab stops a blank",
         false,
         {},
         "X\tX",
         fm.horizontalAdvance(QStringLiteral("X "))},
    };
    for (const Case& c : cases) {
        ListBox l;
        l.setFont(font);
        l.setFrameShape(QFrame::NoFrame);
        // The list is narrower for the case without a distance, so that its stop falls outside the
        // view.
        l.resize(c.distance < 0 ? 150 : 300, 60);
        l.SetUseTabStops(c.useTabs);
        l.SetTabStops(c.stops);
        l.AddString(c.text);
        l.show();
        std::vector<int> runs = InkRuns(l);
        ASSERT_GE(runs.size(), 1u) << c.name;
        if (c.distance < 0) {
            // The stop lies beyond the list: only the name is seen.
            EXPECT_EQ(runs.size(), 1u) << c.name;
            EXPECT_LT(runs.front(), 20) << c.name;
            continue;
        }
        ASSERT_GE(runs.size(), 2u) << c.name;
        EXPECT_NEAR(runs.back() - runs.front(), c.distance, 1) << c.name;
    }
}

TEST(ListBoxTabs, APieceThatReachesAStopOrEndsJustBeforeItContinuesAtTheNext) {
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics fm(font);
    const DialogUnits u = DialogUnits::ForFont(font);
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    const int name = fm.horizontalAdvance(QStringLiteral("NAME"));
    // Without this, no stop in whole dialog units might fall into the gap searched for below.
    ASSERT_GT(blank, u.ToPixelsX(1)); // some stop lies within a blank after the name
    // The stops, in dialog units, that lie at the name's end or less than a
    // blank after it, and the first one a blank or more after it.
    int touching = 0, clear = 0;
    // With a name of 40 pixels and a blank of 4, touching is the first stop from 40 to 43 and
    // clear the first at 44 or more, where the loop ends.
    for (int d = 1; d < 400 && !clear; ++d) {
        const int px = u.ToPixelsX(d);
        if (!touching && px >= name && px < name + blank) touching = d;
        if (px >= name + blank) clear = d;
    }
    ASSERT_GT(touching, 0);
    const int t = u.ToPixelsX(touching), c = u.ToPixelsX(clear), d32 = u.ToPixelsX(32);
    // A single stop repeats at its multiples, so skipping t leads to 2 * t. With several stops
    // there is no repeating: past the last one the grid of 32 units takes over, which is why
    // touching is listed twice.
    struct Case {
        const char* what;
        std::vector<int> stops; // dialog units
        const char* text;
        std::vector<int> starts;
    } cases[] = {
        {"one stop at the end of the name repeats", {touching}, "NAME\tNACHNAME", {0, 2 * t}},
        {"a stop a blank after the name is taken", {clear}, "NAME\tNACHNAME", {0, c}},
        {"several stops: the next one", {touching, clear}, "NAME\tX", {0, c}},
        {"past the last of several: every 32 units",
         {touching, touching},
         "NAME\tX",
         {0, (name + blank + d32 - 1) / d32 * d32}},
        {"an empty piece moves on to the next stop", {clear}, "\t\tX", {0, c, 2 * c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TabStops stops = TabStops::ForFont(font, k.stops);
        std::vector<int> starts = stops.PieceStarts(fm, QString::fromLatin1(k.text), 0);
        EXPECT_EQ(starts, k.starts);
        // Shifted by x, the starts shift with it.
        std::vector<int> shifted = stops.PieceStarts(fm, QString::fromLatin1(k.text), 17);
        // Both sizes bound the loop, so a wrong number of pieces fails the comparison above
        // instead of reading past the end.
        for (std::size_t i = 0; i < starts.size() && i < shifted.size(); ++i)
            EXPECT_EQ(shifted[i], starts[i] + 17);
    }
    // A layout that does not expand tabs shows a blank.
    EXPECT_EQ(TabStops().PieceStarts(fm, QStringLiteral("NAME\tX"), 0),
              (std::vector<int>{0, name + blank}));

    // Drawn in a list: a gap of at least a blank between the two columns.
    ListBox l;
    l.setFont(font);
    l.setFrameShape(QFrame::NoFrame);
    l.resize(300, 60);
    l.SetUseTabStops(true);
    l.SetTabStops({touching});
    l.AddString("NAME\tNACHNAME");
    l.show();
    std::vector<int> runs = InkRuns(l);
    ASSERT_GE(runs.size(), 2u);
    for (int run : runs) {
        const int at = run - runs.front();
        // One pixel is allowed at either edge of the gap for the rounding of glyph edges.
        EXPECT_FALSE(at >= name - 1 && at < 2 * t - 1) << "ink at " << at << " between the columns";
    }
    // The last run is the final "E", which starts after "NACHNAM"; N and E have different side
    // bearings, hence the tolerance of 2.
    EXPECT_NEAR(runs.back() - runs.front(), 2 * t + fm.horizontalAdvance(QStringLiteral("NACHNAM")),
                2);
    EXPECT_EQ(l.PieceStarts(QStringLiteral("NAME\tNACHNAME"), 0), (std::vector<int>{0, 2 * t}));
}

TEST(ListBoxTabs, StopsFollowTheListsFont) {
    ListBox l;
    // The stops are set before the font on purpose: they are kept in dialog units, and each font
    // change must give new pixel positions.
    l.SetTabStops({160});
    QFont big(QStringLiteral("DejaVu Sans"), 18);
    l.setFont(big);
    EXPECT_EQ(l.TabStopPixels(), std::vector<int>{DialogUnits::ForFont(big).ToPixelsX(160)});
    l.setFont(GetStockFont(StockFont::AnsiVar));
    EXPECT_EQ(
        l.TabStopPixels(),
        std::vector<int>{DialogUnits::ForFont(GetStockFont(StockFont::AnsiVar)).ToPixelsX(160)});
}
