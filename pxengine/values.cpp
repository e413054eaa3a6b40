// Record buffers, field values and dates.
#include "pxengine/internal.h"

#include "platform/text.h"

#include <cmath>
#include <cstring>

namespace pxengine {
namespace {

// The value and description of field fh of buffer rh. Record buffers belong
// to the calling thread only, so the engine lock is not needed here.
struct Field {
    // Until the constructor has passed its checks, v and def are null. A caller therefore has to
    // test err before it touches them or calls Is, IsLong or Damaged.
    PXCODE err = PXSUCCESS;
    Value* v = nullptr;
    const FieldDef* def = nullptr;
    // Checks run from the outside in: engine, record handle, field handle. The first failure sets
    // err and returns.
    Field(RECORDHANDLE rh, FIELDHANDLE fh) {
        if (!TheState().on) {
            err = PXERR_NOTINITIALIZED;
            return;
        }
        RecBuf* b = FindBuf(rh);
        if (!b) {
            err = PXERR_INVRECHANDLE;
            return;
        }
        const auto& fields = b->table->file->schema.fields;
        // Field handles count from 1. With 8 fields, handles 1 to 8 pass and handle 8 reads
        // element 7; handle 0 is refused before the subtraction below could wrap.
        if (fh < 1 || fh > fields.size()) {
            err = PXERR_INVFIELDHANDLE;
            return;
        }
        v = &b->values[fh - 1u];
        def = &fields[fh - 1u];
    }
    bool Is(Kind a) const { return def->kind == a; }
    // AutoInc columns share PXPutLong and PXGetLong with plain Long ones; PXPutLong alone narrows
    // the range for them.
    bool IsLong() const { return Is(Kind::Long) || Is(Kind::AutoInc); }
    // A value that its column's type never holds: the file is damaged.
    PXCODE Damaged() const { return !v->blank && v->bad ? PXERR_TABLECORRUPT : PXSUCCESS; }
};

// Copies a value into a caller's buffer of bufSize bytes: 117 when it does
// not fit (what fits is copied).
PXCODE CopyBytes(const std::string& value, int bufSize, void* buf) {
    // bufSize must not be negative here, because the cast would turn it into a huge size.
    // PXGetBytes checks this before it calls.
    const std::size_t n = std::min(value.size(), static_cast<std::size_t>(bufSize));
    // With nothing to copy buf may be null, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (n) std::memcpy(buf, value.data(), n);
    return n < value.size() ? PXERR_BUFTOOSMALL : PXSUCCESS;
}

// Days from 1 January of year 1 (day 1), proleptic Gregorian calendar.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The arithmetic uses years that begin in March, which puts the leap day last. January and
    // February therefore count to the year before: 1 January of year 1 becomes y = 0.
    y -= m <= 2;
    // Division in C++ rounds toward zero, so negative years are shifted first to round down: y =
    // -1 gives era -1 and yoe 399, keeping yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March year, 0 for 1 March. For 1 January the month index is 10, so (153 * 10
    // + 2) / 5 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. The last term makes 1 January 1970 day 0: there era is 4 and doe
    // 135080, and 584388 + 135080 = 719468.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// DaysFromCivil(1, 1, 1) is -719162, so this is -719163. Subtracting it makes 1 January of year 1
// day 1, which leaves 0 free to stand for a blank date.
constexpr std::int64_t kDayOne = DaysFromCivil(1, 1, 1) - 1;
// Comes to 3652059, the highest day number that the date functions and the date and timestamp
// fields accept.
constexpr std::int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kDayOne;

// Inverse of DaysFromCivil, on the same scale with 1970 as day 0. PXDateDecode has to add kDayOne
// before it calls.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The correction terms take out the leap days, so that the last day of a leap year stays in
    // its year. Day 1460 gives 1459 / 365 = 3; without them it would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Reverses the month formula: doy 306 gives mp 10, then d = 306 - 306 + 1 = 1 and m = 1, and
    // the year goes up by one again for January and February.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

// The year limits match kLastDay, so each date accepted here encodes to a number that PXDateDecode
// accepts. The month is checked before it indexes kDays.
bool ValidDate(int month, int day, int year) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap years when 400 divides them: 2000 has a 29 February, 1900 has none.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

} // namespace
} // namespace pxengine

