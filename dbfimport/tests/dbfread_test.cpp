#include "dbfimport/dbfread.h"
#include "dbfimport/testsupport/dbfwriter.h"

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

using testsupport::DbfWriter;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

const char* const kCannotOpen = "Kann die Datei nicht öffnen";
const char* const kInvalid = "Ungültige Datei";
const char* const kTooMany = "Zuviele Felder oder ungültige Datei";
// The memory file of the process opens as a regular file, and reading its
// first page fails with an I/O error: a real hard read error.
const char* const kUnreadable = "/proc/self/mem";

// The address file of the tests: name, first name, town, postcode, birthday,
// customer flag and an amount.
DbfWriter Addresses(std::uint8_t version = 0x03) {
    DbfWriter w(version);
    w.Field("NAME", 'C', 30)
        .Field("VORNAME", 'C', 20)
        .Field("ORT", 'C', 25)
        .Field("PLZ", 'C', 5)
        .Field("GEBURT", 'D', 8)
        .Field("KUNDE", 'L', 1)
        .Field("UMSATZ", 'N', 10, 2);
    w.Record({"M\x81ller", "Hans", "K\x94ln", "50667", "19610412", "T", "1234.50"});
    w.Record({"Schmidt", "Anna", "Berlin", "10115", "19700101", "F", "0.00"}, true);
    w.Record({"Wei\xE1", "Otto", "M\x81nchen", "80331", "        ", "?", "-17.25"});
    return w;
}

class DbfRead : public ::testing::Test {
protected:
    // Writes w as a file named name and reads its fields.
    std::int16_t Read(const DbfWriter& w, const std::string& name = "KUNDEN.DBF") {
        w.Write(dir.File(name));
        info.path = platform::AnsiPath(dir.File(name));
        return ReadDbfFields(info, lines);
    }
    std::int16_t ReadBytes(const std::string& bytes) {
        WriteFileBytes(dir.File("RAW.DBF"), bytes);
        info.path = dir.File("RAW.DBF");
        return ReadDbfFields(info, lines);
    }
    // The one box that the failure showed, with the reader's caption and style.
    void ExpectRefused(std::int16_t result, const char* text) {
        EXPECT_EQ(result, -1);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Last().text, text);
        EXPECT_EQ(boxes.Last().caption, "Fehler");
        EXPECT_EQ(boxes.Last().style, platform::MB_OK);
        EXPECT_EQ(boxes.Last().owner, nullptr);
        EXPECT_EQ(info.fieldCount, 0);
        boxes.Clear();
    }
    void ExpectAccepted(std::int16_t result) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Last().text : "");
    }

    TempDir dir;
    ScriptedResponder boxes;
    TDbfInfo info;
    std::vector<std::string> lines;
};

TEST_F(DbfRead, AcceptsDbaseThreeAndFourWithAndWithoutMemo) {
    for (std::uint8_t version : {0x03, 0x83, 0x8B}) {
        SCOPED_TRACE(static_cast<int>(version));
        DbfWriter w = Addresses(version);
        if (version & 0x80) {
            w = DbfWriter(version);
            w.Field("NAME", 'C', 30).Field("NOTIZ", 'M', 10).Field("ORT", 'C', 25);
            w.Record({"Meier", "Kunde seit 1988", "Bonn"}).Record({"Kurz", "", "Ulm"});
        }
        lines.clear();
        ExpectAccepted(Read(w));
        EXPECT_EQ(info.Version(), version);
        EXPECT_EQ(info.fieldCount, w.FieldCount());
        EXPECT_EQ(lines.size(), w.FieldCount());
        EXPECT_EQ(info.RecordCount(), (version & 0x80) ? 2u : 3u);
        EXPECT_EQ(info.HeaderLength(), 32 + 32 * w.FieldCount() + 1);
        EXPECT_EQ(info.RecordLength(), w.LayoutRecordLength());
        if (version & 0x80) {
            EXPECT_EQ(lines[1], "NOTIZ\tM\t 10\t  0");
            EXPECT_TRUE(std::filesystem::exists(dir.File("KUNDEN.DBT")));
        }
    }
}

