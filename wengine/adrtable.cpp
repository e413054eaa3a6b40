/*
 * Reads, writes and searches address rows through the table engine. The constructor makes sure the
 * table exists and looks up its field handles, which the record methods then use to move texts
 * between engine buffers and TAdressRecord members. Row methods work on the handle of the opened
 * table, so it has to be opened on an index first; NextKdNr opens a handle of its own. Most
 * outcomes are left in pxErr. Prefix scans share one position at file scope, so a continued scan
 * goes on from where the last one stopped, whichever object ran it.
 */
#include "wengine/adrtable.h"

#include "platform/text.h"
#include "pxengine/pxhold.h"

#include <cstdlib>
#include <cstring>

using platform::CopyText;
using platform::FormatText;

namespace {

// The prefix scan's position: one per program.
RECORDNUMBER scanPosition = 0;

// The member's text, bounded by the member even without a terminator.
std::string MemberText(const TAdressRecord& rec, int f) {
    const char* m = AdressMember(rec, f);
    return std::string(m, platform::TextLength(m, AdressMemberSize(f)));
}

// Fields that can carry a condition, in the order that picks the first one.
constexpr int kConditionOrder[] = {
    FLD_NAME,     FLD_PLZ,      FLD_VORNAME, FLD_NAME2,  FLD_STADT,    FLD_VORWAHL,
    FLD_TELEFON,  FLD_GRUPPE,   FLD_STRASSE, FLD_ANREDE, FLD_LAND,     FLD_GRPSPEZ,
    FLD_POSTFACH, FLD_LVORWAHL, FLD_INFO1,   FLD_INFO2,  FLD_Bildname, FLD_Firma};
// The order in which a candidate row is tested.
constexpr int kMatchOrder[] = {FLD_ANREDE,   FLD_NAME,     FLD_VORNAME, FLD_NAME2,   FLD_STRASSE,
                               FLD_POSTFACH, FLD_LVORWAHL, FLD_VORWAHL, FLD_TELEFON, FLD_PLZ,
                               FLD_STADT,    FLD_LAND,     FLD_GRUPPE,  FLD_GRPSPEZ, FLD_INFO1,
                               FLD_INFO2,    FLD_Bildname, FLD_Firma};

// KDNR and Leistung are missing from both order lists above and are ignored in a search pattern;
// this test has to agree with those lists.
bool CanCarryCondition(int f) {
    return f != FLD_KDNR && f != FLD_Leistung;
}

// The pattern text before the first '*', and whether there was one.
std::string PrefixOf(const std::string& pattern, bool* isPrefix) {
    // Text after the first '*' has no effect: "M*r" gives the prefix "M", just as "M*" does. A
    // lone "*" gives an empty prefix, which fits every value.
    std::size_t star = pattern.find('*');
    if (isPrefix) *isPrefix = star != std::string::npos;
    return star == std::string::npos ? pattern : pattern.substr(0, star);
}

bool StartsWith(const char* value, const std::string& prefix) {
    return std::strncmp(value, prefix.c_str(), prefix.size()) == 0;
}

} // namespace

TAdressTable::TAdressTable(const char* path)
    : TPXTable(path, AdressFieldCount, AdressFieldNames, AdressFieldTypes, CREATE) {
    if (!tblExist) {
        // An engine code says why (a read-only folder, a damaged file): it stays.
        if (pxErr == PXSUCCESS || pxErr >= PXT_TABLEEXISTS) pxErr = PXT_TABLEMISSING;
        return;
    }
    if (tblFresh) CreateIndexes();
    TABLEHANDLE th = 0;
    pxErr = PXTblOpen(TableName, &th, 0, 0);
    if (pxErr != PXSUCCESS) return;
    // Handles are looked up by name and stored at the field number less one, so PLZ, number 11, is
    // at index 10. This needs an open table, which is closed again at once.
    for (int f = 1; f <= AdressFieldCount; ++f) {
        FIELDHANDLE fh = 0;
        PXFldHandle(th, AdressFieldNames[f - 1], &fh);
        fieldHandles[f - 1] = fh;
    }
    pxErr = PXTblClose(th);
}

