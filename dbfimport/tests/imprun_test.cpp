// The import run without the window: real dBASE files into a real ADRESS.
#include "dbfimport/imprun.h"
#include "dbfimport/tests/fixture.h"

#include "platform/msgbox.h"
#include "platform/text.h"
#include "wengine/testsupport/serverdb.h"

#include <QProcess>
#include <filesystem>
#include <set>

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
    // Offset 0 of a record is the deletion flag, then the fields follow without gaps: NACHNAME 1
    // to 50, VORNAME 51 to 70, STRASSE 71 to 100, PLZ from 101, ORT from 106, GEBURT from 131,
    // KUNDE at 139. The mapping test checks offsets against this order, so a changed width or a
    // field put in between shifts its expected values.
    DbfWriter w(version);
    w.Field("NACHNAME", 'C', 50)
        .Field("VORNAME", 'C', 20)
        .Field("STRASSE", 'C', 30)
        .Field("PLZ", 'C', 5)
        .Field("ORT", 'C', 25)
        .Field("GEBURT", 'D', 8)
        .Field("KUNDE", 'L', 1)
        .Field("UMSATZ", 'N', 10, 2);
    // The high bit marks a table with memo text, as in 0x83 and 0x8B. NOTIZ comes last so that the
    // offsets of the other fields are the same in both layouts.
    if (version & 0x80) w.Field("NOTIZ", 'M', 10);
    // The street is split after \xE1 because a hex escape swallows the hex digits behind it:
    // "\xE1e" would be read as one escape too large for a char.
    w.Record({"M\x81ller", "Hans",
              "Hauptstra\xE1"
              "e 1",
              "50667", "K\x94ln", "19610412", "T", "1234.50", "Stammkunde seit 1980"});
    w.Record({"Schmidt", "Anna", "Ringweg 7", "10115", "Berlin", "19700101", "F", "0.00"});
    // This record holds the odd values: no birth date, "?" for a logical field that was never set,
    // and a negative amount.
    w.Record(
        {"Wei\xE1", "Otto", "Am Markt 2", "80331", "M\x81nchen", "", "?", "-17.25", "kauft bar"});
    return w;
}

// Each pair is the ADRESS field, a tab, then the dBASE field that fills it. A date, a number and a
// logical field are among the sources, so their conversion to text is tested too.
const std::vector<std::string> kPairs = {"NAME\tNACHNAME", "VORNAME\tVORNAME", "STRASSE\tSTRASSE",
                                         "PLZ\tPLZ",       "STADT\tORT",       "INFO1\tGEBURT",
                                         "INFO2\tUMSATZ",  "GRUPPE\tKUNDE"};

// Ends the run after the record that makes `at` addresses stored, as the
// progress dialog's "&Abbruch" does.
class Recorder : public TImportObserver {
public:
    // The default 0 matches no count, since the first one reported is 1; such a recorder only
    // keeps score.
    explicit Recorder(unsigned long abortAt = 0) : abortAt_(abortAt) {}
    // The flag belongs to the run and is only borrowed here. RunStarted has to come before the
    // first Stored, which writes through the pointer.
    void RunStarted(std::int16_t* abortFlag) override {
        flag_ = abortFlag;
        ++started;
    }
    void ServeWaiting() override { ++waits; }
    void Stored(unsigned long count) override {
        stored.push_back(count);
        // Setting the flag does not end anything by itself; the run looks at it after the call
        // returns. The address just counted is therefore already stored and stays.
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
    // Without an observer of its own a test gets the fixture's recorder. That one is not reset
    // between runs, so its counts add up over several calls in one test.
    TImportResult Run(const std::vector<std::string>& rows = Rows(kPairs),
                      OemCodePage cp = OemCodePage::Cp850, TImportObserver* observer = nullptr) {
        return RunImport(adress.c_str(), dbf, rows, cp, nullptr, observer ? observer : &recorder);
    }
    // The numbers come in the order in which ReadAdress returns the rows. The tests expect key
    // order, not the order of storing.
    std::vector<std::string> Numbers() {
        std::vector<std::string> n;
        for (const Row& r : ReadAdress(adress)) n.push_back(Field(r, FLD_KDNR));
        return n;
    }
    Recorder recorder;
};

// Whether this process holds the file at path (native) open.
bool OpenHere(const std::string& path) {
    // The links under /proc/self/fd show absolute, resolved paths, so the wanted path is resolved
    // the same way first. canonical throws if the file does not exist; call this only for a file
    // that is there.
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor may be gone by the time its link is read, the one of the directory walk
        // itself for instance. With the error code the result is then an empty path, which matches
        // nothing, instead of an exception.
        if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
    }
    return false;
}

} // namespace

