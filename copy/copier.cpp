/*
 * Copies tables from a folder or a server database into another one, writing each through the
 * engine. CopyDirectory checks both sides, clears up what an interrupted run left and then takes
 * table by table: it opens a TableSource, lets WriteTable fill and check a work table, and lets
 * InstallTable move the finished one into place. The steps share a TableReport, whose error list
 * also steers them: an entry there stops the writing and keeps the table from being installed. A
 * work table's name tells its state, which is what RecoverWorkTables goes by after an
 * interruption.
 */
#include "copy/copier.h"

#include "copy/serverdir.h"
#include "platform/paths.h"
#include "pxengine/pxengine.h"
#include "pxengine/pxhold.h"
#include "wengine/wengine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zolcopy {
namespace {

constexpr std::size_t kListed = 20; // problems listed per table
// Progress is told after rows 4096, 8192 and so on; a smaller table is copied without a call.
constexpr std::int64_t kProgressRows = 4096;

std::string N(std::int64_t v) {
    return std::to_string(v);
}

// A list of problems of one kind that names the first few and counts the rest.
class Listing {
public:
    // Keeps a reference, so entries land in the caller's list at once, mixed with what others add
    // there. That list must outlive the Listing.
    explicit Listing(std::vector<std::string>& out) : out_(out) {}
    void Add(std::string text) {
        // Counts beyond the limit too, so that Close knows how many were left out: of 25 problems
        // 20 are listed and Close adds "... und 5 weitere".
        if (count_++ < kListed) out_.push_back(std::move(text));
    }
    // To be called once, after the last Add; up to the limit it adds nothing.
    void Close() {
        if (count_ > kListed) out_.push_back("... und " + N(count_ - kListed) + " weitere");
    }
    std::size_t Count() const { return count_; }

private:
    std::vector<std::string>& out_;
    std::size_t count_ = 0;
};

// A value as text for messages. KeyOf builds on it as well, so a change to the format of a kind
// that can stand in a key also changes which keys count as equal.
std::string ValueText(const FieldSpec& f, const Value& v) {
    if (v.blank) return "leer";
    char buf[64];
    switch (f.kind) {
    case FieldKind::Number:
    case FieldKind::Currency:
    case FieldKind::Timestamp:
        std::snprintf(buf, sizeof buf, "%.15g", v.num);
        return buf;
    case FieldKind::Date: {
        int m = 0, d = 0, y = 0;
        // A day number the engine cannot decode is shown as the bare number.
        if (PXDateDecode(static_cast<DATE>(v.i), &m, &d, &y) != PXSUCCESS) return N(v.i);
        std::snprintf(buf, sizeof buf, "%d.%d.%d", d, m, y);
        return buf;
    }
    case FieldKind::Time:
        // From milliseconds since midnight: 3723004 gives 01:02:03,004.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", static_cast<int>(v.i / 3600000),
                      static_cast<int>(v.i / 60000 % 60), static_cast<int>(v.i / 1000 % 60),
                      static_cast<int>(v.i % 1000));
        return buf;
    case FieldKind::Logical:
        return v.i ? "ja" : "nein";
    case FieldKind::Alpha:
    case FieldKind::Memo:
    case FieldKind::Bcd:
        return v.text;
    // Contents that are no readable text appear only by their size. That would make different keys
    // look alike, hence the separate way for Bytes in KeyOf.
    case FieldKind::FmtMemo:
    case FieldKind::Blob:
    case FieldKind::Ole:
    case FieldKind::Graphic:
    case FieldKind::Bytes:
        return N(static_cast<std::int64_t>(v.text.size())) + " Bytes";
    default:
        return N(v.i);
    }
}

