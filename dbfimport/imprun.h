// The import run: every record of the chosen dBASE file becomes a new
// address in ADRESS, with the next customer number and the paired fields
// converted from the DOS code page, cut to the width of their address field.
// The run works with or without the import window; the window follows it
// through a TImportObserver.
#pragma once

#include "dbfimport/dbfread.h"
#include "platform/charset.h"
#include "pxengine/pxengine.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// The address fields that can be filled from a dBASE file, in the order in
// which the mapping is built and the values are put.
constexpr int ImportTargetCount = 16;
constexpr std::size_t ImportTargetNameSize = 20;
extern const char ImportTargetFields[ImportTargetCount][ImportTargetNameSize];

// How one address field is filled.
struct TMapEntry {
    FIELDHANDLE fieldHandle = 0;
    std::int16_t width = 0;         // characters of the address field
    std::int16_t sourceOffset = -1; // position of the paired field in a record; -1: no pair
    std::int16_t copyLength = 0;    // bytes taken from a single-byte record: min(field, width)
    std::int16_t sourceLength = 0;  // bytes of the paired field (UTF-8 needs more than width)
};
using TMapping = std::array<TMapEntry, ImportTargetCount>;

// What kept BuildMapping from building the mapping.
struct TMappingProblem {
    enum Kind {
        None,
        TableField, // the table lacks the address field `name` (the older layout)
        TargetRow,  // no row of the target list belongs to `name`
        DbfField,   // the dBASE file has no field `name`
    } kind = None;
    std::string name;
};

// The mapping for the open address table th and the rows of the target list
// (a field name, or a field name, a tab and the paired dBASE field). None
// when a step fails; problem then says which.
std::optional<TMapping> BuildMapping(TABLEHANDLE th, const TDbfInfo& dbf,
                                     const std::vector<std::string>& targetRows,
                                     TMappingProblem* problem = nullptr);

// The last customer number that is a number, in primary order, into text (at
// least 7 bytes): keys of other programs that are not numbers ("ZZ0001") are
// passed over. Returns 1 when found, 0 when the table holds no numeric
// customer number (text "000000", so that the first number given is 000001),
// -1 when the table cannot be read (text empty; err receives the engine's
// code and readFrom how many addresses the walk had read).
int GetLastCustNo(TABLEHANDLE th, char* text, std::size_t size, PXCODE* err = nullptr,
                  long* readFrom = nullptr);

// The numeric value of a customer number: its leading digits (0 when it
// starts with anything else).
long CustNoValue(const char* text);
// Whether a customer number consists of digits only.
bool IsNumericCustNo(const char* text);
constexpr long kLastCustNo = 999999;

// The characters of each address field (in the order of ImportTargetFields)
// that Windows-1252 cannot hold and that were stored as '?'.
using TReplacedCounts = std::array<unsigned long, ImportTargetCount>;

// Stores one dBASE record as a new address in one step: the customer number
// and every paired field, converted by conv, without the blanks that pad it,
// cut to the width of its address field. Returns 1 when the address was
// stored; 0 when not, and then nothing is stored. err receives the engine's
// code; replaced counts the characters of this record that became '?'.
int PutImportRecord(TABLEHANDLE th, RECORDHANDLE rh, const TMapping& mapping, const char* record,
                    const char* custNo, const platform::CodePageConverter& conv,
                    PXCODE* err = nullptr, TReplacedCounts* replaced = nullptr);

// Follows a run: the window shows its progress dialog and serves its
// messages through these.
class TImportObserver {
public:
    virtual ~TImportObserver() = default;
    // The records are about to be gone through; setting *abortFlag to 1 ends
    // the run after the record in hand.
    virtual void RunStarted(std::int16_t* abortFlag) { (void)abortFlag; }
    // Once per record, before it is read: serve what waits for the program.
    virtual void ServeWaiting() {}
    // A record was stored; count is the number stored so far.
    virtual void Stored(unsigned long count) { (void)count; }
    // A message of the run is about to be shown: bring the display up to date.
    virtual void Reporting() {}
    // The records are done (also after an abort or a stop), before the report.
    virtual void RunEnded() {}
};

// Serves the messages waiting for the program while a run works: the first
// time it is asked and then at most once per interval, so that a run of many
// records does not spend its time asking the window system for messages that
// are rarely there. Clicks, repaints and timers are served within the interval.
class TWaitingMessages {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{10};

    // True when it is time to serve; the interval then starts again.
    bool Due() {
        const Clock::time_point now = Clock::now();
        if (now < next_) return false;
        next_ = now + kInterval;
        return true;
    }
    // Dispatches what is waiting, to any window of the program.
    static void Serve();

private:
    Clock::time_point next_{};
};

enum class ImportEnd {
    NotStarted, // stopped before anything was stored (table, mapping, file, numbers)
    Completed,  // every record of the file was gone through
    Aborted,    // "&Abbruch" was pressed
    Stopped,    // a record could not be read, the customer numbers ran out, or the
                // table refused to store (failure says why)
};

struct TImportResult {
    ImportEnd end = ImportEnd::NotStarted;
    unsigned long position = 0; // records of the file gone through
    unsigned long stored = 0;   // addresses whose storing the engine confirmed
    unsigned long failed = 0;   // records that could not be stored
    unsigned long deleted = 0;  // records marked as deleted, left out
    int closeStatus = 0;        // result of closing the table
    PXCODE failure = 0;         // the engine's code that stopped the run (0: none)
    // The addresses of this run that are in the table at the end: counted
    // there by their customer numbers after a failure, else stored.
    unsigned long kept = 0;
    bool keptKnown = true;      // false when the table could not be counted
    TReplacedCounts replaced{}; // characters stored as '?', by address field
};

// The whole run on the address table tablePath: opens it without creating
// it, builds the mapping, reads the file again, stores the records, releases
// everything and shows the final report. Messages are owned by owner (may be
// null). Every message of the run is shown here; NotStarted means the table
// is unchanged.
TImportResult RunImport(const char* tablePath, const TDbfInfo& dbf,
                        const std::vector<std::string>& targetRows, platform::OemCodePage cp,
                        QWidget* owner, TImportObserver* observer);