TEST_F(ImportRun, CountsOnFromTheLastCustomerNumberAndFillsThePairedFields) {
    for (std::uint8_t version : {0x03, 0x83, 0x8B}) {
        SCOPED_TRACE(static_cast<int>(version));
        // Creating the table anew empties it, so each version starts from the same two customers.
        // Without this the second pass would count on from 000044 and not from 000041.
        ASSERT_EQ(PXTblCreate(adress.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
                  PXSUCCESS);
        AddCustomers(adress, {"000007", "000041"});
        UseFile(Customers(version));
        // The boxes are compared as a whole list below, so the message of the pass before must go.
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
        // The two old customers sort first, so the imported records are rows 2 to 4.
        const Row& first = rows[2];
        // The blanks that pad dBASE text are not stored.
        EXPECT_EQ(Field(first, FLD_NAME), "Müller");
        EXPECT_EQ(Field(first, FLD_VORNAME), "Hans");
        EXPECT_EQ(Field(first, FLD_STRASSE), "Hauptstraße 1");
        EXPECT_EQ(Field(first, FLD_PLZ), "50667");
        EXPECT_EQ(Field(first, FLD_STADT), "Köln");
        EXPECT_EQ(Field(first, FLD_INFO1), "19610412");   // a date as its eight digits
        // UMSATZ is ten characters wide and numbers stand flush right: "1234.50" has seven, so
        // three blanks lead. "-17.25" has six and gets four.
        EXPECT_EQ(Field(first, FLD_INFO2), "   1234.50"); // a number with its leading blanks
        EXPECT_EQ(Field(first, FLD_GRUPPE), "T");
        // Targets without a pair stay empty. Field handles count from 1 and the name array from 0,
        // hence f - 1 in the message.
        for (int f : {FLD_ANREDE, FLD_NAME2, FLD_POSTFACH, FLD_LVORWAHL, FLD_VORWAHL, FLD_TELEFON,
                      FLD_LAND, FLD_GRPSPEZ, FLD_Bildname, FLD_Leistung, FLD_Firma})
            EXPECT_EQ(Field(first, f), "") << AdressFieldNames[f - 1];
        EXPECT_EQ(Field(rows[4], FLD_NAME), "Weiß");
        EXPECT_EQ(Field(rows[4], FLD_INFO1), ""); // a blank date is blank
        EXPECT_EQ(Field(rows[4], FLD_INFO2), "    -17.25");
    }
    // One recorder served the three passes: three runs of three records each make nine turns.
    EXPECT_EQ(recorder.started, 3);
    EXPECT_EQ(recorder.ended, 3);
    EXPECT_EQ(recorder.waits, 9); // one turn for waiting messages per record
}

TEST_F(ImportRun, AnEmptyTableStartsAtOneAndWithoutPairsOnlyTheNumberIsStored) {
    UseFile(Customers());
    // Rows() without pairs still has a row for each target field, only with no source beside it.
    // Leaving a row out altogether is an error, as the mapping test shows.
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
        // The field is exactly as wide as the eight test bytes, so neither padding nor cutting
        // plays a part in the comparison.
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
    // The header's count is no measure of what will be imported: four records here, of which two
    // are stored and two are counted as deleted.
    EXPECT_EQ(dbf.RecordCount(), 4u); // the header counts them
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.stored, 2u);
    EXPECT_EQ(r.deleted, 2u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"2 Records erfolgreich importiert "});
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 2u);
    // Number and name are checked together, so a number used up by "Weg" would show as 000003 on
    // "Zweiter".
    EXPECT_EQ(Field(rows[0], FLD_KDNR) + Field(rows[0], FLD_NAME), "000001Erster");
    EXPECT_EQ(Field(rows[1], FLD_KDNR) + Field(rows[1], FLD_NAME), "000002Zweiter");
}

TEST_F(ImportRun, AFileWithoutRecordsImportsNothing) {
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    UseFile(w);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    // No records is a normal end with a report of 0, not an error.
    EXPECT_EQ(r.end, ImportEnd::Completed);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"0 Records erfolgreich importiert "});
    EXPECT_TRUE(ReadAdress(adress).empty());
}

