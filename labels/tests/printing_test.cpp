// The print run: the options dialog driven headless, the label layout, and
// whole runs into PDF files read back with poppler.
#include "labels/mainwin.h"
#include "labels/printer.h"
#include "labels/printing.h"
#include "labels/recordlist.h"
#include "labels/resources.h"
#include "labels/tests/printfixture.h"
#include "platform/charset.h"
#include "platform/gui/units.h"
#include "platform/testsupport/scripted_gui.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using namespace platform::gui;
using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
using testsupport::PdfText;

namespace {

// Drives print runs end to end against a scripted user. Print() registers what to do with the
// options dialog and then calls ChoosePrintTable, which returns once the run is over, so answers
// for the dialog, the message boxes and the spool hook must be in place before the call. The
// finished PDF is read back, and label positions are compared with the grid worked out from the
// global CurrentForm. Tests that concern just the dialog skip the run and use OpenDialog on a
// table made by MakeTable. Messages land in the shared boxes member, which tests clear between
// cases where they count from zero.
class PrintRunTest : public PrintTest {
protected:
    // "&Drucken" with the options dialog worked by step.
    void Print(const std::function<void(TPrintOptionsDialog&)>& step,
               const std::optional<QFont>& font = std::nullopt) {
        // Lives for this one call, so a step registered here cannot answer a dialog of a later run
        // in the same test.
        testsupport::ScriptedModalDialogs runs;
        // The step has to be registered before the run starts, because the dialog is modal and
        // control comes back here when it has ended. The cast is to a reference: a dialog of
        // another class throws std::bad_cast instead of handing the step a null pointer.
        runs.Expect("DRUCKANGABEN",
                    [&](Dialog& d) { step(dynamic_cast<TPrintOptionsDialog&>(d)); });
        ChoosePrintTable(&owner, font);
    }
    // Types the options as a user would and presses OK; nullptr leaves a field.
    static void Choose(TPrintOptionsDialog& d, const char* row, const char* column,
                       const char* copies = nullptr) {
        if (row) Type(d, IDC_START_ROW, row);
        if (column) Type(d, IDC_START_COLUMN, column);
        if (copies) {
            // A number of copies counts just together with "first record only", so the radio
            // button is chosen before the number is typed. An empty string still chooses the
            // button and leaves the field blank, which differs from passing nullptr.
            QTest::mouseClick(d.ItemAs<QRadioButton>(IDC_FIRST_ONLY), Qt::LeftButton);
            Type(d, IDC_COPIES, copies);
        }
        d.SendCommand(IDOK);
    }
    // Goes through focus and key events instead of setText, so the field's own input filter sees
    // each character. Selecting the text and pressing Delete first means that an empty string
    // leaves the field empty, where typing nothing would keep the old value.
    static void Type(Dialog& d, int id, const char* text) {
        auto* e = d.ItemAs<QLineEdit>(id);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    bool PdfWritten() const { return std::filesystem::exists(pdf); }

    QWidget owner;
    // Collects the message boxes of a test and supplies their answers, so that a box cannot halt
    // the headless run. Without an answer set, a yes/no question is not taken as yes.
    testsupport::ScriptedResponder boxes;
};

// A created options dialog on an open table, for looking at it.
struct OpenDialog {
    // The table is opened before the dialog is created, since the dialog reads its count and its
    // rows from it. Create() shows the dialog without a modal loop, so the test keeps control and
    // can inspect it between commands.
    explicit OpenDialog(const std::string& path) : table(path.c_str()) {
        table.OpenOnIndex(0, 0);
        request.table = &table;
        dialog = std::make_unique<TPrintOptionsDialog>(nullptr, &request);
        dialog->Create();
    }
    // The dialog holds a pointer to the request and the request one to the table. Members are
    // destroyed in reverse order, so the dialog goes first while both are still there; keep this
    // order.
    TAdressTable table;
    TPrintRequest request;
    std::unique_ptr<TPrintOptionsDialog> dialog;
};

} // namespace

// ---- Options dialog --------------------------------------------------------

TEST_F(PrintRunTest, OptionsShowTheRecordsAndStartAtTheTopLeft) {
    // The records go in as 3, 1, 2 to show that the list follows the customer number, the key of
    // the table, and not the order of insertion.
    std::vector<TAdressRecord> three = {Address(3, nullptr, "Jürgen"), Address(1),
                                        Address(2, nullptr, "")};
    platform::CopyText(three[0].NAME, "Größmann");
    MakeTable("ADSELEK", three);
    OpenDialog o(data + "ADSELEK");
    TPrintOptionsDialog& d = *o.dialog;
    EXPECT_EQ(platform::QStringToAnsi(d.windowTitle()), "Angaben zum Druck");
    EXPECT_EQ(d.ItemText(IDC_PRINT_COUNT), "3");
    auto* list = d.ItemAs<TRecordList>(IDC_PRINT_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3);
    // Surname and first name are separated by a tab, and the tab stays when the first name is
    // empty, as in "Name02\t". The record renamed to Größmann still comes last because its key is
    // 000003; sorted by name it would come first.
    EXPECT_EQ(
        (std::vector<std::string>{list->GetString(0), list->GetString(1), list->GetString(2)}),
        (std::vector<std::string>{"Name01\tVorname01", "Name02\t", "Größmann\tJürgen"}));
    EXPECT_EQ(list->font(), GetStockFont(StockFont::AnsiVar));
    EXPECT_TRUE(list->Tabs().Expands());
    // The first tab stop is 100 dialog units, converted with the list's own font. Another font
    // would give another pixel position, so the conversion must not take the dialog's font.
    EXPECT_EQ(list->Tabs().Pixels().front(), DialogUnits::ForFont(list->font()).ToPixelsX(100));
    EXPECT_EQ(d.ItemText(IDC_START_ROW), "1");
    EXPECT_EQ(d.ItemText(IDC_START_COLUMN), "1");
    EXPECT_EQ(d.ItemText(IDC_COPIES), "");
    EXPECT_TRUE(d.IsChecked(IDC_ALL_RECORDS));
    EXPECT_FALSE(d.IsChecked(IDC_FIRST_ONLY));
    // Tab stops: the three fields, the radio buttons and the buttons; not the list.
    for (int id : std::initializer_list<int>{IDC_START_ROW, IDC_START_COLUMN, IDC_ALL_RECORDS,
                                             IDC_FIRST_ONLY, IDC_COPIES, IDOK, IDCANCEL})
        EXPECT_EQ(d.Item(id)->focusPolicy(), Qt::StrongFocus) << id;
    EXPECT_NE(list->focusPolicy(), Qt::StrongFocus);
    // Leaving by Cancel must keep the request at its defaults, hence the check of startRow after
    // it.
    d.SendCommand(IDCANCEL);
    EXPECT_EQ(d.Result(), IDCANCEL);
    EXPECT_EQ(o.request.startRow, 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

// An empty selection is no error: the count reads 0 and OK is accepted. What such a table then
// prints is checked in AnEmptyTableGivesOneEmptyPage.
TEST_F(PrintRunTest, AnEmptySelectionShowsNothingAndCanBeConfirmed) {
    MakeTable("ADSELEK", {});
    OpenDialog o(data + "ADSELEK");
    EXPECT_EQ(o.dialog->ItemText(IDC_PRINT_COUNT), "0");
    EXPECT_EQ(o.dialog->ItemAs<TRecordList>(IDC_PRINT_LIST)->GetCount(), 0);
    o.dialog->SendCommand(IDOK);
    EXPECT_EQ(o.dialog->Result(), IDOK);
}

TEST_F(PrintRunTest, TheRecordListReadsOnlyTheRowsInViewOfALargeTable) {
    // Built the fast way: one gathered transaction of appends.
    constexpr long kRows = 60000;
    {
        // Constructing the table object is what creates the file; the PXTblOpen below needs it to
        // exist. The inner block ends the object's life before the dialog opens the same table.
        TAdressTable create((data + "ADSELEK").c_str());
        ASSERT_EQ(create.GetStatus(), 0);
        TABLEHANDLE th = 0;
        ASSERT_EQ(PXTblOpen((data + "ADSELEK").c_str(), &th, 0, 0), 0);
        RECORDHANDLE rh = 0;
        ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
        for (long n = 1; n <= kRows; ++n) {
            char text[32];
            // Six digits with leading zeros make the text order of the keys equal to the numeric
            // order, so the row at index i is record i + 1.
            platform::FormatText(text, sizeof text, "%06ld", n);
            PXPutAlpha(rh, FLD_KDNR, text);
            platform::FormatText(text, sizeof text, "Name%06ld", n);
            PXPutAlpha(rh, FLD_NAME, text);
            platform::FormatText(text, sizeof text, "Vorname%06ld", n);
            PXPutAlpha(rh, FLD_VORNAME, text);
            ASSERT_EQ(PXRecAppend(th, rh), 0);
        }
        ASSERT_EQ(PXTblClose(th), 0);
    }
    OpenDialog o(data + "ADSELEK");
    TPrintOptionsDialog& d = *o.dialog;
    auto* list = d.ItemAs<TRecordList>(IDC_PRINT_LIST);
    QApplication::processEvents();
    // grab() paints the widget into an image, which makes the list read the rows it draws even
    // though no screen is looked at.
    list->grab();
    EXPECT_EQ(d.ItemText(IDC_PRINT_COUNT), "60000");
    EXPECT_EQ(list->GetCount(), kRows);
    // Only what shows has been read: a block of rows, not the table.
    EXPECT_GT(list->RowsRead(), 0);
    // The limits are generous multiples of 64 rows: 128 after the first drawing, 256 after the
    // jump to the end and 384 after two rows from the middle. Reading the whole table, or
    // everything down to the last row, would exceed them by far.
    EXPECT_LE(list->RowsRead(), 128);
    EXPECT_EQ(list->GetString(0), "Name000001\tVorname000001");
    list->scrollToBottom();
    list->grab();
    EXPECT_LE(list->RowsRead(), 4 * 64);
    EXPECT_EQ(list->GetString(kRows - 1), "Name060000\tVorname060000");
    // Indexes start at 0 and record numbers at 1: index 60000 / 2 = 30000 holds record 30001.
    EXPECT_EQ(list->GetString(kRows / 2), "Name030001\tVorname030001");
    EXPECT_EQ(list->GetString(kRows / 2 + 1), "Name030002\tVorname030002");
    EXPECT_LE(list->RowsRead(), 6 * 64);
    // The count stands clear of its caption: "60000Selektierte Sätze" no more.
    auto* count = d.ItemAs<QLabel>(IDC_PRINT_COUNT);
    // Stays -1 if no label carries the caption text, and the comparison below then fails instead
    // of passing by accident.
    int captionLeft = -1;
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->text() == platform::AnsiToQString("Selektierte Sätze")) captionLeft = l->x();
    // The right edge of the count is its left edge plus the width of the digits as drawn. The
    // widget's own width would not do, as it need not match the text.
    EXPECT_LT(count->x() + QFontMetrics(count->font()).horizontalAdvance(count->text()),
              captionLeft);
    d.SendCommand(IDCANCEL);
    EXPECT_EQ(boxes.Count(), 0u);
}

// The surname is long enough to run past the first tab stop and push the first name out of the
// visible part. The list then has to offer a horizontal scroll range that reaches the end of the
// line.
TEST_F(PrintRunTest, TheRecordListScrollsToFirstNamesPushedPastTheList) {
    std::vector<TAdressRecord> records = Addresses(2);
    platform::CopyText(records[1].NAME, "Schulze-Großkreutz-Lüdenscheid");
    platform::CopyText(records[1].VORNAME, "Maximilian-Alexander");
    MakeTable("ADSELEK", records);
    OpenDialog o(data + "ADSELEK");
    auto* list = o.dialog->ItemAs<TRecordList>(IDC_PRINT_LIST);
    list->grab();
    // Handles what the first drawing queued before the list is drawn again, so that the scroll
    // range is looked at after it has settled.
    QApplication::processEvents();
    list->grab();
    const QString line = platform::AnsiToQString(list->GetString(1));
    const QFontMetrics fm(list->font());
    // The start of the last tab-separated piece plus the width of the first name gives the right
    // end of the line, in the list's own pixels.
    const int firstName = list->Tabs().PieceStarts(fm, line, 0).back() +
                          fm.horizontalAdvance(QStringLiteral("Maximilian-Alexander"));
    EXPECT_GT(firstName, list->viewport()->width());
    // The scroll bar's maximum plus the visible width is the rightmost pixel that can be brought
    // into view, so this must not be less than the end of the first name.
    EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(), firstName);
}

TEST_F(PrintRunTest, TheRecordListSaysOnceWhereTheTableCannotBeRead) {
    MakeTable("ADSELEK", Addresses(1000));
    ASSERT_TRUE(DamageMiddlePage("ADSELEK"));
    OpenDialog o(data + "ADSELEK");
    auto* list = o.dialog->ItemAs<TRecordList>(IDC_PRINT_LIST);
    // Asks for each row once, which passes over the damaged page. The failure is noted on the way
    // and must not open a box from inside this loop.
    for (int i = 0; i < list->GetCount(); ++i) list->GetString(i);
    EXPECT_EQ(boxes.Count(), 0u); // said from the event loop, not while drawing
    QApplication::processEvents();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().owner, o.dialog.get());
    const std::string& said = boxes.Last().text;
    const std::string head = "Die Adressen in\n" + data + "ADSELEK\nkönnen ab Satz ";
    ASSERT_EQ(said.substr(0, head.size()), head) << said;
    // atol stops at the first character that is no digit, so it picks out the row number although
    // the sentence goes on behind it.
    const long row = std::atol(said.c_str() + head.size());
    EXPECT_GT(row, 1);
    EXPECT_LT(row, 1000);
    EXPECT_NE(said.find(" nicht gelesen werden:\nTable is corrupted (6)"), std::string::npos);
    // The message counts from 1 and names the first row that cannot be read. If it says 500, index
    // 499 is the unreadable one and index 498 still gives record 499, so the number is checked
    // from the readable side.
    EXPECT_EQ(list->GetString(static_cast<int>(row) - 2),
              "Name" + std::to_string(row - 1) + "\tVorname" + std::to_string(row - 1));
    // Drawing again near the end meets the table once more, and the box count must stay at 1: the
    // list reports its failure a single time.
    list->scrollToBottom();
    list->grab();
    QApplication::processEvents();
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(PrintRunTest, StartRowAndColumnMayBeOnePastTheSheet) {
    MakeTable("ADSELEK", Addresses(1));
    // The form has 8 rows and 3 columns, so 9 and 4 are the highest values accepted; 10 and 5 are
    // refused, and so are 0 and an empty field. With both fields wrong, as in 10/9, the row is the
    // one reported, since it is checked first.
    struct Case {
        const char* row;
        const char* column;
        const char* message; // nullptr: accepted
        int focus;
    } cases[] = {
        {"9", "4", nullptr, 0},
        {"1", "1", nullptr, 0},
        {"10", "1", "Anfangzeile ist ungültig.", IDC_START_ROW},
        {"0", "1", "Anfangzeile ist ungültig.", IDC_START_ROW},
        {"", "1", "Anfangzeile ist ungültig.", IDC_START_ROW},
        {"10", "9", "Anfangzeile ist ungültig.", IDC_START_ROW},
        {"8", "5", "Anfangspalte ist ungültig", IDC_START_COLUMN},
        {"8", "0", "Anfangspalte ist ungültig", IDC_START_COLUMN},
        {"8", "", "Anfangspalte ist ungültig", IDC_START_COLUMN},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog and a new request, so a value stored by one case cannot make
        // the next one pass.
        OpenDialog o(data + "ADSELEK");
        TPrintOptionsDialog& d = *o.dialog;
        boxes.Clear();
        Type(d, IDC_START_ROW, c.row);
        Type(d, IDC_START_COLUMN, c.column);
        Type(d, IDC_COPIES, "");
        d.SendCommand(IDOK);
        if (!c.message) {
            EXPECT_EQ(boxes.Count(), 0u) << c.row << "/" << c.column;
            EXPECT_TRUE(d.Ended());
            EXPECT_EQ(o.request.startRow, std::atoi(c.row));
            EXPECT_EQ(o.request.startColumn, std::atoi(c.column));
            continue;
        }
        ASSERT_EQ(boxes.Count(), 1u) << c.row << "/" << c.column;
        EXPECT_EQ(boxes.Last().text, c.message);
        EXPECT_EQ(boxes.Last().caption, "Fehler");
        EXPECT_EQ(boxes.Last().style, 0x10u);
        EXPECT_EQ(boxes.Last().owner, &d);
        EXPECT_FALSE(d.Ended());
        // After a refusal the focus goes to the field that was wrong, so the user can retype it at
        // once.
        EXPECT_EQ(d.focusWidget(), d.Item(c.focus)) << c.row << "/" << c.column;
        // A valid row is kept even when the column is refused.
        EXPECT_EQ(o.request.startRow, c.focus == IDC_START_COLUMN ? std::atoi(c.row) : 1);
    }
}

TEST_F(PrintRunTest, NumberFieldsTakeTwoDigitsAndNothingElse) {
    MakeTable("ADSELEK", Addresses(1));
    OpenDialog o(data + "ADSELEK");
    TPrintOptionsDialog& d = *o.dialog;
    for (int id : {IDC_START_ROW, IDC_START_COLUMN, IDC_COPIES}) {
        // Characters that are no digits are dropped one by one and the digits around them kept, so
        // "a-1,+ 2" leaves 12. A third digit is ignored, so 345 leaves 34.
        Type(d, id, "a-1,+ 2");
        EXPECT_EQ(d.ItemText(id), "12") << id;
        Type(d, id, "345");
        EXPECT_EQ(d.ItemText(id), "34") << id;
        Type(d, id, "");
        // Pasting takes another way into the field than typing does, so the filter is tested there
        // as well: "-7x" must shrink to 7.
        QApplication::clipboard()->setText(QStringLiteral("-7x"));
        QTest::keyClick(d.Item(id), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(d.ItemText(id), "7") << id;
        QTest::keyClick(d.Item(id), Qt::Key_Backspace); // control keys still work
        EXPECT_EQ(d.ItemText(id), "") << id;
    }
}

TEST_F(PrintRunTest, FirstRecordOnlyTakesHowOftenAllRecordsLeavesCopies) {
    MakeTable("ADSELEK", Addresses(1));
    {
        OpenDialog o(data + "ADSELEK");
        QTest::mouseClick(o.dialog->ItemAs<QRadioButton>(IDC_FIRST_ONLY), Qt::LeftButton);
        EXPECT_FALSE(o.dialog->IsChecked(IDC_ALL_RECORDS));
        o.dialog->SendCommand(IDOK);
        EXPECT_EQ(o.request.firstRecordOnly, 1);
        // An empty copies field is stored as 0 here; the print run is what turns 0 into one label,
        // as CopiesOfTheFirstRecordAndAtLeastOne shows.
        EXPECT_EQ(o.request.copies, 0);
    }
    {
        OpenDialog o(data + "ADSELEK");
        QTest::mouseClick(o.dialog->ItemAs<QRadioButton>(IDC_FIRST_ONLY), Qt::LeftButton);
        Type(*o.dialog, IDC_COPIES, "7");
        // Switching back to all records after typing 7 must leave copies at 0: the number belongs
        // to the other choice and is not taken over.
        QTest::mouseClick(o.dialog->ItemAs<QRadioButton>(IDC_ALL_RECORDS), Qt::LeftButton);
        o.dialog->SendCommand(IDOK);
        EXPECT_EQ(o.request.firstRecordOnly, 0);
        EXPECT_EQ(o.request.copies, 0);
    }
}

// ---- Layout ----------------------------------------------------------------

TEST(LabelLayout, GridAndTextRectanglesAreCutTowardZero) {
    // Rectangles are in tenths of a millimetre with y running downwards as negative values. The
    // text area begins 5 mm inside the label's left and top edges and ends 2 mm before the right
    // and bottom ones. First case, column 1, row 2: left 70 + 5 = 75 mm or 750, top 72 + 4.5 + 5 =
    // 81.5 mm or -815, right 140 - 2 = 138 mm or 1380, bottom 72 + 4.5 + 36 - 2 = 110.5 mm or
    // -1105.
    struct Case {
        const char* form;
        int c, r;
        LabelRect rect;
    } cases[] = {
        {"M;70;36;3;8;0;0;0;4.5", 1, 2, {750, -815, 1380, -1105}},
        {"M;70;36;3;8;0;0;0;4.5", 0, 0, {50, -95, 680, -385}},
        // -45.5 becomes -45, not -46; 702.9 becomes 702.
        {"M;70.29;36;3;8;0;0;0;4.55", 1, 0, {752, -95, 1384, -385}},
        {"M;63.5;38.1;3;7;2.5;0.25;7.25;15.1", 2, 1, {1442, -584, 2007, -895}},
        // 7 mm wide: the text rectangle has no width.
        {"M;7;36;3;8;0;0;0;0", 0, 0, {50, -50, 50, -340}},
    };
    for (const Case& c : cases) {
        // The label's corner and its size are each cut to whole tenths before they are added. With
        // a width of 70.29 mm in column 1 the right edge is 702 + 702 - 20 = 1384; cutting once at
        // the end would give 1385, so the order of the steps matters.
        LabelRect r = LabelTextRect(Form(c.form), c.c, c.r);
        EXPECT_EQ(r.left, c.rect.left) << c.form;
        EXPECT_EQ(r.top, c.rect.top) << c.form;
        EXPECT_EQ(r.right, c.rect.right) << c.form;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.form;
    }
    // Values beyond the page's 16-bit coordinates stop at its edge.
    LabelRect huge = LabelTextRect(Form("M;9999;9999;3;8;0;0;9999;9999"), 2, 2);
    // Two labels of 9999 mm plus the margin and the 5 mm inset come to 300020 tenths, far outside
    // 16 bits. The value has to stop at the limit, because a wrapped one would land somewhere on
    // the page.
    EXPECT_EQ(huge.left, 32767);
    EXPECT_EQ(huge.bottom, -32768);
}

TEST(LabelLayout, FormsThatCannotHoldALabelAreRefused) {
    // A label needs a positive size and at least one row and one column. Very small sizes and
    // negative gaps or margins pass, as the second form shows.
    for (const char* ok : {"M;70;36;3;8;0;0;0;4.5", "M;0.1;0.1;1;1;-5;-5;-5;-5"})
        EXPECT_EQ(FormProblem(Form(ok)), "") << ok;
    // A width of nan is in the list because it compares false with everything; a test for "zero or
    // less" alone would let it through.
    for (const char* bad :
         {"Leer;70;36;0;8;0;0;0;0", "Leer;70;36;3;0;0;0;0;0", "Leer;0;36;3;8;0;0;0;0",
          "Leer;70;-1;3;8;0;0;0;0", "Leer;nan;36;3;8;0;0;0;0", "NONAME;0;0;0;0;0;0;0;0"}) {
        std::string problem = FormProblem(Form(bad));
        // The name must stand in quotes in the message, so the user can tell which form is meant.
        EXPECT_NE(problem.find(std::string("\"") + Form(bad).name + "\""), std::string::npos)
            << bad;
    }
}

TEST_F(PrintTest, LabelTextHasFourLinesOfTheRecord) {
    TAdressRecord full = Address(1, "Herr", "Herbert");
    platform::CopyText(full.NAME, "Mustermann");
    platform::CopyText(full.STRASSE, "Schloßallee 10");
    platform::CopyText(full.PLZ, "71234");
    platform::CopyText(full.STADT, "Frankenheim");
    TAdressRecord bare = Address(2, "", "");
    // The second record has neither salutation nor first name, which shows what becomes of the
    // lines these would fill.
    MakeTable("ADSELEK", {full, bare});
    TAdressTable t((data + "ADSELEK").c_str());
    ASSERT_EQ(t.OpenOnIndex(0, 0), 0);
    char text[140];
    ASSERT_EQ(t.SetFirst(), 0);
    BuildLabelText(t, text, sizeof text);
    EXPECT_STREQ(text, "Herr\r\nHerbert Mustermann\r\nSchloßallee 10\r\n71234 Frankenheim\r\n");
    ASSERT_EQ(t.SetNext(), 0);
    BuildLabelText(t, text, sizeof text);
    // Missing fields do not close up. The empty salutation keeps its line and the blank between
    // first name and surname stays, so each label has four lines and the street sits at the same
    // height on each of them.
    EXPECT_STREQ(text, "\r\n Name02\r\nStraße02\r\n12302 Stadt02\r\n");
    // With the table closed there is no record to read. The buffer still holds the last label at
    // this point, so the empty result proves that the function clears it.
    t.CloseTable();
    BuildLabelText(t, text, sizeof text); // nothing to read
    EXPECT_STREQ(text, "");
}

// ---- Print runs --------------------------------------------------------------

TEST_F(PrintRunTest, LabelsFollowTheGridRowByRow) {
    MakeTable("ADSELEK", Addresses(4));
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    // The user is told what was printed and where.
    ASSERT_EQ(boxes.Count(), 1u);
    // The fixture's form has three columns, so four records fill the first row and start the
    // second, all on one sheet.
    EXPECT_EQ(boxes.Last().text, "4 Etiketten auf 1 Blatt gedruckt.\nDatei: " + pdf);
    EXPECT_EQ(boxes.Last().caption, "Info");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(boxes.Last().owner, &owner);
    PdfText text = ReadPdf();
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(text.pages, 1);
    ExpectLabel(text, 1, 1, 0, 0);
    ExpectLabel(text, 2, 1, 1, 0);
    ExpectLabel(text, 3, 1, 2, 0);
    ExpectLabel(text, 4, 1, 0, 1);
    // The other three lines below the first, at the same left edge; Firma is never printed.
    const auto* anrede = text.Find("Anrede04");
    const auto* vorname = text.Find("Vorname04");
    const auto* strasse = text.Find("Straße04");
    const auto* plz = text.Find("12304");
    ASSERT_TRUE(anrede && vorname && strasse && plz);
    // Each line must begin where the one above ends, within 0.2 mm, which rules out both
    // overlapping lines and extra spacing.
    EXPECT_NEAR(vorname->left, anrede->left, 0.1);
    EXPECT_NEAR(vorname->top, anrede->bottom, 0.2);
    EXPECT_NEAR(strasse->top, vorname->bottom, 0.2);
    EXPECT_NEAR(plz->top, strasse->bottom, 0.2);
    EXPECT_NE(text.Find("Name04"), nullptr);
    EXPECT_NE(text.Find("Stadt04"), nullptr);
    EXPECT_EQ(text.Find("Firma04"), nullptr);
    // Six words a label: salutation, first name, surname, street, postcode and town. A seventh
    // would mean that a field such as Firma had been printed.
    EXPECT_EQ(text.words.size(), 4u * 6u);
}

TEST_F(PrintRunTest, TheFirstSheetStartsWhereAskedAndTheNextAtItsTop) {
    MakeTable("ADSELEK", Addresses(4));
    // Row 8 and column 3 are the last place on the sheet. Record 1 goes there, at (2, 7) counted
    // from 0, and record 2 already opens the second sheet at (0, 0): the chosen start applies to
    // the first sheet alone.
    Print([](TPrintOptionsDialog& d) { Choose(d, "8", "3"); });
    PdfText text = ReadPdf();
    EXPECT_EQ(text.pages, 2);
    ExpectLabel(text, 1, 1, 2, 7);
    ExpectLabel(text, 2, 2, 0, 0);
    ExpectLabel(text, 3, 2, 1, 0);
    ExpectLabel(text, 4, 2, 2, 0);
}

TEST_F(PrintRunTest, OnePastTheSheetStartsOnTheNextRowOrTheNextSheet) {
    MakeTable("ADSELEK", Addresses(2));
    // Column 4 is one past the three columns, so the first label moves to the start of the next
    // row, at (0, 1).
    Print([](TPrintOptionsDialog& d) { Choose(d, "1", "4"); });
    PdfText text = ReadPdf();
    EXPECT_EQ(text.pages, 1);
    ExpectLabel(text, 1, 1, 0, 1);
    ExpectLabel(text, 2, 1, 1, 1);

    // A start row of countDown + 1 ends the still empty first sheet.
    Print([](TPrintOptionsDialog& d) { Choose(d, "9", "2"); });
    text = ReadPdf();
    EXPECT_EQ(text.pages, 2);
    EXPECT_TRUE(text.OnPage(1).empty());
    // The chosen column 2 is dropped together with the empty sheet; record 1 starts the second
    // sheet at its first column.
    ExpectLabel(text, 1, 2, 0, 0);
    ExpectLabel(text, 2, 2, 1, 0);
}

TEST_F(PrintRunTest, CopiesOfTheFirstRecordAndAtLeastOne) {
    MakeTable("ADSELEK", Addresses(3));
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr, "5"); });
    PdfText text = ReadPdf();
    EXPECT_EQ(text.pages, 1);
    // Cells sorts by page, column and row, so this is not the order of printing. Five copies fill
    // the row (0,0), (1,0), (2,0) and then (0,1), (1,1).
    EXPECT_EQ(Cells(text, 1),
              (std::vector<Cell>{{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 2, 0}}));
    EXPECT_EQ(text.Find("Anrede02"), nullptr);

    // Both 0 and an empty field print one label, the same as 1. ExpectLabel compares the whole
    // list of places, so a second copy would fail here.
    for (const char* copies : {"0", "1", ""}) {
        Print([&](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr, copies); });
        text = ReadPdf();
        ExpectLabel(text, 1, 1, 0, 0);
    }
}