TEST_F(DbfRead, RefusesOtherVersionBytes) {
    // 0x04 and 0x84 are dBASE 7, whose layout this reader does not read.
    for (std::uint8_t version : {0x02, 0x05, 0x30, 0x00, 0xF5, 0x04, 0x84}) {
        SCOPED_TRACE(static_cast<int>(version));
        ExpectRefused(Read(Addresses(version)), kInvalid);
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(DbfRead, FieldLinesInFileOrder) {
    struct Case {
        const char* name;
        char type;
        std::uint8_t length, decimals;
        const char* line;
    };
    const Case cases[] = {
        {"NAME", 'C', 30, 0, "NAME\tC\t 30\t  0"},
        {"BETRAG", 'N', 10, 2, "BETRAG\tN\t 10\t  2"},
        {"DATUM", 'D', 8, 0, "DATUM\tD\t  8\t  0"},
        {"AKTIV", 'L', 1, 0, "AKTIV\tL\t  1\t  0"},
        {"NOTIZ", 'M', 10, 0, "NOTIZ\tM\t 10\t  0"},
        {"LANG", 'C', 254, 0, "LANG\tC\t254\t  0"},
        {"MAX", 'N', 255, 255, "MAX\tN\t255\t255"},
        {"ABCDEFGHIJ", 'F', 20, 5, "ABCDEFGHIJ\tF\t 20\t  5"},
        // Eleven name bytes leave no terminator; the name ends with the eleventh.
        {"ABCDEFGHIJK", 'C', 3, 0, "ABCDEFGHIJK\tC\t  3\t  0"},
        {"a", 'c', 1, 0, "a\tc\t  1\t  0"},
    };
    DbfWriter w(0x8B);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        w.Field(c.name, c.type, c.length, c.decimals);
        expected.push_back(c.line);
    }
    lines.push_back("from before");
    expected.insert(expected.begin(), "from before");
    ExpectAccepted(Read(w));
    EXPECT_EQ(lines, expected);
}

TEST_F(DbfRead, OffsetsFollowTheFieldLengths) {
    DbfWriter w;
    w.Field("KDNR", 'C', 6).Field("NAME", 'C', 30).Field("DATUM", 'D', 8);
    ExpectAccepted(Read(w));
    ASSERT_EQ(info.fieldCount, 3);
    EXPECT_EQ(info.offsets[0], 1);
    EXPECT_EQ(info.offsets[1], 7);
    EXPECT_EQ(info.offsets[2], 37);
}

TEST_F(DbfRead, FieldCountComesFromTheHeaderLength) {
    // 33 is a file without fields.
    ExpectAccepted(Read(DbfWriter()));
    EXPECT_EQ(info.fieldCount, 0);
    EXPECT_TRUE(lines.empty());

    // Exactly 128 fields; the 129th is too many.
    DbfWriter full;
    for (int i = 0; i < 128; ++i) full.Field("F" + std::to_string(i), 'C', 2);
    ExpectAccepted(Read(full));
    EXPECT_EQ(info.fieldCount, 128);
    EXPECT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines[127], "F127\tC\t  2\t  0");
    EXPECT_EQ(info.offsets[127], 1 + 127 * 2);

    lines.clear();
    full.Field("F128", 'C', 2);
    ExpectRefused(Read(full), kTooMany);
    EXPECT_TRUE(lines.empty());

    // Below 33 the count wraps around.
    for (std::uint16_t length : {32, 0, 1}) {
        SCOPED_TRACE(length);
        ExpectRefused(Read(DbfWriter().SetHeaderLength(length)), kTooMany);
    }
}

TEST_F(DbfRead, ReservedRoomAfterTheDescriptors) {
    // A writer that leaves a spare byte or a whole spare block after the
    // terminator: the fields end at the terminator, the records at the header
    // length.
    for (std::size_t padding : {1u, 40u, 263u}) {
        SCOPED_TRACE(padding);
        DbfWriter w = Addresses();
        w.HeaderPadding(padding);
        lines.clear();
        ExpectAccepted(Read(w));
        EXPECT_EQ(info.fieldCount, 7);
        EXPECT_EQ(info.HeaderLength(), w.LayoutHeaderLength());

        TDbfReader reader(info);
        reader.SeekFirstRecord();
        std::string rec(info.RecordLength(), '\0');
        ASSERT_EQ(reader.ReadRecord(rec.data(), info.RecordLength()), info.RecordLength());
        EXPECT_EQ(rec, w.RecordBytes(0));
    }
}

