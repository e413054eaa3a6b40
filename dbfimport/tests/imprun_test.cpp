// The import run without the window: real dBASE files into a real ADRESS.
#include "dbfimport/imprun.h"
#include "dbfimport/tests/fixture.h"

#include "platform/msgbox.h"

#include <filesystem>

using importtest::AddCustomers;
using importtest::Field;
using importtest::ReadAdress;
using importtest::Row;
using platform::OemCodePage;
using testsupport::DbfWriter;

namespace {

// Customers as another program writes them: DOS code page 850, character,
// date, logical and numeric fields.
DbfWriter Customers(std::uint8_t version = 0x03) {
    DbfWriter w(version);
    w.Field("NACHNAME", 'C', 50)
        .Field("VORNAME", 'C', 20)
        .Field("STRASSE", 'C', 30)
        .Field("PLZ", 'C', 5)
        .Field("ORT", 'C', 25)
        .Field("GEBURT", 'D', 8)
        .Field("KUNDE", 'L', 1)
        .Field("UMSATZ", 'N', 10, 2);
    if (version & 0x80) w.Field("NOTIZ", 'M', 10);
    w.Record({"M\x81ller", "Hans",
              "Hauptstra\xE1"
              "e 1",
              "50667", "K\x94ln", "19610412", "T", "1234.50", "Stammkunde seit 1980"});
    w.Record({"Schmidt", "Anna", "Ringweg 7", "10115", "Berlin", "19700101", "F", "0.00"});
    w.Record(
        {"Wei\xE1", "Otto", "Am Markt 2", "80331", "M\x81nchen", "", "?", "-17.25", "kauft bar"});
    return w;
}

const std::vector<std::string> kPairs = {"NAME\tNACHNAME", "VORNAME\tVORNAME", "STRASSE\tSTRASSE",
                                         "PLZ\tPLZ",       "STADT\tORT",       "INFO1\tGEBURT",
                                         "INFO2\tUMSATZ",  "GRUPPE\tKUNDE"};

// Ends the run after the record that makes `at` addresses stored, as the
// progress dialog's "&Abbruch" does.
class Recorder : public TImportObserver {
public:
    explicit Recorder(unsigned long abortAt = 0) : abortAt_(abortAt) {}
    void RunStarted(std::int16_t* abortFlag) override {
        flag_ = abortFlag;
        ++started;
    }
    void ServeWaiting() override { ++waits; }
    void Stored(unsigned long count) override {
        stored.push_back(count);
        if (count == abortAt_) *flag_ = 1;
    }
    void RunEnded() override { ++ended; }

    int started = 0, ended = 0, waits = 0;
    std::vector<unsigned long> stored;

private:
    unsigned long abortAt_;
    std::int16_t* flag_ = nullptr;
};

class ImportRun : public importtest::ImportFixture {
protected:
    TImportResult Run(const std::vector<std::string>& rows = Rows(kPairs),
                      OemCodePage cp = OemCodePage::Cp850, TImportObserver* observer = nullptr) {
        return RunImport(adress.c_str(), dbf, rows, cp, nullptr, observer ? observer : &recorder);
    }
    std::vector<std::string> Numbers() {
        std::vector<std::string> n;
        for (const Row& r : ReadAdress(adress)) n.push_back(Field(r, FLD_KDNR));
        return n;
    }
    Recorder recorder;
};

// Whether this process holds the file at path (native) open.
bool OpenHere(const std::string& path) {
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
    }
    return false;
}

std::string Padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

} // namespace

