// Dialogs built from resource tables, driven headless by control id.
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/stddlg.h"
#include "platform/testsupport/scripted.h"
#include "platform/testsupport/scripted_gui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::gui;
using platform::IDCANCEL;
using platform::IDOK;

namespace {

// The order of the rows matters: the tab order test expects it, and the frame 103 comes after the
// edits it surrounds so that stacking can be tested. cs::Group on 105 and 107 starts a new radio
// group, giving 105/106 and 107/108. IDCANCEL has an empty text on purpose, because a test expects
// the standard caption in its place.
constexpr ControlResource kControls[] = {
    {101, ControlKind::Edit, "", 40, 10, 60, 12, cs::Border | cs::TabStop},
    {kNoId, ControlKind::Static, "Größe", 6, 12, 30, 8, cs::Right},
    {102, ControlKind::Edit, "", 40, 26, 60, 12, cs::Border | cs::TabStop},
    {103, ControlKind::GroupBox, "Rahmen", 2, 2, 110, 44, 0},
    {104, ControlKind::CheckBox, "Prüfen", 120, 10, 60, 10, cs::TabStop},
    {105, ControlKind::RadioButton, "eins", 120, 24, 40, 10, cs::TabStop | cs::Group},
    {106, ControlKind::RadioButton, "zwei", 120, 36, 40, 10, 0},
    {107, ControlKind::RadioButton, "drei", 170, 24, 40, 10, cs::TabStop | cs::Group},
    {108, ControlKind::RadioButton, "vier", 170, 36, 40, 10, 0},
    {110, ControlKind::ListBox, "", 6, 52, 100, 50,
     cs::Sort | cs::Notify | cs::UseTabStops | cs::VScroll | cs::Border | cs::TabStop},
    {111, ControlKind::PushButton, "&Speichern", 120, 52, 60, 14, cs::DefButton | cs::TabStop},
    {112, ControlKind::HLine, "", 6, 106, 200, 2, 0},
    {IDOK, ControlKind::PushButton, "OK", 60, 112, 32, 20, cs::StdIcon | cs::TabStop},
    {IDCANCEL, ControlKind::PushButton, "", 120, 112, 32, 20, cs::StdIcon | cs::TabStop},
};
constexpr MenuItem kFile[] = {{"Ö&ffnen", 201}, MenuSeparator(), {"Be&enden", 202}};
// One entry opens a popup and the other is a plain item in the bar itself, grayed at first, so
// that searching and enabling are tested at both levels.
constexpr MenuItem kBar[] = {MenuPopup("&Datei", kFile), {"&Start!", 203, mf::Grayed}};
constexpr MenuResource kMenus[] = {{"TESTMENU", kBar}};
// No row has cs::DefButton, which the Enter test relies on. WITHMENU and NODEFAULT share this
// table.
constexpr ControlResource kNoDefault[] = {
    {101, ControlKind::Edit, "", 4, 4, 60, 12, cs::Border | cs::TabStop},
    {IDOK, ControlKind::PushButton, "OK", 4, 20, 32, 14, cs::TabStop},
};
// The first three controls are 20 units wide, too narrow for their texts, in a dialog of 100
// units. 201 has 90 units up to the right edge, 202 only 40, and 203 is centred on 50. 204 fits as
// planned and serves as the control that must not change.
constexpr ControlResource kNarrow[] = {
    {201, ControlKind::CheckBox, "Als Standard speichern", 10, 4, 20, 10, cs::TabStop},
    {202, ControlKind::CheckBox, "Als Standard speichern", 60, 20, 20, 10, cs::TabStop},
    {203, ControlKind::PushButton, "Ein langer Knopftext", 40, 40, 20, 14, cs::TabStop},
    {204, ControlKind::Static, "kurz", 10, 60, 40, 8, 0},
};
// WITHMENU names its menu "testmenu" while the menu table says "TESTMENU", so building that dialog
// depends on a lookup that ignores case.
constexpr DialogResource kDialogs[] = {
    {"NARROW", "Eng", "BorDlg", 0, 0, 100, 80, ds::Standard, nullptr, kNarrow},
    {"TESTDLG", "Prüfdialog", "BorDlg", 10, 10, 220, 140, ds::Standard, nullptr, kControls},
    {"WITHMENU", "Hauptfenster", "ZOLIMP", 0, 0, 220, 140,
     ds::Caption | ds::SysMenu | ds::MinimizeBox, "testmenu", kNoDefault},
    {"NODEFAULT", "Ohne Vorgabe", "BorDlg", 0, 0, 100, 40, ds::Standard, nullptr, kNoDefault},
};
constexpr ResourceModule kModule{kDialogs, kMenus};

// A dialog that records its commands and set-up.
class TestDialog : public Dialog {
public:
    // The default name is in lower case although the table has "TESTDLG", so each test that uses
    // it also depends on the lookup ignoring case.
    TestDialog(std::string_view name = "testdlg") : Dialog(nullptr, kModule, name) {}
    int setups = 0;
    std::vector<std::pair<int, int>> commands;
    using Dialog::SetupWindow;

protected:
    // Counts the runs, so that tests can tell that set-up happens once per dialog object, and not
    // at all for an invalid one.
    void SetupWindow() override { ++setups; }
    // Records first and then passes the command on. Without the call to the base class the
    // standard reactions, such as Cancel ending the dialog, would be lost.
    void Command(int id, int code) override {
        commands.emplace_back(id, code);
        Dialog::Command(id, code);
    }
};

// An edit that takes digits only.
class DigitEdit : public Edit {
public:
    // Judges one Windows-1252 character at a time. The tests expect it to hold for typed and
    // pasted characters, but not for text set by the program.
    bool AcceptChar(unsigned char c) const override { return c >= '0' && c <= '9'; }
};

void TypeKey(QWidget* w, Qt::Key key) {
    QTest::keyClick(w, key);
}

} // namespace