// Neither "ZZ0001" nor "0000X1" has a value as a number, so the last one is 000003 and the first
// record gets 000004. With 000005 and 000006 then taken by the rival, the second record gets
// 000007 and the rest follow up to 000010.
TEST_F(ImportRun, NumbersTakenMeanwhileAreSkippedAndKeysThatAreNoNumbersPassedOver) {
    // "ZZ0001" of another program is last in key order; the numbers go on
    // after the last one that is a number.
    AddCustomers(adress, {"000003", "0000X1", "ZZ0001"});
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    for (const char* n : {"Eins", "Zwei", "Drei", "Vier", "Fuenf"}) w.Record({n});
    UseFile(w);
    // Another program gives the next two numbers while the first record is
    // stored: the run meets them, reads the last number again and goes on.
    class Rival : public Recorder {
    public:
        explicit Rival(const std::string& path) : path_(path) {}
        void Stored(unsigned long count) override {
            Recorder::Stored(count);
            // The callback runs between two records of the import, so the foreign numbers appear
            // at a fixed point and the test needs no second process or timing.
            if (count == 1) AddCustomers(path_, {"000005", "000006"});
        }

    private:
        std::string path_;
    } rival(adress);
    TImportResult r = Run(Rows({"NAME\tNAME"}), OemCodePage::Cp850, &rival);
    EXPECT_EQ(r.end, ImportEnd::Completed);
    EXPECT_EQ(r.stored, 5u);
    // Meeting a taken number is not a failure of the record: it is stored under a later number and
    // counted once.
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"5 Records erfolgreich importiert "});
    std::vector<std::string> got;
    for (const Row& row : ReadAdress(adress))
        got.push_back(Field(row, FLD_KDNR) + "|" + Field(row, FLD_NAME));
    EXPECT_EQ(got, (std::vector<std::string>{"000003|", "000004|Eins", "000005|", "000006|",
                                             "000007|Zwei", "000008|Drei", "000009|Vier",
                                             "000010|Fuenf", "0000X1|", "ZZ0001|"}));
}

TEST_F(ImportRun, PaddingIsNotDataButLeadingBlanksAre) {
    DbfWriter w;
    w.Field("VORNAME", 'C', 20).Field("NAME", 'C', 50).Field("BETRAG", 'N', 8, 2);
    // Here too the literal is split, because the "c" after \x81 is a hex digit. Blanks stand on
    // both sides of the word: the two in front must survive, those behind must not.
    w.Record({"Maria",
              "  einger\x81"
              "ckt  ",
              "12.50"}); // the file is DOS text
    w.Record({"", "          ", ""});
    // A value longer than its address field is cut, and the blank that ends
    // up last after the cut goes too.
    w.Record({"Anna", std::string(39, 'x') + " Weg", "0"});
    UseFile(w);
    // NAME appears twice as a source: one dBASE field may fill several address fields, each cut to
    // its own width.
    Run(Rows({"VORNAME\tVORNAME", "NAME\tNAME", "INFO1\tBETRAG", "LAND\tNAME"}));
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Field(rows[0], FLD_VORNAME), "Maria");
    EXPECT_EQ(Field(rows[0], FLD_NAME), "  eingerückt");
    // BETRAG is eight wide and "12.50" has five characters, so three blanks lead.
    EXPECT_EQ(Field(rows[0], FLD_INFO1), "   12.50");
    EXPECT_EQ(Field(rows[0], FLD_LAND), "  e"); // cut to its three characters
    for (int f : {FLD_VORNAME, FLD_NAME, FLD_INFO1, FLD_LAND}) EXPECT_EQ(Field(rows[1], f), "");
    EXPECT_EQ(Field(rows[2], FLD_NAME), std::string(39, 'x'));
    EXPECT_EQ(Field(rows[2], FLD_LAND), "xxx");
}