TEST_F(ImportRun, CountsOnFromTheLastCustomerNumberAndFillsThePairedFields) {
    for (std::uint8_t version : {0x03, 0x83, 0x04, 0x8B}) {
        SCOPED_TRACE(static_cast<int>(version));
        ASSERT_EQ(PXTblCreate(adress.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
                  PXSUCCESS);
        AddCustomers(adress, {"000007", "000041"});
        UseFile(Customers(version));
        boxes.Clear();

        TImportResult r = Run();
        EXPECT_EQ(r.end, ImportEnd::Completed);
        EXPECT_EQ(r.stored, 3u);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"3 Records erfolgreich importiert "});
        EXPECT_EQ(boxes.Last().caption, "Info");
        EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONINFORMATION);
        EXPECT_EQ(Numbers(),
                  (std::vector<std::string>{"000007", "000041", "000042", "000043", "000044"}));

        std::vector<Row> rows = ReadAdress(adress);
        const Row& first = rows[2];
        EXPECT_EQ(Field(first, FLD_NAME), Padded("Müller", 40));  // 50 bytes cut to 40
        EXPECT_EQ(Field(first, FLD_VORNAME), Padded("Hans", 20)); // padding kept
        EXPECT_EQ(Field(first, FLD_STRASSE), Padded("Hauptstraße 1", 30));
        EXPECT_EQ(Field(first, FLD_PLZ), "50667");
        EXPECT_EQ(Field(first, FLD_STADT), Padded("Köln", 25));
        EXPECT_EQ(Field(first, FLD_INFO1), "19610412");   // a date as its eight digits
        EXPECT_EQ(Field(first, FLD_INFO2), "   1234.50"); // a number with its leading blanks
        EXPECT_EQ(Field(first, FLD_GRUPPE), "T");
        for (int f : {FLD_ANREDE, FLD_NAME2, FLD_POSTFACH, FLD_LVORWAHL, FLD_VORWAHL, FLD_TELEFON,
                      FLD_LAND, FLD_GRPSPEZ, FLD_Bildname, FLD_Leistung, FLD_Firma})
            EXPECT_EQ(Field(first, f), "") << AdressFieldNames[f - 1];
        EXPECT_EQ(Field(rows[4], FLD_NAME), Padded("Weiß", 40));
        EXPECT_EQ(Field(rows[4], FLD_INFO1), Padded("", 8)); // a blank date stays blanks
        EXPECT_EQ(Field(rows[4], FLD_INFO2), "    -17.25");
    }
    EXPECT_EQ(recorder.started, 4);
    EXPECT_EQ(recorder.ended, 4);
    EXPECT_EQ(recorder.waits, 12); // one turn for waiting messages per record
}

TEST_F(ImportRun, AnEmptyTableStartsAtOneAndWithoutPairsOnlyTheNumberIsStored) {
    UseFile(Customers());
    TImportResult r = Run(Rows());
    EXPECT_EQ(r.stored, 3u);
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"000001", "000002", "000003"}));
    for (const Row& row : ReadAdress(adress))
        for (int f = FLD_ANREDE; f <= AdressFieldCount; ++f) EXPECT_EQ(Field(row, f), "");
}

TEST_F(ImportRun, DosCharactersArriveInTheWindowsCodePage) {
    struct Case {
        OemCodePage cp;
        const char* dos;
        const char* windows;
    };
    // 0x81 ü, 0x84 ä, 0x94 ö, 0x8E Ä, 0x99 Ö, 0x9A Ü and 0xE1 ß are common to
    // both; 0x9B is ø in 850 and ¢ in 437, 0xD1 is Ð in 850 only.
    const Case cases[] = {
        {OemCodePage::Cp850, "\x81\x84\x94\x8E\x99\x9A\xE1\x9B", "üäöÄÖÜßø"},
        {OemCodePage::Cp437, "\x81\x84\x94\x8E\x99\x9A\xE1\x9B", "üäöÄÖÜß¢"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cp));
        ASSERT_EQ(PXTblCreate(adress.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
                  PXSUCCESS);
        DbfWriter w;
        w.Field("NAME", 'C', 8).Record({c.dos});
        UseFile(w);
        Run(Rows({"NAME\tNAME"}), c.cp);
        std::vector<Row> rows = ReadAdress(adress);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Field(rows[0], FLD_NAME), c.windows);
    }
}

TEST_F(ImportRun, DeletedRecordsAreLeftOutWithoutUsingANumber) {
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    w.Record({"Erster"}).Record({"Weg"}, true).Record({"Zweiter"}).Record({"Auch weg"}, true);
    UseFile(w);
    EXPECT_EQ(dbf.RecordCount(), 4u); // the header counts them
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.stored, 2u);
    EXPECT_EQ(r.deleted, 2u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"2 Records erfolgreich importiert "});
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Field(rows[0], FLD_KDNR) + Field(rows[0], FLD_NAME), "000001Erster    ");
    EXPECT_EQ(Field(rows[1], FLD_KDNR) + Field(rows[1], FLD_NAME), "000002Zweiter   ");
}

TEST_F(ImportRun, AFileWithoutRecordsImportsNothing) {
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    UseFile(w);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.end, ImportEnd::Completed);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"0 Records erfolgreich importiert "});
    EXPECT_TRUE(ReadAdress(adress).empty());
}

TEST_F(ImportRun, ARecordThatCannotBeStoredIsReportedAndUsesUpItsNumber) {
    // "00000X" is last in key order and counts as 0, so the third new number
    // is taken already.
    AddCustomers(adress, {"000003", "00000X"});
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    for (const char* n : {"Eins", "Zwei", "Drei", "Vier", "Fuenf"}) w.Record({n});
    UseFile(w);

    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.end, ImportEnd::Completed);
    EXPECT_EQ(r.stored, 4u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Kann Satz 2 nicht importieren",
                                                       "4 Records erfolgreich importiert "}));
    EXPECT_EQ(boxes.Calls()[0].caption, "Fehler");
    EXPECT_EQ(recorder.stored, (std::vector<unsigned long>{1, 2, 3, 4}));
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 6u);
    // The address that was there is untouched; nothing of "Drei" is stored.
    EXPECT_EQ(Field(rows[2], FLD_KDNR) + "|" + Field(rows[2], FLD_NAME), "000003|");
    EXPECT_EQ(Field(rows[3], FLD_KDNR) + "|" + Field(rows[3], FLD_NAME), "000004|Vier      ");
    EXPECT_EQ(Field(rows[4], FLD_KDNR) + "|" + Field(rows[4], FLD_NAME), "000005|Fuenf     ");
}