TEST_F(PrintRunTest, AnEmptyTableGivesOneEmptyPage) {
    MakeTable("ADSELEK", {});
    // The message counts labels laid out, not text found: without records one label is still
    // counted, or three if three copies are asked for, while the page stays blank.
    struct Case {
        const char* copies;
        const char* said;
    } cases[] = {{nullptr, "1 Etikett auf 1 Blatt gedruckt."},
                 {"3", "3 Etiketten auf 1 Blatt gedruckt."}};
    for (const Case& c : cases) {
        // Removes the file of the previous case, so that ReadPdf cannot pass on an old result.
        std::filesystem::remove(pdf);
        boxes.Clear();
        Print([&](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr, c.copies); });
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{c.said + ("\nDatei: " + pdf)}));
        PdfText text = ReadPdf();
        EXPECT_EQ(text.pages, 1);
        EXPECT_TRUE(text.words.empty());
    }
}

TEST_F(PrintRunTest, EmptySalutationAndFirstNameLeaveTheirPlaces) {
    MakeTable("ADSELEK", {Address(1), Address(2, "", "")});
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    PdfText text = ReadPdf();
    const auto* full = text.Find("Vorname01");
    const auto* bare = text.Find("Name02");
    ASSERT_TRUE(full && bare);
    // Second line, after the blank that stands for the missing first name.
    EXPECT_NEAR(bare->top, full->top, 0.1);
    // Record 2 is in column 1, whose text starts at 70 + 5 = 75 mm. Its surname must begin between
    // 75.3 and 77 mm: further right than the edge because of the blank, but not by more than a
    // blank's width.
    EXPECT_GT(bare->left, LabelLeft(1) + 0.3);
    EXPECT_LT(bare->left, LabelLeft(1) + 2);
    const auto* strasse = text.Find("Straße02");
    ASSERT_NE(strasse, nullptr);
    EXPECT_NEAR(strasse->left, LabelLeft(1), 0.1);
}