TEST_F(ImportRun, TheCodePageOfTheFileAndTheCharactersWindowsCannotHold) {
    struct Case {
        OemCodePage cp;
        std::string name, town; // the file's bytes
        const char* storedName; // Windows-1252
        const char* storedTown;
        // These are totals over both records written below, not per record.
        unsigned long nameReplaced, townReplaced;
        const char* report;
    } cases[] = {
        {OemCodePage::Cp1252, "M\xFCller", "K\xF6ln", "Müller", "Köln", 0, 0,
         "2 Records erfolgreich importiert "},
        {OemCodePage::Utf8, "M\xC3\xBCller", "K\xC3\xB6ln", "Müller", "Köln", 0, 0,
         "2 Records erfolgreich importiert "},
        // ı and ř are not in Windows-1252: stored as '?' and counted by field.
        {OemCodePage::Utf8, "Y\xC4\xB1lmaz",
         "P\xC5\x99"
         "erov",
         "Y?lmaz", "P?erov", 2, 1,
         "2 Records erfolgreich importiert \n\n3 Zeichen waren im Windows-Zeichensatz nicht "
         "darstellbar und wurden durch \"?\" ersetzt: NAME (aus NACHNAME): 2, STADT (aus ORT): 1."},
        {OemCodePage::Cp1250, "Dvo\xF8\xE1k", "Plze\xF2", "Dvo?ák", "Plze?", 2, 1,
         "2 Records erfolgreich importiert \n\n3 Zeichen waren im Windows-Zeichensatz nicht "
         "darstellbar und wurden durch \"?\" ersetzt: NAME (aus NACHNAME): 2, STADT (aus ORT): 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName);
        ASSERT_EQ(PXTblCreate(adress.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
                  PXSUCCESS);
        DbfWriter w;
        w.Field("NACHNAME", 'C', 12).Field("ORT", 'C', 10);
        // The name stands in both records and the town only in the first. With one character in
        // each that cannot be held, NAME counts 2 and STADT 1, and the report adds them up to 3. A
        // character of two UTF-8 bytes counts once and becomes a single "?".
        w.Record({c.name, c.town}).Record({c.name, "Bonn"});
        UseFile(w);
        boxes.Clear();
        TImportResult r = Run(Rows({"NAME\tNACHNAME", "STADT\tORT"}), c.cp);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.report});
        std::vector<Row> rows = ReadAdress(adress);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(Field(rows[0], FLD_NAME), c.storedName);
        EXPECT_EQ(Field(rows[0], FLD_STADT), c.storedTown);
        // The counts are indexed by the position of the target field, beginning at 0, and not by
        // the FLD_ handles, which begin at 1.
        EXPECT_EQ(r.replaced[0], c.nameReplaced); // NAME
        EXPECT_EQ(r.replaced[7], c.townReplaced); // STADT
    }
}

TEST_F(ImportRun, ShiftedRecordsAreRefusedBeforeAnythingIsStored) {
    DbfWriter w;
    w.Field("NAME", 'C', 10).Field("NR", 'N', 4);
    for (int i = 0; i < 50; ++i) w.Record({"Name " + std::to_string(i), std::to_string(i)});
    // A line feed in record 20 became CR LF on its way.
    std::string bytes = w.Bytes();
    // A record is 15 bytes long: the flag, ten for NAME and four for NR. Record 20 begins after 19
    // of them, and offset 5 falls on the blank in "Name 19". The extra byte pushes everything
    // behind it back by one, so where the flag of record 21 should be, the run finds the last
    // digit of 19, the "9" or 0x39.
    const std::size_t at = w.LayoutHeaderLength() + 19u * w.LayoutRecordLength() + 5;
    bytes[at] = '\n';
    bytes.insert(at, 1, '\r');
    // The altered bytes are written directly, so the test itself has to set the path and read the
    // fields before the run.
    testsupport::WriteFileBytes(dir.File("KUNDEN.DBF"), bytes);
    dbf.path = dir.File("KUNDEN.DBF");
    std::vector<std::string> lines;
    // Reading the field list succeeds although the records are shifted; the damage is found only
    // by the run.
    ASSERT_EQ(ReadDbfFields(dbf, lines), 1);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.end, ImportEnd::NotStarted);
    // The refusal comes before RunStarted, so an observer never hears of such a run.
    EXPECT_EQ(recorder.started, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string& text = boxes.Last().text;
    EXPECT_NE(text.find("beschädigt"), std::string::npos) << text;
    EXPECT_NE(text.find("Satz 21 "), std::string::npos) << text;
    EXPECT_NE(text.find("0x39"), std::string::npos) << text; // '9' of record 20's number 19
    EXPECT_NE(text.find("Es wurde nichts importiert."), std::string::npos) << text;
    EXPECT_TRUE(ReadAdress(adress).empty());
}