TEST_F(ImportRun, AbortEndsTheRunAfterTheRecordInHand) {
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    for (int i = 0; i < 15; ++i) w.Record({"N" + std::to_string(i)});
    UseFile(w);
    Recorder abortAtTen(10);
    TImportResult r = Run(Rows({"NAME\tNAME"}), OemCodePage::Cp850, &abortAtTen);
    EXPECT_EQ(r.end, ImportEnd::Aborted);
    EXPECT_EQ(r.position, 10u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Nach 10 importierten Records abgebrochen "});
    EXPECT_EQ(ReadAdress(adress).size(), 10u);
    EXPECT_EQ(abortAtTen.ended, 1);
}

TEST_F(ImportRun, AnExhaustedNumberRangeStopsTheRunWithoutReusingANumber) {
    AddCustomers(adress, {"999998"});
    UseFile(Customers());
    TImportResult r = Run();
    EXPECT_EQ(r.end, ImportEnd::Stopped);
    EXPECT_EQ(r.stored, 1u);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_NE(boxes.Calls()[0].text.find("999999"), std::string::npos) << boxes.Calls()[0].text;
    EXPECT_EQ(boxes.Calls()[0].caption, "Fehler");
    EXPECT_EQ(boxes.Last().text, "Nach 1 importierten Records abgebrochen ");
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"999998", "999999"}));
}

TEST_F(ImportRun, AFileShorterThanItsHeaderSaysStopsAtTheIncompleteRecord) {
    DbfWriter w;
    w.Field("NAME", 'C', 10).Record({"Eins"}).Record({"Zwei"}).SetRecordCount(1000);
    UseFile(w);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.end, ImportEnd::Stopped);
    // The end marker is all there is of the third record.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Fehler 1", "Nach 2 importierten Records abgebrochen "}));
    EXPECT_EQ(ReadAdress(adress).size(), 2u);
}

TEST_F(ImportRun, TheRecordCounterHoldsMoreThanASignedSixteenBitCount) {
    DbfWriter w;
    w.Field("NAME", 'C', 6);
    for (int i = 0; i < 33000; ++i) w.Record({std::to_string(i)});
    UseFile(w);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.stored, 33000u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"33000 Records erfolgreich importiert "});
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 33000u);
    EXPECT_EQ(Field(rows.back(), FLD_KDNR) + Field(rows.back(), FLD_NAME), "03300032999 ");
}

// Failures before the first record: each is reported and the table stays as it was.
TEST_F(ImportRun, AnAddressTableOfTheOlderLayoutStopsTheRunBeforeAnythingIsStored) {
    ASSERT_EQ(PXTblCreate(adress.c_str(), 18, AdressFieldNames, AdressFieldTypes), PXSUCCESS);
    UseFile(Customers());
    // While the message is up, the table is free for the conversion it asks for.
    PXCODE renamed = -1;
    boxes.OnBox([&](const platform::MessageBoxCall&) {
        renamed = PXTblRename(adress.c_str(), dir.File("ADRESS0").c_str());
        if (renamed == PXSUCCESS) {
            EXPECT_EQ(PXTblRename(dir.File("ADRESS0").c_str(), adress.c_str()), PXSUCCESS);
        }
    });
    TImportResult r = Run();
    EXPECT_EQ(renamed, PXSUCCESS);
    EXPECT_EQ(r.end, ImportEnd::NotStarted);
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string& text = boxes.Last().text;
    EXPECT_NE(text.find("kein Feld FIRMA"), std::string::npos) << text;
    EXPECT_NE(text.find("ZOLKONV"), std::string::npos) << text;
    EXPECT_NE(text.find("Es wurde nichts importiert."), std::string::npos) << text;
    EXPECT_EQ(boxes.Last().caption, "Fehler");
    EXPECT_EQ(recorder.started, 0);
    TABLEHANDLE th = 0;
    ASSERT_EQ(PXTblOpen(adress.c_str(), &th, 0, 0), PXSUCCESS);
    RECORDNUMBER n = -1;
    PXTblNRecs(th, &n);
    PXTblClose(th);
    EXPECT_EQ(n, 0);
}

