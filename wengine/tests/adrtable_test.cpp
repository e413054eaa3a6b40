/*
 * Exercises TAdressTable through TheEngine on tables in a temporary directory. Addr and Rows build
 * the sample records, Filled puts them into a new table opened on the primary index, and Current
 * tells where a search or move left the table. The tests cover creation and indexes, reading and
 * updating, cut values, customer numbers, search by example, the list text and the release of
 * buffers. Where a message box may come up, a ScriptedResponder stands before the call that raises
 * it.
 */
#include "platform/testsupport/scripted.h"
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using platform::CopyText;
using testsupport::ScriptedResponder;
using testsupport::TempDir;

namespace {

// Clears the record first, so the members it does not set, such as Leistung, are empty. Every row
// gets the same STRASSE.
TAdressRecord Addr(const char* kdnr, const char* anrede, const char* name, const char* vorname,
                   const char* stadt, const char* plz = "", const char* firma = "") {
    TAdressRecord r;
    ClearAdressRecord(r);
    CopyText(r.KDNR, kdnr);
    CopyText(r.ANREDE, anrede);
    CopyText(r.NAME, name);
    CopyText(r.VORNAME, vorname);
    CopyText(r.STADT, stadt);
    CopyText(r.PLZ, plz);
    CopyText(r.Firma, firma);
    CopyText(r.STRASSE, "Hauptstraße 1");
    return r;
}

TAdressRecord Pattern() {
    TAdressRecord r;
    ClearAdressRecord(r);
    return r;
}

class AdressTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without an engine.
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        path_ = dir_.File("ADRESS");
    }
    // A table with the rows given, opened on the primary index.
    std::unique_ptr<TAdressTable> Filled(const std::vector<TAdressRecord>& rows) {
        auto t = std::make_unique<TAdressTable>(path_.c_str());
        EXPECT_EQ(t->GetStatus(), 0);
        EXPECT_EQ(t->OpenOnIndex(0, 0), 0);
        for (const auto& r : rows) EXPECT_EQ(t->InsertRecord(r), 0) << r.KDNR;
        return t;
    }
    std::string Current(TAdressTable& t) {
        TAdressRecord r;
        ClearAdressRecord(r);
        EXPECT_EQ(t.GetRecord(r), 0);
        return r.KDNR;
    }

    TempDir dir_;
    std::string path_;
};

std::vector<TAdressRecord> Rows() {
    // Rows 1, 3 and 5 share a STADT and rows 1, 2 and 5 have a NAME that begins with Mus, so a
    // search for both finds 1 and 5 only. Row 3 has a Firma that begins with the NAME of row 1,
    // which shows whether the two columns are kept apart.
    std::vector<TAdressRecord> rows = {
        Addr("000001", "Herr", "Mustermann", "Max", "Frankenheim", "71234"),
        Addr("000002", "Frau", "Musterfrau", "Erika", "Berlin", "10115"),
        Addr("000003", "Herr", "Müller", "Hans", "Frankenheim", "71234", "Mustermann GmbH"),
        Addr("000004", "Herr", "Meier", "Otto", "Köln", "50667"),
        Addr("000005", "Frau", "Muster", "Anna", "Frankenheim", "71235"),
    };
    // Only row 4 has an LVORWAHL, so it is the one hit of the search for D.
    CopyText(rows[3].LVORWAHL, "D");
    return rows;
}
const std::vector<TAdressRecord> kRows = Rows();

} // namespace

TEST_F(AdressTableTest, ConstructionCreatesTheTableWithItsIndexes) {
    {
        TAdressTable t(path_.c_str());
        EXPECT_EQ(t.GetStatus(), 0);
        EXPECT_TRUE(platform::FileExists(path_ + ".DB"));
    }
    // The first object is gone by now, so this one finds the table made before.
    TAdressTable t(path_.c_str());
    EXPECT_EQ(t.GetStatus(), 0); // existing table: usable
    for (int order = 0; order < 4; ++order) EXPECT_EQ(t.SelectIndex(order), 0) << order;
    // No program creates an index on Firma.
    ScriptedResponder boxes;
    EXPECT_EQ(t.SelectIndex(4), PXERR_SINDEXNOTFOUND);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text,
              "Can't open the table " + path_ + ": Secondary index was not found");
}

TEST_F(AdressTableTest, ATableThatCannotBeMadeKeepsTheEnginesReason) {
    ScriptedResponder boxes;
    TAdressTable t(dir_.File("nodir/ADRESS").c_str());
    EXPECT_EQ(t.GetStatus(), PXERR_DIRNOTFOUND); // not the layer's 10003, which has no text
}