TEST_F(DbfRead, RefusesFilesShorterThanTheirHeader) {
    DbfWriter w = Addresses();
    w.SetRecordCount(0);
    std::string bytes = w.Bytes().substr(0, w.LayoutHeaderLength());
    // Whole header, no records: fine.
    ExpectAccepted(ReadBytes(bytes));
    // Cut in the header, in a descriptor, and just before the terminator.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                             std::size_t{32 + 32 * 3 + 5}, bytes.size() - 1}) {
        SCOPED_TRACE(size);
        ExpectRefused(ReadBytes(bytes.substr(0, size)), kInvalid);
    }
    // A header length beyond the end of the file.
    ExpectRefused(Read(Addresses().SetHeaderLength(4000)), kInvalid);
}

// A file in the layout of dBASE 7: a header of 68 bytes with the language
// driver's name, then descriptors of 48 bytes (a name of 32 bytes).
std::string DbaseSeven(std::uint8_t version) {
    std::string h(68, '\0');
    const std::uint16_t headerLength = 68 + 2 * 48 + 1, recordLength = 1 + 10 + 8;
    h[0] = static_cast<char>(version);
    h[4] = 1; // one record
    h[8] = static_cast<char>(headerLength & 0xFF);
    h[9] = static_cast<char>(headerLength >> 8);
    h[10] = static_cast<char>(recordLength);
    h.replace(32, 7, "DBWINUS");
    for (auto [name, type, length] : {std::tuple{"NAME", 'C', 10}, std::tuple{"PLZ", 'C', 8}}) {
        std::string d(48, '\0');
        d.replace(0, std::strlen(name), name);
        d[32] = type;
        d[33] = static_cast<char>(length);
        h += d;
    }
    return h + "\x0D" + " Meier     12345   " + "\x1A";
}

TEST_F(DbfRead, RefusesInconsistentAndForeignHeaders) {
    const std::uint16_t layout = Addresses().LayoutRecordLength();
    DbfWriter zeroLength;
    zeroLength.Field("NAME", 'C', 10).Field("LEER", 'C', 0).Field("ORT", 'C', 5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"record length beyond the fields", Addresses().SetRecordLength(layout + 10).Bytes()},
        {"record length short of the fields", Addresses().SetRecordLength(layout - 1).Bytes()},
        {"record length 0", Addresses().SetRecordLength(0).Bytes()},
        {"no fields but a record length of 2", DbfWriter().SetRecordLength(2).Bytes()},
        {"a field of length 0", zeroLength.Bytes()},
        {"type byte a digit", DbfWriter().Field("NAME", '5', 10).Bytes()},
        {"type byte zero", DbfWriter().Field("NAME", '\0', 10).Bytes()},
        {"type byte not ASCII", DbfWriter().Field("NAME", '\xC4', 10).Bytes()},
        {"dBASE 7", DbaseSeven(0x04)},
        {"dBASE 7 with memo", DbaseSeven(0x84)},
        // The version alone refuses it, however the rest looks.
        {"dBASE 7 version, dBASE III layout", Addresses(0x04).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(ReadBytes(c.bytes), kInvalid);
        EXPECT_TRUE(lines.empty());
    }
    // The deletion mark alone is a record of one byte.
    ExpectAccepted(Read(DbfWriter().SetRecordLength(1)));
}

TEST_F(DbfRead, DeletionMarksShowShiftedRecords) {
    DbfWriter w;
    w.Field("NAME", 'C', 10).Field("NR", 'N', 6);
    for (int i = 0; i < 3000; ++i)
        w.Record({"Name " + std::to_string(i), std::to_string(i)}, i % 7 == 3);
    ExpectAccepted(Read(w));
    std::uint32_t record = 99;
    unsigned char found = 0;
    EXPECT_EQ(DbfCheckDeletionMarks(info, &record, &found), 1);
    EXPECT_EQ(record, 99u);

    // A transfer in text mode made the line feed in record 1500 a CR LF: from
    // the next record on, every record starts one byte late.
    std::string bytes = w.Bytes();
    const std::size_t at = info.HeaderLength() + 1499u * info.RecordLength() + 5;
    bytes[at] = '\n';
    bytes.insert(at, 1, '\r');
    WriteFileBytes(dir.File("KUNDEN.DBF"), bytes);
    EXPECT_EQ(DbfCheckDeletionMarks(info, &record, &found), 0);
    EXPECT_EQ(record, 1501u);
    EXPECT_EQ(found, '9'); // the last digit of record 1500's number
    // A header that counts more records than the file holds: the marks that
    // are there are checked, the missing ones are the import's matter.
    ExpectAccepted(Read(DbfWriter(w).SetRecordCount(5000)));
    EXPECT_EQ(DbfCheckDeletionMarks(info, &record, &found), 1);

    info.path = kUnreadable;
    EXPECT_EQ(DbfCheckDeletionMarks(info, &record, &found), -1);
}