using namespace pxengine;

// Arguments and the limit are checked before the buffer is created, so a refused call leaves *rh
// and the count of open buffers unchanged.
PXCODE PXRecBufOpen(TABLEHANDLE th, RECORDHANDLE* rh) {
    TableCall c(th);
    if (c.err) return c.err;
    Engine& e = TheState();
    Table* t = c.t;
    if (!rh) return PXERR_INVARG;
    if (e.openBufs >= e.defaults.recordBuffers) return PXERR_OUTOFRECHANDLES;
    auto b = std::make_unique<RecBuf>();
    std::size_t slot = FreeSlot(e.bufs);
    // The handle is the slot's index in e.bufs, which is how PXRecBufClose finds the entry to
    // release.
    b->handle = static_cast<RECORDHANDLE>(slot);
    b->table = t;
    // One value per field of the schema, in field order. Field checks a handle against the schema
    // and then indexes values with it, so the two sizes must agree.
    b->values.resize(t->file->schema.fields.size());
    *rh = b->handle;
    e.bufs[slot] = std::move(b);
    ++e.openBufs;
    return PXSUCCESS;
}

// Takes the engine lock, unlike the field functions, because it changes the table of buffers and
// the open count rather than the contents of one buffer.
PXCODE PXRecBufClose(RECORDHANDLE rh) {
    Engine& e = TheState();
    std::lock_guard lock(e.mu);
    if (!e.on) return PXERR_NOTINITIALIZED;
    if (!FindBuf(rh)) return PXERR_INVRECHANDLE;
    e.bufs[rh].reset();
    // Gives the place back to the limit that PXRecBufOpen checks, so it must run once for each
    // buffer released.
    --e.openBufs;
    return PXSUCCESS;
}

// Sets the blank flags and leaves old contents in place. That is enough because the getters test
// blank before they use a value, and a later put overwrites it.
PXCODE PXRecBufEmpty(RECORDHANDLE rh) {
    if (!TheState().on) return PXERR_NOTINITIALIZED;
    RecBuf* b = FindBuf(rh);
    if (!b) return PXERR_INVRECHANDLE;
    for (Value& v : b->values) v.blank = true;
    return PXSUCCESS;
}

PXCODE PXPutAlpha(RECORDHANDLE rh, FIELDHANDLE fh, const char* text) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Alpha)) return PXERR_TYPEMISMATCH;
    if (!text) return PXERR_INVARG;
    std::size_t n = std::strlen(text);
    // The length is counted in bytes, and a text of exactly the column's width still fits. A
    // longer one is refused whole and the field keeps its value.
    if (n > static_cast<std::size_t>(f.def->width)) return PXERR_OUTOFRANGE;
    f.v->text.assign(text, n);
    // An empty text makes the field blank, so the two cannot be told apart when read back.
    f.v->blank = n == 0;
    return PXSUCCESS;
}

PXCODE PXGetAlpha(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, char* buf) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Alpha)) return PXERR_TYPEMISMATCH;
    if (!buf || bufSize < 1) return PXERR_INVARG;
    if (f.v->blank) {
        buf[0] = '\0';
        return PXSUCCESS;
    }
    const std::string& s = f.v->text;
    // Strictly less, to leave room for the terminating zero: a buffer of 5 bytes takes at most 4
    // characters in full.
    if (s.size() < static_cast<std::size_t>(bufSize)) {
        std::memcpy(buf, s.data(), s.size());
        buf[s.size()] = '\0';
        return PXSUCCESS;
    }
    platform::CopyText(buf, static_cast<std::size_t>(bufSize), s);
    return PXERR_BUFTOOSMALL;
}

PXCODE PXPutDoub(RECORDHANDLE rh, FIELDHANDLE fh, double value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Number) && !f.Is(Kind::Currency)) return PXERR_TYPEMISMATCH;
    // NaN and the infinities are refused before anything is stored, so the field keeps its earlier
    // value.
    if (!std::isfinite(value)) return PXERR_OUTOFRANGE;
    f.v->num = value;
    f.v->blank = false;
    return PXSUCCESS;
}

