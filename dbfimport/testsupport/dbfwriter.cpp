/*
 * Builds the bytes of a dBASE table and its memo file in memory, then writes both out. Fields have
 * to be declared first, because a record is padded or cut to the fields known when it is added.
 * Memo texts are kept apart from the records; a record holds the block number worked out at that
 * moment, so that sum and the later memo layout must agree. The header is put together when the
 * bytes are asked for, from the layout or from the values set in its place.
 */
#include "dbfimport/testsupport/dbfwriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr std::size_t kMemoBlock = 512;

// Low byte first. Both bytes at pos must already exist, as the string is not grown.
void Put16(std::string& out, std::size_t pos, std::uint32_t v) {
    out[pos] = static_cast<char>(v & 0xFF);
    out[pos + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::size_t pos, std::uint32_t v) {
    Put16(out, pos, v & 0xFFFF);
    Put16(out, pos + 2, v >> 16);
}

std::string LeftAligned(const std::string& v, std::size_t width) {
    std::string s = v.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// A value that is too long keeps its leading characters: "12345" in width 3 becomes "123".
std::string RightAligned(const std::string& v, std::size_t width) {
    if (v.size() >= width) return v.substr(0, width);
    return std::string(width - v.size(), ' ') + v;
}

// Rounds up to whole blocks: 513 bytes become 1024, while 512 stay as they are.
void PadToBlock(std::string& s) {
    s.resize((s.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then is still caught by the check
    // below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

DbfWriter& DbfWriter::Field(std::string name, char type, std::uint8_t length,
                            std::uint8_t decimals) {
    fields_.push_back({std::move(name), type, length, decimals});
    return *this;
}

bool DbfWriter::MemoLevel4() const {
    return version_ == 0x8B || version_ == 0x04 || version_ == 0x84;
}

// Stores a memo text and gives the block number the record's field holds.
std::string DbfWriter::MemoBlockNumber(const std::string& text, std::size_t width) {
    if (text.empty()) return std::string(width, ' ');
    // Block 0 is the memo header. Overhead and rounding must match MemoBytes: below level 4, texts
    // of 510 and 511 bytes take 512 and 513 bytes, one block and two, so the next text starts at
    // block 4.
    std::size_t block = 1;
    for (const auto& m : memos_) {
        std::size_t stored = MemoLevel4() ? m.size() + 8 : m.size() + 2;
        block += (stored + kMemoBlock - 1) / kMemoBlock;
    }
    memos_.push_back(text);
    return RightAligned(std::to_string(block), width);
}

DbfWriter& DbfWriter::Record(const std::vector<std::string>& values, bool deleted) {
    std::string rec(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldDef& f = fields_[i];
        std::string v = i < values.size() ? values[i] : std::string();
        switch (f.type) {
        case 'N':
        case 'F':
            rec += RightAligned(v, f.length);
            break;
        case 'M':
            rec += MemoBlockNumber(v, f.length);
            break;
        default:
            rec += LeftAligned(v, f.length);
            break;
        }
    }
    records_.push_back(std::move(rec));
    return *this;
}

DbfWriter& DbfWriter::RawRecord(std::string bytes) {
    records_.push_back(std::move(bytes));
    return *this;
}

DbfWriter& DbfWriter::SetHeaderLength(std::uint16_t length) {
    headerLength_ = length;
    return *this;
}

DbfWriter& DbfWriter::SetRecordLength(std::uint16_t length) {
    recordLength_ = length;
    return *this;
}

DbfWriter& DbfWriter::SetRecordCount(std::uint32_t count) {
    recordCount_ = count;
    return *this;
}

DbfWriter& DbfWriter::HeaderPadding(std::size_t bytes) {
    headerPadding_ = bytes;
    return *this;
}

DbfWriter& DbfWriter::EndMarker(bool on) {
    endMarker_ = on;
    return *this;
}

DbfWriter& DbfWriter::Date(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
    return *this;
}

std::uint16_t DbfWriter::LayoutHeaderLength() const {
    // Two fields without padding give 32 + 64 + 1 = 97. The cast keeps the low 16 bits of a larger
    // sum.
    return static_cast<std::uint16_t>(32 + 32 * fields_.size() + 1 + headerPadding_);
}

std::uint16_t DbfWriter::LayoutRecordLength() const {
    std::size_t len = 1;
    for (const auto& f : fields_) len += f.length;
    return static_cast<std::uint16_t>(len);
}

std::uint16_t DbfWriter::RecordLength() const {
    return recordLength_ ? *recordLength_ : LayoutRecordLength();
}

bool DbfWriter::HasMemo() const {
    for (const auto& f : fields_)
        if (f.type == 'M') return true;
    return false;
}

std::string DbfWriter::RecordBytes(std::size_t i) const {
    std::string rec = records_.at(i);
    // Records are only lengthened here. A set length below the record's size changes the header
    // but cuts no bytes.
    if (rec.size() < RecordLength()) rec.resize(RecordLength(), ' ');
    return rec;
}

std::string DbfWriter::Bytes() const {
    std::string out(32, '\0');
    out[0] = static_cast<char>(version_);
    out[1] = static_cast<char>(year_ - 1900);
    out[2] = static_cast<char>(month_);
    out[3] = static_cast<char>(day_);
    Put32(out, 4, recordCount_ ? *recordCount_ : static_cast<std::uint32_t>(records_.size()));
    Put16(out, 8, headerLength_ ? *headerLength_ : LayoutHeaderLength());
    Put16(out, 10, RecordLength());

    for (const auto& f : fields_) {
        std::string desc(32, '\0');
        // Replaces as many bytes as it copies, so the descriptor stays 32 bytes long and a shorter
        // name keeps its zero fill.
        desc.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name, 0, 11);
        desc[11] = f.type;
        desc[16] = static_cast<char>(f.length);
        desc[17] = static_cast<char>(f.decimals);
        out += desc;
    }
    out += '\x0D';
    out.append(headerPadding_, '\0');
    for (std::size_t i = 0; i < records_.size(); ++i) out += RecordBytes(i);
    if (endMarker_) out += '\x1A';
    return out;
}

std::string DbfWriter::MemoBytes() const {
    if (!HasMemo()) return std::string();
    std::string out(kMemoBlock, '\0');
    if (MemoLevel4())
        Put16(out, 20, kMemoBlock);
    else
        out[16] = 0x03;
    for (const auto& m : memos_) {
        std::string block;
        if (MemoLevel4()) {
            // The explicit length keeps the zero byte inside the literal, where a plain conversion
            // would stop.
            block = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + m;
            // The stored length includes the 8 bytes before the text: a text of 5 bytes gives 13.
            Put32(block, 4, static_cast<std::uint32_t>(m.size() + 8));
        } else {
            block = m + "\x1A\x1A";
        }
        PadToBlock(block);
        out += block;
    }
    // Filled in last, when the size is known: the header and one short text make 1024 bytes, so 2.
    Put32(out, 0, static_cast<std::uint32_t>(out.size() / kMemoBlock)); // next free block
    return out;
}

void DbfWriter::Write(const std::string& path) const {
    WriteFile(path, Bytes());
    if (!HasMemo()) return;
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A dot in a directory name is no extension: "/a.b/table" becomes "/a.b/table.DBT".
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string base = hasExt ? path.substr(0, dot) : path;
    bool lower = hasExt && path.compare(dot, std::string::npos, ".dbf") == 0;
    WriteFile(base + (lower ? ".dbt" : ".DBT"), MemoBytes());
}

} // namespace testsupport