TEST_F(PrintRunTest, NoEmptySheetFollowsTheLastLabel) {
    MakeTable("ADSELEK", Addresses(30));
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    PdfText text = ReadPdf();
    // The sheet holds 3 x 8 = 24 labels. Record 24 takes its last place, record 25 the first of
    // the next sheet, and record 30, the sixth there, stands at column 2 of row 1.
    EXPECT_EQ(text.pages, 2);
    ExpectLabel(text, 24, 1, 2, 7);
    ExpectLabel(text, 25, 2, 0, 0);
    ExpectLabel(text, 30, 2, 2, 1);

    MakeTable("ADRESS", Addresses(24)); // exactly one sheet
    // With the selection gone the run falls back to ADRESS after a question, which the answer
    // below confirms. This lets a table of exactly 24 records be printed, where a page break made
    // straight after the last label would add a blank second sheet.
    ASSERT_EQ(PXTblDelete((data + "ADSELEK").c_str()), 0);
    boxes.Answer(IDYES);
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    EXPECT_EQ(ReadPdf().pages, 1);
}

TEST_F(PrintRunTest, WithoutSelectionTheUserIsAskedAboutTheWholeDatabase) {
    MakeTable("ADRESS", Addresses(2));
    testsupport::ScriptedModalDialogs none; // No: nothing opens
    boxes.Answer(IDNO);
    ChoosePrintTable(&owner, std::nullopt);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Es ist keine Selektionsdatenbank\nvorhanden! Sollen Etiketten\n"
                                 "für die ganze Datenbank erzeugt werden?");
    EXPECT_EQ(boxes.Last().caption, "FRAGE");
    EXPECT_EQ(boxes.Last().style, 0x24u);
    EXPECT_EQ(boxes.Last().owner, &owner);
    EXPECT_FALSE(PdfWritten());

    boxes.Answer(IDYES);
    // The count of 2 in the dialog shows that the run has switched to the whole database.
    Print([](TPrintOptionsDialog& d) {
        EXPECT_EQ(d.ItemText(IDC_PRINT_COUNT), "2");
        Choose(d, nullptr, nullptr);
    });
    EXPECT_EQ(boxes.Count(), 3u); // the question, then what was printed
    ExpectLabel(ReadPdf(), 2, 1, 1, 0);
}

