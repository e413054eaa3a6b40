#include "addresses/selection.h"

#include "platform/paths.h"
#include "pxengine/pxhold.h"
#include "wengine/adrtable.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <functional>

namespace {

// More marks than this share of the table: one pass over ADRESS in key
// order beats looking each one up (a lookup costs the engine about as much
// as stepping over ten rows and reading them).
constexpr long kWalkShare = 10;

// A table in the address layout, created with its indexes when missing.
PXCODE Prepare(const std::string& path) {
    TAdressTable t(path.c_str());
    return t.GetStatus() == PXT_TABLEEXISTS ? PXSUCCESS : t.GetStatus();
}

// A new table in the address layout with its primary index only: rows load
// faster without the secondary indexes, which AddSecondaryIndexes builds
// afterwards in one go.
PXCODE CreateBare(const std::string& path) {
    if (PXCODE err =
            PXTblCreate(path.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes))
        return err;
    FIELDHANDLE key = AdressPrimaryKeyField;
    return PXKeyAdd(path.c_str(), 1, &key, PXPRIMARY);
}

PXCODE AddSecondaryIndexes(const std::string& path) {
    for (int field : AdressSecondaryFields) {
        FIELDHANDLE f = static_cast<FIELDHANDLE>(field);
        if (PXCODE err = PXKeyAdd(path.c_str(), 1, &f, PXINCSECONDARY)) return err;
    }
    return PXSUCCESS;
}

// Copies the fields of one buffer into another of a table in the same layout.
PXCODE CopyFields(RECORDHANDLE from, RECORDHANDLE to) {
    if (PXCODE err = PXRecBufEmpty(to)) return err;
    char value[kMaxFieldBytes];
    for (int f = 1; f <= AdressFieldCount; ++f) {
        value[0] = '\0';
        if (PXCODE err = PXGetAlpha(from, static_cast<FIELDHANDLE>(f), sizeof value, value))
            return err;
        if (!value[0]) continue;
        if (PXCODE err = PXPutAlpha(to, static_cast<FIELDHANDLE>(f), value)) return err;
    }
    return PXSUCCESS;
}

// A table handle whose closing counts: the commit that ends the writing
// happens there, and a failure of it means rows reported as written are not.
class Target {
public:
    explicit Target(const std::string& path) : status_(PXTblOpen(path.c_str(), &th_, 0, 0)) {}
    ~Target() { Close(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    PXCODE Status() const { return status_; }
    TABLEHANDLE Handle() const { return th_; }
    PXCODE Close() {
        if (status_ != PXSUCCESS || closed_) return PXSUCCESS;
        closed_ = true;
        return PXTblClose(th_);
    }

private:
    TABLEHANDLE th_ = 0;
    PXCODE status_;
    bool closed_ = false;
};

// Fills target from the marked addresses. add: rows already there are
// updated; otherwise target is a new table of this program's own, created
// here and indexed once it is full.
SelectionResult Fill(const std::string& adress, const std::string& target,
                     const std::vector<AdrKey>& keys, bool add) {
    SelectionResult r;
    if ((r.code = add ? Prepare(target) : CreateBare(target)) != PXSUCCESS) return r;
    Target dst(target);
    if ((r.code = dst.Status()) != PXSUCCESS) return r;
    {
        PXRecordBuffer out(dst.Handle());
        if ((r.code = out.Status()) != PXSUCCESS) return r;
        AdrWidths widths{};
        if (!CheckAddressLayout(dst.Handle(), widths).empty()) {
            r.code = PXERR_TYPEMISMATCH;
            return r;
        }
        r.code = ReadMarked(adress, keys, r.missing, [&](RECORDHANDLE in) {
            if (PXCODE err = CopyFields(in, out.Handle())) return err;
            PXCODE rc = PXRecAppend(dst.Handle(), out.Handle());
            if (rc == PXERR_KEYVIOL && add) {
                // Already selected: brought up to date. The search needs the
                // key in the buffer, which it then fills with the old row.
                if ((rc = PXSrchKey(dst.Handle(), out.Handle(), 1, PXSEARCHFIRST)) == PXSUCCESS &&
                    (rc = CopyFields(in, out.Handle())) == PXSUCCESS &&
                    (rc = PXRecUpdate(dst.Handle(), out.Handle())) == PXSUCCESS)
                    ++r.updated;
            }
            if (rc == PXSUCCESS) ++r.written;
            return rc;
        });
    }
    PXCODE closed = dst.Close();
    if (r.code == PXSUCCESS) r.code = closed;
    if (r.code == PXSUCCESS && !add) r.code = AddSecondaryIndexes(target);
    // After a failure only a count tells what the table holds.
    r.total = CountRows(target);
    return r;
}

std::string SiblingTable(const std::string& path, const char* name) {
    return path.substr(0, platform::FileNamePos(path)) + name;
}

} // namespace

PXCODE ReadMarked(const std::string& adress, const std::vector<AdrKey>& keys, long& missing,
                  const std::function<PXCODE(RECORDHANDLE)>& take) {
    missing = 0;
    PXTableHandle src(adress.c_str());
    if (src.Status()) return src.Status();
    PXRecordBuffer buf(src.Handle());
    if (buf.Status()) return buf.Status();
    const TABLEHANDLE th = src.Handle();
    RECORDNUMBER rows = 0;
    if (PXCODE err = PXTblNRecs(th, &rows)) return err;
    if (static_cast<long>(keys.size()) * kWalkShare < rows) {
        for (AdrKey k : keys) {
            PXRecBufEmpty(buf.Handle());
            PXPutAlpha(buf.Handle(), FLD_KDNR, KeyText(k).c_str());
            PXCODE rc = PXSrchKey(th, buf.Handle(), 1, PXSEARCHFIRST);
            if (rc == PXSUCCESS) rc = PXRecGet(th, buf.Handle());
            if (rc == PXERR_RECNOTFOUND || rc == PXERR_RECDELETED) {
                ++missing;
                continue;
            }
            if (rc) return rc;
            if (PXCODE err = take(buf.Handle())) return err;
        }
        return PXSUCCESS;
    }
    long found = 0;
    PXCODE rc = PXRecFirst(th);
    for (; rc == PXSUCCESS; rc = PXRecNext(th)) {
        if ((rc = PXRecGet(th, buf.Handle())) != PXSUCCESS) return rc;
        char kd[8] = "";
        PXGetAlpha(buf.Handle(), FLD_KDNR, sizeof kd, kd);
        if (!std::binary_search(keys.begin(), keys.end(), PackKey(kd))) continue;
        ++found;
        if (PXCODE err = take(buf.Handle())) return err;
    }
    if (rc != PXERR_ENDOFTABLE && rc != PXERR_TABLEEMPTY) return rc;
    missing = static_cast<long>(keys.size()) - found;
    return PXSUCCESS;
}

long CountRows(const std::string& path, PXCODE* err) {
    if (err) *err = PXSUCCESS;
    int exists = 0;
    PXCODE rc = PXTblExist(path.c_str(), &exists);
    if (rc == PXSUCCESS && !exists) return -1;
    RECORDNUMBER n = 0;
    if (rc == PXSUCCESS) {
        PXTableHandle t(path.c_str());
        rc = t.Status() ? t.Status() : PXTblNRecs(t.Handle(), &n);
    }
    if (err) *err = rc;
    return rc ? 0 : n;
}

SelectionResult WriteSelection(const std::string& adress, const std::string& selek,
                               const std::vector<AdrKey>& keys, bool replace) {
    if (!replace) return Fill(adress, selek, keys, true);
    const std::string fresh = SiblingTable(selek, kNewSelection);
    PXTblDelete(fresh.c_str()); // a leftover of an earlier run
    SelectionResult r = Fill(adress, fresh, keys, false);
    PXCODE rc = r.code;
    if (rc == PXSUCCESS) {
        rc = PXTblDelete(selek.c_str());
        if (rc == PXERR_TABLENOTFOUND) rc = PXSUCCESS;
    }
    if (rc != PXSUCCESS) {
        // The old selection is still there, untouched.
        PXTblDelete(fresh.c_str());
    } else if ((rc = PXTblRename(fresh.c_str(), selek.c_str())) != PXSUCCESS) {
        // The new selection stays under its own name; nothing is lost.
        r.oldKept = false;
    }
    if (rc != PXSUCCESS) {
        r.code = rc;
        r.written = r.updated = 0;
        r.total = CountRows(selek);
    }
    return r;
}

PXCODE EmptySelection(const std::string& selek) {
    PXCODE rc = PXTblDelete(selek.c_str());
    if (rc != PXSUCCESS && rc != PXERR_TABLENOTFOUND) return rc;
    return Prepare(selek);
}

bool StartProgram(const std::string& dir, const std::string& name, std::string* why) {
    // The path is joined here and handed over as one argument: no shell
    // ever reads it.
    const QString program = QString::fromStdString(platform::NativePath(dir + name));
    QFileInfo fi(program);
    if (!fi.isFile() || !fi.isExecutable()) {
        if (why) *why = "Das Programm " + dir + name + " wurde nicht gefunden.";
        return false;
    }
    if (!QProcess::startDetached(program, {}, QDir::currentPath())) {
        if (why) *why = "Das Programm " + dir + name + " kann nicht gestartet werden.";
        return false;
    }
    return true;
}
