/*
 * Reads old Paradox tables and the .MB files holding their long values, checking structure before
 * handing out data. PxTableFile::Open has ReadParadoxHeader decode the header, then WalkChain
 * follows the linked data blocks and notes in chain_ each block that holds records. Next relies on
 * that list: it loads one block at a time into buf_ and returns pointers to the records inside.
 * MbFile::Read takes a blob field from such a record and finds its value either in the record
 * itself or through the pointer into the .MB file. Failures come back as a result code with a
 * German text in `reason`.
 */
#include "copy/pxfile.h"

#include "copy/datadir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolcopy {
namespace {

// Put together byte by byte, so neither alignment nor the machine's byte order matters: 34 12
// gives 0x1234.
unsigned Le16(const unsigned char* p) {
    return static_cast<unsigned>(p[0] | p[1] << 8);
}
// Each byte is widened before the shift; otherwise a high top byte would be shifted into the sign
// of an int.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Positions in the header (the same in every version).
constexpr int kRecordSize = 0x00, kHeaderSize = 0x02, kFileType = 0x04, kMaxTableSize = 0x05,
              kNumRecords = 0x06, kFileBlocks = 0x0C, kFirstBlock = 0x0E, kNumFields = 0x21,
              kKeyFields = 0x23, kEncryption1 = 0x25, kVersion = 0x39, kAutoInc = 0x49;
// From version 4.0 on, a second part follows the common header.
constexpr int kEncryption2 = 0x5C, kCodePage = 0x6A;
// The field descriptions begin at one of these two positions, depending on the version.
constexpr int kCommonEnd = 0x58, kDataHeaderEnd = 0x78;
// This value in the first encryption word means that the real one is at kEncryption2.
constexpr std::uint32_t kEncryptionElsewhere = 0xFF00FF00;
constexpr int kBlockHead = 6; // next, previous, size of the records after the first

// pread may deliver less than asked, so the loop goes on until `n` bytes are there. Reaching the
// end of the file earlier counts as failure; an interrupted call is repeated.
bool ReadFull(int fd, std::int64_t pos, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(pos));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        pos += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

std::int64_t FileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool ValidBlockSize(int kb) {
    return kb == 1 || kb == 2 || kb == 3 || kb == 4 || kb == 8 || kb == 16 || kb == 32;
}

std::string N(std::int64_t v) {
    return std::to_string(v);
}

std::string Hex(unsigned char b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

} // namespace

std::string ParadoxVersionText(int v) {
    if (v == 3) return "3.0";
    if (v == 4) return "3.5";
    if (v >= 5 && v <= 9) return "4.0";
    if (v == 10 || v == 11) return "5.0";
    if (v == 12) return "7.0";
    return "?";
}

bool LooksLikeParadox(const unsigned char* head, std::size_t n) {
    // The version byte at 0x39 is the highest position tested, so at least 58 bytes are needed
    // before `head` may be touched.
    if (n <= kVersion) return false;
    // No signature is compared: the header is recognised by several fields being plausible
    // together. The record size of at least 1 also matters later, as WalkChain divides by it.
    return head[kFileType] <= 8 && ValidBlockSize(head[kMaxTableSize]) && head[kVersion] >= 3 &&
           head[kVersion] <= 12 && Le16(head + kRecordSize) >= 1 &&
           Le16(head + kHeaderSize) >= kCommonEnd;
}

// Fills `h` step by step, so after a failure only the part before the failing check is set.
// Encryption is reported last: Unsupported therefore means a header that passed the other checks,
// with its fields and names already read.
PxCheck ReadParadoxHeader(int fd, PxHeader& h, std::string& reason, bool indexFile) {
    h = PxHeader{};
    const std::int64_t size = FileSize(fd);
    if (size < 0) {
        reason = std::string("nicht lesbar: ") + SystemError(errno);
        return PxCheck::Damaged;
    }
    if (size == 0) {
        reason = "die Datei ist leer (0 Bytes), keine Paradox-Tabelle";
        return PxCheck::NotParadox;
    }
    unsigned char fixed[kDataHeaderEnd] = {};
    // A small file is read as far as it goes; the rest of `fixed` stays zero and `got` bounds what
    // may be judged.
    const std::size_t got = static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof fixed));
    if (!ReadFull(fd, 0, fixed, got)) {
        reason = std::string("nicht lesbar: ") + SystemError(errno);
        return PxCheck::Damaged;
    }
    if (!LooksLikeParadox(fixed, got)) {
        reason = got <= kVersion ? "zu kurz für eine Paradox-Tabelle (" + N(size) + " Bytes)"
                                 : "kein Paradox-Tabellenkopf (fremde Datei)";
        return PxCheck::NotParadox;
    }
    h.fileType = fixed[kFileType];
    h.versionId = fixed[kVersion];
    const bool table = h.fileType == 0 || h.fileType == 2;
    const bool secondary = h.fileType == 3 || h.fileType == 5 || h.fileType == 6 || h.fileType == 8;
    // The caller chooses what is expected: secondary index types for an index file, table types 0
    // and 2 otherwise. Any other Paradox file is NotTable, not damaged.
    if (indexFile ? !secondary : !table) {
        reason = indexFile
                     ? "kein Sekundärindex (Typ " + N(h.fileType) + ")"
                     : "eine Paradox-Datei, aber keine Tabelle (Index- oder Hilfsdatei, Typ " +
                           N(h.fileType) + ")";
        return PxCheck::NotTable;
    }
    h.recordSize = static_cast<int>(Le16(fixed + kRecordSize));
    h.headerSize = static_cast<int>(Le16(fixed + kHeaderSize));
    // The header gives the block size in KB: 4 means 4096 bytes.
    h.blockSize = fixed[kMaxTableSize] * 1024;
    const int fieldsAt = h.versionId >= 5 ? kDataHeaderEnd : kCommonEnd;
    // Both conditions are needed before going on: the full header must be in the file for the
    // second read, and `fixed` must have been filled up to the field descriptions.
    if (h.headerSize > size || static_cast<std::int64_t>(got) < fieldsAt) {
        reason = "abgeschnitten: der Tabellenkopf braucht " + N(h.headerSize) +
                 " Bytes, die Datei hat " + N(size);
        return PxCheck::Damaged;
    }
    std::vector<unsigned char> head(static_cast<std::size_t>(h.headerSize));
    if (!ReadFull(fd, 0, head.data(), head.size())) {
        reason = std::string("nicht lesbar: ") + SystemError(errno);
        return PxCheck::Damaged;
    }

    std::uint32_t enc = Le32(fixed + kEncryption1);
    // Versions below 5 have no second header part, so their first word is taken as it is, and the
    // code page stays 0.
    if (h.versionId >= 5 && enc == kEncryptionElsewhere) enc = Le32(fixed + kEncryption2);
    h.encrypted = enc != 0;
    h.codePage = h.versionId >= 5 ? static_cast<int>(Le16(fixed + kCodePage)) : 0;
    h.numRecords = Le32(fixed + kNumRecords);
    h.autoIncrement = h.versionId >= 10 ? Le32(fixed + kAutoInc) : 0;
    h.fileBlocks = Le16(fixed + kFileBlocks);
    h.firstBlock = Le16(fixed + kFirstBlock);
    const int numFields = static_cast<int>(Le16(fixed + kNumFields));
    // Only type 0 takes its key count from the header; other types are treated as having no key.
    h.keyFields = h.fileType == 0 ? static_cast<int>(Le16(fixed + kKeyFields)) : 0;

    if (numFields < 1 || numFields > 255 || h.keyFields > numFields || h.numRecords > 0x7FFFFFFF) {
        reason = "Tabellenkopf beschädigt (" + N(numFields) + " Felder, " + N(h.keyFields) +
                 " Schlüsselfelder, " + N(h.numRecords) + " Sätze)";
        return PxCheck::Damaged;
    }
    // Field types and sizes, then the table name, then the field names.
    std::size_t pos = static_cast<std::size_t>(fieldsAt);
    // Each field takes 2 bytes for type and size and 4 more further on; then come 4 bytes and the
    // table name. Version 4 with 10 fields: 88 + 60 + 4 + 79 = 231.
    const std::size_t namesAt =
        pos + static_cast<std::size_t>(numFields) * (2 + 4) + 4 + (h.versionId == 12 ? 261 : 79);
    // This test also covers the reads of head[pos] and head[pos + 1] in the next loop, which end
    // well before namesAt.
    if (namesAt > head.size()) {
        reason = "Tabellenkopf beschädigt: die Feldbeschreibungen passen nicht in den Kopf";
        return PxCheck::Damaged;
    }
    int offset = 0;
    for (int i = 0; i < numFields; ++i, pos += 2) {
        PxField f;
        if (!SpecFromParadox(head[pos], head[pos + 1], f.spec)) {
            reason = "Tabellenkopf beschädigt oder unbekannter Feldtyp: Feld " + N(i + 1) +
                     " hat Typ " + Hex(head[pos]) + " mit Größe " + N(head[pos + 1]);
            return PxCheck::Damaged;
        }
        // Fields lie in the record without gaps: an A20 followed by an N gives offsets 0 and 20
        // and a length of 28. A BCD field counts 17 bytes, as its size byte holds the decimals.
        f.offset = offset;
        offset += f.spec.size;
        h.fields.push_back(std::move(f));
    }
    // The sum must match the header exactly, or later fields would be read from the wrong place.
    // The second condition makes at least one record fit into a block, at most 4090 bytes of a 4
    // KB block.
    if (offset != h.recordSize || h.recordSize > h.blockSize - kBlockHead) {
        reason = "Tabellenkopf beschädigt: Satzlänge " + N(h.recordSize) +
                 " passt nicht zu den Feldern (" + N(offset) + " Bytes) oder zur Blockgröße";
        return PxCheck::Damaged;
    }
    pos = namesAt;
    for (PxField& f : h.fields) {
        // Names follow each other, each ended by a zero byte. One that runs to the end of the
        // header without a zero is damage.
        std::size_t end = pos;
        while (end < head.size() && head[end] != 0) ++end;
        if (end >= head.size()) {
            reason = "Tabellenkopf beschädigt: die Feldnamen passen nicht in den Kopf";
            return PxCheck::Damaged;
        }
        // The bytes are kept as stored; spec.name is not filled here.
        f.rawName.assign(reinterpret_cast<const char*>(head.data() + pos), end - pos);
        pos = end + 1;
    }
    if (h.encrypted) {
        reason = "die Tabelle ist mit einem Kennwort geschützt (verschlüsselt); bitte das "
                 "Kennwort im alten Programm entfernen und dann erneut kopieren";
        return PxCheck::Unsupported;
    }
    return PxCheck::Ok;
}