TEST_F(AdressTableTest, RecordsRoundTripAndOrders) {
    auto t = Filled(kRows);
    TAdressRecord dup = kRows[0];
    EXPECT_EQ(t->InsertRecord(dup), PXERR_KEYVIOL);
    ASSERT_EQ(t->SetFirst(), 0);
    TAdressRecord r;
    ClearAdressRecord(r);
    ASSERT_EQ(t->GetRecord(r), 0);
    EXPECT_STREQ(r.NAME, "Mustermann");
    EXPECT_STREQ(r.STRASSE, "Hauptstraße 1");
    EXPECT_STREQ(r.Leistung, "");
    // Name order: umlauts beside their base letters.
    ASSERT_EQ(t->SelectIndex(1), 0);
    std::vector<std::string> names;
    for (int rc = t->SetFirst(); rc == 0; rc = t->SetNext()) {
        ClearAdressRecord(r);
        t->GetRecord(r);
        names.push_back(r.NAME);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Meier", "Müller", "Muster", "Musterfrau", "Mustermann"}));
    // Update over the current row.
    ASSERT_EQ(t->SelectIndex(0), 0);
    ASSERT_EQ(t->FindKdNr("000004"), 1);
    // r still holds the row the loop read last, 000001, so the key must be set before the update
    // writes r over row 000004.
    CopyText(r.KDNR, "000004");
    CopyText(r.NAME, "Maier");
    ASSERT_EQ(t->UpdateRecord(r), 0);
    ASSERT_EQ(t->FindKdNr("000004"), 1);
    ClearAdressRecord(r);
    t->GetRecord(r);
    EXPECT_STREQ(r.NAME, "Maier");
    EXPECT_EQ(t->FindKdNr("000099"), 0);
    EXPECT_EQ(t->GetStatus(), PXERR_RECNOTFOUND);
}

TEST_F(AdressTableTest, LongerStoredValuesAreCutToTheMember) {
    auto t = Filled({});
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(t->GetHandle(), &rh), 0);
    PXPutAlpha(rh, FLD_KDNR, "000001");
    PXPutAlpha(rh, FLD_ANREDE, "Sehr geehrte Damen und Herren");       // 29 of 30
    PXPutAlpha(rh, FLD_STADT, "Frankenheim an der langen Weinstraße"); // 36 of 40
    ASSERT_EQ(PXRecAppend(t->GetHandle(), rh), 0);
    PXRecBufClose(rh);
    TAdressRecord r;
    // Filling with x leaves no terminator anywhere, so the comparisons pass only if GetRecord ends
    // each text itself and empties LAND, which was never stored.
    std::memset(&r, 'x', sizeof r);
    ASSERT_EQ(t->SetFirst(), 0);
    ASSERT_EQ(t->GetRecord(r), 0);
    EXPECT_STREQ(r.ANREDE, "Sehr geehrte");
    EXPECT_STREQ(r.STADT, "Frankenheim an der langen Wein");
    EXPECT_STREQ(r.LAND, "");
}

TEST_F(AdressTableTest, NextCustomerNumber) {
    char out[8];
    {
        auto t = Filled({});
        EXPECT_STREQ(t->NextKdNr(out, sizeof out), "000001");
    }
    // The result is the last key plus one, padded to six digits: 000999 gives 001000, while 999999
    // has no six-digit successor. The key 1 sorts after 000001 as text, so it is the last one and
    // gives 000002.
    struct Case {
        const char* last;
        const char* want; // nullptr: no usable number
    } cases[] = {
        {"000041", "000042"},
        {"000999", "001000"},
        {"999998", "999999"},
        {"999999", nullptr},
        // A last key that is not a number: counting from 0 would give 000001,
        // which is in use.
        {"ZZ0001", nullptr},
        {"00004A", nullptr},
        {"1", "000002"},
    };
    for (const Case& c : cases) {
        // Each case has its own directory, so keys of earlier cases can't be the last one. d
        // stands before t and is destroyed after it, so the table is closed first.
        TempDir d;
        TAdressTable t(d.File("ADRESS").c_str());
        ASSERT_EQ(t.OpenOnIndex(0, 1), 0);
        ASSERT_EQ(t.InsertRecord(Addr("000001", "", "A", "", "")), 0);
        ASSERT_EQ(t.InsertRecord(Addr(c.last, "", "B", "", "")), 0);
        char* got = t.NextKdNr(out, sizeof out);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.last;
        else
            EXPECT_EQ(got, nullptr) << c.last;
        EXPECT_EQ(t.GetStatus(), 0); // the object's own state is untouched
    }
}

