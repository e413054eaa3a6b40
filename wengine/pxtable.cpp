/*
 * Wraps one engine table behind a name. A constructor fixes the name to a full path and looks for
 * or creates the table; OpenTable then gets the handle that moving, deleting and reading fields
 * need, and CloseTable or the destructor gives it back. Results of opening, moving and closing go
 * to pxErr, while refusals such as a second open or a move on a closed table are only returned.
 * Failures to open are shown through pErr, the message object shared by all tables.
 */
#include "wengine/pxtable.h"

#include "platform/text.h"
#include "wengine/ermsgwin.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <cmath>
#include <cstring>

using platform::CopyText;
using platform::FormatText;

// Starts as the message box object; SetAbortClass can put another in for all tables, and null
// silences Report.
ErrBaseClass* TPXTable::pErr = &ErrWin;

// A program that uses tables needs the engine session, also when its own code
// never names it: this reference takes the session along with the tables.
[[gnu::used]] static const TEngine* const kEngineSession = &TheEngine;

TField::TField(const char* name, const char* type) {
    CopyText(fldName, name ? name : "");
    CopyText(fldType, type ? type : "");
}

void TPXTable::Construct(const char* name, ACCESS access) {
    Access = access;
    MakeFullPath(name);
    IsOpen = 0;
    tblHandle = 0;
    // A name that cannot be a table path is reported by every engine call.
    pxErr = TableName[0] ? 0 : PXERR_INVTABLENAME;
}

TPXTable::TPXTable(const char* name, ACCESS access) {
    Construct(name, access);
    int flag = 0;
    tblExist = (TableName[0] && PXTblExist(TableName, &flag) == PXSUCCESS && flag) ? 1 : 0;
}

TPXTable::TPXTable(const char* name, int nFields, const char* const* names,
                   const char* const* types, ACCESS access) {
    Construct(name, access);
    tblExist = 0;
    if (nFields > 0 && names && types)
        pxErr = CreateTable(nFields, names, types);
    else
        Report("Can't create this table");
}

TPXTable::TPXTable(const char* name, const TField* fields, ACCESS access) {
    Construct(name, access);
    tblExist = 0;
    int count = GetFieldCount(fields);
    // GetFieldCount gives -1 for an array it refuses, so this test catches both that and an empty
    // list.
    if (count > 0)
        pxErr = CreateFromFields(fields);
    else
        Report(std::string("Can't create the table ") + ShownPath(TableName));
}

TPXTable::~TPXTable() {
    if (IsOpen) CloseTable();
}

void TPXTable::Report(const std::string& text) {
    if (pErr) pErr->MsgAbort(text.c_str(), ErrBaseClass::mfOKButton | ErrBaseClass::mfError);
}