PxTableFile::~PxTableFile() {
    if (fd_ >= 0) ::close(fd_);
}

PxCheck PxTableFile::Open(const std::string& nativePath, std::string& reason) {
    // The object owns the descriptor from here on; the destructor closes it even if a check below
    // fails.
    fd_ = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        reason = std::string("nicht zu öffnen: ") + SystemError(errno);
        return PxCheck::Damaged;
    }
    PxCheck c = ReadParadoxHeader(fd_, h_, reason, false);
    if (c != PxCheck::Ok) return c;
    // The whole chain is checked before the first record is handed out, so a broken link or a
    // wrong count shows up here and not half way through a copy.
    if (!WalkChain(FileSize(fd_), reason)) return PxCheck::Damaged;
    Rewind();
    return PxCheck::Ok;
}

bool PxTableFile::WalkChain(std::int64_t fileSize, std::string& reason) {
    // Needs 64 bits: 65535 blocks of 32 KB plus a large header go beyond the range of a 32-bit
    // int.
    const std::int64_t dataEnd =
        h_.headerSize + static_cast<std::int64_t>(h_.fileBlocks) * h_.blockSize;
    if (dataEnd > fileSize) {
        reason = "abgeschnitten: " + N(h_.fileBlocks) + " Datenblöcke brauchen " + N(dataEnd) +
                 " Bytes, die Datei hat " + N(fileSize);
        return false;
    }
    // Whole records only: a 4 KB block holds (4096 - 6) / 100 = 40 records of 100 bytes.
    const int capacity = (h_.blockSize - kBlockHead) / h_.recordSize;
    // Block numbers start at 1 and 0 ends the chain, hence the extra element.
    std::vector<bool> seen(h_.fileBlocks + 1u, false);
    chain_.clear();
    chainRecords_ = 0;
    for (unsigned n = h_.firstBlock; n != 0;) {
        // The range is tested first because `seen` is indexed with n. Refusing a block already
        // seen guarantees that the walk ends.
        if (n > h_.fileBlocks || seen[n]) {
            reason = "Blockkette beschädigt: Verweis auf Block " + N(n) +
                     (n > h_.fileBlocks ? " hinter dem Ende" : " bildet einen Ring");
            return false;
        }
        seen[n] = true;
        unsigned char b[kBlockHead];
        // Block n starts (n - 1) block sizes after the header; only its 6 bytes of head are read
        // here.
        if (!ReadFull(fd_, h_.headerSize + static_cast<std::int64_t>(n - 1) * h_.blockSize, b,
                      sizeof b)) {
            reason = "Datenblock " + N(n) + " nicht lesbar";
            return false;
        }
        // The size counts the bytes after the first record: -recordSize for an empty block.
        const int used = static_cast<std::int16_t>(Le16(b + 4)) + h_.recordSize;
        // With records of 100 bytes, a stored 200 gives 300 used bytes, so 3 records; a stored
        // -100 gives none.
        const int records = used / h_.recordSize;
        if (used < 0 || used % h_.recordSize != 0 || records > capacity) {
            reason = "Datenblock " + N(n) + " beschädigt: Größenangabe " + N(used - h_.recordSize) +
                     " passt nicht zur Satzlänge " + N(h_.recordSize);
            return false;
        }
        // Empty blocks are followed but not listed, so Next can count on at least one record in
        // each block it loads.
        if (records > 0) chain_.emplace_back(n, records);
        chainRecords_ += records;
        n = Le16(b);
    }
    // A count that differs from the header's means lost or surplus records, so the table is
    // refused as a whole.
    if (chainRecords_ != h_.numRecords) {
        reason = "beschädigt: der Tabellenkopf nennt " + N(h_.numRecords) +
                 " Sätze, die Datenblöcke halten " + N(chainRecords_);
        return false;
    }
    return true;
}