// Reads any of the numeric kinds Number, Currency, Short, Long and AutoInc as a double; a blank
// field reads as 0. On a type mismatch *value is left untouched.
PXCODE PXGetDoub(RECORDHANDLE rh, FIELDHANDLE fh, double* value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!value) return PXERR_INVARG;
    // Goes through PXGetLong for its damage and range checks. On an error l is still 0, so the
    // caller gets 0 together with the error code.
    if (f.IsLong()) {
        long l = 0;
        PXCODE err = PXGetLong(rh, fh, &l);
        *value = static_cast<double>(l);
        return err;
    }
    if (f.Is(Kind::Short))
        *value = f.v->blank ? 0.0 : static_cast<double>(f.v->i);
    else if (f.Is(Kind::Number) || f.Is(Kind::Currency))
        *value = f.v->blank ? 0.0 : f.v->num;
    else
        return PXERR_TYPEMISMATCH;
    return PXSUCCESS;
}

PXCODE PXPutShort(RECORDHANDLE rh, FIELDHANDLE fh, short value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Short)) return PXERR_TYPEMISMATCH;
    f.v->i = value;
    f.v->blank = false;
    return PXSUCCESS;
}

PXCODE PXGetShort(RECORDHANDLE rh, FIELDHANDLE fh, short* value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Short)) return PXERR_TYPEMISMATCH;
    if (!value) return PXERR_INVARG;
    // The stored integer is wider than a short. Without the check 40000 would come back as -25536.
    if (!f.v->blank && (f.v->i < -32768 || f.v->i > 32767)) return PXERR_OUTOFRANGE;
    *value = f.v->blank ? 0 : static_cast<short>(f.v->i);
    return PXSUCCESS;
}

PXCODE PXPutDate(RECORDHANDLE rh, FIELDHANDLE fh, DATE value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Date)) return PXERR_TYPEMISMATCH;
    // Day 0 is refused because PXGetDate returns 0 for a blank date; PXPutBlank is the way to
    // clear the field.
    if (value < 1 || value > kLastDay) return PXERR_INVDATE;
    f.v->i = value;
    f.v->blank = false;
    return PXSUCCESS;
}

PXCODE PXGetDate(RECORDHANDLE rh, FIELDHANDLE fh, DATE* value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Date)) return PXERR_TYPEMISMATCH;
    if (!value) return PXERR_INVARG;
    if (!f.v->blank && (f.v->i < 1 || f.v->i > kLastDay)) return PXERR_INVDATE;
    *value = f.v->blank ? 0 : static_cast<DATE>(f.v->i);
    return PXSUCCESS;
}

PXCODE PXPutLong(RECORDHANDLE rh, FIELDHANDLE fh, long value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.IsLong()) return PXERR_TYPEMISMATCH;
    // An AutoInc column takes values from 1 up, a plain Long column also takes negative ones down
    // to -kMaxLong - 1.
    if (value > kMaxLong || value < (f.Is(Kind::AutoInc) ? 1 : -kMaxLong - 1))
        return PXERR_OUTOFRANGE;
    f.v->i = value;
    // Storing a good value also clears the damage mark, otherwise PXGetLong would keep reporting
    // the table as corrupt.
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetLong(RECORDHANDLE rh, FIELDHANDLE fh, long* value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.IsLong()) return PXERR_TYPEMISMATCH;
    if (!value) return PXERR_INVARG;
    *value = 0;
    // Blank comes before the damage check and reads as 0 with success; PXFldBlank tells it from a
    // stored 0.
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    if (f.v->i < -kMaxLong - 1 || f.v->i > kMaxLong) return PXERR_OUTOFRANGE;
    *value = static_cast<long>(f.v->i);
    return PXSUCCESS;
}

PXCODE PXPutLogical(RECORDHANDLE rh, FIELDHANDLE fh, int value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Logical)) return PXERR_TYPEMISMATCH;
    // Any nonzero value is stored as 1, since PXGetLogical accepts nothing but 0 and 1.
    f.v->i = value != 0;
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetLogical(RECORDHANDLE rh, FIELDHANDLE fh, int* value) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Logical)) return PXERR_TYPEMISMATCH;
    if (!value) return PXERR_INVARG;
    *value = 0;
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    if (f.v->i != 0 && f.v->i != 1) return PXERR_OUTOFRANGE;
    *value = static_cast<int>(f.v->i);
    return PXSUCCESS;
}