TEST_F(ImportRun, TheFileIsClosedBeforeTheReport) {
    struct Case {
        std::uint32_t headerCount; // more than there are: the run stops at the missing one
        const char* report;
    };
    const Case cases[] = {{2, "2 Records erfolgreich importiert "},
                          {5, "Nach 2 importierten Records abgebrochen "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        DbfWriter w;
        w.Field("NAME", 'C', 10).Record({"Eins"}).Record({"Zwei"}).SetRecordCount(c.headerCount);
        UseFile(w);
        boxes.Clear();
        bool reported = false;
        boxes.OnBox([&](const platform::MessageBoxCall& box) {
            if (box.text != c.report) return;
            reported = true;
            EXPECT_FALSE(OpenHere(dir.File("KUNDEN.DBF")));
        });
        Run(Rows({"NAME\tNAME"}));
        EXPECT_TRUE(reported);
    }
}

TEST_F(ImportRun, AFileThatCannotBeOpenedAgainStopsTheRunBeforeAnythingIsStored) {
    UseFile(Customers());
    std::filesystem::remove(dir.File("KUNDEN.DBF"));
    TImportResult r = Run();
    EXPECT_EQ(r.end, ImportEnd::NotStarted);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Kann die Datei nicht öffnen"});
    EXPECT_EQ(recorder.started, 0);
    EXPECT_TRUE(ReadAdress(adress).empty());
}

TEST_F(ImportRun, AMissingAddressTableIsReportedByTheTableLayer) {
    UseFile(Customers());
    ASSERT_EQ(PXTblDelete(adress.c_str()), PXSUCCESS);
    TImportResult r = Run();
    EXPECT_EQ(r.end, ImportEnd::NotStarted);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Can't open the table " + adress + ": Table was not found");
    EXPECT_EQ(boxes.Last().caption, "Message");
}

TEST_F(ImportRun, TheMappingFollowsTheTargetRowsAndTheFieldWidths) {
    UseFile(Customers());
    TABLEHANDLE th = 0;
    ASSERT_EQ(PXTblOpen(adress.c_str(), &th, 0, 0), PXSUCCESS);
    TMappingProblem problem;
    auto m = BuildMapping(th, dbf,
                          Rows({"NAME\tnachname", "STRASSE\tSTRASSE", "GRUPPE\tKUNDE",
                                "FIRMA\tNACHNAME", "LAND\tORT"}),
                          &problem);
    ASSERT_TRUE(m);
    EXPECT_EQ(problem.kind, TMappingProblem::None);
    auto entry = [&](const char* name) {
        for (int k = 0; k < ImportTargetCount; ++k)
            if (std::string(ImportTargetFields[k]) == name)
                return (*m)[static_cast<std::size_t>(k)];
        ADD_FAILURE() << name;
        return TMapEntry{};
    };
    struct Expect {
        const char* name;
        FIELDHANDLE handle;
        int width, offset, length;
    };
    const Expect expected[] = {
        {"NAME", FLD_NAME, 40, 1, 40},        // 50 bytes cut to the width
        {"STRASSE", FLD_STRASSE, 40, 71, 30}, // 30 bytes fit
        {"GRUPPE", FLD_GRUPPE, 10, 139, 1},   // a logical field
        {"FIRMA", FLD_Firma, 40, 1, 40},      // the table spells it "Firma"
        {"LAND", FLD_LAND, 3, 106, 3},        // 25 bytes cut to 3
        {"VORNAME", FLD_VORNAME, 40, -1, 0},  // no pair
        {"GRPSPEZ", FLD_GRPSPEZ, 14, -1, 0},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        TMapEntry got = entry(e.name);
        EXPECT_EQ(got.fieldHandle, e.handle);
        EXPECT_EQ(got.width, e.width);
        EXPECT_EQ(got.sourceOffset, e.offset);
        EXPECT_EQ(got.copyLength, e.length);
    }

    std::vector<std::string> rows = Rows();
    rows.erase(rows.begin() + 3); // no row for STRASSE
    EXPECT_FALSE(BuildMapping(th, dbf, rows, &problem));
    EXPECT_EQ(problem.kind, TMappingProblem::TargetRow);
    EXPECT_EQ(problem.name, "STRASSE");
    EXPECT_FALSE(BuildMapping(th, dbf, Rows({"PLZ\tPOSTLEITZ"}), &problem));
    EXPECT_EQ(problem.kind, TMappingProblem::DbfField);
    EXPECT_EQ(problem.name, "POSTLEITZ");
    PXTblClose(th);
}

TEST(CustomerNumbers, TheValueIsTheLeadingDigits) {
    EXPECT_EQ(CustNoValue("000041"), 41);
    EXPECT_EQ(CustNoValue("999999"), 999999);
    EXPECT_EQ(CustNoValue("0000A1"), 0);
    EXPECT_EQ(CustNoValue("12AB"), 12);
    EXPECT_EQ(CustNoValue(" 12"), 0);
    EXPECT_EQ(CustNoValue(""), 0);
}
