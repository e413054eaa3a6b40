// Reading old tables whatever shape their files are in: damaged and foreign
// files are refused with the reason, deleted and unused space is never read.
#include "copy/pxfile.h"
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"

#include <functional>
#include <gtest/gtest.h>

using namespace copytest;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using zolcopy::PxCheck;
using zolcopy::PxTableFile;

namespace {

// Positions in an old table file, read from its header.
struct Layout {
    std::string bytes;
    int recordSize() const { return U16(0); }
    int headerSize() const { return U16(2); }
    // The size byte counts kilobytes: 16 gives blocks of 16384 bytes.
    int blockSize() const { return static_cast<unsigned char>(bytes[5]) * 1024; }
    // Blocks count from 1, as the chain numbers them, and block 1 starts right behind the header.
    // With 16 KB blocks, block 3 starts 32768 bytes after it.
    std::size_t Block(int n) const {
        return static_cast<std::size_t>(headerSize() + (n - 1) * blockSize());
    }
    // Low byte first. Without the casts a byte above 0x7F would be sign-extended where char is
    // signed and spoil the high half.
    int U16(std::size_t at) const {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
    }
    void Put16(std::size_t at, int v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
    // Records in block n, from the size field of its head.
    int Records(int n) const {
        // The field holds the offset of the last record, not a count: 31 records of 524 bytes give
        // 30 * 524 = 15720, and 15720 / 524 + 1 = 31. It has to be read as signed, since an empty
        // block stores -524, which comes out as 0 records.
        return static_cast<std::int16_t>(U16(Block(n) + 4)) / recordSize() + 1;
    }
    // Changes the size field alone; the record bytes stay, and the caller must bring the header's
    // row count into line. For 0 records it stores -524, cut to 16 bits as 65012.
    void SetRecords(int n, int records) {
        Put16(Block(n) + 4, (records - 1) * recordSize() & 0xFFFF);
    }
    int NumRecords() const { return U16(6) | U16(8) << 16; }
    void SetNumRecords(int v) { Put32(6, static_cast<std::uint32_t>(v)); }
};

// Damaged bytes go into T.DB, so the ADRESS.DB that Fixture wrote stays as pxlib left it.
class PxFileTest : public ::testing::Test {
protected:
    // 200 addresses of 524 bytes in blocks of 16 KB: seven blocks.
    Layout Fixture(const std::string& version = "4.0") {
        WriteOld(dir_.File("ADRESS.DB"), AdressTable(200, version, 850));
        return Layout{ReadFileBytes(dir_.File("ADRESS.DB"))};
    }
    PxCheck Open(const std::string& bytes, std::string& reason) {
        WriteFileBytes(dir_.File("T.DB"), bytes);
        PxTableFile f;
        return f.Open(dir_.File("T.DB"), reason);
    }
    // KDNR of every record read, in order.
    std::vector<std::string> Keys(const std::string& bytes) {
        WriteFileBytes(dir_.File("T.DB"), bytes);
        PxTableFile f;
        std::string reason;
        EXPECT_EQ(f.Open(dir_.File("T.DB"), reason), PxCheck::Ok) << reason;
        std::vector<std::string> keys;
        // Next returns 1 for each record it delivers and anything else ends the loop. A read that
        // stops early therefore shows as a shorter list in the caller's comparison. The six key
        // bytes are copied out before the next call.
        const unsigned char* rec = nullptr;
        while (f.Next(rec, reason) == 1) keys.emplace_back(reinterpret_cast<const char*>(rec), 6);
        return keys;
    }

