#include "dbfimport/imprun.h"

#include "platform/msgbox.h"
#include "platform/text.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"
#include "wengine/pxtable.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <algorithm>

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

// The conversion of every byte, looked up once per code page.
const unsigned char* OemTable(platform::OemCodePage cp) {
    using Table = std::array<unsigned char, 256>;
    static const auto make = [](platform::OemCodePage page) {
        Table t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(
                platform::OemCharToAnsi(static_cast<unsigned char>(c), page));
        return t;
    };
    static const Table cp850 = make(platform::OemCodePage::Cp850);
    static const Table cp437 = make(platform::OemCodePage::Cp437);
    return (cp == platform::OemCodePage::Cp437 ? cp437 : cp850).data();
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
        return std::string("Die Adreßtabelle ") + tablePath + " hat kein Feld " + p.name +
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
        e.copyLength = std::min<std::int16_t>(DbfFieldLength(dbf.fields[i]), e.width);
    }
    if (problem) *problem = {};
    return mapping;
}

int GetLastCustNo(TABLEHANDLE th, char* text, std::size_t size) {
    if (!text || size < 7) return -1;
    text[0] = '\0';
    RECORDNUMBER rows = 0;
    if (PXTblNRecs(th, &rows) != PXSUCCESS) return -1;
    if (rows == 0) {
        platform::CopyText(text, size, "000000");
        return 0;
    }
    PXRecordBuffer buf(th);
    if (buf.Status() != PXSUCCESS || PXRecLast(th) != PXSUCCESS ||
        PXRecGet(th, buf.Handle()) != PXSUCCESS ||
        PXGetAlpha(buf.Handle(), FLD_KDNR, static_cast<int>(size), text) != PXSUCCESS) {
        text[0] = '\0';
        return -1; // a guess could give numbers that are taken
    }
    return 1;
}

long CustNoValue(const char* text) {
    long value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9' && value <= kLastCustNo; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

int PutImportRecord(TABLEHANDLE th, RECORDHANDLE rh, const TMapping& mapping, const char* record,
                    const char* custNo, platform::OemCodePage cp, PXCODE* err) {
    PXCODE rc = PXRecBufEmpty(rh);
    if (rc == PXSUCCESS) rc = PXPutAlpha(rh, FLD_KDNR, custNo);
    const unsigned char* toAnsi = OemTable(cp);
    char value[kValueBuffer + 1];
    for (const TMapEntry& e : mapping) {
        if (rc != PXSUCCESS) break;
        if (e.sourceOffset <= 0 || e.copyLength <= 0) continue;
        // A zero byte in the data ends the value early.
        const auto* src = reinterpret_cast<const unsigned char*>(record + e.sourceOffset);
        const std::size_t length = std::min<std::size_t>(e.copyLength, kValueBuffer);
        std::size_t n = 0;
        for (; n < length && src[n] != 0; ++n) value[n] = static_cast<char>(toAnsi[src[n]]);
        if (n == 0) continue; // the emptied buffer holds it blank already
        value[n] = '\0';
        rc = PXPutAlpha(rh, e.fieldHandle, value);
    }
    // One append with every field: a failure leaves nothing behind.
    if (rc == PXSUCCESS) rc = PXRecAppend(th, rh);
    if (err) *err = rc;
    return rc == PXSUCCESS ? 1 : 0;
}

TImportResult RunImport(const char* tablePath, const TDbfInfo& dbf,
                        const std::vector<std::string>& targetRows, platform::OemCodePage cp,
                        QWidget* owner, TImportObserver* observer) {
    TImportResult result;
    char text[512];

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
    reader->SeekFirstRecord();
    const std::uint16_t recordLength = dbf.RecordLength();
    std::vector<char> record(static_cast<std::size_t>(recordLength) + 5, '\0');

    char custNo[7];
    if (GetLastCustNo(th, custNo, sizeof custNo) < 0)
        return refuse("Die letzte Kundennummer der Adreßtabelle kann nicht gelesen werden.");
    long number = CustNoValue(custNo);

    std::int16_t abortFlag = 0;
    {
        // The record buffer goes before the table is closed.
        PXRecordBuffer buffer(th);
        if (buffer.Status() != PXSUCCESS)
            return refuse(std::string("Die Adreßtabelle kann nicht beschrieben werden: ") +
                          PXERRMSG(buffer.Status()));
        result.end = ImportEnd::Completed;
        RunScope scope(observer, &abortFlag);
        auto failure = [&](unsigned style) {
            if (observer) observer->Reporting();
            RunMessage(owner, text, "Fehler", style);
        };
        const std::uint32_t count = dbf.RecordCount();
        std::uint32_t i = 0;
        for (; i < count && abortFlag == 0; ++i) {
            if (observer) observer->ServeWaiting();
            std::uint16_t got = reader->ReadRecord(record.data(), recordLength);
            if (got < recordLength) {
                // Nothing follows a short record: the file ends there or cannot be read.
                FormatText(text, sizeof text, "Fehler %u", static_cast<unsigned>(got));
                failure(platform::MB_OK);
                result.end = ImportEnd::Stopped;
                break;
            }
            if (DbfRecordDeleted({record.data(), got})) {
                ++result.deleted;
                continue;
            }
            if (number >= kLastCustNo) {
                FormatText(text, sizeof text,
                           "Die Kundennummern sind erschöpft: nach %06ld gibt es keine "
                           "sechsstellige Nummer mehr.\nDer Import wird beendet.",
                           kLastCustNo);
                failure(platform::MB_OK | platform::MB_ICONSTOP);
                result.end = ImportEnd::Stopped;
                break;
            }
            ++number; // used up even when the record cannot be stored
            FormatText(custNo, sizeof custNo, "%06ld", number);
            if (PutImportRecord(th, buffer.Handle(), *mapping, record.data(), custNo, cp)) {
                ++result.stored;
                if (observer) observer->Stored(result.stored);
            } else {
                ++result.failed;
                FormatText(text, sizeof text, "Kann Satz %lu nicht importieren",
                           static_cast<unsigned long>(i));
                failure(platform::MB_OK);
            }
        }
        result.position = i;
        if (abortFlag != 0 && result.end == ImportEnd::Completed) result.end = ImportEnd::Aborted;
    }

    reader.reset();
    result.closeStatus = table.CloseTable();
    if (result.closeStatus != PXSUCCESS) {
        FormatText(text, sizeof text,
                   "Die Adreßtabelle kann nicht geschlossen werden: %s\nDie zuletzt importierten "
                   "Sätze sind womöglich nicht gespeichert.",
                   PXERRMSG(result.closeStatus));
        RunMessage(owner, text, "Fehler", platform::MB_OK | platform::MB_ICONSTOP);
    }
    FormatText(text, sizeof text,
               result.end == ImportEnd::Completed ? "%lu Records erfolgreich importiert "
                                                  : "Nach %lu importierten Records abgebrochen ",
               result.stored);
    RunMessage(owner, text, "Info", platform::MB_OK | platform::MB_ICONINFORMATION);
    return result;
}
