// The files of an old Paradox table: the .DB with its header and data blocks,
// and the .MB file of memos and blobs. Every size and position is checked
// against the file before it is used, so a damaged file gives a reason,
// never a wrong row or a read outside the file.
#pragma once

#include "copy/fieldmap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zolcopy {

struct PxField {
    std::string rawName; // as in the file, in the table's code page
    FieldSpec spec;      // spec.name is left for the caller (code page)
    int offset = 0;      // in the record
};

struct PxHeader {
    int fileType = 0;  // 0 keyed table, 2 table without key, 3 5 6 8 secondary indexes
    int versionId = 0; // 3 .. 12
    int recordSize = 0;
    int headerSize = 0;
    int blockSize = 0;
    std::int64_t numRecords = 0;
    unsigned fileBlocks = 0, firstBlock = 0;
    int keyFields = 0;
    int codePage = 0; // 0: the header names none (before version 4.0)
    // The header's auto-increment counter (from version 5.0 on).
    std::uint32_t autoIncrement = 0;
    bool encrypted = false;
    std::vector<PxField> fields;
};

enum class PxCheck {
    Ok,
    NotParadox,  // not a Paradox file at all
    NotTable,    // a Paradox file, but an index or other side file
    Damaged,     // truncated or inconsistent
    Unsupported, // readable in principle, but not by this program (encrypted)
};

// "3.0", "3.5", "4.0", "5.0" or "7.0" for the header's version byte.
std::string ParadoxVersionText(int versionId);

// Reads and checks the header of the open file fd: of a table, or with
// indexFile of a secondary index (.Xnn, .XGn), whose fields are the indexed
// ones, then the table's key fields, then a hint field.
PxCheck ReadParadoxHeader(int fd, PxHeader& h, std::string& reason, bool indexFile);

// True when the first bytes of a file look like a Paradox header of any kind.
bool LooksLikeParadox(const unsigned char* head, std::size_t n);

// The data of a table, record by record, in the order of its block chain.
class PxTableFile {
public:
    PxTableFile() = default;
    ~PxTableFile();
    PxTableFile(const PxTableFile&) = delete;
    PxTableFile& operator=(const PxTableFile&) = delete;

    // Opens the .DB read-only, checks its header and walks its block chain.
    PxCheck Open(const std::string& nativePath, std::string& reason);
    const PxHeader& Header() const { return h_; }
    // Records in the chain; equal to the header's count after a good Open.
    std::int64_t ChainRecords() const { return chainRecords_; }

    // Back to the first record.
    void Rewind();
    // 1 with rec pointing at the next record (valid until the next call), 0 at
    // the end, -1 with the reason when the file cannot be read.
    int Next(const unsigned char*& rec, std::string& reason);

private:
    bool WalkChain(std::int64_t fileSize, std::string& reason);

    int fd_ = -1;
    PxHeader h_;
    std::vector<std::pair<unsigned, int>> chain_; // block number, records
    std::int64_t chainRecords_ = 0;
    std::size_t block_ = 0;
    int inBlock_ = 0;
    std::vector<unsigned char> buf_;
};

// The .MB file beside a table with memo, blob or graphic fields.
class MbFile {
public:
    MbFile() = default;
    ~MbFile();
    MbFile(const MbFile&) = delete;
    MbFile& operator=(const MbFile&) = delete;

    bool Open(const std::string& nativePath, std::string& reason);
    bool IsOpen() const { return fd_ >= 0; }
    // The value of a blob field from its `size` bytes in the record. blank is
    // set for an empty field. False, with the reason, when the value cannot be
    // found whole in the file.
    bool Read(const unsigned char* field, int size, bool graphic, std::string& out, bool& blank,
              std::string& reason);

private:
    bool ReadAt(std::int64_t pos, void* buf, std::size_t n);

    int fd_ = -1;
    std::int64_t size_ = 0;
};

} // namespace zolcopy