int TAdressTable::OpenOnIndex(int index, int saveEveryChange) {
    curIndex = index;
    return OpenTable(index, saveEveryChange);
}

// The table is closed before the order is checked, so a bad order also leaves it closed. Order 2,
// for example, opens on index 11, the PLZ field.
int TAdressTable::SelectIndex(int order) {
    CloseTable();
    if (order < 0 || order > 4) return pxErr = PXERR_INVARG;
    OpenOnIndex(IndexIds[order], 0);
    return pxErr;
}

// The primary key comes first because the maintained secondary indexes need a keyed table. The
// first failure ends the loop and its code is returned.
int TAdressTable::CreateIndexes() {
    FIELDHANDLE key = AdressPrimaryKeyField;
    pxErr = PXKeyAdd(TableName, 1, &key, PXPRIMARY);
    for (int i = 0; i < AdressSecondaryCount && pxErr == PXSUCCESS; ++i) {
        FIELDHANDLE f = static_cast<FIELDHANDLE>(AdressSecondaryFields[i]);
        pxErr = PXKeyAdd(TableName, 1, &f, PXINCSECONDARY);
    }
    return pxErr;
}

// Reads the table's current row. If it cannot be fetched, rec keeps its old contents.
int TAdressTable::GetRecord(TAdressRecord& rec) {
    PXRecordBuffer buf(tblHandle);
    if ((pxErr = buf.Status()) != PXSUCCESS) return pxErr;
    pxErr = PXRecGet(tblHandle, buf.Handle());
    if (pxErr == PXSUCCESS) {
        // A value longer than its member arrives cut to the member.
        for (int f = 1; f <= AdressFieldCount; ++f)
            PXGetAlpha(buf.Handle(), fieldHandles[f - 1], static_cast<int>(AdressMemberSize(f)),
                       AdressMember(rec, f));
    }
    return pxErr;
}

int TAdressTable::PutRecord(RECORDHANDLE rh, const TAdressRecord& rec) {
    for (int f = 1; f <= AdressFieldCount; ++f)
        PXPutAlpha(rh, fieldHandles[f - 1], MemberText(rec, f).c_str());
    return PXSUCCESS;
}

// Fills a new buffer with all the fields, empty ones included, so an update replaces the current
// row as a whole rather than only the changed fields.
int TAdressTable::WriteRecord(const TAdressRecord& rec, bool insert) {
    PXRecordBuffer buf(tblHandle);
    if ((pxErr = buf.Status()) != PXSUCCESS) return pxErr;
    PutRecord(buf.Handle(), rec);
    pxErr = insert ? PXRecInsert(tblHandle, buf.Handle()) : PXRecUpdate(tblHandle, buf.Handle());
    return pxErr;
}

int TAdressTable::InsertRecord(const TAdressRecord& rec) {
    return WriteRecord(rec, true);
}
int TAdressTable::UpdateRecord(const TAdressRecord& rec) {
    return WriteRecord(rec, false);
}

// Adds one to the key of the last row: "000041" gives "000042", and an empty table starts at
// "000001". The separate handle leaves the row position of tblHandle alone, and pxErr is not
// changed. Once the size check has passed, out is an empty text on failure.
char* TAdressTable::NextKdNr(char* out, std::size_t size) {
    if (!out || size < 7) return nullptr;
    CopyText(out, size, "");
    PXTableHandle second(TableName);
    if (second.Status() != PXSUCCESS) return nullptr;
    RECORDNUMBER rows = 0;
    if (PXTblNRecs(second.Handle(), &rows) != PXSUCCESS) return nullptr;
    if (rows == 0) {
        CopyText(out, size, "000001");
        return out;
    }
    char last[7] = "";
    {
        PXRecordBuffer buf(second.Handle());
        if (PXRecLast(second.Handle()) != PXSUCCESS || buf.Status() != PXSUCCESS ||
            PXRecGet(second.Handle(), buf.Handle()) != PXSUCCESS ||
            PXGetAlpha(buf.Handle(), AdressPrimaryKeyField, sizeof last, last) != PXSUCCESS)
            return nullptr; // a guess could hand out a number already in use
    }
    // A last key that is not a number (another program's "ZZ0001") gives no
    // next number: counting from 0 would hand out one that is in use.
    long next = 0;
    for (const char* p = last; *p; ++p) {
        if (*p < '0' || *p > '9') return nullptr;
        next = next * 10 + (*p - '0');
    }
    if (!last[0]) return nullptr;
    if (next >= 999999) return nullptr; // the six-digit range is used up
    FormatText(out, size, "%06ld", next + 1);
    return out;
}

