// The forms dialog driven headless by control id.
#include "labels/etidlg.h"
#include "labels/resources.h"
#include "labels/tests/fixture.h"
#include "platform/testsupport/scripted_gui.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <filesystem>

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

namespace {

// The names test the list rules: the file is not in sorted order, Doppelt and doppelt differ only
// in case, and the last line has no line end. The tests compare whole files with this text, so a
// changed line here changes their expected lists, counts and positions too.
constexpr const char* kFile = "MUELLER\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5\r\n"
                              "Adresse\t;105.25;37.00; 2; 8;2.5;0.0;1.0;0.5\r\n"
                              "Doppelt\t;1.00;1.00; 1; 1;0.0;0.0;0.0;0.0\r\n"
                              "doppelt\t;2.00;2.00; 2; 2;0.0;0.0;0.0;0.0";

// Gives each test a forms file, a ZOLAN.INI that names it and a form in use, all set before a
// dialog opens. The dialog works on its own list and working form; the tests then look at
// CurrentForm, the forms file and the INI to see what got out of it.
class FormsDialogTest : public LabelsTest {
protected:
    void SetUp() override {
        LabelsTest::SetUp();
        WriteForms(kFile);
        WriteIni("[Zoleti]\r\nFORMDATEI=" + forms + "\r\n");
        // 2.54 and 7.25 have one decimal more than their fields show. This is how the tests tell a
        // value that went through a field (2.5, 7.2) from one that was left alone.
        CurrentForm = Form("Aktuell;70;42.3;3;7;2.54;0;7.25;0.5");
    }

    // A created dialog: set up, shown, not modal.
    std::unique_ptr<TEtiDialog> Open() {
        // The path is handed over here, so a test can open a dialog on another file than the
        // fixture's. The test owns the dialog, and what it did not write out with OK goes with it.
        auto d = std::make_unique<TEtiDialog>(nullptr, forms);
        d->Create();
        return d;
    }

    // The entries in the order of the list box, which the tests rely on when they look at the
    // first or last one.
    static std::vector<std::string> Entries(TEtiDialog& d) {
        return d.List(IDC_FORMS_LIST)->Strings();
    }

    // Goes through real key events, so the field's character filter and length limit apply, which
    // SetItemText passes by. The id must be that of an edit field because of the unchecked cast.
    // An empty text just clears the field.
    static void Type(TEtiDialog& d, int id, const char* text) {
        QWidget* w = d.Item(id);
        w->setFocus();
        static_cast<QLineEdit*>(w)->selectAll();
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
    }

    // The search ignores case and matches the start of an entry. End the prefix with the tab to
    // mean a whole name: "Adr" alone would also match Adresse.
    static void Select(TEtiDialog& d, const char* prefix) {
        platform::gui::ListBox* l = d.List(IDC_FORMS_LIST);
        l->SetSelIndex(l->FindString(prefix));
    }

    // Stands in for the user at message boxes and records each one. The answer has to be queued
    // before the command that brings the box up, since the command does not return until the box
    // is answered.
    testsupport::ScriptedResponder boxes;
};

} // namespace