TEST(DialogUnits, ConvertWithTheFontsAverageWidthAndHeight) {
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. Halves round away from zero: 10 units across are 10*7/4 = 17.5, so 18, and -10 gives
    // -18; 300 units down are 300*15/8 = 562.5, so 563.
    DialogUnits u{7, 15};
    struct Case {
        int dlu, x, y;
    } cases[] = {{0, 0, 0}, {4, 7, 8}, {10, 18, 19}, {2, 4, 4}, {-10, -18, -19}, {300, 525, 563}};
    for (const Case& c : cases) {
        EXPECT_EQ(u.ToPixelsX(c.dlu), c.x) << c.dlu;
        EXPECT_EQ(u.ToPixelsY(c.dlu), c.y) << c.dlu;
    }
    QFont f(QStringLiteral("DejaVu Sans"), 9);
    QFontMetrics fm(f);
    DialogUnits d = DialogUnits::ForFont(f);
    int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // This is the average width of the 52 letters, rounded to the nearest pixel: a total of 364
    // gives 364/26 = 14, then (14+1)/2 = 7.
    EXPECT_EQ(d.baseX, (letters / 26 + 1) / 2);
    EXPECT_EQ(d.baseY, fm.height());
    // If the font measured as nothing, both sides of the width check would be 0 and agree; this
    // bound catches that.
    EXPECT_GT(d.baseX, 3);
}