PXCODE PXPutTime(RECORDHANDLE rh, FIELDHANDLE fh, long ms) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Time)) return PXERR_TYPEMISMATCH;
    // The range is half open: 0 is midnight, and kMsPerDay itself would already be the next day.
    if (ms < 0 || ms >= kMsPerDay) return PXERR_OUTOFRANGE;
    f.v->i = ms;
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetTime(RECORDHANDLE rh, FIELDHANDLE fh, long* ms) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Time)) return PXERR_TYPEMISMATCH;
    if (!ms) return PXERR_INVARG;
    *ms = 0;
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    if (f.v->i < 0 || f.v->i >= kMsPerDay) return PXERR_OUTOFRANGE;
    *ms = static_cast<long>(f.v->i);
    return PXSUCCESS;
}

PXCODE PXPutTimeStamp(RECORDHANDLE rh, FIELDHANDLE fh, DATE date, long ms) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Timestamp)) return PXERR_TYPEMISMATCH;
    if (date < 1 || date > kLastDay) return PXERR_INVDATE;
    if (ms < 0 || ms >= kMsPerDay) return PXERR_OUTOFRANGE;
    // Day and time share one integer. Because ms is below kMsPerDay the parts separate again: day
    // 2 with 5 ms is 2 * kMsPerDay + 5, where division gives 2 and the remainder 5.
    f.v->i = date * kMsPerDay + ms;
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetTimeStamp(RECORDHANDLE rh, FIELDHANDLE fh, DATE* date, long* ms) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Timestamp)) return PXERR_TYPEMISMATCH;
    if (!date || !ms) return PXERR_INVARG;
    *date = 0;
    *ms = 0;
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    const std::int64_t day = f.v->i / kMsPerDay;
    // Tested before the outputs are written, so a value out of range leaves both at 0.
    if (f.v->i < 0 || day < 1 || day > kLastDay) return PXERR_INVDATE;
    *date = static_cast<DATE>(day);
    *ms = static_cast<long>(f.v->i % kMsPerDay);
    return PXSUCCESS;
}

PXCODE PXPutBCD(RECORDHANDLE rh, FIELDHANDLE fh, const char* text) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Bcd)) return PXERR_TYPEMISMATCH;
    if (!text) return PXERR_INVARG;
    // Empty text means blank and must be caught before CanonicalDecimal gets to parse it.
    if (!*text) {
        f.v->blank = true;
        return PXSUCCESS;
    }
    std::string canonical;
    // Parsed into a local string first, so text that is refused leaves the field as it was.
    if (PXCODE err = CanonicalDecimal(text, f.def->width, canonical)) return err;
    f.v->text = std::move(canonical);
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetBCD(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, char* buf) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Bcd)) return PXERR_TYPEMISMATCH;
    if (!buf || bufSize < 1) return PXERR_INVARG;
    buf[0] = '\0';
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    // Only the canonical form is ever stored.
    std::string canonical;
    // Runs the stored text through the conversion that PXPutBCD uses. Text that fails, or comes
    // out different, cannot have been put there by it and counts as damage.
    if (CanonicalDecimal(f.v->text, f.def->width, canonical) || canonical != f.v->text)
        return PXERR_TABLECORRUPT;
    return platform::CopyText(buf, static_cast<std::size_t>(bufSize), f.v->text)
               ? PXSUCCESS
               : PXERR_BUFTOOSMALL;
}

PXCODE PXPutBytes(RECORDHANDLE rh, FIELDHANDLE fh, int n, const void* data) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Bytes)) return PXERR_TYPEMISMATCH;
    if (n < 0 || (n > 0 && !data)) return PXERR_INVARG;
    if (n > f.def->width) return PXERR_OUTOFRANGE;
    f.v->text.assign(static_cast<const char*>(data), static_cast<std::size_t>(n));
    // Zero bytes make the field blank, which is why PXGetBytes treats an empty value that is not
    // blank as corrupt.
    f.v->blank = n == 0;
    f.v->bad = false;
    return PXSUCCESS;
}

