#include "dbfimport/dbfread.h"

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr unsigned char kHeaderTerminator = 0x0D;
constexpr std::size_t kFindNameMax = 20;

const char* const kCannotOpen = "Kann die Datei nicht öffnen";
const char* const kCannotRead = "Kann die Datei nicht lesen";
const char* const kInvalidFile = "Ungültige Datei";
const char* const kTooManyFields = "Zuviele Felder oder ungültige Datei";

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int16_t Refuse(const char* text) {
    platform::MessageBox(nullptr, text, "Fehler", platform::MB_OK);
    return -1;
}

bool KnownVersion(std::uint8_t v) {
    return v == 0x03 || v == 0x83 || v == 0x04 || v == 0x84 || v == 0x8B;
}

// Only a regular file is opened: a directory would open and then fail every
// read, and a pipe would block the program.
bool OpenDbf(std::ifstream& in, const std::string& ansiPath) {
    std::string native = platform::NativePath(ansiPath);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(native, ec)) return false;
    in.open(native, std::ios::binary);
    return in.is_open();
}

std::streamsize Read(std::ifstream& in, void* dst, std::size_t size) {
    in.read(static_cast<char*>(dst), static_cast<std::streamsize>(size));
    return in.gcount();
}

} // namespace

std::uint32_t TDbfInfo::RecordCount() const {
    return Get32(&header[4]);
}

std::uint16_t TDbfInfo::HeaderLength() const {
    return Get16(&header[8]);
}

std::uint16_t TDbfInfo::RecordLength() const {
    return Get16(&header[10]);
}

std::string DbfFieldName(const TDbfFieldDesc& desc) {
    const char* name = reinterpret_cast<const char*>(desc.data());
    return std::string(name, platform::TextLength(name, kDbfNameBytes));
}

char DbfFieldType(const TDbfFieldDesc& desc) {
    return static_cast<char>(desc[11]);
}

std::uint8_t DbfFieldLength(const TDbfFieldDesc& desc) {
    return desc[16];
}

std::uint8_t DbfFieldDecimals(const TDbfFieldDesc& desc) {
    return desc[17];
}

std::string DbfFieldLine(const TDbfFieldDesc& desc) {
    char numbers[16];
    platform::FormatText(numbers, sizeof numbers, "%3d\t%3d", DbfFieldLength(desc),
                         DbfFieldDecimals(desc));
    std::string line = DbfFieldName(desc);
    line += '\t';
    line += DbfFieldType(desc);
    line += '\t';
    line += numbers;
    return line;
}

std::int16_t ReadDbfFields(TDbfInfo& info, std::vector<std::string>& list) {
    info.header.fill(0);
    info.fieldCount = 0;

    std::ifstream in;
    if (!OpenDbf(in, info.path)) return Refuse(kCannotOpen);

    std::streamsize got = Read(in, info.header.data(), kDbfHeaderSize);
    if (in.bad()) return Refuse(kCannotRead);
    if (got < static_cast<std::streamsize>(kDbfHeaderSize)) return Refuse(kInvalidFile);
    if (!KnownVersion(info.Version())) return Refuse(kInvalidFile);

    // A header length below 33 wraps around and so counts as too many fields.
    std::uint16_t count = static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(info.HeaderLength() - 33) / kDbfFieldDescSize);
    if (count > kDbfMaxFields) return Refuse(kTooManyFields);

    std::size_t descBytes = count * kDbfFieldDescSize;
    got = Read(in, info.fields.data(), descBytes);
    if (in.bad()) return Refuse(kCannotRead);
    if (got < static_cast<std::streamsize>(descBytes)) return Refuse(kInvalidFile);

    // Writers that reserve room after the descriptors put the terminator where
    // the next descriptor would begin; a field name never starts with it.
    std::uint16_t n = 0;
    while (n < count && info.fields[n][0] != kHeaderTerminator) ++n;

    // The records start at the header length: the file must reach it.
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (in.bad()) return Refuse(kCannotRead);
    if (size < static_cast<std::streamoff>(info.HeaderLength())) return Refuse(kInvalidFile);

    // Every field, and the deletion mark before them, lies inside a record,
    // so the import can copy field bytes out of a record buffer safely.
    std::uint32_t end = 1;
    for (std::uint16_t i = 0; i < n; ++i) {
        info.offsets[i] = static_cast<std::uint16_t>(end);
        end += DbfFieldLength(info.fields[i]);
    }
    if (end > info.RecordLength()) return Refuse(kInvalidFile);

    info.fieldCount = n;
    for (std::uint16_t i = 0; i < n; ++i) list.push_back(DbfFieldLine(info.fields[i]));
    return 1;
}

std::int16_t FindDbfField(const TDbfInfo& info, std::string_view name) {
    char wanted[kFindNameMax + 1];
    platform::CopyText(wanted, name.substr(0, kFindNameMax));
    std::string_view key(wanted, platform::TextLength(wanted, sizeof wanted));
    for (std::uint16_t i = 0; i < info.fieldCount && i < kDbfMaxFields; ++i)
        if (platform::EqualNoCase(key, DbfFieldName(info.fields[i])))
            return static_cast<std::int16_t>(i);
    return -1;
}

std::int16_t GetDbfFieldDesc(const TDbfInfo& info, TDbfFieldDesc& dest, std::string_view name) {
    std::int16_t i = FindDbfField(info, name);
    if (i >= 0) dest = info.fields[static_cast<std::size_t>(i)];
    return i;
}

bool DbfRecordDeleted(std::string_view record) {
    return !record.empty() && record[0] == '*';
}

std::string_view DbfFieldBytes(const TDbfInfo& info, std::string_view record, int index) {
    if (index < 0 || index >= info.fieldCount || index >= static_cast<int>(kDbfMaxFields))
        return {};
    std::size_t offset = info.offsets[static_cast<std::size_t>(index)];
    if (offset >= record.size()) return {};
    return record.substr(offset, DbfFieldLength(info.fields[static_cast<std::size_t>(index)]));
}

TDbfReader::TDbfReader(const TDbfInfo& dbf) : info(&dbf) {
    isOpen = OpenDbf(in, dbf.path);
    if (!isOpen) Refuse(kCannotOpen);
}

void TDbfReader::SeekFirstRecord() {
    if (!isOpen) return;
    // After reading to the end the stream refuses to seek until it is cleared;
    // a hard error stays.
    in.clear(in.rdstate() & std::ios::badbit);
    in.seekg(info->HeaderLength(), std::ios::beg);
}

std::uint16_t TDbfReader::ReadRecord(char* buffer, std::uint16_t size) {
    if (!isOpen) return kNotOpen;
    std::uint16_t wanted = std::min(size, info->RecordLength());
    if (wanted == 0) return 0;
    return static_cast<std::uint16_t>(Read(in, buffer, wanted));
}