// The key of a row as one text; equal keys give equal texts (bytes whole,
// not as their count).
std::string KeyOf(const std::vector<FieldSpec>& fields, const std::vector<Value>& values,
                  int keyFields) {
    // The key is the first `keyFields` fields, in order; without key fields the text is empty.
    std::string key;
    for (int k = 0; k < keyFields; ++k) {
        const Value& v = values[static_cast<std::size_t>(k)];
        // A blank gets a control character instead of "leer", which a text field could hold as a
        // real value.
        std::string part = v.blank                              ? std::string("\x01")
                           : fields[k].kind == FieldKind::Bytes ? v.text
                                                                : ValueText(fields[k], v);
        // The length before each part keeps the borders between fields: "ab" and "c" give
        // "2:ab1:c", "a" and "bc" give "1:a2:bc". Simply joined, both would be "abc".
        key += N(static_cast<std::int64_t>(part.size())) + ':' + part;
    }
    return key;
}

// A time stamp of the old tables (ms from the start of day 1 - 1, as a
// double) as the engine's day and ms; false when it is no whole ms or no day.
bool SplitTimestamp(double ms, DATE& day, long& rest) {
    // Written as a negated condition so that NaN, for which each comparison is false, is refused
    // too. Below 9e15 a double still holds every whole number exactly, so the cast that follows
    // loses nothing.
    if (!(ms >= 0 && ms < 9e15) || ms != std::floor(ms)) return false;
    const auto whole = static_cast<std::int64_t>(ms);
    // 172801500 ms gives day 2 and 1500 ms.
    day = static_cast<DATE>(whole / 86400000);
    rest = static_cast<long>(whole % 86400000);
    return true;
}

// "KDNR 000042, Müller, Hans": the key and the first few texts after it.
std::string RowText(const std::vector<FieldSpec>& fields, const std::vector<Value>& values,
                    int keyFields) {
    std::string text;
    for (int k = 0; k < keyFields; ++k)
        text += (k ? ", " : "") + fields[k].name + " " +
                ValueText(fields[k], values[static_cast<std::size_t>(k)]);
    int shown = 0;
    // Other kinds and blank texts are passed over without counting towards the three.
    for (std::size_t i = static_cast<std::size_t>(keyFields); i < fields.size() && shown < 3; ++i) {
        if (fields[i].kind != FieldKind::Alpha || values[i].blank) continue;
        text += ", " + values[i].text;
        ++shown;
    }
    return text;
}

// Fills the record buffer from one row and returns the engine's code. On success `field` equals
// the number of fields; on failure it is the index of the field that was refused, for the caller's
// message.
PXCODE PutRow(RECORDHANDLE rh, const std::vector<FieldSpec>& fields,
              const std::vector<Value>& values, std::size_t& field) {
    // The same buffer serves row after row. Blank values are skipped below, so without emptying it
    // they would keep the content of the row before.
    PXCODE err = PXRecBufEmpty(rh);
    for (field = 0; !err && field < fields.size(); ++field) {
        const Value& v = values[field];
        if (v.blank) continue;
        // The engine counts fields from 1, the vectors from 0.
        const FIELDHANDLE fh = static_cast<FIELDHANDLE>(field + 1);
        switch (fields[field].kind) {
        case FieldKind::Alpha:
            err = PXPutAlpha(rh, fh, v.text.c_str());
            break;
        case FieldKind::Number:
        case FieldKind::Currency:
            err = PXPutDoub(rh, fh, v.num);
            break;
        case FieldKind::Short:
            err = PXPutShort(rh, fh, static_cast<short>(v.i));
            break;
        case FieldKind::Date:
            err = PXPutDate(rh, fh, static_cast<DATE>(v.i));
            break;
        case FieldKind::Long:
        case FieldKind::AutoInc:
            // Compared before the cast: a number that does not fit into a long becomes an error
            // instead of a different number in the table.
            err = v.i < LONG_MIN || v.i > LONG_MAX ? PXERR_OUTOFRANGE
                                                   : PXPutLong(rh, fh, static_cast<long>(v.i));
            break;
        case FieldKind::Logical:
            err = PXPutLogical(rh, fh, v.i != 0);
            break;
        case FieldKind::Time:
            err = v.i < 0 || v.i > LONG_MAX ? PXERR_OUTOFRANGE
                                            : PXPutTime(rh, fh, static_cast<long>(v.i));
            break;
        case FieldKind::Timestamp: {
            DATE day = 0;
            long ms = 0;
            err =
                SplitTimestamp(v.num, day, ms) ? PXPutTimeStamp(rh, fh, day, ms) : PXERR_OUTOFRANGE;
            break;
        }
        case FieldKind::Bcd:
            err = PXPutBCD(rh, fh, v.text.c_str());
            break;
        case FieldKind::Bytes:
            err = PXPutBytes(rh, fh, static_cast<int>(v.text.size()), v.text.data());
            break;
        case FieldKind::Memo:
        case FieldKind::FmtMemo:
        case FieldKind::Blob:
        case FieldKind::Ole:
        case FieldKind::Graphic:
            // The engine takes the length as a long, so a longer content is refused before the
            // cast.
            err = v.text.size() > static_cast<std::size_t>(LONG_MAX)
                      ? 54
                      : PXPutBlob(rh, fh, static_cast<long>(v.text.size()), v.text.data());
            break;
        }
    }
    // The loop has already stepped on when it sees the error: a failure at index 2 leaves 3, which
    // is set back to 2. If emptying the buffer failed, 0 wraps to the largest value, and
    // WriteTable's test against the number of fields then names no field.
    if (err) --field;
    return err;
}