// *n receives the full length even when the buffer is too small. With 4 bytes stored and bufSize
// 2, two bytes are copied, *n is 4 and the result is PXERR_BUFTOOSMALL; bufSize 0 with a null
// buffer just asks for the length.
PXCODE PXGetBytes(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, void* buf, int* n) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!f.Is(Kind::Bytes)) return PXERR_TYPEMISMATCH;
    if (!n || bufSize < 0 || (bufSize > 0 && !buf)) return PXERR_INVARG;
    *n = 0;
    if (f.v->blank) return PXSUCCESS;
    if (PXCODE err = f.Damaged()) return err;
    if (f.v->text.empty() || f.v->text.size() > static_cast<std::size_t>(f.def->width))
        return PXERR_TABLECORRUPT;
    *n = static_cast<int>(f.v->text.size());
    return CopyBytes(f.v->text, bufSize, buf);
}

PXCODE PXPutBlob(RECORDHANDLE rh, FIELDHANDLE fh, long size, const void* data) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!IsBlob(f.def->kind)) return PXERR_TYPEMISMATCH;
    if (size < 0 || size > kMaxBlob) return 54; // "Invalid size for Blob"
    if (size > 0 && !data) return PXERR_INVARG;
    // For size 0 data may be null, so an empty literal stands in. The field then holds an empty
    // blob that is not blank, unlike PXPutBytes with 0 bytes.
    f.v->text.assign(size ? static_cast<const char*>(data) : "", static_cast<std::size_t>(size));
    f.v->blank = f.v->bad = false;
    return PXSUCCESS;
}

PXCODE PXGetBlobSize(RECORDHANDLE rh, FIELDHANDLE fh, long* size) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!IsBlob(f.def->kind)) return PXERR_TYPEMISMATCH;
    if (!size) return PXERR_INVARG;
    *size = 0;
    if (PXCODE err = f.Damaged()) return err;
    if (!f.v->blank) *size = static_cast<long>(f.v->text.size());
    return PXSUCCESS;
}

PXCODE PXGetBlob(RECORDHANDLE rh, FIELDHANDLE fh, long offset, long size, void* buf) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!IsBlob(f.def->kind)) return PXERR_TYPEMISMATCH;
    if (PXCODE err = f.Damaged()) return err;
    // A blank blob counts as length 0, so reading 0 bytes at offset 0 succeeds and anything more
    // is refused.
    const long length = f.v->blank ? 0 : static_cast<long>(f.v->text.size());
    if (offset < 0 || offset > length) return 53;      // "Invalid offset into Blob"
    // Compared by subtraction because offset + size could overflow. With length 10 and offset 8,
    // size may be at most 2; unlike PXGetBytes, a longer request copies nothing.
    if (size < 0 || size > length - offset) return 54; // "Invalid size for Blob"
    if (size > 0 && !buf) return PXERR_INVARG;
    if (size > 0) std::memcpy(buf, f.v->text.data() + offset, static_cast<std::size_t>(size));
    return PXSUCCESS;
}

PXCODE PXPutBlank(RECORDHANDLE rh, FIELDHANDLE fh) {
    Field f(rh, fh);
    if (f.err) return f.err;
    // Works for each kind of field. The old contents stay behind the flag, and Damaged ignores a
    // blank value.
    f.v->blank = true;
    return PXSUCCESS;
}

PXCODE PXFldBlank(RECORDHANDLE rh, FIELDHANDLE fh, int* flag) {
    Field f(rh, fh);
    if (f.err) return f.err;
    if (!flag) return PXERR_INVARG;
    *flag = f.v->blank ? 1 : 0;
    return PXSUCCESS;
}

PXCODE PXDateEncode(int month, int day, int year, DATE* date) {
    if (!date) return PXERR_INVARG;
    // Must come before the casts below, which would turn a negative month or day into a large
    // unsigned number.
    if (!ValidDate(month, day, year)) return PXERR_INVDATE;
    *date = static_cast<DATE>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayOne);
    return PXSUCCESS;
}

PXCODE PXDateDecode(DATE date, int* month, int* day, int* year) {
    if (!month || !day || !year) return PXERR_INVARG;
    if (date < 1 || date > kLastDay) return PXERR_INVDATE;
    int y;
    unsigned m, d;
    // The shift back to the 1970 scale: day 1 becomes -719162, which CivilFromDays turns into 1
    // January of year 1.
    CivilFromDays(date + kDayOne, y, m, d);
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
    *year = y;
    return PXSUCCESS;
}
