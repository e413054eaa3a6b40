#include "dbfimport/imprun.h"

#include "platform/msgbox.h"
#include "platform/text.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"
#include "wengine/pxtable.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <algorithm>
#include <cstring>

using platform::FormatText;

const char ImportTargetFields[ImportTargetCount][ImportTargetNameSize] = {
    "NAME", "VORNAME", "NAME2",  "STRASSE",  "VORWAHL", "TELEFON", "PLZ",    "STADT",
    "LAND", "FIRMA",   "ANREDE", "POSTFACH", "INFO1",   "INFO2",   "GRUPPE", "GRPSPEZ"};

namespace {

constexpr std::size_t kTypeChars = 10;
constexpr std::size_t kValueBuffer = 255;

// A message of the run. A wait cursor set around the run gives way to the
// arrow while the box is up.
int RunMessage(QWidget* owner, const char* text, const char* caption, unsigned style) {
    const bool waiting = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                         QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    int answer = platform::MessageBox(owner, text, caption, style);
    if (waiting) QApplication::restoreOverrideCursor();
    return answer;
}

void Refusal(QWidget* owner, const std::string& text) {
    RunMessage(owner, (text + "\nEs wurde nichts importiert.").c_str(), "Fehler",
               platform::MB_OK | platform::MB_ICONSTOP);
}

// The number after the type letter: "A40" gives 40, a text without digits 0.
std::int16_t TypeWidth(const char* type) {
    long width = 0;
    for (const char* p = type + 1; *p >= '0' && *p <= '9' && width <= 0x7FFF; ++p)
        width = width * 10 + (*p - '0');
    return static_cast<std::int16_t>(std::min<long>(width, 0x7FFF));
}

std::string_view UpToTab(std::string_view row) {
    return row.substr(0, row.find('\t'));
}

// Tells the observer that the records are done, on every path out of the loop.
class RunScope {
public:
    RunScope(TImportObserver* o, std::int16_t* abortFlag) : o_(o) {
        if (o_) o_->RunStarted(abortFlag);
    }
    ~RunScope() {
        if (o_) o_->RunEnded();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    TImportObserver* o_;
};

std::string MappingMessage(const TMappingProblem& p, const char* tablePath) {
    if (p.kind == TMappingProblem::TableField)
        return "Die Adreßtabelle " + ShownPath(tablePath) + " hat kein Feld " + p.name +
               ".\nSie hat noch das alte Format und muß erst mit ZOLKONV umgestellt werden.";
    return "Die Feldzuordnung für " + p.name + " kann nicht gebildet werden.";
}

} // namespace

void TWaitingMessages::Serve() {
    QCoreApplication::processEvents();
}

std::optional<TMapping> BuildMapping(TABLEHANDLE th, const TDbfInfo& dbf,
                                     const std::vector<std::string>& targetRows,
                                     TMappingProblem* problem) {
    auto fail = [problem](TMappingProblem::Kind kind, std::string_view name) {
        if (problem) *problem = {kind, std::string(name)};
        return std::nullopt;
    };
    TMapping mapping{};
    for (int k = 0; k < ImportTargetCount; ++k) {
        const char* name = ImportTargetFields[k];
        TMapEntry& e = mapping[static_cast<std::size_t>(k)];
        char type[kTypeChars + 1] = "";
        if (PXFldHandle(th, name, &e.fieldHandle) != PXSUCCESS ||
            PXFldType(th, e.fieldHandle, sizeof type, type) != PXSUCCESS)
            return fail(TMappingProblem::TableField, name);
        e.width = TypeWidth(type);

        auto row = std::find_if(targetRows.begin(), targetRows.end(),
                                [name](const std::string& r) { return UpToTab(r) == name; });
        if (row == targetRows.end()) return fail(TMappingProblem::TargetRow, name);
        std::size_t tab = row->find('\t');
        if (tab == std::string::npos) continue; // no pair: the field stays empty
        std::string_view source = std::string_view(*row).substr(tab + 1);
        std::int16_t f = FindDbfField(dbf, source);
        if (f < 0) return fail(TMappingProblem::DbfField, source);
        const std::size_t i = static_cast<std::size_t>(f);
        e.sourceOffset = static_cast<std::int16_t>(dbf.offsets[i]);
        e.sourceLength = DbfFieldLength(dbf.fields[i]);
        e.copyLength = std::min<std::int16_t>(e.sourceLength, e.width);
    }
    if (problem) *problem = {};
    return mapping;
}

int GetLastCustNo(TABLEHANDLE th, char* text, std::size_t size, PXCODE* err, long* readFrom) {
    if (err) *err = PXSUCCESS;
    if (readFrom) *readFrom = 0;
    if (!text || size < 7) return -1;
    text[0] = '\0';
    auto failed = [&](PXCODE rc, long read) {
        text[0] = '\0';
        if (err) *err = rc;
        if (readFrom) *readFrom = read;
        return -1; // a guess could give numbers that are taken
    };
    PXRecordBuffer buf(th);
    if (buf.Status() != PXSUCCESS) return failed(buf.Status(), 0);
    PXCODE rc = PXRecLast(th);
    // From the last address backwards to the first whose number is a number;
    // only the start of the table ends the walk without one.
    for (long read = 0;; ++read) {
        if (rc == PXERR_TABLEEMPTY || rc == PXERR_STARTOFTABLE) break;
        if (rc != PXSUCCESS) return failed(rc, read);
        char key[16] = "";
        if ((rc = PXRecGet(th, buf.Handle())) != PXSUCCESS ||
            (rc = PXGetAlpha(buf.Handle(), FLD_KDNR, sizeof key, key)) != PXSUCCESS)
            return failed(rc, read);
        if (IsNumericCustNo(key)) {
            platform::CopyText(text, size, key);
            return 1;
        }
        rc = PXRecPrev(th);
    }
    platform::CopyText(text, size, "000000");
    return 0;
}

long CustNoValue(const char* text) {
    long value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9' && value <= kLastCustNo; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

bool IsNumericCustNo(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

int PutImportRecord(TABLEHANDLE th, RECORDHANDLE rh, const TMapping& mapping, const char* record,
                    const char* custNo, const platform::CodePageConverter& conv, PXCODE* err,
                    TReplacedCounts* replaced) {
    PXCODE rc = PXRecBufEmpty(rh);
    if (rc == PXSUCCESS) rc = PXPutAlpha(rh, FLD_KDNR, custNo);
    TReplacedCounts here{};
    std::string value;
    for (std::size_t k = 0; k < mapping.size() && rc == PXSUCCESS; ++k) {
        const TMapEntry& e = mapping[k];
        if (e.sourceOffset <= 0 || e.sourceLength <= 0 || e.width <= 0) continue;
        // A zero byte in the data ends the value early.
        std::string_view src(record + e.sourceOffset, static_cast<std::size_t>(e.sourceLength));
        src = src.substr(0, src.find('\0'));
        value.clear();
        here[k] = conv.ToAnsi(src, value, static_cast<std::size_t>(e.width));
        // dBASE pads text with blanks to the field's width: padding, not data.
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.empty()) continue; // the emptied buffer holds it blank already
        rc = PXPutAlpha(rh, e.fieldHandle, value.c_str());
    }
    // One append with every field: a failure leaves nothing behind.
    if (rc == PXSUCCESS) rc = PXRecAppend(th, rh);
    if (err) *err = rc;
    if (rc != PXSUCCESS) return 0;
    if (replaced)
        for (std::size_t k = 0; k < here.size(); ++k) (*replaced)[k] += here[k];
    return 1;
}

namespace {

// Codes that concern the record in hand only: the run goes on with the next.
bool RecordFailure(PXCODE rc) {
    return rc == PXERR_TYPEMISMATCH || rc == PXERR_OUTOFRANGE || rc == PXERR_INVDATE ||
           rc == PXERR_BUFTOOSMALL;
}

// Another program holds the table: the user may try again.
bool LockFailure(PXCODE rc) {
    return rc == PXERR_LOCKTIMEOUT || rc == PXERR_TABLEBUSY || rc == PXERR_TABLELOCKED;
}

// The customer numbers that a run has given to stored addresses.
class TAssignedNumbers {
public:
    TAssignedNumbers() : given_(static_cast<std::size_t>(kLastCustNo) + 1, false) {}
    void Add(long n) {
        given_[static_cast<std::size_t>(n)] = true;
        low_ = std::min(low_, n);
        high_ = std::max(high_, n);
    }
    // How many of them are in the table at path, in one walk over the range
    // of the numbers; -1 when the table cannot be read.
    long CountIn(const char* path) const {
        if (high_ < low_) return 0;
        PXTableHandle table(path);
        if (table.Status() != PXSUCCESS) return -1;
        const TABLEHANDLE th = table.Handle();
        PXRecordBuffer buf(th);
        if (buf.Status() != PXSUCCESS) return -1;
        char key[16];
        FormatText(key, sizeof key, "%06ld", low_);
        PXCODE rc = PXPutAlpha(buf.Handle(), FLD_KDNR, key);
        if (rc == PXSUCCESS) rc = PXSrchKey(th, buf.Handle(), 1, PXCLOSESTRECORD);
        if (rc == PXERR_ENDOFTABLE || rc == PXERR_TABLEEMPTY) return 0;
        if (rc != PXSUCCESS && rc != PXERR_RECNOTFOUND) return -1;
        long count = 0;
        for (;;) {
            if (PXRecGet(th, buf.Handle()) != PXSUCCESS ||
                PXGetAlpha(buf.Handle(), FLD_KDNR, sizeof key, key) != PXSUCCESS)
                return -1;
            if (IsNumericCustNo(key)) {
                const long n = CustNoValue(key);
                if (std::strlen(key) == 6 && n > high_) break;
                if (n >= low_ && n <= high_ && given_[static_cast<std::size_t>(n)]) ++count;
            }
            rc = PXRecNext(th);
            if (rc == PXERR_ENDOFTABLE) break;
            if (rc != PXSUCCESS) return -1;
        }
        return count;
    }

private:
    std::vector<bool> given_;
    long low_ = kLastCustNo + 1, high_ = -1;
};

// The report's line on characters stored as '?', empty when there were none.
std::string ReplacedLine(const TReplacedCounts& replaced, const TMapping* mapping,
                         const TDbfInfo& dbf) {
    unsigned long total = 0;
    std::string fields;
    for (std::size_t k = 0; k < replaced.size(); ++k) {
        if (replaced[k] == 0) continue;
        total += replaced[k];
        if (!fields.empty()) fields += ", ";
        fields += ImportTargetFields[k];
        if (mapping) {
            // The dBASE field it came from.
            const int offset = (*mapping)[k].sourceOffset;
            for (std::uint16_t i = 0; i < dbf.fieldCount; ++i)
                if (dbf.offsets[i] == offset) {
                    fields += " (aus " + DbfFieldName(dbf.fields[i]) + ")";
                    break;
                }
        }
        fields += ": " + std::to_string(replaced[k]);
    }
    if (total == 0) return {};
    return "\n\n" + std::to_string(total) +
           (total == 1 ? " Zeichen war im Windows-Zeichensatz nicht darstellbar und wurde"
                       : " Zeichen waren im Windows-Zeichensatz nicht darstellbar und wurden") +
           " durch \"?\" ersetzt: " + fields + ".";
}

} // namespace

TImportResult RunImport(const char* tablePath, const TDbfInfo& dbf,
                        const std::vector<std::string>& targetRows, platform::OemCodePage cp,
                        QWidget* owner, TImportObserver* observer) {
    TImportResult result;
    char text[1024];

    // The table layer reports a table that cannot be opened itself.
    TPXTable table(tablePath, NOCREATE);
    if (table.OpenTable(0, 0) != PXSUCCESS) return result;
    const TABLEHANDLE th = table.GetHandle();
    // The file and the table are closed before a refusal or the report is
    // shown: while it is up, the file's medium is free and the table can be
    // converted or re-indexed.
    std::optional<TDbfReader> reader;
    auto refuse = [&](const std::string& why) {
        reader.reset();
        table.CloseTable();
        Refusal(owner, why);
        return result;
    };

    TMappingProblem problem;
    std::optional<TMapping> mapping = BuildMapping(th, dbf, targetRows, &problem);
    if (!mapping) return refuse(MappingMessage(problem, table.GetName()));

    // The reader reports a file that cannot be opened again.
    reader.emplace(dbf);
    if (!reader->IsOpen()) return result;
    // A record whose deletion mark is neither blank nor '*' shows that the
    // records have shifted: every value would come from the wrong place.
    std::uint32_t badRecord = 0;
    unsigned char badByte = 0;
    switch (DbfCheckDeletionMarks(dbf, &badRecord, &badByte)) {
    case 0:
        FormatText(text, sizeof text,
                   "Die Datei %s sieht beschädigt aus: Satz %lu beginnt mit dem Byte 0x%02X "
                   "statt mit einem Leerzeichen oder \"*\".\nIhre Sätze sind verschoben, "
                   "etwa durch eine Übertragung im Textmodus.",
                   dbf.path.c_str(), static_cast<unsigned long>(badRecord),
                   static_cast<unsigned>(badByte));
        return refuse(text);
    case -1:
        return refuse("Kann die Datei " + dbf.path + " nicht lesen.");
    default:
        break;
    }
    reader->SeekFirstRecord();
    const std::uint16_t recordLength = dbf.RecordLength();
    std::vector<char> record(static_cast<std::size_t>(recordLength) + 5, '\0');
    const platform::CodePageConverter conv(cp);

    char custNo[7];
    PXCODE readErr = PXSUCCESS;
    long readCount = 0;
    if (GetLastCustNo(th, custNo, sizeof custNo, &readErr, &readCount) < 0) {
        FormatText(text, sizeof text,
                   "Die letzte Kundennummer der Adreßtabelle kann nicht gelesen werden "
                   "(nach %ld Adressen vom Ende her): %s",
                   readCount, PXERRMSG(readErr));
        return refuse(text);
    }
    long number = CustNoValue(custNo);

    TAssignedNumbers assigned;
    std::int16_t abortFlag = 0;
    {
        // The record buffer goes before the table is closed.
        PXRecordBuffer buffer(th);
        if (buffer.Status() != PXSUCCESS)
            return refuse(std::string("Die Adreßtabelle kann nicht beschrieben werden: ") +
                          PXERRMSG(buffer.Status()));
        result.end = ImportEnd::Completed;
        RunScope scope(observer, &abortFlag);
        auto message = [&](unsigned style) {
            if (observer) observer->Reporting();
            return RunMessage(owner, text, "Fehler", style);
        };
        auto exhausted = [&] {
            FormatText(text, sizeof text,
                       "Die Kundennummern sind erschöpft: nach %06ld gibt es keine "
                       "sechsstellige Nummer mehr.\nDer Import wird beendet.",
                       kLastCustNo);
            message(platform::MB_OK | platform::MB_ICONSTOP);
            result.end = ImportEnd::Stopped;
        };
        const std::uint32_t count = dbf.RecordCount();
        std::uint32_t i = 0;
        for (; i < count && abortFlag == 0 && result.end == ImportEnd::Completed; ++i) {
            if (observer) observer->ServeWaiting();
            std::uint16_t got = reader->ReadRecord(record.data(), recordLength);
            if (got < recordLength) {
                // Nothing follows a short record: the file ends there or cannot be read.
                FormatText(text, sizeof text, "Fehler %u", static_cast<unsigned>(got));
                message(platform::MB_OK);
                result.end = ImportEnd::Stopped;
                break;
            }
            if (DbfRecordDeleted({record.data(), got})) {
                ++result.deleted;
                continue;
            }
            PXCODE rc = PXSUCCESS;
            for (;;) {
                if (number >= kLastCustNo) {
                    exhausted();
                    break;
                }
                ++number; // used up even when the record cannot be stored
                FormatText(custNo, sizeof custNo, "%06ld", number);
                for (;;) {
                    PutImportRecord(th, buffer.Handle(), *mapping, record.data(), custNo, conv, &rc,
                                    &result.replaced);
                    if (!LockFailure(rc)) break;
                    // Another program holds the table longer than the engine waits.
                    FormatText(text, sizeof text,
                               "Die Adreßtabelle ist von einem anderen Programm gesperrt (%s).\n"
                               "Noch einmal versuchen?",
                               PXERRMSG(rc));
                    if (message(platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION) !=
                        platform::IDRETRY)
                        break;
                }
                if (rc != PXERR_KEYVIOL) break;
                // Another program has given this number meanwhile: go on after
                // the last number it gave.
                char last[7];
                PXCODE lastErr = PXSUCCESS;
                if (GetLastCustNo(th, last, sizeof last, &lastErr) < 0) {
                    rc = lastErr;
                    break;
                }
                number = std::max(number, CustNoValue(last));
            }
            if (result.end != ImportEnd::Completed) break;
            if (rc == PXSUCCESS) {
                ++result.stored;
                assigned.Add(number);
                if (observer) observer->Stored(result.stored);
            } else if (RecordFailure(rc)) {
                ++result.failed;
                FormatText(text, sizeof text, "Kann Satz %lu nicht importieren",
                           static_cast<unsigned long>(i));
                message(platform::MB_OK);
            } else {
                // The table refuses to store (write-protected, disk full, an
                // I/O error): every further record would fail the same way.
                result.failure = rc;
                result.end = ImportEnd::Stopped;
                if (result.stored == 0) break; // told below, as a run that never began
                FormatText(text, sizeof text,
                           "Satz %lu kann nicht gespeichert werden: %s (%d)\nDer Import wird "
                           "beendet.",
                           static_cast<unsigned long>(i) + 1, PXERRMSG(rc), rc);
                message(platform::MB_OK | platform::MB_ICONSTOP);
                break;
            }
        }
        result.position = i;
        if (abortFlag != 0 && result.end == ImportEnd::Completed) result.end = ImportEnd::Aborted;
    }

    reader.reset();
    result.closeStatus = table.CloseTable();
    if (result.failure != PXSUCCESS && result.stored == 0 && result.closeStatus == PXSUCCESS) {
        // Not one address went in: the table is as it was.
        result.end = ImportEnd::NotStarted;
        FormatText(text, sizeof text, "Die Adreßtabelle %s kann nicht beschrieben werden: %s (%d)",
                   ShownPath(tablePath).c_str(), PXERRMSG(result.failure), result.failure);
        Refusal(owner, text);
        return result;
    }
    result.kept = result.stored;
    if (result.failure != PXSUCCESS || result.closeStatus != PXSUCCESS) {
        // Addresses confirmed one by one may be lost with a commit that
        // failed: what counts is what the table holds.
        const long kept = assigned.CountIn(tablePath);
        result.keptKnown = kept >= 0;
        result.kept = kept >= 0 ? static_cast<unsigned long>(kept) : 0;
        if (result.end == ImportEnd::Completed || result.end == ImportEnd::Aborted)
            result.end = ImportEnd::Stopped;
    }
    if (result.closeStatus != PXSUCCESS) {
        FormatText(text, sizeof text, "Die Adreßtabelle kann nicht geschlossen werden: %s (%d)",
                   PXERRMSG(result.closeStatus), result.closeStatus);
        std::string why = text;
        if (result.keptKnown && result.kept < result.stored) {
            FormatText(text, sizeof text, "\n%lu der importierten Sätze sind nicht gespeichert.",
                       result.stored - result.kept);
            why += text;
        }
        RunMessage(owner, why.c_str(), "Fehler", platform::MB_OK | platform::MB_ICONSTOP);
    }
    std::string report;
    if (!result.keptKnown) {
        report = "Import abgebrochen: wie viele Records gespeichert sind, kann nicht "
                 "festgestellt werden ";
    } else {
        FormatText(text, sizeof text,
                   result.end == ImportEnd::Completed
                       ? "%lu Records erfolgreich importiert "
                       : "Nach %lu importierten Records abgebrochen ",
                   result.kept);
        report = text;
    }
    report += ReplacedLine(result.replaced, &*mapping, dbf);
    RunMessage(owner, report.c_str(), "Info", platform::MB_OK | platform::MB_ICONINFORMATION);
    return result;
}