TEST_F(DbfRead, CodePageFromTheLanguageDriverOrACpgFile) {
    struct Case {
        std::uint8_t driver;
        const char* cpgName; // nullptr: no .cpg file
        const char* cpgText;
        TDbfCodePage::Source source;
        int number;
    } cases[] = {
        {0x00, nullptr, "", TDbfCodePage::None, 0},
        {0x01, nullptr, "", TDbfCodePage::LanguageDriver, 437},
        {0x02, nullptr, "", TDbfCodePage::LanguageDriver, 850},
        {0x03, nullptr, "", TDbfCodePage::LanguageDriver, 1252},
        {0x57, nullptr, "", TDbfCodePage::LanguageDriver, 1252},
        {0x64, nullptr, "", TDbfCodePage::LanguageDriver, 852},
        {0xC8, nullptr, "", TDbfCodePage::LanguageDriver, 1250},
        {0x65, nullptr, "", TDbfCodePage::LanguageDriver, 866},
        {0x26, nullptr, "", TDbfCodePage::LanguageDriver, 866},
        {0xFE, nullptr, "", TDbfCodePage::None, 0}, // no driver of the format
        // The .cpg file wins over the byte.
        {0x57, "KUNDEN.cpg", "UTF-8", TDbfCodePage::CpgFile, 65001},
        {0x00, "KUNDEN.CPG", "1252\r\n", TDbfCodePage::CpgFile, 1252},
        {0x02, "kunden.cpg", "1252", TDbfCodePage::LanguageDriver, 850}, // another name
        {0x00, "KUNDEN.cpg", "\xEF\xBB\xBFISO-8859-1\n", TDbfCodePage::CpgFile, 28591},
        {0x02, "KUNDEN.cpg", "EBCDIC", TDbfCodePage::LanguageDriver, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.driver));
        SCOPED_TRACE(c.cpgText);
        TempDir here;
        DbfWriter w = Addresses();
        std::string bytes = w.Bytes();
        bytes[29] = static_cast<char>(c.driver);
        WriteFileBytes(here.File("KUNDEN.DBF"), bytes);
        if (c.cpgName) WriteFileBytes(here.File(c.cpgName), c.cpgText);
        info.path = here.File("KUNDEN.DBF");
        ExpectAccepted(ReadDbfFields(info, lines));
        const TDbfCodePage cp = DbfDeclaredCodePage(info);
        EXPECT_EQ(cp.source, c.source);
        EXPECT_EQ(cp.number, c.number);
        if (std::string(c.cpgText) == "EBCDIC") {
            EXPECT_EQ(cp.cpgText, "EBCDIC");
            EXPECT_EQ(cp.cpgPath, here.File("KUNDEN.cpg"));
        }
    }
}

TEST_F(DbfRead, CannotOpen) {
    info.path = dir.File("FEHLT.DBF");
    ExpectRefused(ReadDbfFields(info, lines), kCannotOpen);
    info.path = dir.Path();
    ExpectRefused(ReadDbfFields(info, lines), kCannotOpen);
}

TEST_F(DbfRead, HardReadError) {
    info.path = kUnreadable;
    ExpectRefused(ReadDbfFields(info, lines), "Kann die Datei nicht lesen");
}