TEST_F(PrintRunTest, CancellingTheOptionsPrintsNothing) {
    MakeTable("ADSELEK", Addresses(2));
    Print([](TPrintOptionsDialog& d) { d.SendCommand(IDCANCEL); });
    EXPECT_FALSE(PdfWritten());
    EXPECT_EQ(boxes.Count(), 0u);
    // The table was closed: it can be deleted now.
    EXPECT_EQ(PXTblDelete((data + "ADSELEK").c_str()), 0);
}

TEST_F(PrintRunTest, TheMenuCommandPrintsInTheChosenFont) {
    MakeTable("ADSELEK", Addresses(1));
    // The window gets the path of this file when it is constructed, so the file has to be complete
    // before that, with the form in its Standard entry.
    WriteIni("[Zoleti]\r\nDaten=" + data +
             "\r\nStandard=Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5\r\n");
    TEtiMainWindow w("ZOLETI", ini);
    testsupport::ScriptedFontDialog fonts;
    testsupport::ScriptedModalDialogs runs;
    // Prints the same label at a given resolution and font size through the menu commands and
    // returns the height of one word in millimetres, or 0 if the word is missing. The printer file
    // is rewritten on each call, as the resolution stands in a section of its own named after the
    // printer.
    auto heightAt = [&](int dpi, double points) {
        testsupport::WriteFileBytes(
            winIni, "[windows]\r\ndevice=PDF,pdf," + pdf +
                        "\r\n[PDF,pdf]\r\nresolution=" + std::to_string(dpi) + "\r\n");
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPointSizeF(points);
        fonts.Answer(f);
        w.Command(CM_FONT);
        runs.Expect("DRUCKANGABEN", [](Dialog& d) { d.SendCommand(IDOK); });
        boxes.Answer(IDYES); // a text too large for its label is printed all the same
        w.Command(CM_PRINT);
        PdfText text = ReadPdf();
        const auto* word = text.Find("Anrede01");
        EXPECT_NE(word, nullptr);
        return word ? word->bottom - word->top : 0.0;
    };
    const double at1200 = heightAt(1200, 12);
    const double at300 = heightAt(300, 12);
    const double double300 = heightAt(300, 24);
    // 12 points are 4.23 mm, with the font's ascent and descent a little more.
    EXPECT_NEAR(at1200, 12 * 25.4 / 72 * 1.15, 0.4);
    // The same 12 points must come out equally high at 300 and at 1200 dots per inch. A font sized
    // in device pixels would be four times as high at the lower resolution.
    EXPECT_NEAR(at300, at1200, 0.1);
    EXPECT_NEAR(double300, 2 * at1200, 0.2);
    std::vector<std::string> captions;
    for (const auto& b : boxes.Calls()) captions.push_back(b.caption);
    // Four lines of 24 points do not fit a label 36 mm high.
    EXPECT_EQ(captions, (std::vector<std::string>{"Info", "Info", "ACHTUNG", "Info"}));
}