void PxTableFile::Rewind() {
    block_ = 0;
    // -1 means that no block is loaded yet. Next then loads block_ itself instead of moving on to
    // the following one.
    inBlock_ = -1;
}

// Returns 1 with a record, 0 at the end and -1 with a reason when a block cannot be read. `rec`
// points into buf_, which the next block overwrites, so the caller must finish with it or copy it
// before calling again.
int PxTableFile::Next(const unsigned char*& rec, std::string& reason) {
    if (block_ >= chain_.size()) return 0;
    if (inBlock_ < 0 || inBlock_ >= chain_[block_].second) {
        // Advances only after a block has been used up; right after Rewind the first entry is
        // still to be loaded.
        if (inBlock_ >= 0) ++block_;
        if (block_ >= chain_.size()) return 0;
        const auto [number, records] = chain_[block_];
        // Only the used records are read, not the rest of the block.
        buf_.resize(static_cast<std::size_t>(records) * static_cast<std::size_t>(h_.recordSize));
        const std::int64_t at =
            h_.headerSize + static_cast<std::int64_t>(number - 1) * h_.blockSize + kBlockHead;
        if (!ReadFull(fd_, at, buf_.data(), buf_.size())) {
            reason = "Datenblock " + N(number) + " nicht lesbar";
            return -1;
        }
        inBlock_ = 0;
    }
    rec =
        buf_.data() + static_cast<std::size_t>(inBlock_) * static_cast<std::size_t>(h_.recordSize);
    ++inBlock_;
    return 1;
}