TEST_F(DbfRead, LongPathsAndUmlautsInPaths) {
    // Far beyond the old 63 characters; the path is Windows-1252 inside the
    // program and UTF-8 on disk.
    std::string sub = dir.Path();
    for (int i = 0; i < 6; ++i) sub += std::string(40, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directories(sub);
    std::string ansiName = "Kunden M\xFCller.DBF";
    Addresses().Write(sub + platform::NativePath(ansiName));
    info.path = platform::AnsiPath(sub) + ansiName;
    ASSERT_GT(info.path.size(), 250u);
    ExpectAccepted(ReadDbfFields(info, lines));
    EXPECT_EQ(info.fieldCount, 7);

    TDbfReader reader(info);
    EXPECT_TRUE(reader.IsOpen());
}

TEST_F(DbfRead, FindFieldFoldsCaseAndCutsTheName) {
    DbfWriter w;
    w.Field("NAME", 'C', 30)
        .Field("Ort", 'C', 20)
        .Field("NAME", 'C', 5)
        .Field("ABCDEFGHIJ", 'C', 1);
    ExpectAccepted(Read(w));
    EXPECT_EQ(FindDbfField(info, "NAME"), 0);
    EXPECT_EQ(FindDbfField(info, "name"), 0); // of two equal names the first
    EXPECT_EQ(FindDbfField(info, "ORT"), 1);
    EXPECT_EQ(FindDbfField(info, "abcdefghij"), 3);
    EXPECT_EQ(FindDbfField(info, "PLZ"), -1);
    EXPECT_EQ(FindDbfField(info, ""), -1);
    EXPECT_EQ(FindDbfField(info, "NAM"), -1);
    EXPECT_EQ(FindDbfField(info, "NAME "), -1);
    // Only the first 20 characters are compared, and no name is that long.
    EXPECT_EQ(FindDbfField(info, std::string(21, 'A')), -1);
    EXPECT_EQ(FindDbfField(info, std::string(5000, 'N')), -1);

    TDbfFieldDesc desc;
    desc.fill(0xEE);
    EXPECT_EQ(GetDbfFieldDesc(info, desc, "ort"), 1);
    EXPECT_EQ(desc, info.fields[1]);
    EXPECT_EQ(DbfFieldName(desc), "Ort");
    EXPECT_EQ(DbfFieldLength(desc), 20);
    TDbfFieldDesc untouched;
    untouched.fill(0xEE);
    EXPECT_EQ(GetDbfFieldDesc(info, untouched, "STRASSE"), -1);
    for (unsigned char b : untouched) EXPECT_EQ(b, 0xEE);
}

TEST_F(DbfRead, NothingIsFoundInARefusedFile) {
    ExpectAccepted(Read(Addresses()));
    ASSERT_EQ(FindDbfField(info, "ORT"), 2);
    // The same info with a file that is cut in its descriptors.
    ExpectRefused(ReadBytes(Addresses().Bytes().substr(0, 150)), kInvalid);
    EXPECT_EQ(FindDbfField(info, "ORT"), -1);
    EXPECT_EQ(FindDbfField(info, "NAME"), -1);
}

class DbfReaderTest : public DbfRead {};

TEST_F(DbfReaderTest, ReadsEveryRecordAsItsRawBytes) {
    DbfWriter w = Addresses();
    ExpectAccepted(Read(w));
    TDbfReader reader(info);
    ASSERT_TRUE(reader.IsOpen());
    reader.SeekFirstRecord();
    const std::uint16_t len = info.RecordLength();
    std::vector<char> buf(len + 5, '#');
    for (std::uint32_t i = 0; i < info.RecordCount(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reader.ReadRecord(buf.data(), len), len);
        std::string_view rec(buf.data(), len);
        EXPECT_EQ(rec, w.RecordBytes(i));
        EXPECT_EQ(DbfRecordDeleted(rec), i == 1);
        EXPECT_EQ(buf[len], '#');
    }
    std::string first = w.RecordBytes(0);
    EXPECT_EQ(DbfFieldBytes(info, first, 0), "M\x81ller" + std::string(24, ' '));
    EXPECT_EQ(DbfFieldBytes(info, first, 4), "19610412");
    EXPECT_EQ(DbfFieldBytes(info, first, 5), "T");
    EXPECT_EQ(DbfFieldBytes(info, first, 6), "   1234.50");
    // Past the records only the end marker is left.
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), 1);
    EXPECT_EQ(buf[0], '\x1A');
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), 0);
    EXPECT_FALSE(reader.IsBad());

    // Seeking again starts over after the end of the file.
    reader.SeekFirstRecord();
    ASSERT_EQ(reader.ReadRecord(buf.data(), len), len);
    EXPECT_EQ(std::string_view(buf.data(), len), w.RecordBytes(0));
}