std::string JoinPath(const std::string& dir, const std::string& file) {
    // An empty directory gives the bare file name, and a slash already there is not doubled.
    return dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
}

// A failed query counts as "not there". Where the difference matters, as in the check of a server
// target, CopyDirectory calls PXTblExist itself.
bool Exists(const std::string& table) {
    int flag = 0;
    return PXTblExist(table.c_str(), &flag) == PXSUCCESS && flag;
}

std::string EngineError(PXCODE err) {
    return std::string(PXERRMSG(err)) + " (" + N(err) + ")";
}

// The table's one-field secondary indexes; the code of the first failure.
PXCODE AddSecondary(const std::string& table, TableReport& report) {
    // Field numbers count from 1, hence the `f - 1u` for the name. The failure is entered in the
    // report here, so a caller may ignore the returned code.
    for (int field : report.secondary) {
        const FIELDHANDLE f = static_cast<FIELDHANDLE>(field);
        if (PXCODE err = PXKeyAdd(table.c_str(), 1, &f, PXINCSECONDARY)) {
            report.errors.push_back("Sekundärindex auf " + report.fields[f - 1u].name +
                                    " nicht anzulegen: " + EngineError(err));
            return err;
        }
    }
    return PXSUCCESS;
}

// Rows that could not be added for their key: a second pass finds every row
// with such a key, so the report names both (or all) of them.
void ReportKeyViolations(TableSource& src, const std::set<std::string>& keys, std::int64_t refused,
                         TableReport& report) {
    std::map<std::string, std::vector<std::string>> rows;
    std::vector<Value> values;
    std::vector<RowProblem> problems;
    std::string reason;
    std::int64_t row = 0;
    // If the source cannot be read again, the single rows are missing from the report, but the
    // closing count below is still added.
    if (src.Rewind(reason)) {
        while (src.Next(values, problems, reason) == 1) {
            // Counted from 1 like `report.read` in WriteTable, so both passes give a row the same
            // number.
            ++row;
            std::string key = KeyOf(report.fields, values, report.keyFields);
            // `keys` was filled with KeyOf in the first pass; both passes must build the text the
            // same way or nothing is found here.
            if (!keys.count(key)) continue;
            auto& list = rows[key];
            // At most five rows are named per key, which bounds the message when a great many rows
            // share one.
            if (list.size() < 5)
                list.push_back("Satz " + N(row) + " (" +
                               RowText(report.fields, values, report.keyFields) + ")");
        }
    }
    for (const auto& [key, list] : rows) {
        std::string text = "Schlüsselverletzung in der alten Tabelle: ";
        // Three rows are joined as "Satz 2 (...), Satz 5 (...) und Satz 9 (...)".
        for (std::size_t i = 0; i < list.size(); ++i)
            text += (i == 0 ? "" : i + 1 == list.size() ? " und " : ", ") + list[i];
        report.errors.push_back(text + " haben denselben Schlüssel");
    }
    // Counts the refused rows, not the keys: three rows with one key count as 2, since the first
    // was accepted. This entry comes in any case, so a double key fails the table.
    report.errors.push_back(N(refused) + " Sätze mit einem Schlüssel, den schon ein früherer Satz "
                                         "hat; bitte in der alten Tabelle bereinigen");
}

} // namespace