// Create is not called here: the controls, texts and limits are already there after construction.
TEST_F(FormsDialogTest, ResourceHasEveryControlInTemplateOrder) {
    TEtiDialog d(nullptr, forms);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Etiketten Formen"));
    struct Item {
        int id;
        const char* text;
    } items[] = {{IDC_SAVE_TO_LIST, "In Liste speichern"},
                 {IDC_TAKE_FROM_LIST, "Von Liste übernehmen"},
                 {IDC_DELETE_FROM_LIST, "In Liste löschen"},
                 {IDC_STANDARD, "Als Standard speichern"},
                 {IDOK, "OK"},
                 {IDCANCEL, "CANCEL"},
                 {1504, "Ausmaße"},
                 {1506, "Abstand"},
                 {154, "Seitenränder"}};
    for (const Item& i : items) EXPECT_EQ(d.ItemText(i.id), i.text) << i.id;
    // Save is the default button, not OK; this is what makes Enter in a field save to the list
    // instead of closing the dialog.
    EXPECT_TRUE(d.ItemAs<QPushButton>(IDC_SAVE_TO_LIST)->isDefault());
    for (int id : {IDC_HEIGHT, IDC_WIDTH, IDC_ACROSS, IDC_DOWN, IDC_GAP_ACROSS, IDC_GAP_DOWN,
                   IDC_MARGIN_LEFT, IDC_MARGIN_TOP})
        EXPECT_NE(d.ItemAs<TDecimalEdit>(id), nullptr) << id;
    // ItemAs gives null for a control of another type. The name must stay a plain field, or the
    // decimal filter would swallow its letters.
    EXPECT_EQ(d.ItemAs<TDecimalEdit>(IDC_NAME), nullptr);
    // The limits show up in later tests: 29 cuts a long name, 5 turns 105.25 into 105.2 when it is
    // read back, and 2 leaves "3." of a typed "3,5".
    EXPECT_EQ(d.EditItem(IDC_NAME)->Limit(), 29);
    EXPECT_EQ(d.EditItem(IDC_WIDTH)->Limit(), 5);
    EXPECT_EQ(d.EditItem(IDC_ACROSS)->Limit(), 2);

    // The margins come last, after Cancel, and top before left. The order is that of the controls
    // in the template, not that of the values in a line of the file.
    const std::vector<int> tabOrder = {IDC_NAME,
                                       IDC_WIDTH,
                                       IDC_HEIGHT,
                                       IDC_ACROSS,
                                       IDC_DOWN,
                                       IDC_GAP_ACROSS,
                                       IDC_GAP_DOWN,
                                       IDC_FORMS_LIST,
                                       IDC_SAVE_TO_LIST,
                                       IDC_TAKE_FROM_LIST,
                                       IDC_DELETE_FROM_LIST,
                                       IDC_STANDARD,
                                       IDOK,
                                       IDCANCEL,
                                       IDC_MARGIN_TOP,
                                       IDC_MARGIN_LEFT};
    // The focus chain, read from the name field, by the ids of the focusable fields.
    std::vector<int> chain;
    // Walks Qt's focus ring once round. Widgets without an id in tabOrder are passed over. The
    // start is also the end mark, hence do-while; the size check ends the walk should ids repeat
    // without the name field coming round again.
    QWidget* w = d.Item(IDC_NAME);
    do {
        for (int id : tabOrder)
            if (d.Item(id) == w) chain.push_back(id);
        w = w->nextInFocusChain();
    } while (w != d.Item(IDC_NAME) && chain.size() <= tabOrder.size());
    EXPECT_EQ(chain, tabOrder);
}

TEST_F(FormsDialogTest, OpensWithTheFormInUseAndTheSortedList) {
    auto d = Open();
    EXPECT_EQ(d->ItemText(IDC_NAME), "Aktuell");
    // Width and height show two decimals, the gaps and margins one. 7.25 lies exactly halfway in
    // binary and goes to the even digit, so it shows as 7.2 and not 7.3.
    EXPECT_EQ(d->ItemText(IDC_WIDTH), "70.00");
    EXPECT_EQ(d->ItemText(IDC_HEIGHT), "42.30");
    EXPECT_EQ(d->ItemText(IDC_ACROSS), "3");
    EXPECT_EQ(d->ItemText(IDC_DOWN), "7");
    EXPECT_EQ(d->ItemText(IDC_GAP_ACROSS), "2.5");
    EXPECT_EQ(d->ItemText(IDC_GAP_DOWN), "0.0");
    EXPECT_EQ(d->ItemText(IDC_MARGIN_LEFT), "7.2");
    EXPECT_EQ(d->ItemText(IDC_MARGIN_TOP), "0.5");
    EXPECT_FALSE(d->IsChecked(IDC_STANDARD));
    EXPECT_FALSE(d->listChanged);
    // The sort ignores case: doppelt stands before MUELLER, where a comparison of bytes would put
    // it last.
    EXPECT_EQ(Entries(*d),
              (std::vector<std::string>{"Adresse\t;105.25;37.00; 2; 8;2.5;0.0;1.0;0.5",
                                        "Doppelt\t;1.00;1.00; 1; 1;0.0;0.0;0.0;0.0",
                                        "doppelt\t;2.00;2.00; 2; 2;0.0;0.0;0.0;0.0",
                                        "MUELLER\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5"}));
    // One hidden tab stop at 160 units: only the names show.
    EXPECT_TRUE(d->List(IDC_FORMS_LIST)->UsesTabStops());
    int stop = d->List(IDC_FORMS_LIST)->TabStopPixels().at(0);
    EXPECT_GT(stop, d->List(IDC_FORMS_LIST)->width());
}

