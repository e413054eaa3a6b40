#include "dbfimport/dbfread.h"
#include "dbfimport/testsupport/dbfwriter.h"

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using testsupport::DbfWriter;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

const char* const kCannotOpen = "Kann die Datei nicht öffnen";
const char* const kInvalid = "Ungültige Datei";
const char* const kTooMany = "Zuviele Felder oder ungültige Datei";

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
    for (std::uint8_t version : {0x03, 0x83, 0x04, 0x84, 0x8B}) {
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
    for (std::uint8_t version : {0x02, 0x05, 0x30, 0x00, 0xF5}) {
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
        {"a", 'C', 0, 0, "a\tC\t  0\t  0"},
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

TEST_F(DbfRead, RefusesFieldsBeyondTheRecordLength) {
    DbfWriter w = Addresses();
    std::uint16_t layout = w.LayoutRecordLength();
    ExpectRefused(Read(w.SetRecordLength(layout - 1)), kInvalid);
    ExpectRefused(Read(w.SetRecordLength(0)), kInvalid);
    // The deletion mark alone needs one byte.
    ExpectRefused(Read(DbfWriter().SetRecordLength(0)), kInvalid);
    ExpectAccepted(Read(DbfWriter().SetRecordLength(1)));
    // A longer record is fine: the fields are all inside it.
    ExpectAccepted(Read(w.SetRecordLength(layout + 10)));
    EXPECT_EQ(info.RecordLength(), layout + 10);
}

TEST_F(DbfRead, CannotOpen) {
    info.path = dir.File("FEHLT.DBF");
    ExpectRefused(ReadDbfFields(info, lines), kCannotOpen);
    info.path = dir.Path();
    ExpectRefused(ReadDbfFields(info, lines), kCannotOpen);
}

// The memory file of the process opens as a regular file, and reading its
// first page fails with an I/O error: a real hard read error.
const char* const kUnreadable = "/proc/self/mem";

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
