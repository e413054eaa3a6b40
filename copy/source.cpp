/*
 * Reads the tables to be copied from two kinds of store behind one interface: Paradox files,
 * decoded field by field from the raw record, and the engine's own tables, asked through its C
 * calls. Opening a source fills the base class's lists once (fields, key count, one-field indexes,
 * expected rows); reading then relies on them to turn each record into one value per field, in
 * field order. A Paradox record goes through pxlib for its numbers, through the code page for its
 * text and through the .MB file for its blobs. The factories at the end hand out a source after a
 * successful open and null otherwise.
 */
#include "copy/source.h"

#include "copy/codepage.h"
#include "copy/datadir.h"
#include "copy/pxfile.h"
#include "platform/paths.h"
#include "pxengine/pxengine.h"
#include "wengine/wengine.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <paradox.h>
}

namespace zolcopy {
namespace {

// Days count from 1 for 1 January of the year 1; Decode refuses a date outside 1 to this number.
constexpr DATE kLastDate = 3652059; // 31 December 9999, the engine's last day

// Keeps the final slash so that file names can be appended directly: "/d/KUNDEN.DB" gives "/d/", a
// bare "KUNDEN.DB" gives "./".
std::string DirOf(const std::string& path) {
    std::size_t s = path.rfind('/');
    return s == std::string::npos ? std::string("./") : path.substr(0, s + 1);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path counts as the file
// name. The cut is at the last dot: "/d/A.B.DB" gives "A.B".
std::string BaseOf(const std::string& path) {
    std::string file = path.substr(path.rfind('/') + 1);
    std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// The blank test for fields whose empty value is stored as zero bytes.
bool AllZero(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// pxlib decodes the stored numbers; it wants a document for its memory
// functions, and reports nothing worth showing through its handler.
void QuietPxlib(pxdoc_t*, int, const char*, void*) {}

// Owns a pxlib document that has no file opened in it. Creating it can fail and leave doc() null,
// so ParadoxSource::Open checks it before the first Decode.
class PxlibDecoder {
public:
    PxlibDecoder() : doc_(PX_new2(QuietPxlib, nullptr, nullptr, nullptr)) {}
    ~PxlibDecoder() {
        if (doc_) PX_delete(doc_);
    }
    // A copy would delete the same document twice.
    PxlibDecoder(const PxlibDecoder&) = delete;
    PxlibDecoder& operator=(const PxlibDecoder&) = delete;
    pxdoc_t* doc() const { return doc_; }

private:
    pxdoc_t* doc_;
};

// Open must succeed before Next, since fields_ and the header's field list are walked in step.
// Release is left to the members' destructors.
class ParadoxSource : public TableSource {
public:
    bool Open(const std::string& dbPath, const SourceOptions& o, std::string& reason);
    int Next(std::vector<Value>& values, std::vector<RowProblem>& problems,
             std::string& reason) override;
    bool Rewind(std::string& reason) override {
        (void)reason;
        file_.Rewind();
        // Row numbers in messages start again at 1 with the first record.
        row_ = 0;
        return true;
    }

private:
    // False with a reason ends the reading of the table; a character that Windows-1252 lacks goes
    // into problems and lets the row pass.
    bool Decode(int f, const unsigned char* p, Value& v, std::vector<RowProblem>& problems,
                std::string& reason);
    void FindSecondaryIndexes(const std::string& dir, const std::string& base);
    std::string Text(std::string_view raw, int field, std::vector<RowProblem>& problems) const;

    PxTableFile file_;
    MbFile mb_;
    CodePage cp_;
    PxlibDecoder px_;
    char substitute_ = 0;
    // Records fetched since the last Rewind, so it is the 1-based number of the current one.
    std::int64_t row_ = 0;
};

// Gathers all unmappable characters of one value into a single problem, each with its 1-based
// position (pos 0 is shown as "Stelle 1"), followed by the converted text. The problem is noted
// whether or not a substitute was chosen.
std::string ParadoxSource::Text(std::string_view raw, int field,
                                std::vector<RowProblem>& problems) const {
    std::vector<Unmappable> bad;
    std::string text = cp_.ToAnsi(raw, substitute_ ? substitute_ : '?', &bad);
    if (bad.empty()) return text;
    std::string what;
    for (const Unmappable& u : bad)
        what += (what.empty() ? "" : ", ") + DescribeUnmappable(u) + " an Stelle " +
                std::to_string(u.pos + 1);
    problems.push_back({field, what + " (\"" + text + "\")"});
    return text;
}

// The .DB header has to be read first: it supplies the code page for the field names, and the
// field kinds decide whether an .MB file is needed at all.
bool ParadoxSource::Open(const std::string& dbPath, const SourceOptions& o, std::string& reason) {
    if (file_.Open(dbPath, reason) != PxCheck::Ok) return false;
    if (!px_.doc()) {
        reason = "zu wenig Speicher";
        return false;
    }
    const PxHeader& h = file_.Header();
    substitute_ = o.substitute;

    // The header's code page; before version 4.0 there is none.
    const std::string given = o.codePageGiven ? "--codepage" : "Vorgabe";
    // The header's own code page wins over the option; 0 means that the header names none.
    int number = h.codePage ? h.codePage : o.codePage;
    std::string origin =
        h.codePage ? "aus dem Tabellenkopf" : "Tabellenkopf ohne Codepage, " + given;
    if (!cp_.Load(number, reason)) {
        // The number that failed was already the option's, so there is nothing left to fall back
        // on.
        if (!h.codePage) return false;
        // The default never silently replaces a code page the header names, as that could turn
        // letters into wrong ones unnoticed. The user has to name the replacement with --codepage.
        if (!o.codePageGiven) {
            reason += " (aus dem Tabellenkopf); mit --codepage N lesen";
            return false;
        }
        // With 850 given for a table whose header names an unknown page, the description shows
        // both numbers, so the listing tells how the text was read.
        origin =
            "Codepage " + std::to_string(h.codePage) + " des Tabellenkopfs unbekannt, " + given;
        number = o.codePage;
        if (!cp_.Load(number, reason)) return false;
    }
    description_ = "Paradox " + ParadoxVersionText(h.versionId) + ", Codepage " +
                   std::to_string(number) + " (" + origin + ")";

    // Field names are stricter than row text: one unmappable character refuses the table. The '?'
    // put in its place serves to show the name in the message. One entry is added per header
    // field, which keeps fields_ and h.fields at the same indexes.
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        FieldSpec f = h.fields[i].spec;
        std::vector<Unmappable> bad;
        f.name = cp_.ToAnsi(h.fields[i].rawName, '?', &bad);
        if (!bad.empty()) {
            reason = "der Name von Feld " + std::to_string(i + 1) + " (\"" + f.name +
                     "\") enthält " + DescribeUnmappable(bad[0]) + ", das Windows-1252 nicht kennt";
            return false;
        }
        fields_.push_back(std::move(f));
    }
    keyFields_ = h.keyFields;
    expected_ = h.numRecords;
    // A counter beyond the long range is no counter (the values themselves
    // still raise the copy's).
    if (h.autoIncrement <= 0x7FFFFFFFu) autoIncrement_ = h.autoIncrement;

    const std::string dir = DirOf(dbPath), base = BaseOf(dbPath);
    // A table without blob fields opens without an .MB file; with one such field a missing or
    // unreadable .MB stops the open here, before any row is read.
    bool blobs = false;
    for (const FieldSpec& f : fields_) blobs = blobs || IsBlobKind(f.kind);
    if (blobs) {
        std::string mb = FindFile(dir, base, "MB");
        if (mb.empty()) {
            reason = "die Memo-/BLOB-Datei " + platform::AnsiPath(base) + ".MB fehlt";
            return false;
        }
        std::string why;
        if (!mb_.Open(dir + mb, why)) {
            reason = "die Memo-/BLOB-Datei " + platform::AnsiPath(mb) + " ist " + why;
            return false;
        }
    }
    // Comes after the loop above because it compares the index files with fields_ and keyFields_.
    FindSecondaryIndexes(dir, base);
    return true;
}

// Works out from the files beside the table which single fields carry a secondary index. It cannot
// fail the open: an index that is not understood or spans several fields becomes a note and is
// left out.
void ParadoxSource::FindSecondaryIndexes(const std::string& dir, const std::string& base) {
    for (const std::string& file : Companions(dir, base)) {
        // Upper case makes ".x0a" and ".X0A" the same. Extensions of another length or first
        // letter, such as DB or MB, are passed over below.
        const std::string ext = AnsiUpper(file.substr(file.rfind('.') + 1));
        if (ext.size() != 3 || ext[0] != 'X') continue;
        // .Xnn: the index on field nn (hexadecimal); .XGn: a named index whose
        // header lists its fields.
        int field = 0;
        if (ext[1] != 'G') {
            // "X0A" is read from its second character as hexadecimal 0A, so field 10. Text that is
            // no hexadecimal number gives 0 and ends in the note below.
            field = static_cast<int>(std::strtol(ext.c_str() + 1, nullptr, 16));
        } else {
            int fd = ::open((dir + file).c_str(), O_RDONLY | O_CLOEXEC);
            PxHeader x;
            std::string why;
            bool ok = fd >= 0 && ReadParadoxHeader(fd, x, why, true) == PxCheck::Ok;
            if (fd >= 0) ::close(fd);
            // The index header also lists the table's key fields and one hint field. With a
            // two-field key, four fields in the header leave 4 - 2 - 1 = 1 indexed field. An
            // unreadable header counts as 0, which leaves field at 0 and leads to the note below.
            const int indexed = ok ? static_cast<int>(x.fields.size()) - keyFields_ - 1 : 0;
            if (indexed > 1) {
                notes_.push_back("Sekundärindex " + platform::AnsiPath(file) + " über " +
                                 std::to_string(indexed) +
                                 " Felder nicht übernommen: die Tabellen-Engine kennt nur "
                                 "Indizes über ein Feld");
                continue;
            }
            // Names are compared as raw bytes, before any code page conversion, since both come
            // from Paradox headers. The result is the 1-based field number.
            for (std::size_t i = 0; ok && indexed == 1 && i < fields_.size(); ++i)
                if (file_.Header().fields[i].rawName == x.fields[0].rawName)
                    field = static_cast<int>(i + 1);
        }
        // The range check also guards later users of the number as an index into the fields. A
        // table without a key gets no secondary index here, whatever its files say.
        if (field < 1 || field > static_cast<int>(fields_.size()) || keyFields_ == 0) {
            notes_.push_back("Indexdatei " + platform::AnsiPath(file) +
                             " nicht verstanden, Index nicht übernommen");
            continue;
        }
        // An .Xnn and an .XGn file may point at the same field; it is listed once.
        bool known = false;
        for (int f : secondary_) known = known || f == field;
        if (!known) secondary_.push_back(field);
    }
    // Puts the list in field order, whatever order the files came in.
    std::sort(secondary_.begin(), secondary_.end());
}

// Turns the stored bytes at p into v. The caller has already added the field's offset, and the
// field's kind decides how many bytes are looked at and which member of v is filled.
bool ParadoxSource::Decode(int f, const unsigned char* p, Value& v,
                           std::vector<RowProblem>& problems, std::string& reason) {
    const FieldSpec& spec = fields_[static_cast<std::size_t>(f)];
    // pxlib's functions take a pointer to non-const, hence the cast.
    char* data = const_cast<char*>(reinterpret_cast<const char*>(p));
    pxdoc_t* doc = px_.doc();
    // The caller reuses its values from row to row, so text or numbers of the previous record must
    // not stay behind.
    v = Value{};
    switch (spec.kind) {
    case FieldKind::Alpha: {
        // The text ends at the first zero byte or at the field's full size; a completely filled
        // field has no terminator, so the size must be tested first.
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(spec.size) && p[n]) ++n;
        v.blank = n == 0;
        if (!v.blank) v.text = Text({data, n}, f, problems);
        return true;
    }
    case FieldKind::Number:
    case FieldKind::Currency:
    case FieldKind::Timestamp:
        // pxlib answers 0 for a blank field, which is how a blank differs from a stored zero.
        v.blank = PX_get_data_double(doc, data, 8, &v.num) == 0;
        return true;
    case FieldKind::Short: {
        short s = 0;
        v.blank = PX_get_data_short(doc, data, 2, &s) == 0;
        v.i = s;
        return true;
    }
    case FieldKind::Date:
    case FieldKind::Long:
    case FieldKind::Time:
    case FieldKind::AutoInc: {
        // pxlib's own blank test reads past the four bytes on 64-bit systems.
        v.blank = AllZero(p, 4);
        if (v.blank) return true;
        long l = 0;
        PX_get_data_long(doc, data, 4, &l);
        v.i = l;
        // A day number outside the engine's calendar ends the reading instead of passing on as a
        // date: 3652059 is accepted, 3652060 and 0 are not.
        if (spec.kind == FieldKind::Date && (l < 1 || l > kLastDate)) {
            reason = "Feld " + spec.name + ": Datum außerhalb von 1.1.1 bis 31.12.9999 (Tag " +
                     std::to_string(l) + ")";
            return false;
        }
        return true;
    }
    case FieldKind::Logical: {
        char b = 0;
        v.blank = PX_get_data_byte(doc, data, 1, &b) == 0;
        // Any nonzero byte counts as true, so the value is exactly 0 or 1.
        v.i = b ? 1 : 0;
        return true;
    }
    case FieldKind::Bcd: {
        v.blank = p[0] == 0;
        if (v.blank) return true;
        // The low six bits of the first byte repeat the number of decimals and must agree with the
        // field: with 2 decimals, 0xC2 & 0x3F = 2 passes, while 0xC3 gives 3 and is reported as
        // damaged.
        if ((p[0] & 0x3F) != spec.decimals) {
            reason = "Feld " + spec.name + ": BCD-Wert beschädigt";
            return false;
        }
        char* s = nullptr;
        if (PX_get_data_bcd(doc, const_cast<unsigned char*>(p), spec.decimals, &s) < 0 || !s) {
            reason = "Feld " + spec.name + ": BCD-Wert nicht lesbar";
            return false;
        }
        v.text = s;
        // pxlib allocated the string with the document's memory functions, so it goes back through
        // the same document, after the copy into v.text.
        doc->free(doc, s);
        // pxlib writes the decimal separator of the user's locale, and one
        // even without decimals.
        for (char& c : v.text)
            if (c == ',') c = '.';
        // "12,50" has become "12.50" by now; "12," has become "12." and loses the dot here.
        if (!v.text.empty() && v.text.back() == '.') v.text.pop_back();
        return true;
    }
    case FieldKind::Bytes:
        v.blank = AllZero(p, spec.size);
        // The full field size is kept, zero bytes at the end included, because a fixed-length
        // field does not say where its content stops.
        if (!v.blank) v.text.assign(data, static_cast<std::size_t>(spec.size));
        return true;
    case FieldKind::Memo:
    case FieldKind::FmtMemo:
    case FieldKind::Blob:
    case FieldKind::Ole:
    case FieldKind::Graphic: {
        std::string why;
        // The record holds just the field's own bytes; MbFile finds the value from them and also
        // decides whether it is blank.
        if (!mb_.Read(p, spec.size, spec.kind == FieldKind::Graphic, v.text, v.blank, why)) {
            reason = "Feld " + spec.name + ": " + why;
            return false;
        }
        // Only a plain memo is converted as text. Formatted memos, OLE objects, graphics and other
        // blobs stay byte for byte as stored.
        if (spec.kind == FieldKind::Memo && !v.blank) v.text = Text(v.text, f, problems);
        return true;
    }
    }
    return true;
}

// Fetches one record and decodes it field by field. The first field that cannot be decoded gives
// -1 with a reason such as "Satz 12, Feld ...", and values may then be partly filled.
int ParadoxSource::Next(std::vector<Value>& values, std::vector<RowProblem>& problems,
                        std::string& reason) {
    problems.clear();
    const unsigned char* rec = nullptr;
    int r = file_.Next(rec, reason);
    // The end (0) and a read failure (-1) pass through unchanged, and row_ does not count them.
    if (r <= 0) return r;
    ++row_;
    values.resize(fields_.size());
    const PxHeader& h = file_.Header();
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        std::string why;
        if (!Decode(static_cast<int>(f), rec + h.fields[f].offset, values[f], problems, why)) {
            reason = "Satz " + std::to_string(row_) + ", " + why;
            return -1;
        }
    }
    return 1;
}

// Reads through a table handle and one record buffer, both held for the life of the source.
class EngineSource : public TableSource {
public:
    ~EngineSource() override {
        // The record buffer goes before the table it was opened on. A handle of 0 was never
        // opened, so this also cleans up after an Open that failed halfway.
        if (rh_) PXRecBufClose(rh_);
        if (th_) PXTblClose(th_);
    }
    bool Open(const std::string& path, std::string& reason);
    int Next(std::vector<Value>& values, std::vector<RowProblem>& problems,
             std::string& reason) override;
    bool Rewind(std::string& reason) override {
        (void)reason;
        // No engine call is needed: the next call of Next starts with PXRecFirst again.
        started_ = false;
        return true;
    }

private:
    std::string Failed(const char* what, PXCODE err) const {
        return std::string(what) + ": " + PXERRMSG(err);
    }