MbFile::~MbFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool MbFile::Open(const std::string& nativePath, std::string& reason) {
    fd_ = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        reason = std::string("nicht zu öffnen: ") + SystemError(errno);
        return false;
    }
    // Must be set before the first ReadAt, which checks its range against size_.
    size_ = FileSize(fd_);
    unsigned char type = 0xFF;
    // The first 4 KB block is the file's header, block type 0.
    if (size_ < 4096 || !ReadAt(0, &type, 1) || type != 0) {
        reason = "beschädigt: kein gültiger Kopf einer MB-Datei";
        ::close(fd_);
        // Keeps the destructor from closing the descriptor again and makes Read treat the file as
        // missing.
        fd_ = -1;
        return false;
    }
    return true;
}

// Positions come from pointers in the data, so a range outside the file is refused before reading.
bool MbFile::ReadAt(std::int64_t pos, void* buf, std::size_t n) {
    return pos >= 0 && pos + static_cast<std::int64_t>(n) <= size_ && ReadFull(fd_, pos, buf, n);
}

// A value is blank, sits completely in the record, or has to be fetched from the .MB file. The
// first two cases work without an open file. `size` must be at least 10, which SpecFromParadox
// ensures for blob kinds.
bool MbFile::Read(const unsigned char* field, int size, bool graphic, std::string& out, bool& blank,
                  std::string& reason) {
    // The record keeps the leader (the first bytes of the value) and a pointer
    // of 10 bytes: offset and index, length, modification number.
    const int leader = size - 10;
    const unsigned char* ptr = field + leader;
    const std::uint32_t offIndex = Le32(ptr);
    const std::int64_t length = Le32(ptr + 4);
    out.clear();
    blank = length == 0;
    if (blank) return true;
    // A graphic carries 8 bytes of its own before the picture.
    const std::int64_t skip = graphic ? 8 : 0;
    // The stored length includes those 8 bytes, so a graphic of 8 or less has no picture in it.
    if (length <= skip) {
        reason = "Länge " + N(length) + " einer Grafik ist zu klein";
        return false;
    }
    // With size 30 the leader has 20 bytes: a memo of 15 bytes is taken from the record, one of 21
    // from the file. A graphic of length 28 still fits, as 28 - 8 = 20.
    if (length - skip <= leader) {
        out.assign(reinterpret_cast<const char*>(field), static_cast<std::size_t>(length - skip));
        return true;
    }
    if (fd_ < 0) {
        reason = "der Wert steht in der MB-Datei, die fehlt";
        return false;
    }
    // The low byte is the index, the rest the block's position: 0x00012305 means position 0x12300,
    // entry 5.
    const std::int64_t offset = offIndex & 0xFFFFFF00u;
    const unsigned index = offIndex & 0xFFu;
    unsigned char type = 0;
    // Position 0 is the file's own header and never holds a value. Limiting the length to the file
    // size also keeps a damaged length from causing a huge allocation further down.
    if (offset == 0 || length > size_ || !ReadAt(offset, &type, 1)) {
        reason = "MB-Datei beschädigt: Verweis auf Position " + N(offset) + " mit " + N(length) +
                 " Bytes liegt außerhalb der Datei (" + N(size_) + " Bytes)";
        return false;
    }
    std::int64_t dataAt = 0;
    if (type == 2) {
        // A block of its own: 9 bytes of head (17 for a graphic), then the value.
        unsigned char head[9];
        // Such a block has no entries, so the index must be 0xFF. Its head repeats the length,
        // which has to agree with the record.
        if (index != 0xFF || !ReadAt(offset, head, sizeof head) || Le32(head + 3) != length) {
            reason = "MB-Datei beschädigt: Block bei Position " + N(offset) +
                     " passt nicht zum Verweis im Satz";
            return false;
        }
        dataAt = offset + 9 + skip;
    } else if (type == 3) {
        // A shared block: 12 bytes of head, 64 entries of 5 bytes (start and
        // length in 16-byte steps, modification number, bytes in the last step).
        unsigned char e[5];
        // The entry must give the same length as the record: 40 bytes are 3 steps with 8 bytes in
        // the last, (3 - 1) * 16 + 8. A step count of 0 is no value, and the value must end within
        // the 4 KB block.
        if (index >= 64 || !ReadAt(offset + 12 + index * 5, e, sizeof e) || e[1] == 0 ||
            (static_cast<std::int64_t>(e[1]) - 1) * 16 + e[4] != length ||
            e[0] * 16 + length > 4096) {
            reason = "MB-Datei beschädigt: Eintrag " + N(index) + " im Block bei Position " +
                     N(offset) + " passt nicht zum Verweis im Satz";
            return false;
        }
        // The start counts from the beginning of the block: 21 means 336 bytes in, just behind the
        // head and the entries (12 + 64 * 5 = 332).
        dataAt = offset + e[0] * 16 + skip;
    } else {
        reason = "MB-Datei beschädigt: der Verweis zeigt auf einen " +
                 std::string(type == 4 ? "freien Block" : "Block ohne Daten") + " (Position " +
                 N(offset) + ")";
        return false;
    }
    out.resize(static_cast<std::size_t>(length - skip));
    if (!ReadAt(dataAt, out.data(), out.size())) {
        reason = "MB-Datei beschädigt: der Wert bei Position " + N(dataAt) + " mit " +
                 N(length - skip) + " Bytes reicht über das Dateiende";
        // A failed read leaves no partly filled value with the caller.
        out.clear();
        return false;
    }
    return true;
}

} // namespace zolcopy
