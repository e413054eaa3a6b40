// The list as a CSV file, read back.
#include "addresses/csvexport.h"
#include "addresses/listmodel.h"
#include "addresses/mainwin.h"
#include "addresses/resources.h"
#include "addresses/tests/fixture.h"
#include "platform/charset.h"
#include "platform/testsupport/scripted_gui.h"

#include <QApplication>

namespace {

// RFC 4180 records of a CSV text (UTF-8).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one record holding one empty field, so that back() is valid from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the second is skipped. This test
            // must come before the one for a single quote, which ends the quoted part; commas and
            // line breaks in between are plain data.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Opens the next field at once, so "a," gives two fields, the second empty.
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR and LF together end a record; the new one again starts with a single empty
            // field.
            rows.emplace_back(1);
            ++i;
        } else {
            rows.back().back() += c;
        }
    }
    // The line end after the last record has opened one more: "a,b\r\n" gives {a, b} and {""}, and
    // the second is dropped here. An empty text thus gives no records.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

// A comma, a quote or a line break puts the field in quotes, and quotes inside are doubled;
// umlauts and empty fields stay bare.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Müller", "Müller"},
        {"", ""},
        {"Meier, Hans", "\"Meier, Hans\""},
        {"Sag \"Hallo\"", "\"Sag \"\"Hallo\"\"\""},
        {"eine\nZeile", "\"eine\nZeile\""},
        {"=SUMME(A1)", "=SUMME(A1)"}, // data as it is: a mail merge wants it unchanged
        {"+49 30", "+49 30"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, CsvField(c.in)) << c.in;
}

class ExportTest : public AdrTest {};

TEST_F(ExportTest, TheListAsShownInUtf8WithAHeaderLine) {
    // One row carries the awkward values: a comma and quotes in the company, and a dialling code
    // whose plus sign must survive.
    AdrRow odd = MakeRow({"000004", "Öztürk", "Aylin", "50667", "Köln", "Kunde"});
    odd[FLD_Firma] = "Müller, Meier & \"Söhne\"";
    odd[FLD_LVORWAHL] = "+49";
    MakeTable(
        std::vector<AdrRow>{MakeRow({"000001", "Zander", "Paul", "80331", "München", "Kunde"}),
                            MakeRow({"000002", "Abel", "Anna", "10115", "Berlin", "Presse"}),
                            MakeRow({"000003", "Meier", "Jörg", "50999", "Köln", "kunde"}), odd});
    AdrFilter f;
    // Written in lower case to show that case does not matter: "Kunde" and "kunde" both match,
    // "Presse" does not, which leaves three of the four rows.
    f.gruppe = "kunde";
    const std::string file = dir.File("liste.csv");
    CsvResult r = ExportCsv(file, adress, OrderIndexId(1), f);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(3, r.rows);
    const std::string text = testsupport::ReadFileBytes(file);
    // Found at position 0, so nothing, not even a byte order mark, precedes the header.
    EXPECT_EQ(0u, text.find("KDNR,ANREDE,NAME,VORNAME,NAME2,STRASSE,POSTFACH,LVORWAHL,VORWAHL,"
                            "TELEFON,PLZ,STADT,LAND,GRUPPE,GRPSPEZ,INFO1,INFO2,Bildname,Leistung,"
                            "Firma\r\n"));
    auto rows = ParseCsv(text);
    // The header and three addresses.
    ASSERT_EQ(4u, rows.size());
    std::vector<std::string> order;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(20u, rows[i].size());
        order.push_back(rows[i][0]);
    }
    // Meier, Öztürk, Zander: the order by number would begin with 000001, and a plain comparison
    // of bytes would put Ö after Z.
    EXPECT_EQ((std::vector<std::string>{"000003", "000004", "000001"}), order); // by name
    // UTF-8 on disk (the test's literals are Windows-1252, so compare converted).
    EXPECT_EQ(platform::AnsiToUtf8("Öztürk"), rows[2][2]);
    // Record 2 is customer 000004, as record 0 is the header; fields count from 0, so 19 is Firma
    // and 7 is LVORWAHL.
    EXPECT_EQ(platform::AnsiToUtf8("Müller, Meier & \"Söhne\""), rows[2][19]);
    EXPECT_EQ("+49", rows[2][7]);
}

TEST_F(ExportTest, AFailedExportLeavesTheOldFileAlone) {
    const std::string file = dir.File("liste.csv");
    testsupport::WriteFileBytes(file, "alt");
    // The source table is missing while the target file exists, so its old content must survive.
    CsvResult r = ExportCsv(file, dir.File("GIBTESNICHT"), 0, {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ("alt", testsupport::ReadFileBytes(file));
    // Here the target's directory is missing, and the message must name the file that could not be
    // written.
    r = ExportCsv(dir.File("fehlt/liste.csv"), adress, 0, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(std::string::npos, r.error.find("fehlt/liste.csv"));
}

TEST_F(ExportTest, TheWindowAsksForTheFileAndSaysHowManyWereWritten) {
    MakeTable({{"000001", "Zander"}, {"000002", "Abel"}});
    testsupport::ScriptedFileSave save;
    // The answer has no extension, yet the file is read back below as adressen.csv: the window
    // adds it. The answer must be set before the command asks for it.
    save.Answer(dir.File("adressen"));
    AdrMainWindow w(ini, dir.Path());
    w.Command(CM_EXPORT);
    ASSERT_EQ(1u, save.Count());
    auto rows = ParseCsv(testsupport::ReadFileBytes(dir.File("adressen.csv")));
    ASSERT_EQ(3u, rows.size());
    // Abel comes before Zander, so the export follows the window's order by name and not the
    // customer numbers.
    EXPECT_EQ("000002", rows[1][0]);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_NE(std::string::npos, boxes.Last().text.find("2 Adressen nach"));
}

} // namespace