// Each step that writes runs only while `report.errors` is empty, so the list must come in empty
// if anything is to be written. After a refused row the source is still read on, so that one run
// reports as many problems as it can.
bool WriteTable(TableSource& src, const std::string& dir, const std::string& name,
                const CopyOptions& options, TableReport& report) {
    report.fields = src.Fields();
    report.keyFields = src.KeyFields();
    report.secondary = src.SecondaryIndexes();
    report.expected = src.ExpectedRows();
    report.description = src.Description();
    for (const std::string& n : src.Notes()) report.notes.push_back(n);
    const std::vector<FieldSpec>& fields = report.fields;

    std::vector<std::string> types;
    // Goes through all fields even after a failure, so that the report names each one the engine
    // cannot store. An empty text keeps `types` in step with `fields`.
    for (const FieldSpec& f : fields) {
        std::optional<std::string> t = EngineType(f);
        if (!t)
            report.errors.push_back("Feld " + f.name + " (" + KindName(f.kind) + ", " +
                                    SourceTypeText(f) +
                                    "): diesen Feldtyp kann die Tabellen-Engine noch nicht "
                                    "speichern");
        types.push_back(t.value_or(""));
    }

    const std::string work = dir + name + kWorkNew;
    // Stays fixed from here on and says whether a work table is made and has to be removed after a
    // failure. `writing` below can still be switched off between rows.
    const bool write = !options.dryRun && report.errors.empty();
    // Files build an index fastest over the finished rows. The server fills a
    // new index over rows already there slowly (a pass for the sort keys), so
    // there the indexes come first and the locked load sets them aside.
    const bool indexesFirst = IsServerDirectory(dir);
    TABLEHANDLE th = 0;
    RECORDHANDLE rh = 0;
    if (write) {
        // Only pointers into `fields` and `types`; neither may change until the table is created.
        std::vector<const char*> names, typeTexts;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            names.push_back(fields[i].name.c_str());
            typeTexts.push_back(types[i].c_str());
        }
        std::vector<FIELDHANDLE> key;
        for (int k = 1; k <= report.keyFields; ++k) key.push_back(static_cast<FIELDHANDLE>(k));
        // A work table left under this name would be in the way of the new one.
        if (Exists(work)) PXTblDelete(work.c_str());
        PXCODE err = PXTblCreate(work.c_str(), static_cast<int>(fields.size()), names.data(),
                                 typeTexts.data());
        if (err == PXERR_INVFIELDNAME)
            report.errors.push_back("die Feldnamen passen nicht zur Tabellen-Engine (leer, länger "
                                    "als 25 Zeichen, mit Leerzeichen am Anfang oder doppelt)");
        else if (err)
            report.errors.push_back("Zieltabelle nicht anzulegen: " + EngineError(err));
        if (!err && !key.empty()) {
            // The key is there before the first row, so the engine itself refuses a double key
            // with PXERR_KEYVIOL while appending.
            err = PXKeyAdd(work.c_str(), report.keyFields, key.data(), PXPRIMARY);
            if (err)
                report.errors.push_back("Primärschlüssel nicht anzulegen: " + EngineError(err));
        }
        if (!err && indexesFirst) err = AddSecondary(work, report);
        // Nobody else has any business in the work table; locked, a large load
        // can leave its indexes aside and build them once at the end.
        if (!err && ((err = PXTblOpen(work.c_str(), &th, 0, 0)) || (err = PXNetTblLock(th, PXFL)) ||
                     (err = PXRecBufOpen(th, &rh)))) {
            report.errors.push_back("Zieltabelle nicht zu öffnen: " + EngineError(err));
        }
    }

    // Auto-increment fields continue where the source's counter stopped, even
    // when its highest numbers were deleted there; set before the rows, so that
    // a blank one among them gets a number never given.
    for (std::size_t i = 0; th && report.errors.empty() && i < fields.size(); ++i) {
        // A counter of 0 or less means there is nothing to carry over.
        if (fields[i].kind != FieldKind::AutoInc || src.AutoIncrement() <= 0) continue;
        PXCODE err = src.AutoIncrement() > LONG_MAX
                         ? PXERR_OUTOFRANGE
                         : PXRaiseAutoInc(th, static_cast<FIELDHANDLE>(i + 1),
                                          static_cast<long>(src.AutoIncrement()));
        if (err)
            report.errors.push_back("Zähler von Feld " + fields[i].name +
                                    " nicht zu übernehmen: " + EngineError(err));
    }

    bool writing = write && report.errors.empty();
    // Refused characters go to the errors and so fail the table; replaced ones go to the notes and
    // do not.
    Listing refused(report.errors);
    Listing replaced(report.notes);
    std::set<std::string> violatedKeys, seenKeys;
    std::int64_t violations = 0;
    std::vector<Value> values;
    std::vector<RowProblem> problems;
    std::string reason;
    // Set when reading ended early. The reason is then already in the errors, and comparing the
    // row count with the expected one would only add a misleading second message.
    bool broken = false;
    for (;;) {
        // Looked at before each row. The entry in the errors is what has the work table deleted at
        // the end.
        if (options.stop && *options.stop) {
            report.errors.push_back("abgebrochen nach " + N(report.read) + " Sätzen");
            broken = true;
            break;
        }
        // 1 is a row, 0 the end of the table, a negative value a failure explained in `reason`.
        int r = src.Next(values, problems, reason);
        if (r == 0) break;
        if (r < 0) {
            report.errors.push_back(reason);
            broken = true;
            break;
        }
        ++report.read;
        for (const RowProblem& p : problems) {
            std::string text = "Satz " + N(report.read) + ", Feld " +
                               fields[static_cast<std::size_t>(p.field)].name + ": " + p.what;
            // A zero character stands for "no substitute": the table then fails.
            if (options.source.substitute) {
                replaced.Add(text + " durch \"" + std::string(1, options.source.substitute) +
                             "\" ersetzt");
            } else {
                refused.Add(text + " hat in Windows-1252 keinen Platz");
                // Nothing more is written, but the loop goes on and lists such characters in the
                // later rows too.
                writing = false;
            }
        }
        // Also reached when an unsupported field type prevented the writing. The keys of all rows
        // read stay in memory until the end.
        if (report.keyFields > 0 && !write) {
            // Without a table to tell, a dry run finds double keys itself.
            std::string key = KeyOf(fields, values, report.keyFields);
            if (!seenKeys.insert(key).second) {
                violatedKeys.insert(key);
                ++violations;
            }
        }
        if (writing) {
            std::size_t field = 0;
            PXCODE err = PutRow(rh, fields, values, field);
            if (!err) err = PXRecAppend(th, rh);
            // A double key does not stop the writing, so the later ones are found as well. Of
            // three rows with one key the first is written and two are counted here.
            if (err == PXERR_KEYVIOL) {
                violatedKeys.insert(KeyOf(fields, values, report.keyFields));
                ++violations;
            } else if (err) {
                // PutRow leaves `field` at the number of fields when the values went in and the
                // append failed; the message then names only the row.
                report.errors.push_back(
                    "Satz " + N(report.read) +
                    (field < fields.size() ? ", Feld " + fields[field].name : std::string()) +
                    ": " + EngineError(err));
                writing = false;
            } else {
                ++report.written;
            }
        }
        if (options.progress && report.read % kProgressRows == 0)
            options.progress(name, report.read, report.expected);
    }
    refused.Close();
    replaced.Close();
    if (!broken && report.read != report.expected)
        report.errors.push_back(N(report.read) + " Sätze gelesen, die Quelle nannte " +
                                N(report.expected));
    if (th) {
        // The record buffer belongs to the table and is closed before it. An error on closing
        // counts like one on writing, and the table must be closed before it is opened again for
        // the check or renamed.
        if (rh) PXRecBufClose(rh);
        PXCODE err = PXTblClose(th);
        if (err) report.errors.push_back("Zieltabelle nicht zu schließen: " + EngineError(err));
    }
    if (violations) ReportKeyViolations(src, violatedKeys, violations, report);

    bool ok = report.errors.empty();
    if (write && ok) {
        PXTableHandle check(work.c_str());
        // If the table cannot be opened or counted, the message shows this -1.
        RECORDNUMBER n = -1;
        // Compared with the rows read, not with those written, so a row lost on the way is
        // noticed.
        if (check.Status() || PXTblNRecs(check.Handle(), &n) || n != report.read)
            report.errors.push_back("die Zieltabelle hält " + N(n) + " Sätze statt " +
                                    N(report.read));
    }
    // The indexes come before the renaming, so a table under the finished name has them.
    // AddSecondary reports its own failure, which the next test sees.
    if (write && report.errors.empty() && !indexesFirst) AddSecondary(work, report);
    if (write && report.errors.empty()) {
        // This renaming marks the copy as complete: RecoverWorkTables throws away a table under
        // the first work name but may put one under this name into place.
        const std::string done = dir + name + kWorkDone;
        if (Exists(done)) PXTblDelete(done.c_str());
        if (PXCODE err = PXTblRename(work.c_str(), done.c_str()))
            report.errors.push_back("Zieltabelle nicht abzuschließen: " + EngineError(err));
    }
    ok = report.errors.empty();
    // After success the work table has already been renamed, so there is nothing to remove.
    if (write && !ok) PXTblDelete(work.c_str());
    if (!ok) report.written = 0;
    report.ok = ok;
    return ok;
}