TEST_F(ImportRun, AbortEndsTheRunAfterTheRecordInHand) {
    DbfWriter w;
    w.Field("NAME", 'C', 10);
    for (int i = 0; i < 15; ++i) w.Record({"N" + std::to_string(i)});
    UseFile(w);
    // Five records are left when the flag is set. The run must see it before it takes the
    // eleventh.
    Recorder abortAtTen(10);
    TImportResult r = Run(Rows({"NAME\tNAME"}), OemCodePage::Cp850, &abortAtTen);
    EXPECT_EQ(r.end, ImportEnd::Aborted);
    EXPECT_EQ(r.position, 10u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Nach 10 importierten Records abgebrochen "});
    EXPECT_EQ(ReadAdress(adress).size(), 10u);
    // RunEnded comes after an abort as well, so an observer can rely on it to clean up once
    // RunStarted was called.
    EXPECT_EQ(abortAtTen.ended, 1);
}

TEST_F(ImportRun, AnExhaustedNumberRangeStopsTheRunWithoutReusingANumber) {
    // One number is left. The first record takes 999999; the next would need 1000000, which has
    // seven digits and does not fit the six-digit scheme, so the second record ends the run.
    AddCustomers(adress, {"999998"});
    UseFile(Customers());
    TImportResult r = Run();
    EXPECT_EQ(r.end, ImportEnd::Stopped);
    EXPECT_EQ(r.stored, 1u);
    // The cause comes first and the summary last. The address stored before the stop stays in the
    // table.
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
    // The check that refuses shifted records lets a file that is merely too short pass. The run
    // starts, stores what is complete and stops, which is why the end is Stopped and not
    // NotStarted.
    EXPECT_EQ(r.end, ImportEnd::Stopped);
    // The end marker is all there is of the third record.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Fehler 1", "Nach 2 importierten Records abgebrochen "}));
    EXPECT_EQ(ReadAdress(adress).size(), 2u);
}

TEST_F(ImportRun, TheRecordCounterHoldsMoreThanASignedSixteenBitCount) {
    DbfWriter w;
    w.Field("NAME", 'C', 6);
    // A signed 16-bit counter ends at 32767, so 33000 records go past it. The names count from 0
    // and the numbers from 1, hence 033000 beside "32999" in the last row.
    for (int i = 0; i < 33000; ++i) w.Record({std::to_string(i)});
    UseFile(w);
    TImportResult r = Run(Rows({"NAME\tNAME"}));
    EXPECT_EQ(r.stored, 33000u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"33000 Records erfolgreich importiert "});
    std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 33000u);
    EXPECT_EQ(Field(rows.back(), FLD_KDNR) + Field(rows.back(), FLD_NAME), "03300032999");
}

// Failures before the first record: each is reported and the table stays as it was.
TEST_F(ImportRun, AnAddressTableOfTheOlderLayoutStopsTheRunBeforeAnythingIsStored) {
    // Only the first 18 of the current fields are created, which leaves the table without the
    // company field.
    ASSERT_EQ(PXTblCreate(adress.c_str(), 18, AdressFieldNames, AdressFieldTypes), PXSUCCESS);
    UseFile(Customers());
    // While the message is up, the table is free for the conversion it asks for.
    PXCODE renamed = -1;
    boxes.OnBox([&](const platform::MessageBoxCall&) {
        // The rename works only if the run has let go of the table before it shows the message. It
        // is undone at once so that the checks after the run find the table under its own name.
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
    // The count starts at -1 so that a failed query cannot pass for an empty table.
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
            // The run that stops early shows its error message first. Only the final report is
            // tested, so other boxes are passed over.
            if (box.text != c.report) return;
            reported = true;
            EXPECT_FALSE(OpenHere(dir.File("KUNDEN.DBF")));
        });
        Run(Rows({"NAME\tNAME"}));
        // Without this check the test would pass even if the report never came and the handler had
        // compared nothing.
        EXPECT_TRUE(reported);
    }
}

TEST_F(ImportRun, AFileThatCannotBeOpenedAgainStopsTheRunBeforeAnythingIsStored) {
    UseFile(Customers());
    // The field list was read before the file vanished, so the description of the file is
    // complete; the run fails because it opens the file again by its path.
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
    // The table layer has already told the user, in its own wording and under its own caption, so
    // the run adds no second box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Can't open the table " + adress + ": Table was not found");
    EXPECT_EQ(boxes.Last().caption, "Message");
}

