/*
 * Turns a table description into an old Paradox file by driving pxlib against memory. Create lets
 * pxlib begin in a temporary file, loads those bytes into a Doc and swaps the stream callbacks, so
 * that later writes land in Doc::bytes. Write packs each row into a record with Put, while
 * WriteIndex sets up only the structure of an index. Both close the pxlib document before Save
 * adjusts the header and puts the bytes on disk. The Doc must outlive the pxlib document, whose
 * callbacks reach it through the user data pointer.
 */
#include "copy/testsupport/pxwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

extern "C" {
#include <paradox.h>
}

namespace pxwriter {
namespace {

using zolcopy::FieldKind;

int Code(FieldKind k) {
    switch (k) {
    case FieldKind::Alpha:
        return pxfAlpha;
    case FieldKind::Date:
        return pxfDate;
    case FieldKind::Short:
        return pxfShort;
    case FieldKind::Long:
        return pxfLong;
    case FieldKind::Currency:
        return pxfCurrency;
    case FieldKind::Number:
        return pxfNumber;
    case FieldKind::Logical:
        return pxfLogical;
    case FieldKind::Memo:
        return pxfMemoBLOb;
    case FieldKind::Blob:
        return pxfBLOb;
    case FieldKind::FmtMemo:
        return pxfFmtMemoBLOb;
    case FieldKind::Ole:
        return pxfOLE;
    case FieldKind::Graphic:
        return pxfGraphic;
    case FieldKind::Time:
        return pxfTime;
    case FieldKind::Timestamp:
        return pxfTimestamp;
    case FieldKind::AutoInc:
        return pxfAutoInc;
    case FieldKind::Bcd:
        return pxfBCD;
    case FieldKind::Bytes:
        return pxfBytes;
    }
    return pxfAlpha;
}

// What pxlib hands back through its user data: its complaints, and the file
// it writes, held in memory. pxlib rewrites the whole header with single-byte
// writes for every record; against a file that takes milliseconds per record.
struct Doc {
    std::string errors;
    std::string bytes;
    long pos = 0;
};

// Warnings are dropped, so text in errors stems from a message of another type; the callers add it
// to their own reason.
void Collect(pxdoc_t*, int type, const char* msg, void* data) {
    if (type != PX_Warning && data) static_cast<Doc*>(data)->errors += std::string(msg) + "; ";
}

Doc& Of(pxdoc_t* p) {
    return *static_cast<Doc*>(p->errorhandler_user_data);
}

size_t MemRead(pxdoc_t* p, pxstream_t*, size_t n, void* buf) {
    Doc& d = Of(p);
    std::size_t avail = d.pos < static_cast<long>(d.bytes.size())
                            ? d.bytes.size() - static_cast<std::size_t>(d.pos)
                            : 0;
    n = std::min(n, avail);
    std::memcpy(buf, d.bytes.data() + d.pos, n);
    d.pos += static_cast<long>(n);
    return n;
}

// Overwrites in place and grows the buffer only past its end. A write after a seek beyond the end
// fills the gap with zeros, as a file would: at position 10 with 4 bytes held, bytes 4 to 9 become
// zero.
size_t MemWrite(pxdoc_t* p, pxstream_t*, size_t n, void* buf) {
    Doc& d = Of(p);
    if (d.bytes.size() < static_cast<std::size_t>(d.pos) + n)
        d.bytes.resize(static_cast<std::size_t>(d.pos) + n, '\0');
    std::memcpy(d.bytes.data() + d.pos, buf, n);
    d.pos += static_cast<long>(n);
    return n;
}

// A position past the end is accepted, and MemWrite grows the buffer to it; one before the start
// is refused and leaves pos as it was.
int MemSeek(pxdoc_t* p, pxstream_t*, long offset, int whence) {
    Doc& d = Of(p);
    long base = whence == SEEK_SET   ? 0
                : whence == SEEK_CUR ? d.pos
                                     : static_cast<long>(d.bytes.size());
    if (base + offset < 0) return -1;
    d.pos = base + offset;
    return 0;
}

long MemTell(pxdoc_t* p, pxstream_t*) {
    return Of(p).pos;
}

// pxlib's writer tells every blob it stores on standard error.
class QuietStderr {
public:
    // Keeps a copy of descriptor 2 to put back later. The redirection holds for the whole process,
    // and if /dev/null does not open, standard error stays as it is.
    QuietStderr() : saved_(::dup(2)) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }

private:
    int saved_;
};

pxfield_t* MakeFields(const std::vector<zolcopy::FieldSpec>& specs) {
    auto* f = static_cast<pxfield_t*>(std::calloc(specs.size(), sizeof(pxfield_t)));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        f[i].px_fname = ::strdup(specs[i].name.c_str());
        f[i].px_ftype = static_cast<char>(Code(specs[i].kind));
        f[i].px_flen = specs[i].size;
        f[i].px_fdc = specs[i].decimals;
    }
    return f;
}