TEST_F(PrintRunTest, MalformedFormsAreRefusedBeforeAnything) {
    MakeTable("ADSELEK", Addresses(3));
    testsupport::ScriptedModalDialogs none;
    for (const char* line : {"Schmal;70;36;0;8;0;0;0;0", "Flach;70;36;3;0;0;0;0;0",
                             "Null;0;36;3;8;0;0;0;0", "Minus;70;-2;3;8;0;0;0;0"}) {
        // Replaces the global form just for this test; SetUp gives the next test the usual one
        // again.
        CurrentForm = Form(line);
        boxes.Clear();
        ChoosePrintTable(&owner, std::nullopt);
        ASSERT_EQ(boxes.Count(), 1u) << line;
        // The refusal comes before the options dialog. No dialog step has been registered here,
        // and the single box is the one about the form.
        EXPECT_EQ(boxes.Last().caption, "FEHLER");
        EXPECT_NE(boxes.Last().text.find(std::string("\"") + CurrentForm.name + "\""),
                  std::string::npos);
        EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONSTOP);
    }
    EXPECT_FALSE(PdfWritten());
}

TEST_F(PrintRunTest, AnUnusablePrinterIsReportedNotPrintedInto) {
    MakeTable("ADSELEK", Addresses(1));
    struct Case {
        std::string lines;
        const char* says;
    } cases[] = {{"device=", "kein Drucker eingerichtet"},
                 {"device=,,,", "unvollständig"},
                 {"device=Laser 1,LASER,LPT1:", "\"LASER\""},
                 {"device=Kein-solcher-Drucker-xyz,cups,CUPS:", "nicht bekannt"}};
    // The entries go from no printer at all, over an incomplete entry, to an unsupported driver
    // and a printer the system does not know; each has its own wording. PrintTestPage must report
    // the same cases on its own, as it does not pass through the print run.
    for (const Case& c : cases) {
        WriteWinIni(c.lines);
        boxes.Clear();
        Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
        ASSERT_EQ(boxes.Count(), 1u) << c.lines;
        EXPECT_NE(boxes.Last().text.find(c.says), std::string::npos) << boxes.Last().text;
        EXPECT_EQ(boxes.Last().caption, "FEHLER");
        EXPECT_EQ(boxes.Last().owner, &owner);
        boxes.Clear();
        PrintTestPage(&owner);
        EXPECT_EQ(boxes.Count(), 1u) << c.lines;
    }
    EXPECT_FALSE(PdfWritten());
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, APrintFileThatCannotBeMadeIsReported) {
    MakeTable("ADSELEK", Addresses(1));
    // The directory "fehlt" does not exist, so the entry itself is valid and the failure shows up
    // when the print file is to be created.
    WriteWinIni("device=PDF,pdf," + dir.File("fehlt/x.pdf"));
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Last().text.find("Der Druck kann nicht beginnen."), std::string::npos);
    EXPECT_NE(boxes.Last().text.find("fehlt"), std::string::npos);
    // A run that cannot start has to undo what it set up: the owner must take input again and the
    // pointer to the abort dialog must be null, or the application would stay locked.
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(Printer::abortDialog, nullptr);
}