// Follows a WriteTable that returned true, with the same report: `written` is the row count
// expected here, and an error already in the list would have the finished copy deleted.
bool InstallTable(const std::string& dir, const std::string& name, bool replace,
                  TableReport& report) {
    const std::string target = dir + name, done = target + kWorkDone;
    // Asked anew here, independent of the `targetExists` noted before the copying.
    const bool exists = Exists(target);
    if (exists && !replace) {
        report.errors.push_back("die Tabelle besteht im Ziel schon (ersetzen mit --replace)");
    } else if (PXCODE err = exists ? PXTblReplace(done.c_str(), target.c_str())
                                   : PXTblRename(done.c_str(), target.c_str())) {
        // The table in the target stays as it was.
        report.errors.push_back((exists ? "die Tabelle im Ziel ist nicht zu ersetzen: "
                                        : "die Kopie kann ihren Platz nicht einnehmen: ") +
                                EngineError(err));
    }
    if (!report.errors.empty()) {
        // The finished copy is given up, so a later run does not install it as a leftover.
        PXTblDelete(done.c_str());
        report.ok = false;
        report.written = 0;
        return false;
    }
    PXTableHandle check(target.c_str());
    RECORDNUMBER n = -1;
    // Counts again under the final name. A difference is reported, but the table stays where it
    // is.
    if (check.Status() || PXTblNRecs(check.Handle(), &n) || n != report.written) {
        report.errors.push_back("die Tabelle hält nach dem Kopieren " + N(n) + " Sätze statt " +
                                N(report.written));
        report.ok = false;
        return false;
    }
    return true;
}

