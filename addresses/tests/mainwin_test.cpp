// The address manager's window, driven headless: start-up, the list with its
// order, columns and status line, the search field, the filters, refreshing.
#include "addresses/mainwin.h"
#include "addresses/tests/fixture.h"
#include "platform/ini.h"
#include "wengine/testsupport/serverdb.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

namespace {

// A different address leads in each order the tests use: abel (000003) by name and Mueller
// (000004) by postcode. Mueller, Muller and Müller follow each other in name order and all match a
// search for "mu".
const std::initializer_list<RowSpec> kPeople = {
    {"000001", "Zander", "Paul", "80331", "München", "Kunde"},
    {"000002", "Müller", "Hans", "10115", "Berlin", "Lieferant"},
    {"000003", "abel", "Anna", "50667", "Köln", "kunde", "", "Abel GmbH"},
    {"000004", "Mueller", "Eva", "01067", "Dresden", "Kunde"},
    {"000005", "Muller", "Otto", "80331", "Münchberg", "Presse"},
};

class WindowTest : public AdrTest {
protected:
    // The table must exist before this call, or the window asks whether to create one. The single
    // pass of the event loop is enough to count a small table, so the labels are final on return.
    std::unique_ptr<AdrMainWindow> Window() {
        auto w = std::make_unique<AdrMainWindow>(ini, dir.Path());
        QCoreApplication::processEvents();
        return w;
    }
    static void Activate(QWidget& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

TEST_F(WindowTest, OpensTheAddressesInNameOrderWithTheirCount) {
    MakeTable(kPeople);
    auto w = Window();
    EXPECT_EQ(QStringLiteral("KALDO - ZOLAN ADRESSEN"), w->windowTitle());
    EXPECT_EQ(QStringLiteral("Name"), w->OrderBox()->currentText());
    EXPECT_EQ(QStringLiteral("5 Adressen"), w->CountLabel()->text());
    EXPECT_EQ(QStringLiteral("0 markiert"), w->MarkLabel()->text());
    EXPECT_EQ("000003", w->CurrentKey());
    QStringList headers;
    for (int c = 0; c < w->Model()->columnCount(); ++c)
        headers << w->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(QStringList({QString(QChar(0x2713)), "KDNR", "NAME", "VORNAME", "Firma", "STRASSE",
                           "PLZ", "STADT", "GRUPPE", "GRPSPEZ"}),
              headers);
    // Another order from the box.
    w->OrderBox()->setCurrentIndex(2);
    // QComboBox emits this signal only for a choice by the user, not for setCurrentIndex, so the
    // test has to emit it.
    emit w->OrderBox()->activated(2);
    EXPECT_EQ("000004", w->Model()->KeyAt(0));
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(WindowTest, ALargeTableIsCountedOnlyAfterItsFirstRowsAreOnTheScreen) {
    MakeNumbered(1, 3000);
    // Built directly because Window() would run the event loop before the scan slice could be set.
    AdrMainWindow w(ini, dir.Path());
    w.Model()->SetScanSlice(std::chrono::milliseconds(0)); // 64 rows a pass: far from done
    // Three passes read a small part of the 3000 rows, so the total must still be unknown (-1)
    // while the first 64 rows can already be shown.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(-1, w.Model()->TableRows());
    EXPECT_EQ(64, w.Model()->rowCount());
    EXPECT_EQ(QStringLiteral("Adressen werden gezählt ..."), w.CountLabel()->text());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Model()->TableRows() >= 0; }, 60000));
    EXPECT_EQ(3000, w.Model()->rowCount());
    EXPECT_EQ(QStringLiteral("3.000 Adressen"), w.CountLabel()->text());
}

TEST_F(WindowTest, AMissingAddressTableIsCreatedOnlyWhenTheUserSaysSo) {
    // Queued before the window exists, since the question comes while it opens.
    boxes.Answer(platform::IDNO);
    {
        auto w = Window();
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ("FRAGE", boxes.Last().caption);
        EXPECT_FALSE(w->Model()->IsOpen());
        // Refusing must leave no file behind; otherwise the second window would find a table and
        // not ask again.
        EXPECT_FALSE(platform::FileExists(adress + ".DB"));
    }
    boxes.Answer(platform::IDYES);
    auto w = Window();
    EXPECT_TRUE(w->Model()->IsOpen());
    EXPECT_EQ(QStringLiteral("0 Adressen"), w->CountLabel()->text());
    EXPECT_TRUE(platform::FileExists(adress + ".DB"));
}

TEST_F(WindowTest, OnAServerTheListIsTheSameAndAServerThatIsDownIsNoMissingTable) {
    testsupport::ServerDatabase db;
    // The lambda returns nothing, as ASSERT requires; a failure leaves the lambda and not the
    // test.
    auto useDataDirectory = [this](const std::string& daten) {
        ASSERT_TRUE(
            platform::WritePrivateProfileString("Adress", "Daten", daten.c_str(), ini.c_str()));
    };
    useDataDirectory(db.Directory());
    // SetUp took the path from the temporary directory, so it has to follow the INI entry by hand.
    // MakeTable then fills the table on the server that the window will open.
    adress = db.Table("ADRESS");
    MakeTable(kPeople);
    {
        auto w = Window();
        EXPECT_EQ(QStringLiteral("5 Adressen"), w->CountLabel()->text());
        EXPECT_EQ("000003", w->CurrentKey());
        w->OrderBox()->setCurrentIndex(2);
        emit w->OrderBox()->activated(2);
        EXPECT_EQ("000004", w->Model()->KeyAt(0));
        EXPECT_TRUE(boxes.Calls().empty());
    }

    // No offer to make a new table where the server cannot even be asked.
    useDataDirectory("postgresql:///zolan?host=/nonexistent-zolan-socket/");
    // The socket directory does not exist, so the connection fails. That must give one error box
    // and not the question about creating a table, which would be "FRAGE".
    auto w = Window();
    EXPECT_FALSE(w->Model()->IsOpen());
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("FEHLER", boxes.Last().caption);
    const std::string& text = boxes.Last().text;
    // rfind with position 0 looks only at the start, so this checks how the message begins.
    EXPECT_EQ(text.rfind("ADRESS auf dem Datenbank-Server (server /nonexistent-zolan-socket", 0),
              0u)
        << text;
    EXPECT_NE(text.find("Can't reach the database server"), std::string::npos) << text;
}

TEST_F(WindowTest, ColumnWidthsAndOrderAreTheUsersOwnSettings) {
    MakeTable(kPeople);
    {
        auto w = Window();
        w->List()->setColumnWidth(AdrListModel::ColStrasse, 222);
        w->OrderBox()->setCurrentIndex(2);
        emit w->OrderBox()->activated(2);
        // The settings are read after this block, when the window is both closed and destroyed.
        w->close();
    }
    // In the user's settings file, not in the shared ZOLAN.INI.
    char value[256] = "";
    // Reads the file that SetUp named in ZOLAN_WININI, which is how the window's settings end up
    // in the test's own directory.
    platform::GetPrivateProfileString(kUserSection, "Spalten", "", value, sizeof value,
                                      dir.File("win.ini").c_str());
    EXPECT_NE(std::string(value).find("222"), std::string::npos) << value;
    EXPECT_EQ(std::string::npos, testsupport::ReadFileBytes(ini).find("Spalten"));
    // A second window has to take width and order from the file alone, as nothing of the first one
    // is left.
    auto w = Window();
    EXPECT_EQ(222, w->List()->columnWidth(AdrListModel::ColStrasse));
    EXPECT_EQ(2, w->OrderBox()->currentIndex());
    EXPECT_EQ("000004", w->Model()->KeyAt(0));
}

TEST_F(WindowTest, TheListIsReadAgainOnF5AndWhenTheWindowIsActivated) {
    MakeTable(kPeople);
    auto w = Window();
    Activate(*w);
    w->SelectRow(1); // Mueller
    ASSERT_EQ(0, Other({"append", adress, "000009", "Aachen"}));
    // The new row is in the table but not in the list until something makes the window read again.
    EXPECT_EQ(5, w->Model()->rowCount());
    QTest::keyClick(w->List(), Qt::Key_F5);
    EXPECT_EQ(6, w->Model()->rowCount());
    EXPECT_EQ(QStringLiteral("6 Adressen"), w->CountLabel()->text());
    EXPECT_EQ("000004", w->CurrentKey()); // still on Mueller, now one row further down
    EXPECT_EQ(2, w->CurrentRow());

    ASSERT_EQ(0, Other({"delete", adress, "000009"}));
    EXPECT_TRUE(w->Model()->TableChanged());
    EXPECT_TRUE(w->isActiveWindow());
    // The window is active already, so Qt has no reason to send this event; the test sends it to
    // trigger the same handling.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(w.get(), &activation);
    EXPECT_EQ(5, w->Model()->rowCount());
    EXPECT_EQ("000004", w->CurrentKey());
}

TEST_F(WindowTest, TypingSearchesAndEnterGoesOn) {
    MakeTable(kPeople);
    auto w = Window();
    // The search runs while typing and lands on Mueller. Each Enter goes one match further, to
    // Muller and Müller, and the third returns to Mueller with a hint that it began again at the
    // first match.
    QTest::keyClicks(w->SearchField(), "mu");
    EXPECT_EQ("000004", w->CurrentKey());
    QTest::keyClick(w->SearchField(), Qt::Key_Return);
    EXPECT_EQ("000005", w->CurrentKey());
    QTest::keyClick(w->SearchField(), Qt::Key_Return);
    EXPECT_EQ("000002", w->CurrentKey());
    QTest::keyClick(w->SearchField(), Qt::Key_Return);
    EXPECT_EQ("000004", w->CurrentKey());
    EXPECT_TRUE(w->HintLabel()->text().contains(QStringLiteral("ersten Treffer")));
    // The field now holds "mux", which no name begins with.
    QTest::keyClicks(w->SearchField(), "x");
    EXPECT_EQ("000004", w->CurrentKey()); // no match: the row stays
    EXPECT_TRUE(w->HintLabel()->text().startsWith(QStringLiteral("Kein Treffer")));
}

TEST_F(WindowTest, TheFilterFieldsNarrowTheListAndTheStatusSaysHowFar) {
    MakeTable(kPeople);
    auto w = Window();
    w->GroupFilter()->setText(QStringLiteral("kunde"));
    // The group alone leaves abel, Mueller and Zander; a postcode from 5 upwards then drops
    // Mueller with 01067. The two others stay in name order.
    w->PlzFromFilter()->setText(QStringLiteral("5"));
    w->ApplyFilter();
    // A filtered list fills while its scan runs, so the scan is finished before rows and count are
    // compared.
    w->Model()->FinishScan();
    EXPECT_EQ((std::vector<std::string>{"000003", "000001"}), ListKeys(*w->Model()));
    EXPECT_EQ(QStringLiteral("2 von 5 Adressen"), w->CountLabel()->text());
    // Typing applies the filter a moment later by itself, not at every key.
    w->GroupFilter()->clear();
    w->PlzFromFilter()->clear();
    QTest::keyClicks(w->TextFilter(), "berlin");
    EXPECT_TRUE(w->FilterPending());
    // The two rows of the old filter stay until the delay is over.
    EXPECT_EQ(2, w->Model()->rowCount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->FilterPending(); }, 60000));
    w->Model()->FinishScan();
    EXPECT_EQ((std::vector<std::string>{"000002"}), ListKeys(*w->Model()));
    // The row that was current is filtered out, and the selection moves to the one that remains.
    EXPECT_EQ("000002", w->CurrentKey());
}

} // namespace