TEST_F(AdressTableTest, SearchByExample) {
    auto t = Filled(kRows);
    // Each pattern starts empty and fill sets its conditions. An empty member is no condition: the
    // first case hits a Herr and a Frau because ANREDE is left empty. A pattern that sets only
    // KDNR and Leistung hits nothing, rather than every row, although 000001 exists.
    struct Case {
        const char* what;
        std::function<void(TAdressRecord&)> fill;
        std::vector<std::string> hits; // successive matches from the start
    } cases[] = {
        {"NAME prefix with exact STADT drives on STADT",
         [](TAdressRecord& p) {
             CopyText(p.NAME, "Mus*");
             CopyText(p.STADT, "Frankenheim");
         },
         {"000001", "000005"}},
        {"star alone matches every row",
         [](TAdressRecord& p) { CopyText(p.NAME, "*"); },
         {"000001", "000002", "000003", "000004", "000005"}},
        {"exact ANREDE with prefix NAME scans NAME",
         [](TAdressRecord& p) {
             CopyText(p.ANREDE, "Herr");
             CopyText(p.NAME, "M*");
         },
         {"000001", "000003", "000004"}},
        {"exact conditions are case-sensitive",
         [](TAdressRecord& p) { CopyText(p.ANREDE, "herr"); },
         {}},
        {"only LVORWAHL, exact, drives itself",
         [](TAdressRecord& p) { CopyText(p.LVORWAHL, "D"); },
         {"000004"}},
        {"Firma prefix", [](TAdressRecord& p) { CopyText(p.Firma, "Mustermann*"); }, {"000003"}},
        {"umlauts match exactly", [](TAdressRecord& p) { CopyText(p.NAME, "Müller"); }, {"000003"}},
        {"KDNR and Leistung carry no condition",
         [](TAdressRecord& p) {
             CopyText(p.KDNR, "000001");
             CopyText(p.Leistung, "x");
         },
         {}},
    };
    for (const Case& c : cases) {
        TAdressRecord p = Pattern();
        c.fill(p);
        std::vector<std::string> hits;
        // The first call, with 1, searches from the start; the later ones, with 0, go on from the
        // last hit until SearchLike returns 0. Hits are expected in key order, also when NAME
        // drives the search.
        for (int from = 1; t->SearchLike(p, from); from = 0) hits.push_back(Current(*t));
        EXPECT_EQ(hits, c.hits) << c.what;
    }
}

TEST_F(AdressTableTest, FailedSearchReturnsToTheRememberedRow) {
    auto t = Filled(kRows);
    // Moves to row 000002, the place to which both failed searches must return.
    ASSERT_EQ(t->SetFirst(), 0);
    ASSERT_EQ(t->SetNext(), 0);
    TAdressRecord p = Pattern();
    CopyText(p.STADT, "Nirgendwo");
    EXPECT_EQ(t->SearchLike(p, 1), 0);
    EXPECT_EQ(Current(*t), "000002");
    // With STADT emptied only the NAME prefix is left, so the second search fails on a prefix
    // where the first failed on an exact value.
    CopyText(p.STADT, "");
    CopyText(p.NAME, "Z*");
    EXPECT_EQ(t->SearchLike(p, 1), 0);
    EXPECT_EQ(Current(*t), "000002");
}

TEST_F(AdressTableTest, ListTextOfARecord) {
    TAdressRecord a =
        Addr("000007", "Herr", "Mustermann", "Herbert", "Frankenheim", "71234", "ACME");
    CopyText(a.VORWAHL, "07123");
    CopyText(a.TELEFON, "4711");
    auto t = Filled({a});
    char out[300];
    int n = t->RecToString(1, out, sizeof out);
    std::string want =
        "000007\tMustermann  Herbert\t07123 4711\tACME\n71234\tFrankenheim\tHauptstraße 1";
    EXPECT_EQ(std::string(out), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    // The table has one row, so row 2 gives empty text and length 0.
    EXPECT_EQ(t->RecToString(2, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    char small[10];
    // Ten bytes hold nine characters and the terminator.
    EXPECT_EQ(t->RecToString(1, small, sizeof small), 9);
}

TEST_F(AdressTableTest, EveryBufferIsReleased) {
    // More operations than the engine has record buffers and table handles.
    auto t = Filled(kRows);
    TAdressRecord r, p = Pattern();
    CopyText(p.NAME, "Mus*");
    char out[300];
    // One buffer lost per round would use up all PXMAXRECBUFS before the loop ends, and the ASSERT
    // lines would then name the round.
    for (int i = 0; i < PXMAXRECBUFS + 10; ++i) {
        ASSERT_EQ(t->SetFirst(), 0);
        ASSERT_EQ(t->GetRecord(r), 0) << i;
        t->RecToString(1, out, sizeof out);
        t->FindKdNr("000003");
        t->SearchLike(p, 1);
        t->SearchLike(p, 0);
        ASSERT_NE(t->NextKdNr(out, sizeof out), nullptr) << i;
        char field[40];
        t->GetFieldContent("NAME", field, sizeof field);
    }
}
