// Builds dBASE III and IV files for tests and benchmarks: header, field
// descriptors, terminator 0x0D, records with their deletion mark, end marker
// 0x1A, and the .DBT memo file beside them. Header values can be set apart
// from the layout to build malformed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class DbfWriter {
public:
    // 0x03 dBASE III, 0x83 dBASE III with memo, 0x04 dBASE IV, 0x8B dBASE IV with memo.
    explicit DbfWriter(std::uint8_t version = 0x03) : version_(version) {}

    // name: up to 11 bytes are stored (11 leave no terminator in the descriptor).
    DbfWriter& Field(std::string name, char type, std::uint8_t length, std::uint8_t decimals = 0);

    // One record, one value per field in field order (missing ones blank).
    // Values are the file's bytes (a DOS code page). C and anything unknown is
    // padded with blanks on the right, N and F are right-aligned, D and L are
    // stored as given, M is a text stored in the memo file (empty: no memo).
    // Values longer than their field are cut.
    DbfWriter& Record(const std::vector<std::string>& values, bool deleted = false);
    // A record given as its exact bytes, deletion mark included.
    DbfWriter& RawRecord(std::string bytes);

    // Header values other than the layout's; the layout that is written stays
    // the same (descriptors, terminator, records).
    DbfWriter& SetHeaderLength(std::uint16_t length);
    DbfWriter& SetRecordLength(std::uint16_t length);
    DbfWriter& SetRecordCount(std::uint32_t count);
    // Zero bytes after the terminator, counted in the header length.
    DbfWriter& HeaderPadding(std::size_t bytes);
    DbfWriter& EndMarker(bool on);
    // Date of last change in the header.
    DbfWriter& Date(int year, int month, int day);

    std::uint16_t LayoutHeaderLength() const;
    // 1 (the deletion mark) plus the field lengths.
    std::uint16_t LayoutRecordLength() const;
    std::uint16_t RecordLength() const;
    std::size_t FieldCount() const { return fields_.size(); }
    bool HasMemo() const;

    // The .DBF file.
    std::string Bytes() const;
    // The .DBT file; empty when no field is a memo.
    std::string MemoBytes() const;
    // The bytes of record i as written into the .DBF (padded with blanks to a
    // record length set larger than the layout).
    std::string RecordBytes(std::size_t i) const;

    // Writes the .DBF to path (native) and, with memo fields, the .DBT beside
    // it (same name, the extension replaced by ".DBT"). Throws on failure.
    void Write(const std::string& path) const;

private:
    struct FieldDef {
        std::string name;
        char type;
        std::uint8_t length;
        std::uint8_t decimals;
    };
    bool MemoLevel4() const;
    std::string MemoBlockNumber(const std::string& text, std::size_t width);

    std::uint8_t version_;
    int year_ = 1994, month_ = 5, day_ = 9;
    std::vector<FieldDef> fields_;
    std::vector<std::string> records_;
    std::vector<std::string> memos_; // memo texts, in block order
    std::optional<std::uint16_t> headerLength_, recordLength_;
    std::optional<std::uint32_t> recordCount_;
    std::size_t headerPadding_ = 0;
    bool endMarker_ = true;
};

} // namespace testsupport