TEST_F(DbfReaderTest, SizeLargerThanTheRecordReadsOneRecordSmallerReadsPart) {
    DbfWriter w = Addresses();
    ExpectAccepted(Read(w));
    TDbfReader reader(info);
    reader.SeekFirstRecord();
    const std::uint16_t len = info.RecordLength();
    std::vector<char> buf(1000, '#');
    ASSERT_EQ(reader.ReadRecord(buf.data(), 1000), len);
    EXPECT_EQ(std::string_view(buf.data(), len), w.RecordBytes(0));
    EXPECT_EQ(buf[len], '#');
    // A smaller size reads only that many bytes.
    ASSERT_EQ(reader.ReadRecord(buf.data(), 10), 10);
    EXPECT_EQ(std::string_view(buf.data(), 10), w.RecordBytes(1).substr(0, 10));
    EXPECT_EQ(buf[10], w.RecordBytes(0)[10]); // the rest of the buffer is left alone
    EXPECT_EQ(reader.ReadRecord(buf.data(), 0), 0);
}

TEST_F(DbfReaderTest, TruncatedLastRecordAndMissingRecords) {
    DbfWriter w = Addresses();
    w.EndMarker(false).SetRecordCount(5); // the header promises more than there is
    std::string bytes = w.Bytes();
    bytes.resize(bytes.size() - 20);
    ExpectAccepted(ReadBytes(bytes));
    EXPECT_EQ(info.RecordCount(), 5u);

    TDbfReader reader(info);
    reader.SeekFirstRecord();
    const std::uint16_t len = info.RecordLength();
    std::vector<char> buf(len + 5);
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), len);
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), len);
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), len - 20);
    EXPECT_EQ(std::string_view(buf.data(), len - 20), w.RecordBytes(2).substr(0, len - 20));
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), 0);
    EXPECT_EQ(reader.ReadRecord(buf.data(), len), 0);
    EXPECT_FALSE(reader.IsBad());
}

TEST_F(DbfReaderTest, FieldBytesStayInsideAShortRecord) {
    ExpectAccepted(Read(Addresses()));
    std::string cut = Addresses().RecordBytes(0).substr(0, 40);
    EXPECT_EQ(DbfFieldBytes(info, cut, 0).size(), 30u);
    EXPECT_EQ(DbfFieldBytes(info, cut, 1), "Hans     "); // 9 of its 20 bytes are there
    EXPECT_EQ(DbfFieldBytes(info, cut, 2), "");
    EXPECT_EQ(DbfFieldBytes(info, cut, 7), "");
    EXPECT_EQ(DbfFieldBytes(info, cut, -1), "");
}

TEST_F(DbfReaderTest, FileThatCannotBeOpenedReadsNothing) {
    ExpectAccepted(Read(Addresses()));
    std::filesystem::remove(dir.File("KUNDEN.DBF"));
    TDbfReader reader(info);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, kCannotOpen);
    EXPECT_EQ(boxes.Last().caption, "Fehler");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.IsBad());
    reader.SeekFirstRecord();
    char buf[8] = "unread";
    EXPECT_EQ(reader.ReadRecord(buf, sizeof buf), TDbfReader::kNotOpen);
    EXPECT_STREQ(buf, "unread");
}

TEST_F(DbfReaderTest, HardReadErrorLeavesTheStreamBad) {
    ExpectAccepted(Read(Addresses()));
    info.path = kUnreadable;
    TDbfReader reader(info);
    ASSERT_TRUE(reader.IsOpen());
    reader.SeekFirstRecord();
    std::vector<char> buf(info.RecordLength());
    EXPECT_EQ(reader.ReadRecord(buf.data(), info.RecordLength()), 0);
    EXPECT_TRUE(reader.IsBad());
}

TEST(DbfRecord, DeletionMark) {
    EXPECT_TRUE(DbfRecordDeleted("*Meier"));
    EXPECT_FALSE(DbfRecordDeleted(" Meier"));
    EXPECT_FALSE(DbfRecordDeleted(""));
}

} // namespace