    TempDir dir_;
};

struct DamageCase {
    const char* name;
    std::function<void(Layout&)> damage;
    PxCheck check;
    const char* reason; // part of the reason (Windows-1252)
};

TEST_F(PxFileTest, DamagedAndForeignFilesAreRefusedWithTheReason) {
    const Layout good = Fixture();
    // The cases below write into the heads of blocks 1 to 3; with fewer blocks those offsets would
    // lie outside the table's data.
    ASSERT_GE(good.U16(0x0C), 3) << "the fixture needs several blocks";
    // The first word of a block's head is the number of the next block: 1 written into block 3
    // closes a ring, 4000 in block 2 points far behind the seven blocks there are. Of the two bad
    // size fields, 30000 exceeds a block of 16384 bytes, and 1000 is no multiple of 524. The last
    // case leaves the blocks alone and lets the header claim 201 rows where they hold 200.
    const std::vector<DamageCase> cases = {
        {"empty file", [](Layout& l) { l.bytes.clear(); }, PxCheck::NotParadox, "leer"},
        {"text file",
         [](Layout& l) {
             // Longer than the 20 bytes of the next case, so the reason must be the content and
             // not the length.
             l.bytes = "KDNR;NAME;VORNAME;STRASSE\r\n000001;Müller;Hans;Hauptstraße 1\r\n";
         },
         PxCheck::NotParadox, "kein Paradox"},
        {"a few bytes", [](Layout& l) { l.bytes.resize(20); }, PxCheck::NotParadox, "zu kurz"},
        {"cut in the header", [](Layout& l) { l.bytes.resize(0x100); }, PxCheck::Damaged,
         "abgeschnitten"},
        {"cut in the last block", [](Layout& l) { l.bytes.resize(l.bytes.size() - 100); },
         PxCheck::Damaged, "abgeschnitten"},
        {"index file under a table's name", [](Layout& l) { l.bytes[4] = 1; }, PxCheck::NotTable,
         "keine Tabelle"},
        {"unknown file version", [](Layout& l) { l.bytes[0x39] = 0x21; }, PxCheck::NotParadox,
         "kein Paradox"},
        {"encrypted", [](Layout& l) { l.Put32(0x5C, 0x2B1C4F1Au); }, PxCheck::Unsupported,
         "Kennwort"},
        {"unknown field type", [](Layout& l) { l.bytes[0x78] = 0x07; }, PxCheck::Damaged,
         "Feldtyp"},
        {"record size not the fields' sum", [](Layout& l) { l.Put16(0, l.recordSize() + 1); },
         PxCheck::Damaged, "Satzlänge"},
        {"block chain in a ring", [](Layout& l) { l.Put16(l.Block(3), 1); }, PxCheck::Damaged,
         "Ring"},
        {"block past the end", [](Layout& l) { l.Put16(l.Block(2), 4000); }, PxCheck::Damaged,
         "hinter dem Ende"},
        {"block size field too large", [](Layout& l) { l.Put16(l.Block(1) + 4, 30000); },
         PxCheck::Damaged, "Datenblock 1"},
        {"block size field not whole records", [](Layout& l) { l.Put16(l.Block(1) + 4, 1000); },
         PxCheck::Damaged, "Datenblock 1"},
        {"header counts one row more", [](Layout& l) { l.SetNumRecords(l.NumRecords() + 1); },
         PxCheck::Damaged, "nennt 201"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no damage carries over into the next.
        Layout l = good;
        c.damage(l);
        std::string reason;
        EXPECT_EQ(Open(l.bytes, reason), c.check);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << platform::AnsiToUtf8(reason);
    }
}

TEST_F(PxFileTest, DeletedRowsAndEmptiedBlocksAreNotRead) {
    Layout l = Fixture();
    const int inFirst = l.Records(1), inSecond = l.Records(2);
    ASSERT_GT(inFirst, 3);
    // Two rows deleted at the end of block 1: their bytes stay behind the
    // used part. Block 2 emptied: every row in it deleted, the block still
    // in the chain (the old engine leaves it there).
    l.SetRecords(1, inFirst - 2);
    l.SetRecords(2, 0);
    // The header's count must match what the blocks still hold, or the file is refused as damaged.
    // With 31 rows to a block that leaves 200 - 2 - 31 = 167.
    l.SetNumRecords(200 - 2 - inSecond);
    std::vector<std::string> expected;
    for (int r = 0; r < 200; ++r) {
        // With 31 rows to a block, rows 29 to 61 are missing: the last two of block 1 and the
        // whole of block 2.
        if (r >= inFirst - 2 && r < inFirst + inSecond) continue;
        expected.push_back(AdressValue(r, 1));
    }
    EXPECT_EQ(Keys(l.bytes), expected);
}

TEST_F(PxFileTest, BlocksAreReadInChainOrderNotFileOrder) {
    Layout l = Fixture();
    // Swap blocks 1 and 2 in the file, keeping the chain 1 -> 2 -> 3 through
    // the block numbers: block 2 (file order) now holds the first rows.
    const std::size_t a = l.Block(1), b = l.Block(2), n = static_cast<std::size_t>(l.blockSize());
    // Both blocks are copied out before either is overwritten.
    std::string first = l.bytes.substr(a, n), second = l.bytes.substr(b, n);
    l.bytes.replace(a, n, second);
    l.bytes.replace(b, n, first);
    // The swapped heads still carry their old links. The block with the first rows names 2 as its
    // successor, which is now its own place, so without new links the chain would run in a ring.
    l.Put16(0x0E, 2);       // first block
    l.Put16(l.Block(2), 1); // the first rows' block goes on to block 1
    l.Put16(l.Block(1), 3); // which goes on to block 3
    std::vector<std::string> expected;
    for (int r = 0; r < 200; ++r) expected.push_back(AdressValue(r, 1));
    EXPECT_EQ(Keys(l.bytes), expected);
}

TEST_F(PxFileTest, HeaderTellsVersionCodePageAndKey) {
    struct Case {
        const char* version;
        int codePage;
        const char* text;
    };
    // A 3.5 header is expected to report code page 0. The table's texts still need one to be
    // written in, so 850 is passed for that case.
    for (const Case& c : {Case{"3.5", 0, "3.5"}, Case{"4.0", 437, "4.0"}, Case{"5.0", 850, "5.0"},
                          Case{"7.0", 1252, "7.0"}}) {
        SCOPED_TRACE(c.version);
        WriteOld(dir_.File("T.DB"), AdressTable(3, c.version, c.codePage ? c.codePage : 850));
        PxTableFile f;
        std::string reason;
        ASSERT_EQ(f.Open(dir_.File("T.DB"), reason), PxCheck::Ok) << reason;
        EXPECT_EQ(zolcopy::ParadoxVersionText(f.Header().versionId), c.text);
        EXPECT_EQ(f.Header().codePage, c.codePage);
        EXPECT_EQ(f.Header().keyFields, 1);
        // Stops the test here if the count is wrong, because the next lines index field 18
        // directly.
        ASSERT_EQ(f.Header().fields.size(), 20u);
        EXPECT_EQ(f.Header().fields[17].rawName, "Bildname");
        EXPECT_EQ(f.Header().fields[17].spec.size, 60);
    }
}

} // namespace