// Writes one cell into its slot at p. A blank is passed to pxlib as length 0 or a null pointer;
// blank Bytes and blob cells write nothing and rely on the caller having zeroed the record.
void Put(pxdoc_t* doc, char* p, const zolcopy::FieldSpec& f, Cell& c) {
    const bool b = c.blank;
    switch (f.kind) {
    case FieldKind::Alpha:
        PX_put_data_alpha(doc, p, f.size, b ? nullptr : c.bytes.data());
        break;
    case FieldKind::Number:
    case FieldKind::Currency:
    case FieldKind::Timestamp:
        PX_put_data_double(doc, p, b ? 0 : 8, c.num);
        break;
    case FieldKind::Short:
        PX_put_data_short(doc, p, b ? 0 : 2, static_cast<short>(c.i));
        break;
    case FieldKind::Date:
    case FieldKind::Long:
    case FieldKind::Time:
    case FieldKind::AutoInc:
        PX_put_data_long(doc, p, b ? 0 : 4, static_cast<int>(c.i));
        break;
    case FieldKind::Logical:
        PX_put_data_byte(doc, p, b ? 0 : 1, static_cast<char>(c.i));
        break;
    case FieldKind::Bcd:
        PX_put_data_bcd(doc, p, f.decimals, b ? nullptr : c.bytes.data());
        break;
    case FieldKind::Bytes:
        if (!b) {
            // pxlib is told to copy f.size bytes, so a shorter value is first padded with zeros
            // and a longer one cut.
            c.bytes.resize(static_cast<std::size_t>(f.size), '\0');
            PX_put_data_bytes(doc, p, f.size, c.bytes.data());
        }
        break;
    default:
        if (!b) PX_put_data_blob(doc, p, f.size, c.bytes.data(), static_cast<int>(c.bytes.size()));
        break;
    }
}

// Creates the document with the table's fields, version and code page; pxlib
// writes into doc.bytes.
pxdoc_t* Create(Doc& d, const std::vector<zolcopy::FieldSpec>& fields, int type,
                const std::string& version, int codePage) {
    pxdoc_t* doc = PX_new3(Collect, nullptr, nullptr, nullptr, &d);
    // PX_create_fp wants a real FILE and writes to it at once, before the callbacks can be
    // replaced.
    std::FILE* fp = std::tmpfile();
    if (!doc || !fp ||
        PX_create_fp(doc, MakeFields(fields), static_cast<int>(fields.size()), fp, type) < 0) {
        if (doc) PX_delete(doc);
        if (fp) std::fclose(fp);
        return nullptr;
    }
    // The header it has written so far, and from now on everything in memory.
    std::fflush(fp);
    std::rewind(fp);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) d.bytes.append(buf, n);
    std::fclose(fp);
    // The FILE is closed, so pxlib must not find a pointer to it any more.
    doc->px_stream->s.fp = nullptr;
    doc->read = MemRead;
    doc->write = MemWrite;
    doc->seek = MemSeek;
    doc->tell = MemTell;
    // pxlib writes 7.0, or 5.0 for any other version; 3.x and 4.0 are made from 5.0.
    doc->px_head->px_fileversion = version == "7.0" ? 70 : 50;
    doc->px_head->px_doscodepage = codePage;
    return doc;
}

// Saves what pxlib wrote, in the layout of the version asked for.
bool Save(const std::string& path, Doc& d, const std::string& version, std::string& error) {
    std::string& bytes = d.bytes;
    // Also guards the fixed offsets below, which lie within the first 0x800 bytes.
    if (bytes.size() < 0x800) {
        error = "pxlib wrote no header";
        return false;
    }
    if (version == "4.0") {
        bytes[0x39] = 0x09;
        bytes[0x58] = bytes[0x5A] = 0x09; // the version again, in the second part of the header
    } else if (version == "3.5") {
        // Version 3.5 has no second part: field descriptions follow the
        // common header at 0x58, and the table says "not encrypted" with 0.
        const std::size_t headerSize =
            static_cast<unsigned char>(bytes[2]) | static_cast<unsigned char>(bytes[3]) << 8;
        bytes[0x39] = 0x04;
        std::memset(&bytes[0x25], 0, 4);
        // Removing 0x20 bytes moves the field descriptions up; the same number of zeros at the end
        // of the header keeps its length, so the data blocks stay where they were. With headerSize
        // 0x800 the zeros go in at 0x7E0, since the erase has already shortened the header.
        bytes.erase(0x58, 0x20);
        bytes.insert(headerSize - 0x20, 0x20, '\0');
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) error = "cannot write " + path;
    return static_cast<bool>(out);
}

} // namespace

