// The dBASE file reader of the import program: the header and field
// descriptors of one .DBF file, one text line per field for the field list,
// field look-up by name, and the records one by one as raw bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kDbfHeaderSize = 32;
constexpr std::size_t kDbfFieldDescSize = 32;
constexpr std::size_t kDbfMaxFields = 128;
// Longest field name of a descriptor, when its 11 bytes hold no terminator.
constexpr std::size_t kDbfNameBytes = 11;

// One field descriptor, exactly as in the file.
using TDbfFieldDesc = std::array<unsigned char, kDbfFieldDescSize>;

// The description of one dBASE file, kept by the import window while the file
// is chosen and shared with the import run.
struct TDbfInfo {
    // Full path of the file (Windows-1252, any length); set before reading.
    std::string path;
    // The 32 header bytes as in the file; read the values through the members below.
    std::array<unsigned char, kDbfHeaderSize> header{};
    // The descriptors as in the file; only the first fieldCount are valid.
    std::array<TDbfFieldDesc, kDbfMaxFields> fields{};
    // Position of each field inside a record (byte 0 is the deletion mark).
    std::array<std::uint16_t, kDbfMaxFields> offsets{};
    std::uint16_t fieldCount = 0;

    std::uint8_t Version() const { return header[0]; }
    std::uint8_t LanguageDriver() const { return header[29]; }
    std::uint32_t RecordCount() const;
    std::uint16_t HeaderLength() const;
    std::uint16_t RecordLength() const;
};

// Values of one descriptor.
std::string DbfFieldName(const TDbfFieldDesc& desc); // the file's bytes, at most 11
char DbfFieldType(const TDbfFieldDesc& desc);        // 'C', 'N', 'D', 'L', 'M', ...
std::uint8_t DbfFieldLength(const TDbfFieldDesc& desc);
std::uint8_t DbfFieldDecimals(const TDbfFieldDesc& desc);

// The line of a field in the import window's field list: name, tab, type
// letter, tab, length in three places, tab, decimals in three places.
std::string DbfFieldLine(const TDbfFieldDesc& desc);

// Reads header and descriptors of the file at info.path into info and appends
// one field line per field, in file order, to list. Returns 1, or -1 after a
// message box. A refused file leaves list as it was and fieldCount 0; header
// then holds what could be read. Only the dBASE III and IV layout is
// accepted, and only a consistent one: the fields fill the record exactly
// (the deletion mark and the field lengths), no field has length 0, every
// type is a letter.
std::int16_t ReadDbfFields(TDbfInfo& info, std::vector<std::string>& list);

// Index of the first field named name (case folded, name cut to 20
// characters), or -1.
std::int16_t FindDbfField(const TDbfInfo& info, std::string_view name);

// Like FindDbfField; a found field's descriptor is copied into dest, which is
// left alone otherwise.
std::int16_t GetDbfFieldDesc(const TDbfInfo& info, TDbfFieldDesc& dest, std::string_view name);

// Checks the deletion mark of every record that the header counts and the
// file holds: a blank or '*'. Any other byte shows that the records have
// shifted (a transfer in text mode adds or drops bytes), so that every value
// after it would be read from the wrong place. Returns 1 when every mark is
// right, 0 for the first record with another byte (its number from 1 in
// *record, the byte in *found), -1 when the file cannot be read.
int DbfCheckDeletionMarks(const TDbfInfo& info, std::uint32_t* record, unsigned char* found);

// The code page the file declares for its text, by the language driver
// byte of its header or by a ".cpg" file beside it (the ".cpg" file wins).
struct TDbfCodePage {
    enum Source {
        None,           // the file says nothing (or names a code page that is not supported)
        LanguageDriver, // header byte 29
        CpgFile,        // the ".cpg" file
    } source = None;
    int number = 0;      // the code page's number when source is not None
    std::string cpgPath; // the ".cpg" file that was found (empty: none)
    std::string cpgText; // its first line, when it names no supported code page
};
TDbfCodePage DbfDeclaredCodePage(const TDbfInfo& info);
// The code page of a language driver byte; 0 when it names none.
int DbfLanguageDriverCodePage(std::uint8_t driver);

// Whether a record as read by TDbfReader::ReadRecord is marked as deleted.
bool DbfRecordDeleted(std::string_view record);

// The bytes of field index inside record, cut to the part of the record that
// is there; empty for an index that is not a field.
std::string_view DbfFieldBytes(const TDbfInfo& info, std::string_view record, int index);

// Reads the records of the file described by info, which must outlive the
// reader. Opening is part of construction; a file that cannot be opened is
// reported with a message box and the reader then reads nothing.
class TDbfReader {
public:
    static constexpr std::uint16_t kNotOpen = 0xFFFF;

    explicit TDbfReader(const TDbfInfo& info);
    TDbfReader(const TDbfReader&) = delete;
    TDbfReader& operator=(const TDbfReader&) = delete;

    bool IsOpen() const { return isOpen; }
    // A hard read error happened; nothing more can be read.
    bool IsBad() const { return isOpen && in.bad(); }

    // Positions at the first record, which starts at the header length.
    void SeekFirstRecord();
    // Reads the next record, or its first size bytes when size is smaller,
    // into buffer and returns the number of bytes read: fewer than the record
    // length at the end of the file. Never writes more than size bytes.
    // Returns kNotOpen when the file is not open (check IsOpen() first: a
    // record length of 65535 gives the same number).
    std::uint16_t ReadRecord(char* buffer, std::uint16_t size);

private:
    const TDbfInfo* info;
    std::ifstream in;
    bool isOpen = false;
};