TEST_F(FormsDialogTest, SaveReplacesTheNameWithoutRegardToCaseAndKeepsPrefixNames) {
    auto d = Open();
    Type(*d, IDC_NAME, "mueller");
    Type(*d, IDC_WIDTH, "99.5");
    d->SendCommand(IDC_SAVE_TO_LIST);
    EXPECT_TRUE(d->listChanged);
    // The new entry is built from the fields, so the values not typed here are those of the form
    // in use as shown: the gap is 2.5, not 2.54. The count stays at four because MUELLER was
    // replaced, not joined.
    EXPECT_EQ(Entries(*d).back(), "mueller\t;99.50;42.30; 3; 7;2.5;0.0;7.2;0.5");
    EXPECT_EQ(Entries(*d).size(), 4u);
    // The fields keep what the user typed.
    EXPECT_EQ(d->ItemText(IDC_WIDTH), "99.5");

    // "Adr" is a prefix of "Adresse": the tab in the key keeps Adresse.
    Type(*d, IDC_NAME, "Adr");
    d->SendCommand(IDC_SAVE_TO_LIST);
    EXPECT_EQ(Entries(*d).size(), 5u);
    // The tab sorts before any letter, so the shorter name comes first.
    EXPECT_EQ(Entries(*d)[0].substr(0, 4), "Adr\t");
    EXPECT_EQ(Entries(*d)[1].substr(0, 8), "Adresse\t");

    // Of two entries of one name only the first goes.
    Type(*d, IDC_NAME, "DOPPELT");
    d->SendCommand(IDC_SAVE_TO_LIST);
    // These comparisons respect case, unlike FindString, and so can tell the three spellings
    // apart: Doppelt was replaced by DOPPELT, while doppelt with width 2.00 is still there.
    std::vector<std::string> e = Entries(*d);
    EXPECT_EQ(std::count_if(e.begin(), e.end(),
                            [](const std::string& s) { return s.rfind("doppelt\t;2.00", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(e.begin(), e.end(),
                            [](const std::string& s) { return s.rfind("Doppelt\t", 0) == 0; }),
              0);
    EXPECT_EQ(std::count_if(e.begin(), e.end(),
                            [](const std::string& s) { return s.rfind("DOPPELT\t", 0) == 0; }),
              1);

    // An empty name changes no value: the unchanged working form is added.
    Type(*d, IDC_NAME, "");
    Type(*d, IDC_WIDTH, "11");
    // The working form still holds what the save before read, DOPPELT with 99.5. The typed 11 is
    // not taken over, and the existing DOPPELT is not replaced, so the list grows from five to six
    // with two equal entries.
    d->SendCommand(IDC_SAVE_TO_LIST);
    EXPECT_EQ(Entries(*d).size(), 6u);
    EXPECT_NE(d->List(IDC_FORMS_LIST)->FindString("DOPPELT\t;99.50"), -1);
    e = Entries(*d);
    EXPECT_EQ(
        std::count(e.begin(), e.end(), std::string("DOPPELT\t;99.50;42.30; 3; 7;2.5;0.0;7.2;0.5")),
        2);
}

TEST_F(FormsDialogTest, EnterInAFieldSavesToTheListAndLeavesTheDialogOpen) {
    auto d = Open();
    Type(*d, IDC_NAME, "Neu");
    // Qt passes Return from the line edit on to the dialog's default button.
    QTest::keyClick(d->Item(IDC_NAME), Qt::Key_Return);
    EXPECT_FALSE(d->Ended());
    EXPECT_NE(d->List(IDC_FORMS_LIST)->FindString("Neu\t"), -1);
}

TEST_F(FormsDialogTest, TakeShowsTheEntryAndReadsBackAtMostFiveCharacters) {
    auto d = Open();
    d->SendCommand(IDC_TAKE_FROM_LIST); // nothing selected: nothing happens
    EXPECT_EQ(d->ItemText(IDC_NAME), "Aktuell");

    Select(*d, "adresse\t");
    d->SendCommand(IDC_TAKE_FROM_LIST);
    EXPECT_EQ(d->ItemText(IDC_NAME), "Adresse");
    EXPECT_EQ(d->ItemText(IDC_WIDTH), "105.25");
    EXPECT_EQ(d->ItemText(IDC_GAP_ACROSS), "2.5");
    EXPECT_EQ(d->ItemText(IDC_MARGIN_LEFT), "1.0");
    // Setting the text does not cut it, so the field can show the six characters of 105.25.
    // Reading takes five of them, "105.2". Taking a form from the list and pressing OK can
    // therefore change its width.
    d->ReadFields();
    EXPECT_DOUBLE_EQ(d->workForm.width, 105.2);

    // A double click on an entry takes it too.
    platform::gui::ListBox* l = d->List(IDC_FORMS_LIST);
    // The mouse events go to the viewport, which is where an item view receives them and what
    // visualItemRect measures from. The row must be visible for its centre to be hit.
    int row = l->FindString("MUELLER\t");
    QPoint p = l->visualItemRect(l->item(row)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(d->ItemText(IDC_NAME), "MUELLER");
    EXPECT_EQ(d->ItemText(IDC_MARGIN_TOP), "4.5");
    // Taking an entry only fills the fields; it gives OK no reason to write the file.
    EXPECT_FALSE(d->listChanged);
}

TEST_F(FormsDialogTest, DeleteAsksFirst) {
    auto d = Open();
    Select(*d, "MUELLER\t");
    boxes.Answer(IDNO);
    d->SendCommand(IDC_DELETE_FROM_LIST);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Wollen Sie die markierte Etikettendefinition\nwirklich löschen?");
    EXPECT_EQ(boxes.Last().caption, "FRAGE");
    EXPECT_EQ(boxes.Last().style, platform::MB_YESNO | platform::MB_ICONSTOP);
    EXPECT_EQ(boxes.Last().owner, d.get());
    EXPECT_EQ(Entries(*d).size(), 4u);
    EXPECT_FALSE(d->listChanged);

    // The selection outlives the No, so the same entry is deleted without being selected again.
    boxes.Answer(IDYES);
    d->SendCommand(IDC_DELETE_FROM_LIST);
    EXPECT_EQ(d->List(IDC_FORMS_LIST)->FindString("MUELLER\t"), -1);
    EXPECT_TRUE(d->listChanged);

    // Nothing selected: nothing deleted, yet the list counts as changed.
    auto e = Open();
    // This second dialog read the file afresh. The first one never got an OK, so MUELLER is still
    // in it.
    boxes.Answer(IDYES);
    e->SendCommand(IDC_DELETE_FROM_LIST);
    EXPECT_EQ(Entries(*e).size(), 4u);
    EXPECT_TRUE(e->listChanged);
    e->SendCommand(IDOK);
    // As the list counts as changed, OK writes it in the order of the list box: MUELLER moves from
    // the first line to the last, though no entry went. The last line again has no line end.
    EXPECT_EQ(ReadForms(), "Adresse\t;105.25;37.00; 2; 8;2.5;0.0;1.0;0.5\r\n"
                           "Doppelt\t;1.00;1.00; 1; 1;0.0;0.0;0.0;0.0\r\n"
                           "doppelt\t;2.00;2.00; 2; 2;0.0;0.0;0.0;0.0\r\n"
                           "MUELLER\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
}

TEST_F(FormsDialogTest, OkTakesTheFieldsWritesTheListAndTheStandardForm) {
    auto d = Open();
    Type(*d, IDC_NAME, "Neu");
    Type(*d, IDC_GAP_ACROSS, "1.25");
    d->SendCommand(IDC_SAVE_TO_LIST);
    d->SetCheck(IDC_STANDARD, true);
    d->SendCommand(IDOK);
    EXPECT_TRUE(d->Ended());
    EXPECT_EQ(d->Result(), IDOK);
    EXPECT_STREQ(CurrentForm.name, "Neu");
    // OK reads the field, which still holds the typed 1.25. The list entry and the standard form
    // are stored as text with one decimal and come back as 1.2, so the form in use and the stored
    // ones differ slightly.
    EXPECT_DOUBLE_EQ(CurrentForm.gapAcross, 1.25);
    // The text after the last line break is the last entry, as the file does not end with one. Neu
    // sorts behind MUELLER and so is that entry.
    EXPECT_EQ(ReadForms().substr(ReadForms().rfind("\r\n") + 2),
              "Neu\t;70.00;42.30; 3; 7;1.2;0.0;7.2;0.5");
    TEtiForm standard;
    ReadStandardForm(ini.c_str(), standard);
    EXPECT_STREQ(standard.name, "Neu");
    EXPECT_DOUBLE_EQ(standard.gapAcross, 1.2);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FormsDialogTest, OkWithoutChangesStillReadsTheFieldsBackAndLeavesTheFile) {
    auto d = Open();
    d->SendCommand(IDOK);
    EXPECT_EQ(d->Result(), IDOK);
    // The fields showed one decimal: 2.54 comes back as 2.5, 7.25 as 7.2.
    EXPECT_DOUBLE_EQ(CurrentForm.gapAcross, 2.5);
    EXPECT_DOUBLE_EQ(CurrentForm.marginLeft, 7.2);
    // The file is still unsorted, which shows that it was not written at all; a written list would
    // be in sorted order.
    EXPECT_EQ(ReadForms(), kFile);
    EXPECT_EQ(testsupport::ReadFileBytes(ini).find("Standard"), std::string::npos);
}

TEST_F(FormsDialogTest, CancelDiscardsEverything) {
    const TEtiForm before = CurrentForm;
    auto d = Open();
    Type(*d, IDC_NAME, "Verworfen");
    d->SendCommand(IDC_SAVE_TO_LIST);
    d->SetCheck(IDC_STANDARD, true);
    // Escape takes the way of Cancel. The entry saved before lives only in the dialog's list until
    // OK, so nothing has to be undone in the file.
    QTest::keyClick(d->Item(IDC_NAME), Qt::Key_Escape);
    EXPECT_EQ(d->Result(), IDCANCEL);
    EXPECT_EQ(FormToString(CurrentForm), FormToString(before));
    EXPECT_EQ(ReadForms(), kFile);
    EXPECT_EQ(testsupport::ReadFileBytes(ini).find("Standard"), std::string::npos);
}

TEST_F(FormsDialogTest, AFormsFileThatCannotBeWrittenIsReportedAndNothingIsLost) {
    // The forms file lies in a folder that is swapped for a plain file while
    // the dialog is open: no one, root included, can write there then.
    namespace fs = std::filesystem;
    const fs::path folder = dir.File("formen"), away = dir.File("formen.weg");
    fs::create_directory(folder);
    const std::string path = (folder / "etidat.dat").string();
    testsupport::WriteFileBytes(path, kFile);
    // The dialog gets this path instead of the fixture's file, because its folder has to be moved
    // away under it.
    TEtiDialog d(nullptr, path);
    d.Create();
    Type(d, IDC_NAME, "Neu");
    d.SendCommand(IDC_SAVE_TO_LIST);
    // Done only after the list was read and changed, so that nothing but the write at OK can fail.
    // The file itself survives in the renamed folder.
    fs::rename(folder, away);
    testsupport::WriteFileBytes(folder.string(), "kein Ordner");
    boxes.Answer(IDOK);
    d.SendCommand(IDOK);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    // The path stands here twice: once in the dialog's own sentence and once in the reason given
    // for the failed write.
    EXPECT_EQ(boxes.Last().text, "Die Etikettendatei\n" + path +
                                     "\nkann nicht geschrieben werden.\n"
                                     "Die Änderungen der Liste sind nicht gespeichert.\n\n" +
                                     path +
                                     " kann nicht geschrieben werden (Ordner nicht gefunden)");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONSTOP);
    EXPECT_EQ(boxes.Last().owner, &d);
    // The dialog stays open with the list; the form in use is untouched.
    EXPECT_FALSE(d.Ended());
    // The form in use is set only after the file was written; a failed OK must not leave the
    // program with a form the user has not got through.
    EXPECT_STREQ(CurrentForm.name, "Aktuell");
    EXPECT_NE(d.List(IDC_FORMS_LIST)->FindString("Neu\t"), -1);
    // The plain file has to go first, as a folder cannot be renamed onto a file.
    fs::remove(folder);
    fs::rename(away, folder);
    EXPECT_EQ(testsupport::ReadFileBytes(path), kFile);
    // Once the file can be written, OK goes through.
    d.SendCommand(IDOK);
    // The failed try left the list marked as changed, so this OK writes it again without a new
    // edit.
    EXPECT_EQ(d.Result(), IDOK);
    EXPECT_STREQ(CurrentForm.name, "Neu");
    EXPECT_NE(testsupport::ReadFileBytes(path).find("Neu\t"), std::string::npos);
}

TEST_F(FormsDialogTest, AStandardFormThatCannotBeWrittenIsReported) {
    auto d = Open();
    d->SetCheck(IDC_STANDARD, true);
    // ZOLAN.INI lies below a plain file: it cannot be written.
    testsupport::WriteFileBytes(dir.File("datei"), "");
    const std::string badIni = dir.File("datei/ZOLAN.INI");
    // The dialog is already open and uses the INI path only when it saves, so the swap reaches the
    // write at OK. The list is unchanged, which leaves the standard form as the only thing to
    // write.
    platform::CopyText(IniFileName, badIni);
    boxes.Answer(IDOK);
    d->SendCommand(IDOK);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Die Standardform kann nicht in\n" + badIni +
                                     "\ngespeichert werden.\n\n" + badIni +
                                     " kann nicht geschrieben werden (Ordner nicht gefunden)");
    EXPECT_FALSE(d->Ended());
    EXPECT_STREQ(CurrentForm.name, "Aktuell");
}

TEST_F(FormsDialogTest, ValueFieldsTakeDigitsAndThePointAndTheCommaIsThePoint) {
    auto d = Open();
    struct Case {
        int id;
        const char* typed;
        const char* shows;
    } cases[] = {
        {IDC_WIDTH, "99,1", "99.1"},    {IDC_WIDTH, "1a,-2x57", "1.257"},
        {IDC_HEIGHT, "36,25", "36.25"}, {IDC_GAP_DOWN, "0,5", "0.5"},
        {IDC_ACROSS, "3,5", "3."},      {IDC_MARGIN_TOP, "4.5", "4.5"},
    };
    // In "1a,-2x57" the letters and the minus are dropped and the comma becomes the point, which
    // leaves 1.257, just the five characters allowed. The values stay in the fields: height 36.25
    // and lower gap 0.5 are checked again after OK.
    for (const Case& c : cases) {
        Type(*d, c.id, c.typed);
        EXPECT_EQ(d->ItemText(c.id), c.shows) << c.typed;
    }
    // The umlaut is sent as the text of an unknown key; the filter must judge the text, not the
    // key code.
    QTest::sendKeyEvent(QTest::Click, d->Item(IDC_HEIGHT), Qt::Key_unknown, QStringLiteral("ü"),
                        Qt::NoModifier);
    EXPECT_EQ(d->ItemText(IDC_HEIGHT), "36.25");
    Type(*d, IDC_NAME, "Ein sehr langer Name mit ");
    QTest::sendKeyEvent(QTest::Click, d->Item(IDC_NAME), Qt::Key_unknown, QStringLiteral("Ä"),
                        Qt::NoModifier);
    // The name has 25 characters before the umlaut, which counts as one, so three more fit and the
    // rest is cut at 29.
    QTest::keyClicks(d->Item(IDC_NAME), "rger und mehr");
    EXPECT_EQ(d->ItemText(IDC_NAME), "Ein sehr langer Name mit Ärge");
    // Pasted text passes the same filter; the name field keeps its comma.
    for (int id : {IDC_GAP_ACROSS, IDC_NAME}) {
        // From "-1,5 mm" the value field keeps 1.5: minus, blank and letters go and the comma
        // becomes the point.
        QWidget* w = d->Item(id);
        w->setFocus();
        static_cast<QLineEdit*>(w)->clear();
        QApplication::clipboard()->setText(QStringLiteral("-1,5 mm"));
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(d->ItemText(IDC_GAP_ACROSS), "1.5");
    EXPECT_EQ(d->ItemText(IDC_NAME), "-1,5 mm");
    // A width typed the German way is 99.1 mm, never 991.
    Type(*d, IDC_NAME, "Komma");
    Type(*d, IDC_WIDTH, "99,1");
    // The field still shows "3." from the cases above. It needs a whole number again, since a
    // count with a decimal ends the reading of the values behind it.
    Type(*d, IDC_ACROSS, "3");
    d->SendCommand(IDOK);
    ASSERT_EQ(d->Result(), IDOK);
    EXPECT_DOUBLE_EQ(CurrentForm.width, 99.1);
    EXPECT_DOUBLE_EQ(CurrentForm.height, 36.25);
    EXPECT_DOUBLE_EQ(CurrentForm.gapAcross, 1.5);
    EXPECT_DOUBLE_EQ(CurrentForm.gapDown, 0.5);
}

TEST_F(FormsDialogTest, ACountTypedWithADecimalStopsTheRestOfTheLine) {
    auto d = Open();
    // Set directly, because typing would stop at two characters.
    d->SetItemText(IDC_ACROSS, "3.5");
    d->SetItemText(IDC_DOWN, "9");
    d->SetItemText(IDC_GAP_ACROSS, "4.0");
    d->SendCommand(IDOK);
    EXPECT_EQ(CurrentForm.countAcross, 3);
    // The fields are read as one line in file order. Reading stops at the point after the 3, so
    // the 9 and the 4.0 are never reached and the old values stay, the gap even with its unrounded
    // 2.54.
    EXPECT_EQ(CurrentForm.countDown, 7);
    EXPECT_DOUBLE_EQ(CurrentForm.gapAcross, 2.54);
}

TEST_F(FormsDialogTest, LabelsPastThePaperOfThePrinterAreSaidOnSaveAndOkAndMayBeKept) {
    WriteWinIni("device=PDF,pdf," + dir.File("etiketten.pdf")); // A4
    // 7.2 + 3 x 70 + 2 x 2.5 mm across: 222.2 mm.
    const std::string misfit = "Die Etiketten passen nicht auf das Papier: 222,2 mm breit, Papier "
                               "210 mm\n\n";
    // Only the width is too much: downwards it is 0.5 + 7 x 42.3 = 296.6 mm, within the 297 mm of
    // A4.
    auto d = Open();
    Type(*d, IDC_NAME, "Zu breit");
    boxes.Answer(IDNO);
    d->SendCommand(IDC_SAVE_TO_LIST);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, misfit + "Trotzdem in die Liste speichern?");
    EXPECT_EQ(boxes.Last().caption, "ACHTUNG");
    EXPECT_EQ(boxes.Last().style, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes.Last().owner, d.get());
    EXPECT_EQ(d->List(IDC_FORMS_LIST)->FindString("Zu breit\t"), -1);
    EXPECT_FALSE(d->listChanged);
    boxes.Answer(IDYES);
    d->SendCommand(IDC_SAVE_TO_LIST);
    EXPECT_NE(d->List(IDC_FORMS_LIST)->FindString("Zu breit\t"), -1);

    boxes.Clear();
    // OK asks again even though the form was accepted on saving, and it asks before it writes:
    // after a No neither the file nor the form in use has changed.
    boxes.Answer(IDNO);
    d->SendCommand(IDOK);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, misfit + "Trotzdem übernehmen?");
    EXPECT_FALSE(d->Ended());
    EXPECT_STREQ(CurrentForm.name, "Aktuell");
    EXPECT_EQ(ReadForms(), kFile);
    boxes.Answer(IDYES);
    d->SendCommand(IDOK);
    EXPECT_EQ(d->Result(), IDOK);
    EXPECT_STREQ(CurrentForm.name, "Zu breit");
    EXPECT_NE(ReadForms().find("Zu breit\t"), std::string::npos);

    // A form that fits is taken without a word; so is any form without a printer.
    boxes.Clear();
    auto e = Open();
    // With no margin and no gap the labels need 3 x 70 = 210 mm, exactly the paper's width, which
    // still counts as fitting.
    Type(*e, IDC_MARGIN_LEFT, "0");
    Type(*e, IDC_GAP_ACROSS, "0");
    e->SendCommand(IDOK);
    EXPECT_EQ(e->Result(), IDOK);
    // An empty device means no printer, so there is no paper to measure against and even 999 mm
    // passes without a question.
    WriteWinIni("device=");
    auto f = Open();
    Type(*f, IDC_WIDTH, "999");
    f->SendCommand(IDOK);
    EXPECT_EQ(f->Result(), IDOK);
    EXPECT_EQ(boxes.Count(), 0u);
}