TEST(DialogBuild, PlacesTheControlsByDialogUnitsAndFindsThemById) {
    TestDialog d;
    // Neither Create nor Execute has run yet: the controls exist, and can be read and set, as soon
    // as the constructor is done.
    ASSERT_TRUE(d.IsValid());
    const DialogUnits& u = d.Units();
    EXPECT_EQ(d.size(), QSize(u.ToPixelsX(220), u.ToPixelsY(140)));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Prüfdialog"));
    EXPECT_EQ(d.Item(101)->geometry(), u.ToPixels(40, 10, 60, 12));
    EXPECT_EQ(d.Item(110)->geometry(), u.ToPixels(6, 52, 100, 50));
    EXPECT_NE(d.EditItem(101), nullptr);
    EXPECT_NE(d.List(110), nullptr);
    EXPECT_NE(d.ItemAs<QCheckBox>(104), nullptr);
    EXPECT_NE(d.ItemAs<QGroupBox>(103), nullptr);
    EXPECT_EQ(d.Item(999), nullptr);
    // The label in the table carries kNoId, yet asking for kNoId must not find it.
    EXPECT_EQ(d.Item(kNoId), nullptr);
    EXPECT_TRUE(d.ItemAs<QPushButton>(111)->isDefault());
    // The table gives this button no text; the caption comes from its standard id.
    EXPECT_EQ(d.ItemText(IDCANCEL), "Abbrechen");
    EXPECT_FALSE(d.ItemAs<QPushButton>(IDOK)->icon().isNull());
    // Texts are Windows-1252 both ways.
    EXPECT_EQ(d.ItemText(104), "Prüfen");
    EXPECT_EQ(d.ItemText(103), "Rahmen");
    d.SetItemText(101, "Müller & Söhne");
    EXPECT_EQ(d.EditItem(101)->text(), QStringLiteral("Müller & Söhne"));
    char buf[7];
    // "Müller" is six bytes in Windows-1252 and fills the seven-byte buffer together with its
    // terminator; the rest of the text is cut. The result counts the characters without the
    // terminator.
    EXPECT_EQ(d.GetItemText(101, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "Müller");
    // An unknown id must also empty the buffer, or the "Müller" of the previous call would be
    // taken for this control's text.
    EXPECT_EQ(d.GetItemText(999, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Resource names are matched without regard to case; a missing one fails.
    TestDialog missing("NOSUCH");
    EXPECT_FALSE(missing.IsValid());
    // An invalid dialog returns -1 without being run, which no button id in these tables can be
    // confused with.
    EXPECT_EQ(missing.Execute(), -1);
    EXPECT_EQ(missing.setups, 0);
}

TEST(DialogBuild, TextsThatDoNotFitWidenTheirControlWithinTheDialog) {
    TestDialog d("narrow");
    const int client = d.Units().ToPixelsX(100);
    QWidget* roomy = d.Item(201);
    EXPECT_EQ(roomy->x(), d.Units().ToPixelsX(10));
    // A check box grows to the right only: x stays as planned, and the width is what the text
    // needs or what is left up to the dialog's edge, whichever is less.
    EXPECT_EQ(roomy->width(), std::min(roomy->sizeHint().width(), client - roomy->x()));
    // Makes sure the text really was too wide for its 20 units; otherwise the check above would
    // prove no widening.
    EXPECT_GT(roomy->width(), d.Units().ToPixelsX(20));
    QWidget* edge = d.Item(202);
    EXPECT_EQ(edge->x() + edge->width(), client); // no further than the dialog's edge
    QWidget* button = d.Item(203);
    const QRect planned = d.Units().ToPixels(40, 40, 20, 14);
    EXPECT_GT(button->width(), planned.width());
    // A push button grows to both sides around its planned centre. One pixel of tolerance is
    // needed because QRect::center() rounds to whole pixels.
    EXPECT_NEAR(button->geometry().center().x(), planned.center().x(), 1);
    EXPECT_EQ(d.Item(204)->geometry(), d.Units().ToPixels(10, 60, 40, 8));
    // Texts set later fit the same way.
    d.SetItemText(204, "ein viel längerer Text als vorher");
    EXPECT_GT(d.Item(204)->width(), d.Units().ToPixelsX(40));
}

TEST(DialogBuild, TabFollowsTheTemplateAndFramesLieBeneath) {
    TestDialog d;
    // childAt() below finds visible children only, so the dialog has to be shown first.
    d.show();
    std::vector<int> order;
    QWidget* start = d.Item(101);
    QWidget* w = start;
    do {
        // Widgets in the focus chain that have none of these ids are passed over. The limit of 20
        // ends the loop if the chain repeats listed controls without coming back to the start.
        for (int id : std::initializer_list<int>{101, 102, 104, 105, 106, 107, 108, 110, 111, IDOK,
                                                 IDCANCEL})
            if (d.Item(id) == w) order.push_back(id);
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 20);
    EXPECT_EQ(order,
              (std::vector<int>{101, 102, 104, 105, 106, 107, 108, 110, 111, IDOK, IDCANCEL}));
    EXPECT_EQ(d.Item(111)->focusPolicy(), Qt::StrongFocus);
    // 106 has no cs::TabStop: it keeps its place in the chain and can be clicked, but the Tab key
    // skips it.
    EXPECT_EQ(d.Item(106)->focusPolicy(), Qt::ClickFocus);
    // The group frame comes after the edits in the template, yet a click
    // inside it reaches the edit.
    QWidget* edit = d.Item(101);
    // In dialog units the centre is (70, 16), which also lies within the frame's area from (2, 2)
    // to (112, 46). childAt() returns the topmost widget there, so a frame stacked above the edits
    // would be found instead.
    QPoint inEdit = edit->geometry().center();
    EXPECT_EQ(edit->parentWidget()->childAt(inEdit), edit);
}

TEST(DialogBuild, CheckBoxesRadioGroupsAndFocus) {
    TestDialog d;
    d.Create();
    // focusWidget() names the child that would have the focus, so this works even when the window
    // is not active on a headless platform.
    EXPECT_EQ(d.focusWidget(), d.Item(101)); // the first tab stop
    d.SetFocusItem(102);
    EXPECT_EQ(d.focusWidget(), d.Item(102));
    // Radio buttons with one parent exclude each other in Qt unless they are grouped, so checking
    // 107 would clear 105 if cs::Group had no effect.
    d.SetCheck(105, true);
    d.SetCheck(107, true);
    QTest::mouseClick(d.Item(106), Qt::LeftButton);
    EXPECT_TRUE(d.IsChecked(106));
    EXPECT_FALSE(d.IsChecked(105));
    EXPECT_TRUE(d.IsChecked(107)); // another group
    QTest::mouseClick(d.Item(104), Qt::LeftButton);
    EXPECT_TRUE(d.IsChecked(104));
    // An unknown id reads as unchecked.
    EXPECT_FALSE(d.IsChecked(999));
    d.EnableItem(104, false);
    EXPECT_FALSE(d.IsItemEnabled(104));
}

TEST(DialogCommands, ButtonsEnterEscapeAndCloseArriveAsCommands) {
    TestDialog d;
    int saved = 0;
    // A bound handler takes the place of the standard reaction to its id; the checks below count
    // its calls.
    d.Bind(111, [&] { ++saved; });
    d.Create();
    EXPECT_EQ(d.setups, 1);
    QTest::mouseClick(d.Item(111), Qt::LeftButton);
    EXPECT_EQ(saved, 1);
    // Enter in an edit presses the default button and leaves the dialog open.
    d.Item(101)->setFocus();
    // The key goes to the edit, yet the command that arrives is that of 111, the button with
    // cs::DefButton.
    TypeKey(d.Item(101), Qt::Key_Return);
    EXPECT_EQ(saved, 2);
    EXPECT_FALSE(d.Ended());
    // Escape is Cancel, which ends the dialog when nothing else is bound.
    TypeKey(d.Item(101), Qt::Key_Escape);
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.Result(), IDCANCEL);
    EXPECT_FALSE(d.isVisible());
    // The casts make the pair one of two ints, the type the recorded list holds.
    EXPECT_EQ(d.commands.back(), std::make_pair(int(IDCANCEL), int(BN_CLICKED)));

    // Without a default button, Enter is OK.
    TestDialog n("NODEFAULT");
    n.Create();
    // Key_Enter is the key of the numeric keypad; the main key, Key_Return, was used above.
    TypeKey(n.Item(101), Qt::Key_Enter);
    EXPECT_EQ(n.Result(), IDOK);

    // The window's close button is Cancel, unless closing is disabled.
    TestDialog c;
    bool cancelled = false;
    c.Bind(IDCANCEL, [&] { cancelled = true; });
    c.Create();
    // While closing is disabled, close() neither hides the window nor sends a Cancel command.
    c.SetCloseEnabled(false);
    c.close();
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(c.isVisible());
    c.SetCloseEnabled(true);
    c.close();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(c.isVisible()); // the bound handler decides
    // The dialog takes any number as its result, not only the id of a button.
    c.EndDialog(7);
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(c.Result(), 7);
}

TEST(DialogCommands, ModalRunsAreScriptedAndReturnTheEndDialogId) {
    testsupport::ScriptedModalDialogs runs;
    // The steps are used up in order, one for each Execute() below. Each runs with the dialog
    // already shown and stands in for the user, so no modal run waits for input.
    runs.Expect("TESTDLG", [](Dialog& d) {
        EXPECT_TRUE(d.isVisible());
        d.SetItemText(101, "x");
        d.SendCommand(IDOK);
    });
    runs.Expect("TESTDLG", [](Dialog& d) { d.EndDialog(42); });
    runs.Expect("TESTDLG", [](Dialog&) {});
    TestDialog d;
    EXPECT_EQ(d.Execute(), IDOK);
    EXPECT_EQ(d.ItemText(101), "x");
    EXPECT_EQ(d.Execute(), 42);
    // The third step leaves the dialog open. The run then counts as cancelled instead of waiting.
    EXPECT_EQ(d.Execute(), IDCANCEL); // not ended by the step
    // The three runs share one dialog object, and set-up belongs to the first of them only.
    EXPECT_EQ(d.setups, 1);
    EXPECT_EQ(runs.Ran().size(), 3u);
}

TEST(DialogControls, ReplacedControlKeepsSlotTextTabOrderAndCommands) {
    TestDialog d;
    d.SetItemText(102, "12");
    DigitEdit* digits = d.Replace<DigitEdit>(102);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(d.Item(102), digits);
    EXPECT_EQ(digits->geometry(), d.Units().ToPixels(40, 26, 60, 12));
    // Qt puts a new widget at the end of the focus chain, so the replacement has to be moved into
    // the old control's place explicitly.
    EXPECT_EQ(d.Item(101)->nextInFocusChain(), digits);
    EXPECT_EQ(d.Replace<DigitEdit>(999), nullptr);
    d.SetTextLimit(102, 3);
    d.Create();
    digits->setFocus();
    QTest::keyClicks(digits, "4a-5,67");
    // The filter refuses "a", "-" and ",", and the limit of 3 stops the "7". The typing must also
    // have replaced the old "12": appended to it, the result would be "124".
    EXPECT_EQ(d.ItemText(102), "456");
    // At least one change notification is required; how many arrive for the typing is left open.
    EXPECT_TRUE(
        std::count(d.commands.begin(), d.commands.end(), std::make_pair(102, int(EN_CHANGE))) > 0);
}

TEST(DialogControls, EditLimitAndCharacterFilterHoldForTypingAndPasting) {
    Edit e;
    e.SetLimit(5);
    e.show();
    QTest::keyClicks(&e, "abcdefg");
    EXPECT_EQ(e.text(), QStringLiteral("abcde"));
    // Text set by the program may be longer; typing then adds nothing.
    e.SetAnsiText("105.25");
    // Puts the cursor at the end without selecting anything, so that the "7" would be appended.
    // The text already has six characters against a limit of five.
    e.end(false);
    QTest::keyClicks(&e, "7");
    EXPECT_EQ(e.AnsiText(), "105.25");

    // Pasting drops what the filter refuses before the limit cuts.
    DigitEdit d;
    d.SetLimit(5);
    d.show();
    QApplication::clipboard()->setText(QStringLiteral("a1b2c3d4e5f6"));
    QTest::keyClick(&d, Qt::Key_V, Qt::ControlModifier);
    // The order matters: filtering first leaves "123456", cut to "12345", while cutting first
    // would leave "a1b2c" and then only "12".
    EXPECT_EQ(d.text(), QStringLiteral("12345"));
    // Text set by the program is not filtered; only what the user adds is.
    d.SetAnsiText("-1.5");
    d.end(false);
    QTest::keyClicks(&d, "0x");
    // The "0" is the fifth character and just fits; the "x" is refused. The minus sign and the
    // point stay, although the filter would not take them from the user.
    EXPECT_EQ(d.AnsiText(), "-1.50");
    // Characters that Windows-1252 cannot hold, and control characters, never get in.
    Edit u;
    u.show();
    QApplication::clipboard()->setText(QStringLiteral("Ä€\tЖ→x"));
    QTest::keyClick(&u, Qt::Key_V, Qt::ControlModifier);
    // Ä and € exist in Windows-1252. The tab, Ж and → are dropped, not turned into "?" as the
    // charset conversions do.
    EXPECT_EQ(u.AnsiText(), "Ä€x");
}

TEST(DialogMenus, MenuBarFromTableSendsItsIds) {
    std::vector<int> got;
    QWidget owner;
    const MenuResource* m = kModule.FindMenu("TestMenu");
    ASSERT_NE(m, nullptr);
    QMenuBar* bar = BuildMenuBar(*m, &owner, [&](int id) { got.push_back(id); });
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("&Datei"));
    QMenu* file = bar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    // The separator counts as an action, so "Be&enden" has index 2.
    ASSERT_EQ(file->actions().size(), 3);
    EXPECT_EQ(file->actions()[0]->text(), QStringLiteral("Ö&ffnen"));
    EXPECT_TRUE(file->actions()[1]->isSeparator());
    // The search covers the bar itself, where 203 is, as well as its popups, where 202 is.
    QAction* start = FindMenuItem(bar, 203);
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(EnableMenuItem(bar, 203, true));
    // The result tells whether the id was found.
    EXPECT_FALSE(EnableMenuItem(bar, 999, true));
    FindMenuItem(bar, 202)->trigger();
    // QAction::trigger() does nothing on a disabled action, so 203 arrives only because it was
    // enabled above.
    start->trigger();
    EXPECT_EQ(got, (std::vector<int>{202, 203}));

    // A dialog with a menu puts its controls below the bar; items are commands.
    TestDialog d("WITHMENU");
    ASSERT_NE(d.Menu(), nullptr);
    // The bar's height depends on style and font, so it is measured. The 140 units of the template
    // are the area below it, and the dialog grows by the bar.
    int h = d.Menu()->height();
    EXPECT_EQ(d.height(), d.Units().ToPixelsY(140) + h);
    // mapTo() gives the position within the whole dialog, whichever widget is the edit's direct
    // parent.
    EXPECT_EQ(d.Item(101)->mapTo(&d, QPoint(0, 0)).y(), d.Units().ToPixelsY(4) + h);
    FindMenuItem(d.Menu(), 201)->trigger();
    EXPECT_EQ(d.commands.back(), std::make_pair(201, int(BN_CLICKED)));
}

TEST(StandardDialogs, SeamsAreScriptedAndNeverWaitWithoutAScreen) {
    {
        testsupport::ScriptedFileOpen files;
        files.Answer(std::string("/daten/KUNDEN.DBF"));
        EXPECT_EQ(platform::GetOpenFileName(nullptr, "*.DBF"),
                  std::optional<std::string>("/daten/KUNDEN.DBF"));
        EXPECT_EQ(platform::GetOpenFileName(nullptr, "*.DBF"), std::nullopt); // unscripted: cancel
        // The call without a scripted answer is recorded too. ASSERT stops the test here before
        // the list is indexed if nothing was recorded.
        ASSERT_EQ(files.Count(), 2u);
        EXPECT_EQ(files.Calls()[0].fileName, "*.DBF");
        // The caller passed no caption; this is the default one.
        EXPECT_EQ(files.Calls()[0].caption, "Öffnen");
    }
    {
        testsupport::ScriptedInputLine input;
        input.Answer(std::string("/zolan/"));
        auto a = platform::InputLine(nullptr, "Pfad der ZOLANANWENDUNG",
                                     "Pfad der Anwendung angeben", "", 79);
        EXPECT_EQ(a, std::optional<std::string>("/zolan/"));
        ASSERT_EQ(input.Count(), 1u);
        EXPECT_EQ(input.Calls()[0].prompt, "Pfad der Anwendung angeben");
        EXPECT_EQ(input.Calls()[0].maxChars, 79);
    }
    // The standard behaviour without a screen cancels at once.
    EXPECT_EQ(platform::FileOpenCall::Standard({nullptr, "Öffnen", "*.DBF"}), std::nullopt);
    // Cancelling yields no value at all, not the initial text "x", so a caller can tell it from an
    // unchanged input.
    EXPECT_EQ(platform::InputLineCall::Standard({nullptr, "T", "P", "x", 5}), std::nullopt);
}