int TAdressTable::FindKdNr(const char* kdnr) {
    PXRecordBuffer buf(tblHandle);
    // A return of 0 means either no such key or an engine error; pxErr tells which.
    if ((pxErr = buf.Status()) != PXSUCCESS) return 0;
    PXPutAlpha(buf.Handle(), fieldHandles[FLD_KDNR - 1], kdnr ? kdnr : "");
    pxErr = PXSrchKey(tblHandle, buf.Handle(), 1, PXSEARCHFIRST);
    return pxErr == PXSUCCESS ? 1 : 0;
}

// A row fits when every filled pattern field fits, and empty ones set no condition. "Mei*" accepts
// "Meier" and "Meinhard", while "Mei" accepts only "Mei". The comparison is by bytes, so case
// matters.
bool TAdressTable::MatchRecord(RECORDHANDLE row, const TAdressRecord& pattern) const {
    for (int f : kMatchOrder) {
        std::string p = MemberText(pattern, f);
        if (p.empty()) continue;
        // The whole stored value, so that a value longer than the record's
        // member never passes for a shorter one.
        char value[256] = "";
        PXGetAlpha(row, fieldHandles[f - 1], sizeof value, value);
        bool isPrefix = false;
        std::string want = PrefixOf(p, &isPrefix);
        if (isPrefix ? !StartsWith(value, want) : want != value) return false;
    }
    return true;
}

int TAdressTable::ScanPrefix(RECORDHANDLE pattern, FIELDHANDLE field, bool continuing) {
    if (!tblHandle || !pattern || !field) return -1;
    if (continuing) {
        // The position names the row found last, so a match at row 7 makes the next scan start at
        // row 8.
        ++scanPosition;
        if (PXRecGoto(tblHandle, scanPosition) != PXSUCCESS) return PXERR_RECNOTFOUND;
    } else {
        if (PXRecFirst(tblHandle) != PXSUCCESS) return PXERR_RECNOTFOUND;
        scanPosition = 1;
    }
    PXRecordBuffer own(tblHandle);
    if (own.Status() != PXSUCCESS) return own.Status();
    char want[256] = "";
    PXGetAlpha(pattern, field, sizeof want, want);
    std::string prefix = PrefixOf(want, nullptr);
    // Walks the rows in the order of the open index until one starts with the prefix. After each
    // step the position is read back from the engine, ready for a later continuation. Other
    // conditions are not tested here; SearchLike does that.
    for (;;) {
        char value[256] = "";
        if (PXRecGet(tblHandle, own.Handle()) == PXSUCCESS)
            PXGetAlpha(own.Handle(), field, sizeof value, value);
        if (StartsWith(value, prefix)) return PXSUCCESS;
        if (PXRecNext(tblHandle) != PXSUCCESS) return PXERR_RECNOTFOUND;
        PXRecNum(tblHandle, &scanPosition);
    }
}