TEST_F(ImportRun, TheMappingFollowsTheTargetRowsAndTheFieldWidths) {
    UseFile(Customers());
    TABLEHANDLE th = 0;
    ASSERT_EQ(PXTblOpen(adress.c_str(), &th, 0, 0), PXSUCCESS);
    TMappingProblem problem;
    // "nachname" is in small letters on purpose: source names are matched without regard to case.
    auto m = BuildMapping(th, dbf,
                          Rows({"NAME\tnachname", "STRASSE\tSTRASSE", "GRUPPE\tKUNDE",
                                "FIRMA\tNACHNAME", "LAND\tORT"}),
                          &problem);
    ASSERT_TRUE(m);
    EXPECT_EQ(problem.kind, TMappingProblem::None);
    // Entries stand in the order of ImportTargetFields, so the lambda looks up the index by name
    // and the expectations need not depend on that order.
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
    // The length is the smaller of the source's and the target's width, and offsets count from the
    // deletion flag at 0. STRASSE starts at 1 + 50 + 20 = 71. A target without a pair still has
    // its handle and width, but offset -1 and length 0, so nothing is copied.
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
    // Here the problem names the dBASE field that was not found, whereas for a missing row it
    // names the target.
    EXPECT_FALSE(BuildMapping(th, dbf, Rows({"PLZ\tPOSTLEITZ"}), &problem));
    EXPECT_EQ(problem.kind, TMappingProblem::DbfField);
    EXPECT_EQ(problem.name, "POSTLEITZ");
    PXTblClose(th);
}

// ---- Imports in processes of their own ---------------------------------------

#ifdef ZOLIMP_WORKER
namespace {

// An import run in a child process; its message boxes as "caption|text".
class ImportProcess {
public:
    ImportProcess(const std::vector<std::string>& options, const std::string& table,
                  const std::string& dbfPath, const std::vector<std::string>& pairs) {
        QStringList args;
        for (const std::string& o : options) args << QString::fromStdString(o);
        // The order is fixed by the worker: options, table, dBASE file, code page number, then the
        // pairs.
        args << QString::fromStdString(table) << QString::fromStdString(dbfPath) << "850";
        for (const std::string& p : pairs) args << QString::fromStdString(p);
        p_.start(ZOLIMP_WORKER, args);
        EXPECT_TRUE(p_.waitForStarted(30000));
    }
    // Waits for "ready" (option --wait).
    void Ready() {
        EXPECT_TRUE(p_.waitForReadyRead(60000));
        EXPECT_EQ(p_.readLine().toStdString(), "ready\n");
    }
    // The worker waits in fgets, so the line end is part of the signal.
    void Go() { p_.write("go\n"); }
    // Waits for the end; the boxes, Windows-1252, line breaks restored.
    std::vector<std::string> Boxes() {
        // Call this once per process: reading the output also uses it up.
        EXPECT_TRUE(p_.waitForFinished(300000));
        EXPECT_EQ(p_.exitStatus(), QProcess::NormalExit);
        // Exit code 0 says only that the worker got through. Whether the import succeeded is seen
        // from the boxes alone.
        EXPECT_EQ(p_.exitCode(), 0) << p_.readAllStandardError().toStdString();
        std::vector<std::string> boxes;
        for (const QByteArray& line : p_.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) continue;
            // The worker writes UTF-8, and each line break inside a box as a backslash and an "n"
            // so that one box is one line. Both are turned back here for comparison with the
            // Windows-1252 texts.
            std::string b = platform::Utf8ToAnsi(line.toStdString());
            for (std::size_t at; (at = b.find("\\n")) != std::string::npos;) b.replace(at, 2, "\n");
            boxes.push_back(b);
        }
        return boxes;
    }

private:
    QProcess p_;
};

// Names of a file's records: prefix and number.
DbfWriter Named(const std::string& prefix, int count) {
    DbfWriter w;
    w.Field("NAME", 'C', 12);
    for (int i = 0; i < count; ++i) w.Record({prefix + std::to_string(i)});
    return w;
}

} // namespace