void TPXTable::MakeFullPath(const char* name) {
    std::string n = name ? name : "";
    // With /home/u as the current directory, data/KUNDEN.DB becomes /home/u/data/KUNDEN. The dot
    // is sought in the file part only, so a directory name with a dot stays whole.
    std::size_t filePos = platform::FileNamePos(n);
    std::string dir = n.substr(0, filePos);
    std::string file = n.substr(filePos);
    // The extension goes, whatever it was.
    if (std::size_t dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
    if (file.empty()) file = "ZUVO";
    // A relative name is fixed to the current directory now; a table on a
    // server is named by its URI, which no directory goes before.
    if ((dir.empty() || dir.front() != '/') && !IsServerDirectory(dir.c_str())) {
        std::string cwd = platform::CurrentDirectory();
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        dir = cwd + dir;
    }
    // The empty name is the sign that Construct turns into PXERR_INVTABLENAME.
    if (!CopyText(TableName, dir + file)) TableName[0] = '\0'; // never cut a path
}

int TPXTable::CreateTable(int nFields, const char* const* names, const char* const* types) {
    if (nFields < 1 || !names || !types) return PXT_BADARGUMENTS;
    int flag = 0;
    if (int rc = PXTblExist(TableName, &flag); rc != PXSUCCESS) return rc;
    if (flag) {
        // An existing table is taken as it stands: its fields are not compared with names and
        // types.
        tblExist = 1;
        tblFresh = 0;
        return PXT_TABLEEXISTS;
    }
    if (Access == NOCREATE) return pxErr = PXT_NOCREATE;
    pxErr = PXTblCreate(TableName, nFields, names, types);
    if (pxErr == PXSUCCESS) {
        tblExist = 1;
        tblFresh = 1;
    } else {
        // Clears away what a failed create may have left, so that a later PXTblExist does not find
        // it; pxErr keeps the reason of the create.
        PXTblDelete(TableName);
    }
    return pxErr;
}

int TPXTable::CreateFromFields(const TField* fields) {
    std::vector<std::string> names = ExtractFieldNames(fields);
    std::vector<std::string> types = ExtractFieldTypes(fields);
    if (names.empty() || types.empty()) return PXT_BADARGUMENTS;
    // n and t point into the strings of names and types, so those vectors must stay unchanged
    // until CreateTable returns.
    std::vector<const char*> n, t;
    for (const auto& s : names) n.push_back(s.c_str());
    for (const auto& s : types) t.push_back(s.c_str());
    return CreateTable(static_cast<int>(n.size()), n.data(), t.data());
}

int TPXTable::CreateTable(const TField* fields) {
    return CreateFromFields(fields);
}

int TPXTable::OpenTable(int index, int saveEveryChange) {
    if (IsOpen) return PXT_ALREADYOPEN;
    pxErr = PXTblOpen(TableName, &tblHandle, index, saveEveryChange);
    if (pxErr == PXSUCCESS) {
        IsOpen = 1;
        tblExist = 1;
    } else {
        tblHandle = 0;
        // The engine's reason, so that a damaged, locked or unreadable table
        // can be told apart.
        std::string text = std::string("Can't open the table ") + ShownPath(TableName) + ": ";
        if (pxErr == PXERR_LOCKFILE)
            text += std::string("the lock file ") + TableName + ".LCK is not a plain file";
        else
            text += PXERRMSG(pxErr);
        Report(text);
    }
    return pxErr;
}

int TPXTable::CloseTable() {
    // An open handle is always closed, also when the table appeared only
    // after construction; a handle must never be left behind.
    if (IsOpen) {
        pxErr = PXTblClose(tblHandle);
        // The handle is dropped even if the close fails, so it is never closed twice.
        IsOpen = 0;
        tblHandle = 0;
    } else {
        pxErr = 0;
    }
    return pxErr;
}

int TPXTable::SetFirst() {
    // Without an open table pxErr keeps its earlier value and only the return value tells; the
    // three methods below work the same way.
    return Navigable() ? pxErr = PXRecFirst(tblHandle) : PXT_NOTOPEN;
}
int TPXTable::SetLast() {
    return Navigable() ? pxErr = PXRecLast(tblHandle) : PXT_NOTOPEN;
}
int TPXTable::SetNext() {
    return Navigable() ? pxErr = PXRecNext(tblHandle) : PXT_NOTOPEN;
}
int TPXTable::Delete() {
    return Navigable() ? pxErr = PXRecDelete(tblHandle) : PXT_NOTOPEN;
}

int TPXTable::RecToString(RECORDNUMBER recNo, char* out, std::size_t size) {
    FormatText(out, size, "%ld", static_cast<long>(recNo));
    return 0;
}

namespace {

// Day.month.year without leading zeros; years below 100 are 19xx.
void FormatDate(int day, int month, int year, char* out, std::size_t size) {
    if (year < 100) year += 1900;
    FormatText(out, size, "%d.%d.%d", day, month, year);
}

// The integer part in fixed notation and the fraction from its first '.' in
// the general format with six significant digits: 1234.5, 12, -3.75.
void FormatNumber(double value, char* out, std::size_t size) {
    double ip = 0;
    double frac = std::modf(value, &ip);
    std::string text;
    // Room for the largest double, which has 309 digits before the point.
    char buf[400];
    FormatText(buf, sizeof buf, "%.0f", ip);
    text = buf;
    if (frac != 0) {
        // -3.75 splits into -3 and -0.75; the text from the dot, .75, is joined to -3, so the sign
        // comes once, from the integer part.
        char f[20];
        FormatText(f, sizeof f, "%g", frac);
        if (const char* dot = std::strchr(f, '.')) text += dot;
    }
    CopyText(out, size, text);
}

} // namespace

void TPXTable::GetFieldContent(const char* fieldName, char* out, std::size_t size) {
    if (!out || size == 0) return;
    FIELDHANDLE fh = 0;
    // The result of PXFldHandle is not stored, so an unknown field gives UFO without changing
    // pxErr.
    if (!IsOpen || PXFldHandle(tblHandle, fieldName ? fieldName : "", &fh) != PXSUCCESS) {
        std::memset(out, 0, size);
        CopyText(out, size, "UFO");
        return;
    }
    RECORDHANDLE rh = 0;
    if ((pxErr = PXRecBufOpen(tblHandle, &rh)) != PXSUCCESS) return;
    pxErr = PXRecGet(tblHandle, rh);
    if (pxErr == PXSUCCESS) {
        int blank = 0;
        char type[8] = "";
        PXFldBlank(rh, fh, &blank);
        PXFldType(tblHandle, fh, sizeof type, type);
        // Blank goes first: a blank field gives empty text, whatever its type, instead of a
        // converted value.
        if (blank) {
            out[0] = '\0';
        } else if (type[0] == 'A') {
            pxErr = PXGetAlpha(rh, fh, static_cast<int>(size), out);
        } else if (type[0] == 'D') {
            DATE d = 0;
            int month = 0, day = 0, year = 0;
            pxErr = PXGetDate(rh, fh, &d);
            if (pxErr == PXSUCCESS) pxErr = PXDateDecode(d, &month, &day, &year);
            if (size < 10 || pxErr != PXSUCCESS)
                out[0] = '\0';
            else
                FormatDate(day, month, year, out, size);
        } else if (type[0] == '$' || type[0] == 'N' || type[0] == 'S') {
            double v = 0;
            pxErr = PXGetDoub(rh, fh, &v);
            if (pxErr == PXSUCCESS) FormatNumber(v, out, size);
        }
    }
    // Reached on success and failure alike once the buffer is open, so none stays taken; pxErr
    // keeps the result of the read.
    PXRecBufClose(rh);
}

int TPXTable::GetFieldNames(std::vector<std::string>& list) {
    if (!IsOpen) return 0;
    int n = 0;
    if ((pxErr = PXRecNFlds(tblHandle, &n)) != PXSUCCESS) return 0;
    for (int f = 1; f <= n; ++f) {
        char name[80] = "";
        PXFldName(tblHandle, static_cast<FIELDHANDLE>(f), sizeof name, name);
        list.emplace_back(name);
    }
    // Three fields give 4, so that 0 is left for a closed table or a failed count.
    return n + 1;
}

int TPXTable::GetFieldCount(const TField* fields) {
    if (!fields) return 0;
    int n = 0;
    while (fields[n].fldName[0] != '\0') {
        // Stops after 4096 filled entries, so an array without its empty end entry is not followed
        // further; 4095 is the largest count returned.
        if (++n >= 4096) {
            pxErr = PXT_TOOMANYFIELDS;
            return PXT_NOTOPEN;
        }
    }
    return n;
}

namespace {

// N comes from the member's array type, 30 for fldName and 8 for fldType, and limits the length
// taken. A refused count of -1 runs the loop no times and gives an empty list.
template <std::size_t N>
std::vector<std::string> Extract(const TField* fields, int n, char const (TField::*member)[N]) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const char* text = fields[i].*member;
        out.emplace_back(text, platform::TextLength(text, N));
    }
    return out;
}

} // namespace

std::vector<std::string> TPXTable::ExtractFieldNames(const TField* fields) {
    return Extract(fields, GetFieldCount(fields), &TField::fldName);
}

std::vector<std::string> TPXTable::ExtractFieldTypes(const TField* fields) {
    return Extract(fields, GetFieldCount(fields), &TField::fldType);
}
