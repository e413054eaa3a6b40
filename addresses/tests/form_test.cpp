// The form of one address: its fields' limits, the write round trip, new
// customer numbers at the edges of the rule, deleting, and rows that another
// program changed or deleted while the form had them open.
#include "addresses/editform.h"
#include "addresses/listmodel.h"
#include "addresses/mainwin.h"
#include "addresses/tests/fixture.h"
#include "platform/charset.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {

// Field numbers start at 1 and the array at 0, hence the shift by one.
AdrWidths TableWidths() {
    AdrWidths w{};
    for (int f = 1; f <= AdressFieldCount; ++f)
        w[static_cast<std::size_t>(f - 1)] = AdressFieldWidth(f);
    return w;
}

// A text of exactly n characters with umlauts in it (Windows-1252).
std::string Longest(std::size_t n, char first) {
    // The index is the length so far, so the pattern is entered at its second character:
    // Longest(4, 'A') gives "Aöüß". Two calls with different first letters differ even at a width
    // of 1.
    const std::string pattern = "äöüßÄÖÜ-éa";
    std::string s(1, first);
    while (s.size() < n) s += pattern[s.size() % pattern.size()];
    return s.substr(0, n);
}

// Sends each character as the text of its own key event, so the field treats it as typing. The key
// code stays unknown because the text alone carries the character, which lets umlauts, the euro
// sign and an arrow go the same way.
void Type(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class FormTest : public AdrTest {
protected:
    // The form opens on the path in adress, so the table has to be made before. It has no parent
    // widget, and the returned pointer is its sole owner.
    std::unique_ptr<AdrForm> Form() {
        auto f = std::make_unique<AdrForm>(nullptr, adress, TableWidths());
        return f;
    }
    void SetField(AdrForm& f, int field, const std::string& value) {
        f.Field(field)->setText(platform::AnsiToQString(value));
    }
    // Walks the table anew on each call, so it shows what is stored and not what a form holds. The
    // text "(gone)" tells a missing row from an empty field.
    std::string Stored(const std::string& kdnr, int field) {
        for (const AdrRow& r : ReadAll())
            if (r[FLD_KDNR] == kdnr) return r[field];
        return "(gone)";
    }
};

TEST_F(FormTest, EveryFieldTakesAsManyCharactersAsTheTableHoldsAndNoOthers) {
    MakeTable({{"000001", "Zander"}});
    auto f = Form();
    // A new address leaves the KDNR field open for input, which the loop needs because it types
    // into field 1 as well.
    f->StartNew();
    f->show();
    for (int field = 1; field <= AdressFieldCount; ++field) {
        const int width = AdressFieldWidth(field);
        QLineEdit* e = f->Field(field);
        e->clear();
        e->setFocus();
        // Three characters too many: the text must stop at exactly the width, neither earlier nor
        // later.
        Type(e, QString(width + 3, QLatin1Char('x')));
        EXPECT_EQ(width, e->text().size()) << AdressFieldNames[field - 1];
    }
    // The counter shows how much of the field is used.
    QLineEdit* name = f->Field(FLD_NAME);
    name->clear();
    // The euro sign is in Windows-1252 but not in Latin-1, so a check against the wrong character
    // set would show here.
    Type(name, QStringLiteral("Grüße €"));
    EXPECT_EQ(QStringLiteral("Grüße €"), name->text());
    // A character that Windows-1252 lacks stays out, typed or pasted.
    Type(name, QString(QChar(0x2192)));
    // Of the five pasted characters the Cyrillic letter and the tab are dropped; the other three
    // are kept, so a paste is filtered and not refused as a whole.
    QApplication::clipboard()->setText(QStringLiteral("a\u0416b\tc"));
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(QStringLiteral("Grüße €abc"), name->text());
    EXPECT_FALSE(f->Hint()->text().isEmpty());
    EXPECT_EQ("Grüße €abc", f->Values()[FLD_NAME]);
}

TEST_F(FormTest, TheLongestValuesWithUmlautsGoAndComeBackWhole) {
    AdrRow full;
    for (int field = 1; field <= AdressFieldCount; ++field)
        full[field] = Longest(static_cast<std::size_t>(AdressFieldWidth(field)), 'A');
    // Replaces the long text in the key, since Save takes only digits as a customer number.
    full[FLD_KDNR] = "000077";
    MakeTable(std::vector<AdrRow>{full});
    auto f = Form();
    ASSERT_TRUE(f->Load("000077"));
    EXPECT_EQ(full, f->Values()); // nothing cut to the narrower record members
    AdrRow changed = full;
    // Starts at 2 to leave the key alone: Save must then change the one row there is, which the
    // row count below confirms. The 'Z' in front makes every other field differ from its stored
    // value.
    for (int field = 2; field <= AdressFieldCount; ++field) {
        changed[field] = Longest(static_cast<std::size_t>(AdressFieldWidth(field)), 'Z');
        SetField(*f, field, changed[field]);
    }
    ASSERT_TRUE(f->Save());
    EXPECT_FALSE(f->IsModified());
    const std::vector<AdrRow> rows = ReadAll();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(changed, rows[0]);
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(FormTest, ANewAddressGetsTheNextNumberByTheLayersRule) {
    // The next number is one above the highest key, whatever the order of appending and the gaps:
    // 7, 41 and 9 give 42. Where no number can be given, StartNew returns false, leaves the key
    // empty and shows one message.
    struct Case {
        std::vector<const char*> existing;
        const char* next; // "" when there is none
        const char* says; // the message's words when there is none
    } cases[] = {
        {{}, "000001", ""},
        {{"000041"}, "000042", ""},
        {{"000007", "000041", "000009"}, "000042", ""},
        {{"999998"}, "999999", ""},
        {{"999999"}, "", "aufgebraucht"},
        {{"000005", "ZZ0001"}, "", "keine Zahl"}, // another program's key
    };
    for (const Case& c : cases) {
        // The cases share one directory, so each removes the table of the one before. The result
        // is not checked because the first case finds no table.
        PXTblDelete(adress.c_str());
        std::vector<AdrRow> rows;
        for (const char* k : c.existing) rows.push_back(MakeRow({k, "Vorhanden"}));
        MakeTable(rows);
        boxes.Clear();
        auto f = Form();
        EXPECT_EQ(*c.next != 0, f->StartNew());
        EXPECT_EQ(c.next, f->Kdnr());
        EXPECT_FALSE(f->Field(FLD_KDNR)->isReadOnly());
        EXPECT_EQ(*c.next ? 0u : 1u, boxes.Count()) << c.next;
        if (!*c.next) {
            EXPECT_NE(std::string::npos, boxes.Last().text.find(c.says)) << boxes.Last().text;
        }
    }
    // With the numbers used up the user gives one; it is written with its zeros.
    auto f = Form();
    // The table is still that of the last case, with 000005 and ZZ0001, so StartNew has no number
    // to suggest here either.
    boxes.Clear();
    f->StartNew();
    SetField(*f, FLD_KDNR, "123");
    SetField(*f, FLD_NAME, "Neumann");
    ASSERT_TRUE(f->Save());
    EXPECT_EQ("Neumann", Stored("000123", FLD_NAME));
    EXPECT_TRUE(f->Field(FLD_KDNR)->isReadOnly());
}

TEST_F(FormTest, ANumberTakenMeanwhileIsNotOverwritten) {
    MakeTable({{"000041", "Vorhanden"}});
    auto f = Form();
    ASSERT_TRUE(f->StartNew());
    ASSERT_EQ("000042", f->Kdnr());
    SetField(*f, FLD_NAME, "Meins");
    // Has to come after StartNew: the form already holds 000042 when the other process takes it.
    ASSERT_EQ(0, Other({"append", adress, "000042", "Fremd"}));
    // Answers are queued before the call that asks, since the box is answered while Save is still
    // running.
    boxes.Answer(platform::IDYES); // the next free number
    ASSERT_TRUE(f->Save());
    EXPECT_NE(std::string::npos, boxes.Last().text.find("schon vergeben"));
    EXPECT_EQ("Fremd", Stored("000042", FLD_NAME));
    EXPECT_EQ("Meins", Stored("000043", FLD_NAME));
    EXPECT_EQ("000043", f->Kdnr());
}

TEST_F(FormTest, AFormNeedsANameOrACompanyAndAKdnrOfDigits) {
    MakeTable({{"000001", "Zander"}});
    auto f = Form();
    f->StartNew();
    // Neither a name nor a company is set yet. The second attempt has a company and fails on the
    // letter in "12a" alone, so the two messages counted below have different causes.
    EXPECT_FALSE(f->Save());
    SetField(*f, FLD_Firma, "Bäckerei");
    SetField(*f, FLD_KDNR, "12a");
    EXPECT_FALSE(f->Save());
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(1u, ReadAll().size());
}

TEST_F(FormTest, DeleteAsksFirst) {
    MakeTable({{"000001", "Zander"}, {"000002", "Müller"}});
    auto f = Form();
    ASSERT_TRUE(f->Load("000002"));
    // After No the same form must still be able to delete, which the second half of the test
    // relies on.
    boxes.Answer(platform::IDNO);
    EXPECT_FALSE(f->Delete());
    EXPECT_EQ("Müller", Stored("000002", FLD_NAME));
    EXPECT_EQ("FRAGE", boxes.Last().caption);
    EXPECT_NE(std::string::npos, boxes.Last().text.find("000002 (Müller)"));
    boxes.Answer(platform::IDYES);
    EXPECT_TRUE(f->Delete());
    EXPECT_EQ((std::vector<std::string>{"000001"}), Keys());
}

TEST_F(FormTest, ARowChangedByAnotherProgramIsNeverOverwrittenBlindly) {
    // Cancel keeps the user's text in the form without writing it, No replaces it with the stored
    // row, and Yes writes it over the other program's value. Only Yes makes Save return true.
    struct Case {
        int answer;
        const char* stored; // NAME in the table afterwards
        const char* shown;  // NAME in the form afterwards
        bool saved;
    } cases[] = {
        {platform::IDCANCEL, "Fremd", "Meins", false},
        {platform::IDNO, "Fremd", "Fremd", false},
        {platform::IDYES, "Meins", "Meins", true},
    };
    for (const Case& c : cases) {
        PXTblDelete(adress.c_str());
        MakeTable({{"000001", "Zander", "Paul"}});
        boxes.Clear();
        auto f = Form();
        ASSERT_TRUE(f->Load("000001"));
        SetField(*f, FLD_NAME, "Meins");
        // The arguments are the table, the key, a field number and the new value; field 3 is the
        // name. The change must fall between Load and Save, or the form would have nothing to
        // notice.
        ASSERT_EQ(0, Other({"update", adress, "000001", "3", "Fremd"}));
        boxes.Answer(c.answer);
        EXPECT_EQ(c.saved, f->Save());
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_NE(std::string::npos, boxes.Last().text.find("geändert")) << boxes.Last().text;
        EXPECT_EQ(c.stored, Stored("000001", FLD_NAME));
        EXPECT_EQ(c.shown, f->Values()[FLD_NAME]);
        // The first name was touched by neither side and has to survive all three answers.
        EXPECT_EQ("Paul", Stored("000001", FLD_VORNAME));
    }
}

TEST_F(FormTest, ARowDeletedByAnotherProgramIsWrittenAgainOnlyWhenWanted) {
    // With No the row stays deleted and Save returns false; with Yes the row is written again with
    // the form's text.
    for (int answer : {platform::IDNO, platform::IDYES}) {
        PXTblDelete(adress.c_str());
        MakeTable({{"000001", "Zander"}});
        boxes.Clear();
        auto f = Form();
        ASSERT_TRUE(f->Load("000001"));
        SetField(*f, FLD_NAME, "Zander-Neu");
        ASSERT_EQ(0, Other({"delete", adress, "000001"}));
        boxes.Answer(answer);
        EXPECT_EQ(answer == platform::IDYES, f->Save());
        EXPECT_NE(std::string::npos, boxes.Last().text.find("gelöscht"));
        EXPECT_EQ(answer == platform::IDYES ? "Zander-Neu" : "(gone)", Stored("000001", FLD_NAME));
    }
    // Deleting a row that another program changed asks again.
    PXTblDelete(adress.c_str());
    MakeTable({{"000001", "Zander"}});
    auto f = Form();
    ASSERT_TRUE(f->Load("000001"));
    ASSERT_EQ(0, Other({"update", adress, "000001", "3", "Fremd"}));
    // Two answers for two questions: Yes to the usual one before deleting, then No to the one
    // about the changed row. The second No is enough to keep the row, and the form then shows the
    // other program's name.
    boxes.Answer(platform::IDYES);
    boxes.Answer(platform::IDNO);
    EXPECT_FALSE(f->Delete());
    EXPECT_EQ("Fremd", Stored("000001", FLD_NAME));
    EXPECT_EQ("Fremd", f->Values()[FLD_NAME]);
}

TEST_F(FormTest, AfterAFullDiskTheNextSaveWrites) {
    MakeTable({{"000001", "Zander"}});
    auto f = Form();
    ASSERT_TRUE(f->Load("000001"));
    SetField(*f, FLD_NAME, "Zander-Neu");
    {
        // The table is filled and the form loaded before the limit of one byte applies, so only
        // the writing in Save meets it. The limit ends with this block, before the later writes.
        SmallDisk disk(1);
        EXPECT_FALSE(f->Save());
    }
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("FEHLER", boxes.Last().caption);
    // The failed write must leave the old value readable.
    EXPECT_EQ("Zander", Stored("000001", FLD_NAME));
    // With room again the same form writes.
    EXPECT_TRUE(f->Save());
    // Still the one message from before: the second Save must not take the remains of the first
    // for a change by another program.
    EXPECT_EQ(1u, boxes.Count());
    EXPECT_EQ("Zander-Neu", Stored("000001", FLD_NAME));
}

TEST_F(FormTest, KeysOfTheFormAndTheList) {
    MakeTable({{"000001", "Zander"}, {"000002", "Müller"}});
    AdrMainWindow w(ini, dir.Path());
    w.show();
    // Key events and focus depend on the active window, so the test waits for activation before it
    // sends any.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.List()->setFocus();
    // Enter opens the current address (Müller comes first by name).
    QTest::keyClick(w.List(), Qt::Key_Return);
    ASSERT_TRUE(w.Form());
    AdrForm* f = w.Form();
    EXPECT_EQ("000002", f->Kdnr());
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    // Tab goes through the fields in their order.
    f->Field(FLD_ANREDE)->setFocus();
    // Each Tab goes to whatever has the focus at that moment, so one wrong stop shifts all that
    // follow; the object name in the message shows where it went.
    for (int field = FLD_NAME; field <= AdressFieldCount; ++field) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(f->Field(field), QApplication::focusWidget())
            << AdressFieldNames[field - 1] << " "
            << QApplication::focusWidget()->objectName().toStdString();
    }
    // Ctrl+S writes; the list shows it.
    f->Field(FLD_VORNAME)->setText(QStringLiteral("Jörg"));
    QTest::keyClick(f->Field(FLD_VORNAME), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ("Jörg", Stored("000002", FLD_VORNAME));
    // The test calls no refresh here, so the window itself must have brought the saved value into
    // the list.
    EXPECT_EQ(QStringLiteral("Jörg"), w.Model()->Text(0, AdrListModel::ColVorname));
    // Esc with unsaved changes asks; Cancel stays, No closes without writing.
    f->Field(FLD_VORNAME)->setText(QStringLiteral("Jürgen"));
    boxes.Answer(platform::IDCANCEL);
    QTest::keyClick(f->Field(FLD_VORNAME), Qt::Key_Escape);
    EXPECT_TRUE(f->isVisible());
    boxes.Answer(platform::IDNO);
    QTest::keyClick(f->Field(FLD_VORNAME), Qt::Key_Escape);
    // The form leaves the window only once the event loop has run, hence the wait in place of a
    // direct check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Form(); }, 2000));
    EXPECT_EQ("Jörg", Stored("000002", FLD_VORNAME));
    // Ctrl+N: a new address; Del in the list deletes after the question.
    QApplication::setActiveWindow(&w);
    w.List()->setFocus();
    QTest::keyClick(w.List(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(w.Form());
    EXPECT_TRUE(w.Form()->IsNew());
    // One above 000002, the highest key in the table.
    EXPECT_EQ("000003", w.Form()->Kdnr());
    w.Form()->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Form(); }, 2000));
    w.SelectRow(1); // Zander
    boxes.Answer(platform::IDYES);
    QTest::keyClick(w.List(), Qt::Key_Delete);
    EXPECT_EQ((std::vector<std::string>{"000002"}), Keys());
    EXPECT_EQ(1, w.Model()->rowCount());
}

} // namespace