// Two imports into one ADRESS that both read the last number before either
// stores anything: every record is stored once, under a number of its own.
void ExpectTwoImportsSideBySide(const std::string& adress, const testsupport::TempDir& dir) {
    AddCustomers(adress, {"000010"});
    const int n = 4000;
    Named("A", n).Write(dir.File("A.DBF"));
    Named("B", n).Write(dir.File("B.DBF"));
    // Both read the last number before either stores anything.
    ImportProcess a({"--wait"}, adress, dir.File("A.DBF"), {"NAME\tNAME"});
    ImportProcess b({"--wait"}, adress, dir.File("B.DBF"), {"NAME\tNAME"});
    a.Ready();
    b.Ready();
    a.Go();
    b.Go();
    const std::string done = "Info|" + std::to_string(n) + " Records erfolgreich importiert ";
    EXPECT_EQ(a.Boxes(), std::vector<std::string>{done});
    EXPECT_EQ(b.Boxes(), std::vector<std::string>{done});

    std::vector<Row> rows = ReadAdress(adress);
    // Two times 4000 imported records and the one old customer make 8001 rows. As the 8000
    // different names are also found below, no record can be in the table twice.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * n + 1));
    std::set<std::string> names;
    for (const Row& r : rows) names.insert(Field(r, FLD_NAME));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(names.count("A" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(names.count("B" + std::to_string(i)), 1u) << i;
    }
    // Numbers are unique by the primary key; they all follow the old one.
    EXPECT_EQ(Field(rows.front(), FLD_KDNR), "000010");
    // Comparing as text gives the order of the numbers because they have six digits with leading
    // zeros.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(Field(rows[i], FLD_KDNR), "000010");
}

TEST_F(ImportRun, TwoImportsStartedTogetherStoreEveryRecordWithDistinctNumbers) {
    ExpectTwoImportsSideBySide(adress, dir);
}

// ADRESS on the tests' database server.
class ImportRunOnServer : public ImportRun {
protected:
    void SetUp() override {
        // The base class goes first because it sets adress itself. Afterwards the name points to
        // the server, and the inherited helpers work on that table.
        ImportRun::SetUp();
        adress = db.Table("ADRESS");
        TAdressTable table(adress.c_str());
        ASSERT_EQ(table.GetStatus(), 0);
    }
    testsupport::ServerDatabase db;
};

TEST_F(ImportRunOnServer, TwoImportsStartedTogetherStoreEveryRecordWithDistinctNumbers) {
    ExpectTwoImportsSideBySide(adress, dir);
}

TEST_F(ImportRunOnServer, TheImportRunStoresEveryFieldAndMessagesNameTheServer) {
    UseFile(Customers());
    const TImportResult r = Run();
    EXPECT_EQ(r.stored, 3u);
    const std::vector<Row> rows = ReadAdress(adress);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Field(rows[0], FLD_NAME), "M\xFCller");
    EXPECT_EQ(Field(rows[2], FLD_STADT), "M\xFCnchen");
    // An address table of the older layout: the refusal names the table and
    // the server, never the URI.
    const std::string old = db.Table("ALT");
    // The run above left its success message, which would spoil the count of boxes below.
    boxes.Clear();
    ASSERT_EQ(PXTblCreate(old.c_str(), 18, AdressFieldNames, AdressFieldTypes), PXSUCCESS);
    // Run always imports into adress, so the call is written out for the other table.
    EXPECT_EQ(RunImport(old.c_str(), dbf, Rows(kPairs), OemCodePage::Cp850, nullptr, &recorder).end,
              ImportEnd::NotStarted);
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string& text = boxes.Last().text;
    EXPECT_NE(text.find("Die Adre\xDFtabelle ALT auf dem Datenbank-Server (server "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("postgresql:"), std::string::npos) << text;
}

TEST_F(ImportRun, AnImportIntoATableThatCannotBeWrittenStopsWithOneMessage) {
    AddCustomers(adress, {"000001", "000002"});
    Named("N", 500).Write(dir.File("N.DBF"));
    // Another user, who may read the data directory but not write it.
    namespace fs = std::filesystem;
    const fs::perms dirPerms = fs::status(dir.Path()).permissions();
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const auto& e : fs::directory_iterator(dir.Path()))
        fs::permissions(e.path(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // In the end the files can be read but not written, and the directory takes no new files
    // either. The child gives up root for the user nobody, since root is not held back by
    // permissions.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    ImportProcess p({"--as-nobody"}, adress, dir.File("N.DBF"), {"NAME\tNAME"});
    const std::vector<std::string> boxes = p.Boxes();
    // The permissions go back before the first ASSERT, which would leave the test early; the
    // checks inside Boxes do not return. Later reads and the removal of the directory need them.
    fs::permissions(dir.Path(), dirPerms);
    for (const auto& e : fs::directory_iterator(dir.Path()))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add);
    // There are 500 records to store, but the failure is reported once and not for each of them.
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back());
    EXPECT_NE(boxes[0].find(adress), std::string::npos) << boxes[0];
    EXPECT_EQ(ReadAdress(adress).size(), 2u);
}