    TABLEHANDLE th_ = 0;
    RECORDHANDLE rh_ = 0;
    bool started_ = false;
    std::vector<char> buf_;
};

bool EngineSource::Open(const std::string& path, std::string& reason) {
    PXCODE err = PXTblOpen(path.c_str(), &th_, 0, 0);
    if (err) {
        // Keeps the destructor from closing a handle that the failed open did not deliver.
        th_ = 0;
        reason = Failed("nicht zu öffnen", err);
        return false;
    }
    int n = 0;
    RECORDNUMBER rows = 0;
    // The chain stops at the first failing call, so err holds that call's code for the message.
    if ((err = PXRecNFlds(th_, &n)) || (err = PXTblNRecs(th_, &rows)) ||
        (err = PXRecBufOpen(th_, &rh_))) {
        reason = Failed("nicht lesbar", err);
        return false;
    }
    expected_ = rows;
    description_ = "Tabelle dieses Programms";
    // Engine field handles count from 1, while fields_ counts from 0; the loops below convert with
    // i + 1.
    for (FIELDHANDLE fh = 1; fh <= n; ++fh) {
        char name[64] = {}, type[16] = {};
        FieldSpec f;
        if ((err = PXFldName(th_, fh, sizeof name, name)) ||
            (err = PXFldType(th_, fh, sizeof type, type))) {
            reason = Failed("Felder nicht lesbar", err);
            return false;
        }
        if (!SpecFromEngineType(type, f)) {
            reason = std::string("Feld ") + name + " hat den unbekannten Typ " + type;
            return false;
        }
        f.name = name;
        fields_.push_back(std::move(f));
    }
    if ((err = PXKeyNFlds(th_, &keyFields_))) {
        reason = Failed("Schlüssel nicht lesbar", err);
        return false;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        long last = 0;
        if (fields_[i].kind != FieldKind::AutoInc) continue;
        if ((err = PXGetAutoInc(th_, static_cast<FIELDHANDLE>(i + 1), &last))) {
            reason = Failed("Zähler nicht lesbar", err);
            return false;
        }
        // With several counter fields the highest last number is kept, so a counter continued from
        // it starts beyond all of them.
        autoIncrement_ = std::max<std::int64_t>(autoIncrement_, last);
    }
    // The engine tells its secondary indexes by the opens it allows.
    for (int f = 1; keyFields_ > 0 && f <= n; ++f) {
        TABLEHANDLE probe = 0;
        // The third argument names the index to open by. Any error is taken as "no such index",
        // and the probe is closed at once. Fields are tried in ascending order, so the list needs
        // no sorting.
        if (PXTblOpen(path.c_str(), &probe, f, 0) == PXSUCCESS) {
            secondary_.push_back(f);
            PXTblClose(probe);
        }
    }
    return true;
}

int EngineSource::Next(std::vector<Value>& values, std::vector<RowProblem>& problems,
                       std::string& reason) {
    problems.clear();
    // The first call, or the first after Rewind, positions on the first record, later ones on the
    // next.
    PXCODE err = started_ ? PXRecNext(th_) : PXRecFirst(th_);
    started_ = true;
    // An empty table is a normal end without rows, not an error.
    if (err == PXERR_ENDOFTABLE || err == PXERR_TABLEEMPTY) return 0;
    // PXRecGet brings the current record into rh_, from which the getters below read.
    if (err || (err = PXRecGet(th_, rh_))) {
        reason = Failed("Satz nicht lesbar", err);
        return -1;
    }
    values.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldSpec& f = fields_[i];
        const FIELDHANDLE fh = static_cast<FIELDHANDLE>(i + 1);
        Value& v = values[i];
        v = Value{};
        int blank = 0;
        // Leaves the field loop with err set; the test after the loop turns it into -1.
        if ((err = PXFldBlank(rh_, fh, &blank))) break;
        v.blank = blank != 0;
        // No getter is called for a blank field, so its value keeps the defaults.
        if (v.blank) continue;
        switch (f.kind) {
        case FieldKind::Alpha:
            // One byte more than the field's size leaves room for the terminating zero of a full
            // field.
            buf_.assign(static_cast<std::size_t>(f.size) + 1, '\0');
            err = PXGetAlpha(rh_, fh, static_cast<int>(buf_.size()), buf_.data());
            v.text = buf_.data();
            break;
        case FieldKind::Short: {
            short s = 0;
            err = PXGetShort(rh_, fh, &s);
            v.i = s;
            break;
        }
        case FieldKind::Date: {
            DATE d = 0;
            err = PXGetDate(rh_, fh, &d);
            v.i = d;
            break;
        }
        case FieldKind::Long:
        case FieldKind::AutoInc: {
            long l = 0;
            err = PXGetLong(rh_, fh, &l);
            v.i = l;
            break;
        }
        case FieldKind::Logical: {
            int b = 0;
            err = PXGetLogical(rh_, fh, &b);
            v.i = b;
            break;
        }
        case FieldKind::Time: {
            long ms = 0;
            err = PXGetTime(rh_, fh, &ms);
            v.i = ms;
            break;
        }
        case FieldKind::Timestamp: {
            // As the old tables keep it: ms as a double (exact below 2^53).
            DATE d = 0;
            long ms = 0;
            err = PXGetTimeStamp(rh_, fh, &d, &ms);
            // The day is widened to 64 bits before multiplying, because late dates exceed 32 bits
            // by far. Day 2 at one second past midnight gives 2 * 86400000 + 1000 = 172801000.
            v.num = static_cast<double>(static_cast<std::int64_t>(d) * 86400000 + ms);
            break;
        }
        case FieldKind::Bcd:
            buf_.assign(64, '\0');
            err = PXGetBCD(rh_, fh, static_cast<int>(buf_.size()), buf_.data());
            v.text = buf_.data();
            break;
        case FieldKind::Bytes: {
            int len = 0;
            buf_.assign(static_cast<std::size_t>(f.size), '\0');
            err = PXGetBytes(rh_, fh, static_cast<int>(buf_.size()), buf_.data(), &len);
            // Takes the length the engine reports, not a terminator, so zero bytes inside the
            // value survive.
            v.text.assign(buf_.data(), static_cast<std::size_t>(len));
            break;
        }
        case FieldKind::Memo:
        case FieldKind::FmtMemo:
        case FieldKind::Blob:
        case FieldKind::Ole:
        case FieldKind::Graphic: {
            long size = 0;
            err = PXGetBlobSize(rh_, fh, &size);
            // The text must have its full size before PXGetBlob writes into it; after a failed
            // size query it stays empty and the read is skipped.
            v.text.assign(static_cast<std::size_t>(err ? 0 : size), '\0');
            if (!err) err = PXGetBlob(rh_, fh, 0, size, v.text.data());
            break;
        }
        default:
            // Number and currency fields arrive here.
            err = PXGetDoub(rh_, fh, &v.num);
            break;
        }
        // The breaks inside the switch leave only the switch; this one ends the field loop at the
        // first error.
        if (err) break;
    }
    if (err) {
        reason = Failed("Feld nicht lesbar", err);
        return -1;
    }
    return 1;
}

} // namespace

std::unique_ptr<TableSource> OpenParadoxSource(const std::string& dbPath,
                                               const SourceOptions& options, std::string& reason) {
    auto s = std::make_unique<ParadoxSource>();
    // On failure the source is destroyed on return, which closes whatever its Open had already
    // opened.
    if (!s->Open(dbPath, options, reason)) return nullptr;
    return s;
}

std::unique_ptr<TableSource> OpenEngineSource(const std::string& tablePath, std::string& reason) {
    auto s = std::make_unique<EngineSource>();
    if (!s->Open(tablePath, reason)) return nullptr;
    return s;
}

} // namespace zolcopy
