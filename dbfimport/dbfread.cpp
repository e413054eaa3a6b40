#include "dbfimport/dbfread.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr unsigned char kHeaderTerminator = 0x0D;
constexpr unsigned char kEndMarker = 0x1A;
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

// dBASE III and IV, with and without memo. 0x04 and 0x84 are the layout of
// dBASE 7 (a longer header and 48-byte field descriptors), which this reader
// cannot read.
bool KnownVersion(std::uint8_t v) {
    return v == 0x03 || v == 0x83 || v == 0x8B;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

    // The deletion mark and the fields fill a record exactly: a header that
    // says otherwise does not describe its records, and the import copies
    // field bytes by these offsets.
    std::uint32_t end = 1;
    for (std::uint16_t i = 0; i < n; ++i) {
        if (DbfFieldLength(info.fields[i]) == 0 || !IsLetter(DbfFieldType(info.fields[i])))
            return Refuse(kInvalidFile);
        info.offsets[i] = static_cast<std::uint16_t>(end);
        end += DbfFieldLength(info.fields[i]);
    }
    if (end != info.RecordLength()) return Refuse(kInvalidFile);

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

int DbfCheckDeletionMarks(const TDbfInfo& info, std::uint32_t* record, unsigned char* found) {
    std::ifstream in;
    if (!OpenDbf(in, info.path)) return -1;
    const std::size_t length = info.RecordLength();
    if (length == 0) return 1;
    in.seekg(info.HeaderLength(), std::ios::beg);
    // Whole records at a time, about a megabyte, read straight through.
    const std::size_t perChunk = std::max<std::size_t>(1, (1u << 20) / length);
    std::vector<char> chunk(perChunk * length);
    const std::uint32_t count = info.RecordCount();
    std::uint32_t i = 0;
    while (i < count) {
        const std::size_t want = std::min<std::size_t>(perChunk, count - i) * length;
        const std::streamsize got = Read(in, chunk.data(), want);
        if (in.bad()) return -1;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += length, ++i) {
            const unsigned char mark = static_cast<unsigned char>(chunk[at]);
            // The end marker where the header promises one more record: the
            // file simply ends early, which the import reports at that record.
            if (mark == kEndMarker && at + length > static_cast<std::size_t>(got)) return 1;
            if (mark != ' ' && mark != '*') {
                if (record) *record = i + 1;
                if (found) *found = mark;
                return 0;
            }
        }
        if (static_cast<std::size_t>(got) < want) break; // the file ends before the count
    }
    return 1;
}

int DbfLanguageDriverCodePage(std::uint8_t driver) {
    // The language drivers of the dBASE format and the code pages they stand for.
    static constexpr struct {
        std::uint8_t driver;
        int codePage;
    } kDrivers[] = {
        {0x01, 437},  {0x02, 850},   {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
        {0x0A, 850},  {0x0B, 437},   {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
        {0x11, 437},  {0x12, 850},   {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
        {0x17, 865},  {0x18, 437},   {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
        {0x1D, 850},  {0x1F, 852},   {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
        {0x26, 866},  {0x37, 850},   {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
        {0x50, 874},  {0x57, 1252},  {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
        {0x66, 865},  {0x67, 861},   {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x78, 950},
        {0x79, 949},  {0x7A, 936},   {0x7B, 932},  {0x7C, 874},   {0x86, 737},  {0x87, 852},
        {0x88, 857},  {0x96, 10007}, {0xC8, 1250}, {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253},
        {0xCC, 1257},
    };
    for (const auto& d : kDrivers)
        if (d.driver == driver) return platform::CodePageKnown(d.codePage) ? d.codePage : 0;
    return 0;
}

TDbfCodePage DbfDeclaredCodePage(const TDbfInfo& info) {
    TDbfCodePage result;
    // The ".cpg" file: same name, the extension ".cpg" in any case.
    const std::filesystem::path dbfPath(platform::NativePath(info.path));
    const std::string stem = dbfPath.stem().string();
    std::error_code ec;
    std::filesystem::path dir = dbfPath.parent_path();
    if (dir.empty()) dir = ".";
    std::filesystem::path cpg;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.stem().string() == stem && platform::EqualNoCase(p.extension().string(), ".cpg") &&
            it->is_regular_file(ec)) {
            cpg = p;
            break;
        }
    }
    if (!cpg.empty()) {
        result.cpgPath = platform::AnsiPath(cpg.string());
        std::ifstream in(cpg, std::ios::binary);
        std::string line;
        char c;
        while (line.size() < 64 && in.get(c) && c != '\n' && c != '\r') line += c;
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3); // a UTF-8 byte order mark
        platform::OemCodePage cp;
        if (platform::OemCodePageFromName(line, cp)) {
            result.source = TDbfCodePage::CpgFile;
            result.number = static_cast<int>(cp);
            return result;
        }
        result.cpgText = line;
    }
    if (const int n = DbfLanguageDriverCodePage(info.LanguageDriver())) {
        result.source = TDbfCodePage::LanguageDriver;
        result.number = n;
    }
    return result;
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