TEST_F(PrintRunTest, TheAbortButtonEndsTheRunAtTheNextPageEnd) {
    MakeTable("ADSELEK", Addresses(60));
    // Puts an earlier print at the target path to show that a cancelled run leaves it untouched.
    // Output therefore has to go to a spool file first and reach this path only when the run is
    // complete.
    testsupport::WriteFileBytes(pdf, "voriger Druck");
    owner.show();
    int pageEnds = 0;
    // The hook is called at each page end with the page number. It is shared by the whole process
    // and this one refers to local variables, so the old hook must be put back before the test
    // returns.
    auto old = PrinterDC::SetSpoolHook([&](int) {
        ++pageEnds;
        Dialog* d = Printer::abortDialog;
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->isEnabled());
        EXPECT_FALSE(owner.isEnabled());
        EXPECT_EQ(platform::QStringToAnsi(d->windowTitle()), "ZOLETI");
        EXPECT_EQ(d->ItemText(IDC_ABORT_PRINT), "&Abbrechen");
        EXPECT_EQ(d->focusWidget(), d->Item(IDC_ABORT_PRINT));
        // The close button is greyed and closing does nothing.
        EXPECT_FALSE(d->CloseEnabled());
        EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
        QCloseEvent close;
        QApplication::sendEvent(d, &close);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Printer::abortDialog, d);
        // The press waits in the queue until the abort procedure serves it.
        QMetaObject::invokeMethod(d->ItemAs<QPushButton>(IDC_ABORT_PRINT), &QPushButton::click,
                                  Qt::QueuedConnection);
    });
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    PrinterDC::SetSpoolHook(std::move(old));
    // 60 labels need three sheets; a single page end shows that the run stopped at the first one
    // after the button was pressed.
    EXPECT_EQ(pageEnds, 1);
    EXPECT_EQ(boxes.Count(), 0u); // cancelled without a message
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(Printer::abortDialog, nullptr);
    EXPECT_TRUE(Printer::userAbort);
    EXPECT_EQ(testsupport::ReadFileBytes(pdf), "voriger Druck");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator{}),
              4); // ZOLAN.INI, win.ini, daten, the old PDF: no spool file left

    // Escape in the dialog is a command too.
    old = PrinterDC::SetSpoolHook([&](int page) {
        // Cancels at the second page end, so one sheet has already been completed; the earlier PDF
        // must survive that as well.
        if (page == 2) QTest::keyClick(Printer::abortDialog, Qt::Key_Escape);
    });
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    PrinterDC::SetSpoolHook(std::move(old));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(testsupport::ReadFileBytes(pdf), "voriger Druck");
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, APageThatCannotBeWrittenEndsTheRunWithAMessage) {
    // 400 labels at 24 a sheet make 17 sheets, enough output to run into the limit set after the
    // first page.
    MakeTable("ADSELEK", Addresses(400));
    // From the first page end on, files cannot grow beyond 8 KB.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that error is what the print run
    // has to notice.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    auto old = PrinterDC::SetSpoolHook([&](int page) {
        if (page != 1) return;
        struct rlimit small = before;
        // Lowers the soft limit alone. The hard limit keeps its value, so an ordinary process may
        // raise the soft one again afterwards.
        small.rlim_cur = 8192;
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    // The limit holds for each file the process writes, so it is lifted as soon as the message
    // appears. It is set once more after the run in case no message came.
    boxes.OnBox([&](const platform::MessageBoxCall&) {
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_FALSE(owner.isEnabled()); // still within the job
    });
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    PrinterDC::SetSpoolHook(std::move(old));
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Probleme mit dem Drucker!");
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().style, 0u);
    EXPECT_EQ(boxes.Last().owner, &owner);
    // No PDF may be left behind: a file cut off in the middle would look like a finished print.
    EXPECT_FALSE(PdfWritten());
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, ADamagedPageEndsTheRunWithHowFarItGot) {
    // 1000 records spread over enough pages for a middle one to exist, with readable rows before
    // the damage. DamageMiddlePage returns false if the table is too small for that.
    MakeTable("ADSELEK", Addresses(1000));
    ASSERT_TRUE(DamageMiddlePage("ADSELEK"));
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    ASSERT_EQ(boxes.Count(), 1u) << boxes.Texts().front();
    const std::string& said = boxes.Last().text;
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().owner, &owner);
    EXPECT_NE(said.find(data + "ADSELEK\nkönnen nicht weiter gelesen werden:\nTable is corrupted"),
              std::string::npos)
        << said;
    // The labels read before the damage are printed, and the user learns how many.
    long printed = 0;
    const std::size_t at = said.find("Gedruckt sind nur die ersten ");
    ASSERT_NE(at, std::string::npos) << said;
    // The text searched for is 29 characters long, so the number begins 29 places behind its
    // start.
    printed = std::atol(said.c_str() + at + 29);
    EXPECT_GT(printed, 0);
    EXPECT_LT(printed, 1000);
    EXPECT_NE(said.find(" von 1000 Etiketten ("), std::string::npos) << said;
    const PdfText text = ReadPdf();
    // Checks the number in the message against the PDF from both sides: the last label it claims
    // is there once, the next one is absent, and six words a label account for the whole text.
    EXPECT_EQ(text.FindAll("Vorname" + std::to_string(printed)).size(), 1u);
    EXPECT_TRUE(text.FindAll("Vorname" + std::to_string(printed + 1)).empty());
    EXPECT_EQ(static_cast<long>(text.words.size()), printed * 6);
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, ATableThatCannotBeCountedIsNamedBeforeTheOptions) {
    MakeTable("ADSELEK", Addresses(5000));
    // Damages the indexes and leaves the pages with the rows alone. The count fails on this, which
    // is why the message speaks of counting and not of reading. With 5000 records the indexes are
    // large enough to have a middle page.
    ASSERT_TRUE(DamageMiddlePage("ADSELEK", true));
    testsupport::ScriptedModalDialogs runs; // the options never open
    ChoosePrintTable(&owner, std::nullopt);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().text, "Die Adressen in\n" + data +
                                     "ADSELEK\nkönnen nicht gezählt werden:\nTable is corrupted "
                                     "(6)\nEs wurde nichts gedruckt.");
    EXPECT_FALSE(PdfWritten());
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, TextsThatDoNotFitTheirLabelsAreCountedAsThePrintCutsThem) {
    // At 16 points a label of 70 x 36 mm holds four lines of some 60 mm.
    std::vector<TAdressRecord> records = Addresses(7);
    platform::CopyText(records[1].NAME, "Grundstücksverkehrsgenehmigung"); // wider than the label
    platform::CopyText(records[3].VORNAME, "Maximilian-Alexander");        // wraps: five lines
    platform::CopyText(records[3].NAME, "Zimmermann");
    platform::CopyText(records[4].ANREDE, "");
    platform::CopyText(records[4].VORNAME, "");
    // Here the street is what does not fit. The warning still names the record by first name and
    // surname, so Satz 6 appears as "Vorname06 Name06" with nothing wrong in the name itself.
    platform::CopyText(records[5].STRASSE, "Friedrich-Wilhelm-Straße 117a");
    MakeTable("ADSELEK", records);
    QFont big(QStringLiteral("Liberation Sans"));
    big.setPointSizeF(16);

    // "Nein" goes back to choose a smaller font: nothing is printed.
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); }, big);
    ASSERT_EQ(boxes.Count(), 1u);
    // A copy and not a reference, since boxes is cleared below and the text is compared again with
    // the second run's warning.
    const std::string warning = boxes.Last().text;
    EXPECT_EQ(boxes.Last().caption, "ACHTUNG");
    EXPECT_EQ(boxes.Last().style, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
    // Compares just the part before the blank line, so the wording after it can change without
    // breaking this test.
    EXPECT_EQ(warning.substr(0, warning.find("\n\n")),
              "Bei 3 von 7 Etiketten passt der Text nicht auf das Etikett; Zeilen würden "
              "abgeschnitten:\n"
              "  Satz 2: Vorname02 Grundstücksverkehrsgenehmigung\n"
              "  Satz 4: Maximilian-Alexander Zimmermann\n"
              "  Satz 6: Vorname06 Name06");
    EXPECT_FALSE(PdfWritten());

    // Printed anyway, the PDF shows exactly those three labels cut.
    boxes.Clear();
    boxes.Answer(IDYES);
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); }, big);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, warning);
    const PdfText text = ReadPdf();
    std::vector<int> cut;
    for (int n = 1; n <= 7; ++n) {
        // Works out the place of label n and the edges of its text area from the form. Label 5 is
        // in column 1 of row 1. For column 0 the right edge is 5 - 5 + 70 - 2 = 68 mm, and for row
        // 0 the bottom is 9.5 - 5 + 36 - 2 = 38.5 mm.
        const int c = (n - 1) % 3, r = (n - 1) / 3;
        const double right = LabelLeft(c) - 5 + CurrentForm.width - 2;
        const double bottom = LabelTop(r) - 5 + CurrentForm.height - 2;
        bool lost = true; // the postcode line is left out below the label
        bool beyond = false;
        for (const testsupport::PdfWord& w : text.words) {
            // A word belongs to the label in whose text area it starts, even if it runs out of it
            // on the right. That overrun is what the second check below looks for.
            const bool mine = w.left > LabelLeft(c) - 0.5 && w.left < right &&
                              w.top > LabelTop(r) - 0.5 && w.top < bottom;
            if (!mine) continue;
            // A line that lies wholly below the label is not in the PDF, so there is no word to
            // measure. Not finding the postcode, which starts the last line, is the sign that a
            // line was pushed out.
            if (w.text == "123" + std::string(n < 10 ? "0" : "") + std::to_string(n)) lost = false;
            if (w.right > right + 0.2 || w.bottom > bottom + 0.2) beyond = true;
        }
        if (lost || beyond) cut.push_back(n);
    }
    EXPECT_EQ(cut, (std::vector<int>{2, 4, 6}));
}