TEST_F(ImportRun, OnAFullDiskTheReportSaysHowManyAreInTheTable) {
    const int n = 20000;
    Named("Voller Datentraeger ", n).Write(dir.File("VIEL.DBF"));
    struct Case {
        const char* what;
        long before;       // addresses in the table before the import
        const char* limit; // bytes up to which a file of the process may be written
    } cases[] = {
        // The whole load is one commit at the end, and it fails.
        {"into an empty table", 0, "600000"},
        // Into a large table the records are committed every second or so:
        // the changes fill the table's log, and the disk is full in the middle
        // of the run.
        {"into a large table", 40000, "1500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PXTblCreate(adress.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
                  PXSUCCESS);
        {
            // The block closes this table object before the table is filled and the child opens
            // it.
            TAdressTable keys(adress.c_str()); // the indexes of a new table
            ASSERT_EQ(keys.CreateIndexes(), PXSUCCESS);
        }
        {
            TABLEHANDLE th = 0;
            ASSERT_EQ(PXTblOpen(adress.c_str(), &th, 0, 0), PXSUCCESS);
            RECORDHANDLE rh = 0;
            ASSERT_EQ(PXRecBufOpen(th, &rh), PXSUCCESS);
            for (long k = 1; k <= c.before; ++k) {
                char kdnr[8];
                platform::FormatText(kdnr, sizeof kdnr, "%06ld", k);
                // One buffer serves the whole loop, so it is emptied before each address is put
                // in.
                PXRecBufEmpty(rh);
                PXPutAlpha(rh, FLD_KDNR, kdnr);
                PXPutAlpha(rh, FLD_NAME, "Schon da");
                ASSERT_EQ(PXRecAppend(th, rh), PXSUCCESS);
            }
            ASSERT_EQ(PXTblClose(th), PXSUCCESS);
        }
        // The limit holds for the child only, so the test itself can fill and read the table
        // freely. It applies to each file on its own, not to their sum.
        ImportProcess p({"--fsize", c.limit}, adress, dir.File("VIEL.DBF"), {"NAME\tNAME"});
        const std::vector<std::string> boxes = p.Boxes();
        ASSERT_FALSE(boxes.empty());
        // What was there before is subtracted. If old addresses were lost, the unsigned difference
        // would wrap to a huge value and the next check would fail as well.
        const std::size_t inTable = ReadAdress(adress).size() - static_cast<std::size_t>(c.before);
        ASSERT_LT(inTable, static_cast<std::size_t>(n));
        // The report has to give what is really in the table, not how many records had been handed
        // over when the commit failed.
        EXPECT_EQ(boxes.back(),
                  "Info|Nach " + std::to_string(inTable) + " importierten Records abgebrochen ");
        for (const std::string& b : boxes) EXPECT_EQ(b.find("erfolgreich"), std::string::npos) << b;
        // The first message says why.
        EXPECT_EQ(boxes.front().rfind("Fehler|", 0), 0u) << boxes.front();
    }
}
#endif

TEST(CustomerNumbers, TheValueIsTheLeadingDigits) {
    EXPECT_EQ(CustNoValue("000041"), 41);
    EXPECT_EQ(CustNoValue("999999"), 999999);
    // Reading stops at the first character that is no digit, so only the four zeros count. A
    // leading blank is not skipped either, unlike with atol. The result 0 thus also stands for a
    // key without a number.
    EXPECT_EQ(CustNoValue("0000A1"), 0);
    EXPECT_EQ(CustNoValue("12AB"), 12);
    EXPECT_EQ(CustNoValue(" 12"), 0);
    EXPECT_EQ(CustNoValue(""), 0);
}