// Picks one field to drive the search, lets the engine or ScanPrefix propose rows by it, and tests
// each proposal against the whole pattern with MatchRecord. A pattern without any usable condition
// returns 0 before the table is touched. With fromStart 0 the search goes on after the last
// proposal.
int TAdressTable::SearchLike(const TAdressRecord& pattern, int fromStart) {
    int first = 0;
    for (int f : kConditionOrder)
        if (!MemberText(pattern, f).empty()) {
            first = f;
            break;
        }
    if (!first) return 0;
    int driver = 0;
    // An exact value is preferred as driver, since the engine can search for it. With NAME "Mei*"
    // and PLZ "80331", first is NAME (3) and the loop reaches PLZ (11), which drives an exact
    // search. With "Mei*" alone no driver is found and NAME is scanned by prefix.
    for (int f = first; f <= AdressFieldCount && !driver; ++f)
        if (CanCarryCondition(f)) {
            std::string p = MemberText(pattern, f);
            if (!p.empty() && p.find('*') == std::string::npos) driver = f;
        }
    bool exact = driver != 0;
    if (!exact) driver = first;
    FIELDHANDLE driverHandle = fieldHandles[driver - 1];

    PXRecordBuffer buf(tblHandle);
    if ((pxErr = buf.Status()) != PXSUCCESS) return 0;
    auto putPattern = [&] {
        for (int f = 1; f <= AdressFieldCount; ++f)
            if (CanCarryCondition(f)) {
                std::string p = MemberText(pattern, f);
                if (!p.empty()) PXPutAlpha(buf.Handle(), fieldHandles[f - 1], p.c_str());
            }
    };
    putPattern();
    // The row to return to when nothing matches, remembered by its key: a
    // record number would cost a count of all rows before it.
    char remembered[sizeof curRecord.KDNR] = "";
    {
        PXRecordBuffer row(tblHandle);
        if (row.Status() == PXSUCCESS && PXRecGet(tblHandle, row.Handle()) == PXSUCCESS)
            PXGetAlpha(row.Handle(), fieldHandles[FLD_KDNR - 1], sizeof remembered, remembered);
    }

    bool continuing = !fromStart;
    for (;;) {
        int rc = exact ? PXSrchFld(tblHandle, buf.Handle(), driverHandle,
                                   continuing ? PXSEARCHNEXT : PXSEARCHFIRST)
                       : ScanPrefix(buf.Handle(), driverHandle, continuing);
        pxErr = rc;
        if (rc != PXSUCCESS) break;
        if (PXRecGet(tblHandle, buf.Handle()) == PXSUCCESS && MatchRecord(buf.Handle(), pattern))
            return 1;
        // PXRecGet has overwritten the buffer with the rejected row, so the search values must be
        // put back before the next step.
        putPattern();
        continuing = true;
    }
    // The rejected proposals have moved the current row, so the old one is found again by its key.
    // pxErr is not assigned here and still holds the code that ended the search.
    if (remembered[0]) {
        PXRecordBuffer key(tblHandle);
        if (key.Status() == PXSUCCESS) {
            PXPutAlpha(key.Handle(), fieldHandles[FLD_KDNR - 1], remembered);
            PXSrchKey(tblHandle, key.Handle(), 1, PXSEARCHFIRST);
        }
    }
    return 0;
}

// Makes two lines for display: number, name, phone and company, then postcode, town and street,
// parted by tabs. An unreachable row gives an empty text and 0. The call moves the table's current
// row to recNo.
int TAdressTable::RecToString(RECORDNUMBER recNo, char* out, std::size_t size) {
    if (!out || size == 0) return 0;
    TAdressRecord r;
    ClearAdressRecord(r);
    PXRecordBuffer buf(tblHandle);
    pxErr = PXRecGoto(tblHandle, recNo);
    if (pxErr != PXSUCCESS || buf.Status() != PXSUCCESS) {
        out[0] = '\0';
        return 0;
    }
    pxErr = PXRecGet(tblHandle, buf.Handle());
    if (pxErr == PXSUCCESS) {
        for (int f : {FLD_KDNR, FLD_NAME, FLD_VORNAME, FLD_STRASSE, FLD_VORWAHL, FLD_TELEFON,
                      FLD_PLZ, FLD_STADT, FLD_Firma})
            PXGetAlpha(buf.Handle(), fieldHandles[f - 1], static_cast<int>(AdressMemberSize(f)),
                       AdressMember(r, f));
    }
    // If the fetch failed, the cleared record still makes this well defined: only the separators
    // are written.
    FormatText(out, size, "%s\t%s  %s\t%s %s\t%s\n%s\t%s\t%s", r.KDNR, r.NAME, r.VORNAME, r.VORWAHL,
               r.TELEFON, r.Firma, r.PLZ, r.STADT, r.STRASSE);
    return static_cast<int>(platform::TextLength(out, size));
}