TEST_F(PrintRunTest, TestPageIsOneFrameAroundThePrintableArea) {
    owner.show();
    PrintTestPage(&owner);
    EXPECT_EQ(boxes.Count(), 0u);
    PdfText text = ReadPdf();
    EXPECT_EQ(text.pages, 1);
    EXPECT_TRUE(text.words.empty());
    QImage page = testsupport::RenderPdfPage(pdf, 1, 36);
    ASSERT_FALSE(page.isNull());
    const int w = page.width(), h = page.height();
    // Anything darker than a grey of 160 counts as part of the frame, because a thin line may come
    // out grey instead of black when the page is rendered.
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 160; };
    EXPECT_TRUE(dark(0, h / 3) && dark(w - 1, h / 3) && dark(w / 3, 0) && dark(w / 3, h - 1));
    // The points four pixels in from the edge and in the middle must be light, which tells a thin
    // frame from a filled page.
    EXPECT_FALSE(dark(w / 2, h / 2) || dark(4, h / 3) || dark(w / 3, 4));
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PrintRunTest, PrinterSetUpChoosesWhatTheNextPrintUses) {
    MakeTable("ADSELEK", Addresses(1));
    testsupport::ScriptedPrinterSetup setup;
    // No answer has been set yet, so this first call counts as cancelled; it shows that the dialog
    // is offered the current printer.
    SetupPrinter(&owner); // cancelled
    ASSERT_EQ(setup.Count(), 1u);
    EXPECT_EQ(setup.Calls()[0].owner, &owner);
    EXPECT_EQ(setup.Calls()[0].current.entry.port, pdf);

    const std::string other = dir.File("a5.pdf");
    setup.Answer(platform::PrinterSetupCall::Choice{{"PDF", "pdf", other},
                                                    {QPageSize(QPageSize::A5), 300, true}});
    SetupPrinter(&owner);
    EXPECT_EQ(boxes.Count(), 0u);
    Print([](TPrintOptionsDialog& d) { Choose(d, nullptr, nullptr); });
    PdfText text = testsupport::ReadPdfText(other);
    EXPECT_EQ(text.pages, 1);
    // A5 is 148 x 210 mm upright. A width of 210 and a height of 148 show that the landscape
    // setting has been used together with the paper size.
    EXPECT_NEAR(text.pageWidth, 210, 1);
    EXPECT_NEAR(text.pageHeight, 148, 1);
    ExpectLabel(text, 1, 1, 0, 0);
    // The file of the former printer must not appear: the choice replaces the entry from the
    // settings file.
    EXPECT_FALSE(PdfWritten());

    // Without any printer the set-up is where one is chosen.
    WriteWinIni("device=");
    setup.Answer(platform::PrinterSetupCall::Choice{{"PDF", "pdf", pdf}, {}});
    SetupPrinter(&owner);
    Printer p(&owner, "ZOLETI");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.Entry().port, pdf);
}