// The order matters. If the target is missing while a finished copy and a replaced table are both
// there, `finish` installs the copy first, and the old table is then deleted because the target
// exists. Taken the other way round, the old table would fill the place and the new copy would be
// lost.
void RecoverWorkTables(const std::string& dir, const std::string& name, bool finish) {
    const std::string target = dir + name, work = target + kWorkNew, done = target + kWorkDone,
                      old = target + kWorkOld;
    // Under this name the copy was not finished, so it is removed whatever `finish` says.
    if (Exists(work)) PXTblDelete(work.c_str());
    if (Exists(done)) {
        if (finish && !Exists(target))
            PXTblRename(done.c_str(), target.c_str());
        else
            PXTblDelete(done.c_str());
    }
    if (Exists(old)) {
        if (Exists(target))
            PXTblDelete(old.c_str());
        else
            PXTblRename(old.c_str(), target.c_str());
    }
}

namespace {

// One side of a copy: a folder of table files or a database on a server.
struct Side {
    std::string native; // as given
    std::string ansi;   // where table paths begin; ends in '/'
    bool server = false;
    // Filled by ReachServer, and only for a side on a server.
    ServerPlace place;
};

// The tables of a server's database as a source: the engine's own.
std::vector<FoundTable> ServerSourceTables(const Side& side, std::string& error) {
    std::vector<std::string> names;
    std::vector<FoundTable> found;
    if (ServerTables(side.place, names, error)) return found;
    for (const std::string& name : names) {
        // Leftovers of a copy into this database are not tables of their own.
        if (IsWorkTableName(name)) continue;
        FoundTable t;
        t.file = platform::NativePath(name);
        t.name = name;
        t.format = TableFormat::Engine;
        found.push_back(std::move(t));
    }
    return found;
}

// The tables whose work tables an interrupted copy left on the target side.
std::vector<std::string> LeftWorkTables(const Side& side) {
    if (!side.server) return WorkTableNames(side.native);
    std::vector<std::string> names, owners;
    std::string error;
    // An error is not passed on; the recovery then covers just the names that were obtained.
    ServerTables(side.place, names, error);
    for (const std::string& name : names) {
        if (!IsWorkTableName(name)) continue;
        // The table's name is what stands before the last dot of the work table's name.
        std::string owner = name.substr(0, name.rfind('.'));
        // One table can have left several work tables, but RecoverWorkTables deals with them all
        // in one call, so its name is listed once.
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
    return owners;
}

} // namespace

// Failures of a whole side end the call through `error` with no reports; failures of a single
// table go into its report and the next table is still tried.
std::vector<TableReport> CopyDirectory(const std::string& sourceDir, const std::string& targetDir,
                                       const CopyOptions& options, std::string& error) {
    std::vector<TableReport> reports;
    Side src{sourceDir, platform::AnsiPath(sourceDir), IsServerDirectory(sourceDir), {}};
    Side dst{targetDir, platform::AnsiPath(targetDir), IsServerDirectory(targetDir), {}};
    // Table paths are Windows-1252; a directory that has no such name cannot hold tables.
    if (platform::NativePath(dst.ansi) != targetDir ||
        platform::NativePath(src.ansi) != sourceDir) {
        error = "der Verzeichnisname enthält Zeichen, die Windows-1252 nicht kennt";
        return reports;
    }
    struct stat srcStat, dstStat;
    if (src.server) {
        if (ReachServer(src.ansi, src.place, error)) {
            error = "Quelle: " + error;
            return reports;
        }
    } else if (::stat(sourceDir.c_str(), &srcStat) != 0 || !S_ISDIR(srcStat.st_mode)) {
        error = "Quellverzeichnis " + src.ansi + " nicht gefunden";
        return reports;
    }
    // A server's database counts as present, so no directory is made for it further down.
    const bool targetThere = dst.server || ::stat(targetDir.c_str(), &dstStat) == 0;
    if (dst.server) {
        if (ReachServer(dst.ansi, dst.place, error)) {
            error = "Ziel: " + error;
            return reports;
        }
    } else if (targetThere && !S_ISDIR(dstStat.st_mode)) {
        error = "Ziel " + dst.ansi + " ist kein Verzeichnis";
        return reports;
    }
    // The server's name is the host, port and database libpq will use.
    const bool same =
        src.server || dst.server
            ? src.server && dst.server && src.place.shown == dst.place.shown
            : targetThere && srcStat.st_dev == dstStat.st_dev && srcStat.st_ino == dstStat.st_ino;
    // For folders device and inode are compared, not the names, so "daten", "./daten/" and a link
    // to it are recognised as one. A folder and a server are never the same.
    if (same) {
        error = "Quelle und Ziel sind dasselbe Verzeichnis; in die Quelle wird nie geschrieben";
        return reports;
    }
    // Table paths are formed by plain joining of directory and name, so the slash must be there.
    if (dst.ansi.back() != '/') dst.ansi += '/';
    if (src.ansi.back() != '/') src.ansi += '/';
    // Comes after the checks above, so a call refused by them leaves no new directory behind.
    if (!options.dryRun && !targetThere && !MakeDirectories(targetDir, error)) {
        error = "Zielverzeichnis nicht anzulegen: " + error;
        return reports;
    }
    std::vector<FoundTable> tables =
        src.server ? ServerSourceTables(src, error) : FindTables(sourceDir, error);
    // Failure shows in `error`, not in an empty list: a source without tables gives no reports and
    // no error.
    if (!error.empty()) {
        error = src.server ? "Quelle: " + error : "Quellverzeichnis nicht lesbar: " + error;
        return reports;
    }
    // Done before the tables are looked at, so a table put back or finished here counts as
    // existing in the checks below.
    if (!options.dryRun)
        for (const std::string& name : LeftWorkTables(dst)) RecoverWorkTables(dst.ansi, name, true);

    std::map<std::string, int> uses;
    // Counted without regard to case: "Kunden" and "KUNDEN" give 2, and both are refused, so that
    // neither overwrites the other.
    for (const FoundTable& t : tables) ++uses[AnsiUpper(t.name)];
    bool stopped = false;
    for (const FoundTable& t : tables) {
        TableReport r;
        r.name = t.name;
        r.file = platform::AnsiPath(t.file);
        // Once set it stays set: each remaining table still gets a report, but is not opened.
        stopped = stopped || (options.stop && *options.stop);
        if (stopped) {
            r.errors.push_back("nicht kopiert (abgebrochen)");
            reports.push_back(std::move(r));
            continue;
        }
        if (t.format == TableFormat::Foreign) r.errors.push_back(t.problem);
        if (uses[AnsiUpper(t.name)] > 1)
            r.errors.push_back("mehrere Tabellen heißen " + t.name +
                               " (nur in Groß- und Kleinschreibung verschieden); bitte eine "
                               "davon entfernen");
        std::string problem;
        const std::string targetFile = JoinPath(targetDir, platform::NativePath(t.name) + ".DB");
        if (r.errors.empty() && dst.server) {
            int flag = 0;
            PXCODE err = PXTblExist((dst.ansi + t.name).c_str(), &flag);
            // A failed query is kept apart from "not there" and refuses the table.
            r.targetExists = !err && flag;
            if (err)
                r.errors.push_back("im Ziel nicht zu prüfen: " + EngineError(err));
            else if (r.targetExists && !options.replace)
                r.errors.push_back("die Tabelle besteht im Ziel schon (ersetzen mit --replace)");
        } else if (r.errors.empty() && ::access(targetFile.c_str(), F_OK) == 0) {
            r.targetExists = true;
            // A file of another kind under the target name is left alone, even with `replace`.
            if (ProbeFormat(targetFile, problem) != TableFormat::Engine)
                r.errors.push_back("im Ziel liegt unter diesem Namen eine Datei, die keine "
                                   "Tabelle dieses Programms ist");
            else if (!options.replace)
                r.errors.push_back("die Tabelle besteht im Ziel schon (ersetzen mit --replace)");
        }
        // A dry run describes every readable table, even one it could not copy.
        std::vector<std::string> refused = std::move(r.errors);
        r.errors.clear();
        // A refused table is not read at all in a real run. A dry run reads it all the same,
        // unless it is of a foreign format, for which there is no source to open.
        if (refused.empty() || (options.dryRun && t.format != TableFormat::Foreign)) {
            std::string reason;
            std::unique_ptr<TableSource> source =
                t.format == TableFormat::Paradox
                    ? OpenParadoxSource(JoinPath(sourceDir, t.file), options.source, reason)
                    : OpenEngineSource(src.ansi + t.name, reason);
            if (!source)
                r.errors.push_back(reason);
            else if (WriteTable(*source, dst.ansi, t.name, options, r) && !options.dryRun)
                InstallTable(dst.ansi, t.name, options.replace, r);
        }
        // The refusals go first, before what the reading found.
        r.errors.insert(r.errors.begin(), refused.begin(), refused.end());
        // Set anew, because WriteTable did not see the refusals: in a dry run it can report
        // success for a table that would not be copied.
        r.ok = r.errors.empty();
        reports.push_back(std::move(r));
    }
    return reports;
}

} // namespace zolcopy