Cell Text(std::string bytes) {
    Cell c;
    // Empty text counts as blank. The test has to come before the move, which may leave the string
    // empty.
    c.blank = bytes.empty();
    c.bytes = std::move(bytes);
    return c;
}
Cell Number(double v) {
    Cell c;
    c.blank = false;
    c.num = v;
    return c;
}
Cell Integer(std::int64_t v) {
    Cell c;
    c.blank = false;
    c.i = v;
    return c;
}
Cell Blank() {
    return Cell{};
}

std::int64_t Day(int year, int month, int day) {
    // PX_GregorianToSdn gives 1721426 for 1 January of year 1, which becomes day 1; 1 January 2000
    // becomes 730120.
    return PX_GregorianToSdn(year, month, day) - 1721425;
}

bool Write(const std::string& dbPath, const Table& t, std::string& error) {
    // Declared first so that it is destroyed last, after the final call into pxlib.
    QuietStderr quiet;
    Doc d;
    pxdoc_t* doc = Create(d, t.fields, t.keyFields ? pxfFileTypIndexDB : pxfFileTypNonIndexDB,
                          t.version, t.codePage);
    if (!doc) {
        error = "pxlib: " + d.errors;
        return false;
    }
    PX_set_value(doc, "numprimkeys", static_cast<float>(t.keyFields));
    bool blobs = false;
    for (const auto& f : t.fields) blobs = blobs || zolcopy::IsBlobKind(f.kind);
    if (blobs) {
        // Swaps the last two characters, so dbPath has to end in a two-letter extension: T.DB
        // gives T.MB. pxlib writes this file to disk itself, whereas the table stays in memory
        // until Save.
        std::string mb = dbPath.substr(0, dbPath.size() - 2) + "MB";
        if (PX_create_blob_file(PX_new_blob(doc), mb.c_str()) < 0) {
            error = "pxlib: no blob file: " + d.errors;
            PX_delete(doc);
            return false;
        }
    }
    std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(doc)));
    std::vector<Cell> cells;
    for (std::int64_t r = 0; r < t.rows; ++r) {
        // Fresh blank cells for each row: a field the callback leaves alone is blank and does not
        // keep the previous row's value.
        cells.assign(t.fields.size(), Cell{});
        t.row(r, cells);
        std::fill(rec.begin(), rec.end(), '\0');
        char* p = rec.data();
        for (std::size_t i = 0; i < t.fields.size(); ++i) {
            Put(doc, p, t.fields[i], cells[i]);
            // Fields lie back to back in the record, so size must be the number of bytes the field
            // takes up there.
            p += t.fields[i].size;
        }
        if (PX_put_record(doc, rec.data()) < 0) {
            error = "pxlib: record " + std::to_string(r) + ": " + d.errors;
            PX_delete(doc);
            return false;
        }
    }
    PX_delete(doc);
    return Save(dbPath, d, t.version, error);
}

bool WriteIndex(const std::string& path, const Table& table, const std::vector<int>& fields,
                std::string& error) {
    std::vector<zolcopy::FieldSpec> specs;
    // Field numbers count from 1. For fields {3} and one key field the columns are field 3, field
    // 1 and the hint.
    for (int f : fields) specs.push_back(table.fields[static_cast<std::size_t>(f - 1)]);
    for (int k = 0; k < table.keyFields; ++k)
        specs.push_back(table.fields[static_cast<std::size_t>(k)]);
    zolcopy::FieldSpec hint;
    hint.name = "Hint";
    hint.kind = FieldKind::Short;
    hint.size = 2;
    specs.push_back(hint);
    // The last letter but one tells the two kinds apart: .XG0 has a G there, .X03 a 0.
    const bool named =
        path.size() > 2 && (path[path.size() - 2] == 'G' || path[path.size() - 2] == 'g');
    Doc d;
    pxdoc_t* doc = Create(d, specs, named ? pxfFileTypIncSecIndexG : pxfFileTypIncSecIndex,
                          table.version, table.codePage);
    if (!doc) {
        error = "pxlib: " + d.errors;
        return false;
    }
    PX_set_parameter(doc, "tablename", "index");
    PX_delete(doc);
    return Save(path, d, table.version, error);
}

} // namespace pxwriter