TEST_F(PrintTest, PrinterStatusFollowsTheDefaultPrinterEntry) {
    // Status 0 is a usable entry, 1 means no printer, 2 an entry with too few parts and 3 a
    // complete entry that cannot be used. Blanks alone count as no printer, but commas alone as an
    // incomplete one. Empty parts between commas are skipped and the driver's case is ignored, so
    // "Etiketten,PDF,,/tmp/x.pdf" gives 0.
    struct Case {
        std::string lines;
        int status;
    } cases[] = {
        {"device=", 1},
        {"device=  ", 1},
        {"device=,,,", 2},
        {"device=Laser 1,LASER", 2},
        {"device=Laser 1,LASER,LPT1:", 3},
        {"device=Laser 1,,LASER,LPT1:", 3},
        {"device=Kein-solcher-Drucker-xyz,cups,CUPS:", 3},
        {"device=PDF,pdf,/tmp/x.pdf", 0},
        {"device=Etiketten,PDF,,/tmp/x.pdf", 0},
    };
    for (const Case& c : cases) {
        WriteWinIni(c.lines);
        Printer p(nullptr, "ZOLETI");
        EXPECT_EQ(p.status, c.status) << c.lines;
        EXPECT_EQ(p.StatusText().empty(), c.status == 0) << c.lines;
        // Status 3 still yields a device context, so callers have to look at the status; a context
        // that is not null does not mean that printing will work.
        EXPECT_EQ(p.GetDC() != nullptr, c.status == 0 || c.status == 3) << c.lines;
    }
    std::filesystem::remove(winIni);
    Printer none(nullptr, "ZOLETI");
    // Without a settings file the system's default printer is used. Whether there is one depends
    // on the machine running the test, so both outcomes are accepted.
    if (!platform::gui::SystemDefaultPrinter()) {
        EXPECT_EQ(none.status, 1);
    } else {
        EXPECT_EQ(none.Entry().driver, "cups");
    }
    Printer named(nullptr, "ZOLETI-0123456789-0123456789-0123456789-0123456789");
    // The document name is cut to 39 characters, here from 50.
    EXPECT_STREQ(named.DocName(), "ZOLETI-0123456789-0123456789-0123456789");
    WriteWinIni("device=Laser 1,LASER,LPT1:");
    Printer laser(nullptr, "ZOLETI");
    EXPECT_EQ(laser.Entry(), (PrinterEntry{"Laser 1", "LASER", "LPT1:"}));
}
