// The table engine: the PX... operations of the suite over SQLite.
//
// Every operation returns a 16-bit code: PXSUCCESS (0) or one of the engine
// error codes below (the texts are in wengine/pxmsg.cpp). Nothing throws.
// Texts crossing this interface (paths, field names, values) are Windows-1252;
// the engine stores UTF-8 and converts at its edge.
//
// Storage. A table at path P is the SQLite file P.DB:
//   records      one column per field, named like the field; blank = NULL:
//                "A" TEXT; "N", "$" REAL; "S", "D", "I", "+", "L" (0/1), "T"
//                (ms since midnight), "@" (day * 86400000 + ms) INTEGER; "#n"
//                TEXT in canonical form ("-1234.50": exactly n decimals, no
//                leading zeros, never "-0"), collation PX_DEC (numeric order);
//                "Yn" BLOB; "Mn" TEXT (UTF-8); "Fn", "Bn", "On", "Gn" BLOB
//   px_fields    field number, name and type text
//   px_info      format version (1; 2 when a field has a type after "D", so
//                that older engines refuse the file as newer), number of
//                primary key fields, the counters of auto-increment fields
//   px_indexes   the secondary indexes (field, mode)
//   px_primary   unique index over the first n fields (the primary index)
//   px_sec_<f>   secondary index on field f, ties broken by the primary key
// Alpha columns compare in the international order (collation PX_INTL: case
// and accents folded, umlauts beside their base letters, ß as ss, then the
// exact text as tie-break, so that equality stays exact). Any SQLite tool can
// read the file; writing it needs the collation.
//
// Sessions and locks. One session per process (PXWinInit .. PXExit). Every
// open table holds a shared lock on P.LCK; the structural operations
// (PXTblCreate over an existing table, PXTblDelete, PXTblRename, PXKeyAdd,
// PXKeyDrop) take it exclusively and fail at once when the table is open in
// this process (PXERR_TABLEOPEN) or in another one (PXERR_TABLEBUSY). Handles
// of the same table in one process share one SQLite connection, so they see
// each other's uncommitted changes. P.LCK is opened without following links;
// when it is not a plain file the table cannot be opened (PXERR_LOCKFILE).
// PXNetTblLock (below) keeps other processes from writing.
//
// Changes. A table opened with saveEveryChange = 1 commits every change at
// once. With 0, changes gather in one transaction that is committed when the
// table is closed, at PXExit, and otherwise at the latest about one second after
// it began or a fifth of a second after the last change (also while the program
// is idle). A large load into a small table (over 1024 rows added in one
// gathered transaction, at least a quarter of what the table held) drops the
// secondary indexes inside the transaction and builds them again just before
// it commits, which then comes after at most five seconds; other processes
// never see the table without them. A killed process loses at most the
// uncommitted part; a table is never left inconsistent. A writer waiting for
// another one retries fairly for up to ten seconds, then gets PXERR_LOCKTIMEOUT.
//
// Durability. The commit that ends a job -- closing the last handle of a table
// in this process, PXExit, the end of a structural operation -- is on the disk
// before the call reports success, with every commit before it. The commits in
// between are not synced: a power cut may undo the last of them.
//
// Failed commits. A commit that fails (41 disk full, 128 the file-size limit,
// 126 an I/O error) undoes its whole transaction, as does a statement that
// fails inside one. When that took changes already confirmed with 0, the
// failure sticks to the table: every later call on it, through any handle of
// this process, returns that code, and so does every close, until its last
// handle here is closed. Then the program knows that what it added since its
// last durable close may be missing, and counts what is there.
//
// Cursors. Each table handle has a current row in the order of the index it
// was opened on; after PXTblOpen it is the first row. Record numbers are
// 1-based in that order. A failed move (end or start of table, no match of a
// search) leaves the current row where it was unless said otherwise.
//
// Codes common to all operations that take a handle or a path:
//   PXERR_NOTINITIALIZED (78)  no session (before PXWinInit or after PXExit)
//   PXERR_INVTABLEHANDLE (76)  unknown table handle
//   PXERR_INVRECHANDLE  (104)  unknown record buffer handle
//   PXERR_INVFIELDHANDLE (75)  field handle outside 1..number of fields
//   PXERR_INVARG         (33)  a null pointer or an invalid count or mode
//   PXERR_TABLECORRUPT    (6)  P.DB is not a table, truncated or damaged
//   PXERR_OLDPARADOX    (140)  P.DB is an old Paradox table (see zolcopy)
//   PXERR_NOTFOUND/DISK/...    file system failures: 2, 12, 22, 41, 124, 126
//   PXERR_LOCKTIMEOUT   (137)  another process kept the table locked too long
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using PXCODE = std::int16_t;
using TABLEHANDLE = std::uint16_t;
using RECORDHANDLE = std::uint16_t;
using FIELDHANDLE = std::uint16_t; // 1-based field number
using RECORDNUMBER = std::int32_t;
using DATE = std::int32_t; // days; day 1 is 1 January of year 1 (proleptic Gregorian)

// Error codes the engine returns (a subset of the message table).
constexpr PXCODE PXSUCCESS = 0;
constexpr PXCODE PXERR_DIRNOTFOUND = 2;     // the directory of the table does not exist
constexpr PXCODE PXERR_FILENOTFOUND = 5;    // a file of the table could not be opened
constexpr PXCODE PXERR_TABLECORRUPT = 6;    // not a table, truncated or damaged
constexpr PXCODE PXERR_NOACCESS = 12;       // no permission on the directory or file
constexpr PXCODE PXERR_TABLEWRITEPROT = 22; // the table file is read-only
constexpr PXCODE PXERR_LOCKFILE = 10;       // P.LCK is not a plain file (a link, a folder)
constexpr PXCODE PXERR_TYPEMISMATCH = 30;   // value of the wrong type for the field
constexpr PXCODE PXERR_OUTOFRANGE = 31;     // number out of range, text longer than its field
constexpr PXCODE PXERR_INVARG = 33;         // null pointer, invalid count, mode or type text
constexpr PXCODE PXERR_OUTOFMEMORY = 40;    // SQLite ran out of memory
constexpr PXCODE PXERR_OUTOFDISK = 41;      // disk full
constexpr PXCODE PXERR_RECDELETED = 50; // the current row was deleted by another handle or process
constexpr PXCODE PXERR_OUTOFTABLEHANDLES = 72; // all table handles are in use
constexpr PXCODE PXERR_INVDATE = 73;           // not a valid date
constexpr PXCODE PXERR_INVFIELDNAME =
    74; // no field of that name; bad or duplicate name at creation
constexpr PXCODE PXERR_INVFIELDHANDLE = 75;     // field handle outside 1..number of fields
constexpr PXCODE PXERR_INVTABLEHANDLE = 76;     // unknown table handle
constexpr PXCODE PXERR_NOTINITIALIZED = 78;     // no session
constexpr PXCODE PXERR_ALREADYINITIALIZED = 82; // PXWinInit twice, PXSetDefaults during a session
constexpr PXCODE PXERR_TABLEOPEN = 83;    // structural operation on a table open in this process
constexpr PXCODE PXERR_RECNOTFOUND = 89;  // a search found no row
constexpr PXCODE PXERR_BADVERSION = 92;   // table written by a newer engine format
constexpr PXCODE PXERR_TABLEINDEXED = 94; // PXKeyAdd of a primary index with another key count
constexpr PXCODE PXERR_TABLENOTINDEXED =
    95;                              // no primary index (PXKeyDrop 0, PXSrchKey, secondary add)
constexpr PXCODE PXERR_KEYVIOL = 97; // the primary key exists already (also blank keys)
constexpr PXCODE PXERR_INVTABLENAME = 99;     // empty or unusable table path
constexpr PXCODE PXERR_ENDOFTABLE = 101;      // no next row
constexpr PXCODE PXERR_STARTOFTABLE = 102;    // no previous row
constexpr PXCODE PXERR_OUTOFRECHANDLES = 103; // all record buffers are in use
constexpr PXCODE PXERR_INVRECHANDLE = 104;    // unknown record buffer, or one of another table
constexpr PXCODE PXERR_TABLEEMPTY = 105;      // operation needs a row, the table has none
constexpr PXCODE PXERR_INVLOCKCODE = 106;     // lock type other than PXFL .. PXPFL
constexpr PXCODE PXERR_INVFILENAME = 108;     // rename target exists already
constexpr PXCODE PXERR_INVUNLOCK = 109;       // unlock of a lock this process does not hold
constexpr PXCODE PXERR_INVSORTORDER = 112;    // sort order other than 'i'
constexpr PXCODE PXERR_BUFTOOSMALL = 117;     // result did not fit; what fit was copied, terminated
constexpr PXCODE PXERR_TABLEBUSY = 118;       // restructuring a table open elsewhere
constexpr PXCODE PXERR_TABLELOCKED = 119;     // opening while another process restructures
constexpr PXCODE PXERR_TABLENOTFOUND = 120;   // no such table
constexpr PXCODE PXERR_SINDEXNOTFOUND = 121;  // no secondary index on that field
constexpr PXCODE PXERR_DISKWRITEPROT = 124;   // the folder or file system cannot be written
constexpr PXCODE PXERR_GENERALFAILURE = 126;  // any other failure of the store or the system
constexpr PXCODE PXERR_TABLEFULL = 128;       // the file-size limit of the process is reached
constexpr PXCODE PXERR_LOCKTIMEOUT = 137;     // gave up waiting for another writer
// P.DB is a table of the old engine (a Paradox table): zolcopy brings it over.
// PXERRMSG gives "Table is in the old Paradox format; bring it over with
// zolcopy SOURCE TARGET".
constexpr PXCODE PXERR_OLDPARADOX = 140;

// Share modes of PXWinInit: 2 shares the tables with other processes; 0 and 1
// open every table exclusively (opens fail while another process has it open).
enum : int { PXSINGLECLIENT = 0, PXEXCLUSIVE = 1, PXSHARED = 2 };

// Index modes of PXKeyAdd. Every index is kept up to date by SQLite, so a
// non-maintained secondary index behaves like a maintained one.
enum : int { PXPRIMARY = 0, PXSECONDARY = 1, PXINCSECONDARY = 2 };

// Search modes of PXSrchKey and PXSrchFld.
enum : int { PXSEARCHFIRST = 0, PXSEARCHNEXT = 1, PXCLOSESTRECORD = 2 };

// Limits (PXGetDefaults reports the current ones).
constexpr int PXMAXFIELDS = 255;      // fields of a table
constexpr int PXMAXALPHA = 255;       // width of an alpha field
constexpr int PXMAXFIELDNAME = 25;    // characters of a field name
constexpr int PXMAXTABLEHANDLES = 64; // highest tableHandles of PXSetDefaults
constexpr int PXMAXRECBUFS = 256;     // highest recordBuffers of PXSetDefaults

// ---- Session ----------------------------------------------------------------

// The values in force for the next session. swapSize is the page cache of each
// table in 4 KB units (4096: 16 MB; memory stays within it however large the
// table); tableHandles and recordBuffers limit the open tables and record
// buffers; lockHandles and fileHandles are reported for compatibility;
// sortOrder is 'i' (international). Works without a session.
PXCODE PXGetDefaults(int* swapSize, int* tableHandles, int* recordBuffers, int* lockHandles,
                     int* fileHandles, char* sortOrder);
// 82 during a session; 31 for a value out of range (swapSize 64..32767,
// tableHandles 1..64, recordBuffers 1..256, lockHandles and fileHandles
// 1..32767); 112 for a sort order other than 'i'; 33 for a null pointer.
PXCODE PXSetDefaults(int swapSize, int tableHandles, int recordBuffers, int lockHandles,
                     int fileHandles, char sortOrder);
// Opens the session. 82 when one is open; 33 for a null client name or an
// unknown share mode.
PXCODE PXWinInit(const char* clientName, int shareMode);
// Ends the session: commits pending changes, closes every table and record
// buffer. 78 when no session is open.
PXCODE PXExit();

// ---- Tables -----------------------------------------------------------------

// flag = 1 when P.DB exists. 99 for an empty path.
PXCODE PXTblExist(const char* path, int* flag);
// Creates the empty table from nFields names and type texts (lower case
// accepted): "A1".."A255" alpha, "N" number, "$" currency, "S" short, "D"
// date, and the types of the old side tables: "I" long integer, "+"
// auto-increment (a long integer the engine gives), "L" logical, "T" time of
// day (ms since midnight), "@" time stamp (day as in "D", and ms), "#0".."#32"
// BCD (an exact decimal of at most 32 digits, n of them decimals), "Y1".."Y255"
// bytes, and memo "M", formatted memo "F", binary "B", OLE "O" and graphic
// "G" blobs, each with 0..240 (the part the old format kept in the record;
// here only part of the type). Memos and blobs are kept whole in the row. Replaces an existing
// table, which must not be open anywhere (83, 118). 33 for nFields outside 1..255, a null list or a
// bad type text; 74 for an empty, too long (over 25 characters), blank-led or duplicate (case
// ignored) name; 2 when the directory is missing. The file appears complete or not at all.
PXCODE PXTblCreate(const char* path, int nFields, const char* const* names,
                   const char* const* types);
// Removes P.DB and its side files. 120 when missing; 83, 118 when open.
PXCODE PXTblDelete(const char* path);
// Renames table `from` to `to`. 120 when `from` is missing; 108 when `to`
// exists; 83, 118 when either is open; 2 when the target directory is missing.
PXCODE PXTblRename(const char* from, const char* to);
// Puts table `from` in the place of table `to` in one step, so that others
// find the old table or the new one, never none: `to` goes, `from` takes its
// name (as PXTblRename when `to` does not exist). 120 when `from` is missing;
// 83, 118 when either is open; 6 (or 140) when either is no table of the
// engine; both stay as they were on any failure. Tables of one place only
// (one folder's file system or one server database): 99 across.
PXCODE PXTblReplace(const char* from, const char* to);
// The names of the engine's tables in data directory `dir` (a folder, or a
// "postgresql://..." data directory; the final '/' optional), sorted: for a
// folder every P.DB that is no old Paradox table (whether it opens is told by
// opening it). 2 when the folder is missing; the server's codes as
// PXTblExist gives them.
PXCODE PXTblList(const char* dir, std::vector<std::string>& names);
// Opens the table on index `indexId` (0: primary index, or insertion order
// without one; f: the secondary index on field f). 120 missing table; 121 no
// such secondary index; 119 while another process changes its structure (or,
// in an exclusive session, has it open); 72 no table handle left; 6 damaged;
// 92 newer format; 140 an old Paradox table; 10 a lock file that is not a
// plain file; 12 no permission to read.
// A table whose file or folder this process cannot write (read-only media or
// share, no permission) opens for reading without creating any file there;
// its changes and PXWL/PXFL give 124 (read-only file system) or 22.
PXCODE PXTblOpen(const char* path, TABLEHANDLE* th, int indexId, int saveEveryChange);
// Closes the handle and the record buffers opened on it; commits when it was
// the last handle of the table in this process (the commit's failure is
// returned, the handle is closed all the same).
PXCODE PXTblClose(TABLEHANDLE th);
PXCODE PXTblNRecs(TABLEHANDLE th, RECORDNUMBER* n);
PXCODE PXRecNFlds(TABLEHANDLE th, int* n);

// ---- Table locks ------------------------------------------------------------
//
// Locks belong to this process's session and the table file, not to one
// handle: any handle of the table may take or release them, they are counted
// (each lock needs its unlock), and they all go when the last handle of the
// table in this process is closed, at PXExit, and when the process dies.
// Handles of the same process never keep each other out.
//
// PXWL   write lock. No other process can change the table while it is held:
//        their writes wait, letting each other go in turn, for up to ten
//        seconds and then fail with 137; their reads go on. It is granted once
//        no other process has a change in progress (waiting up to ten
//        seconds, then 137); our own gathered changes are committed first.
//        Gathered changes made under it are committed without letting anyone
//        in; releasing the last PXWL commits them.
// PXFL   full lock. No other process has the table open: granted once the
//        others have closed it (waiting up to ten seconds, then 137); while it
//        is held their opens fail at once with 119.
// PXPWL  prevents write locks: other processes can read and write, but their
//        PXWL waits (and ends in 137) until it is released.
// PXPFL  prevents full locks. Every open handle already does that, so it is
//        granted at once and only counted.
// 106 for another lock type; 109 for an unlock of a lock not held; 22 or 124
// for PXWL and PXFL on a table this process can only read.
enum : int { PXFL = 1, PXWL = 2, PXPWL = 3, PXPFL = 4 };
PXCODE PXNetTblLock(TABLEHANDLE th, int lockType);
PXCODE PXNetTblUnlock(TABLEHANDLE th, int lockType);

// ---- Fields -----------------------------------------------------------------

// Field handle by name, case ignored. 74 when no field has that name.
PXCODE PXFldHandle(TABLEHANDLE th, const char* name, FIELDHANDLE* fh);
// Name and type text ("A30", "N", "I", "#2", "M10", ...) into buf of bufSize
// bytes with the terminator. 117 when it does not fit (what fit is copied).
PXCODE PXFldName(TABLEHANDLE th, FIELDHANDLE fh, int bufSize, char* buf);
PXCODE PXFldType(TABLEHANDLE th, FIELDHANDLE fh, int bufSize, char* buf);

// ---- Indexes (the table must be closed everywhere: 83, 118) -----------------

// Memo and blob fields cannot be indexed (57). Bytes order bytewise, BCD
// numerically, logical false before true.
// mode PXPRIMARY: unique primary index on the first n fields; fields must be
// 1..n in order (33 otherwise). 97 when two rows share a key (blank keys
// included); 94 when a primary index with another key count exists (the same
// key count rebuilds it). mode PXSECONDARY / PXINCSECONDARY: index on the one
// field fields[0] (n must be 1: 33); 95 without a primary index; an existing
// one is rebuilt. 120 missing table. The table is unchanged on any failure.
PXCODE PXKeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode);
// indexId 0 drops the primary index and every secondary index (95 when there
// is no primary index); f drops the secondary index on field f (121 missing).
PXCODE PXKeyDrop(const char* path, int indexId);
// The number of primary key fields of an open table (0 without a primary index).
PXCODE PXKeyNFlds(TABLEHANDLE th, int* n);

// Progress of PXKeyRebuild: called with code -1 as step `step` begins, and
// with the step's code when it fails. Steps: 0 the drop of every index, 1 the
// primary index, 2 + i the secondary index on secFields[i]. It must not call
// the engine.
using PXSTEPFN = void (*)(void* ctx, int step, int code);
struct PXREBUILDINFO {
    int fromRows = 0;    // 1: the file was damaged; it was built again from its readable rows
    long rows = 0;       // rows of the rebuilt file
    long skipped = 0;    // damaged parts that were skipped (their rows could not be read)
    char kept[260] = {}; // where the damaged file was kept ("" when it could not be)
};
// Drops every index of the table and builds the primary index on its first
// nKeyFields fields and a secondary index (secMode) on each field of
// secFields[0..nSec) as one step: the table is locked exclusively from the
// drop until the last index is built (other opens get 119), and a failure or
// a kill at any moment leaves the table with the indexes it had. A table
// without indexes reports 95 on step 0 and is indexed all the same.
// When damaged pages keep the indexes from being built (6, 7, 122), the table
// file is built again from every row that can be read, with its indexes, and
// replaces the damaged one, which stays beside it as P.DB.damaged-XXXXXX; info
// tells so. Returns 0 or the code of the step that failed (reported to
// progress); 33 for bad counts or modes; 75 for a field out of range.
PXCODE PXKeyRebuild(const char* path, int nKeyFields, int nSec, const FIELDHANDLE* secFields,
                    int secMode, PXSTEPFN progress, void* ctx, PXREBUILDINFO* info);

// ---- Navigation -------------------------------------------------------------

// 105 on an empty table (PXRecFirst, PXRecLast, PXRecGoto, PXRecNum,
// PXRecDelete, PXRecGet); 101 / 102 past the end / start (the current row stays);
// 31 for a record number outside 1..rows; 50 when the current row has been
// deleted by another handle or process (PXRecNum, PXRecDelete, PXRecUpdate,
// PXRecGet after the cursor lost it). Any navigation reports a damaged file as 6.
PXCODE PXRecFirst(TABLEHANDLE th);
PXCODE PXRecLast(TABLEHANDLE th);
PXCODE PXRecNext(TABLEHANDLE th);
PXCODE PXRecPrev(TABLEHANDLE th);
PXCODE PXRecGoto(TABLEHANDLE th, RECORDNUMBER recNo);
PXCODE PXRecNum(TABLEHANDLE th, RECORDNUMBER* recNo);
// Removes the current row; the next row becomes current (the new last one when
// the last row was removed).
PXCODE PXRecDelete(TABLEHANDLE th);

// ---- Record buffers ---------------------------------------------------------

// A buffer holds one value per field; a new or emptied buffer is all blank.
// 103 when all record buffers are in use.
PXCODE PXRecBufOpen(TABLEHANDLE th, RECORDHANDLE* rh);
PXCODE PXRecBufClose(RECORDHANDLE rh);
PXCODE PXRecBufEmpty(RECORDHANDLE rh);
// The current row into the buffer. 104 when rh belongs to another table.
PXCODE PXRecGet(TABLEHANDLE th, RECORDHANDLE rh);
// The buffer as a new row, placed by its primary key (at the end of a table
// without one); it becomes the current row. 97 when its key exists already.
// On a table without a primary index both add the row at the end. A blank
// auto-increment field takes the number after the field's counter, which the
// buffer then holds; 31 when the counter is at 2147483647. (The number is used
// up even when the row is then refused.)
PXCODE PXRecAppend(TABLEHANDLE th, RECORDHANDLE rh);
PXCODE PXRecInsert(TABLEHANDLE th, RECORDHANDLE rh);
// The buffer over the current row, which stays current (moved when its key
// changed). 97 when the new key belongs to another row; 105 on an empty table.
PXCODE PXRecUpdate(TABLEHANDLE th, RECORDHANDLE rh);

// ---- Field values -----------------------------------------------------------
// 30 when the field is not of the type the operation handles.

// Alpha fields. An empty text makes the field blank. 31 when the text is
// longer than the field (nothing is stored).
PXCODE PXPutAlpha(RECORDHANDLE rh, FIELDHANDLE fh, const char* text);
// bufSize counts the terminator; a blank field gives "". 117 when the value
// does not fit: what fits is copied, terminated.
PXCODE PXGetAlpha(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, char* buf);
// "N" and "$" fields; PXGetDoub reads "S", "I" and "+" fields too. 31 for a
// value that is not finite. A blank field reads as 0.
PXCODE PXPutDoub(RECORDHANDLE rh, FIELDHANDLE fh, double value);
PXCODE PXGetDoub(RECORDHANDLE rh, FIELDHANDLE fh, double* value);
// "S" fields. A blank field reads as 0.
PXCODE PXPutShort(RECORDHANDLE rh, FIELDHANDLE fh, short value);
PXCODE PXGetShort(RECORDHANDLE rh, FIELDHANDLE fh, short* value);
// "D" fields. 73 for a day number outside 1 January 1 .. 31 December 9999.
// A blank field reads as 0.
PXCODE PXPutDate(RECORDHANDLE rh, FIELDHANDLE fh, DATE value);
PXCODE PXGetDate(RECORDHANDLE rh, FIELDHANDLE fh, DATE* value);
// The types of the old side tables. A blank field reads as 0 (as "" for BCD).
// A stored value its type can never hold reads as 6 (damaged file), one out of
// the type's range as 31 (73 for the day of a time stamp).
// "I" and "+" fields. "I" holds -2147483648..2147483647, "+" 1..2147483647
// (31 otherwise). Every number written to a "+" field raises its counter.
PXCODE PXPutLong(RECORDHANDLE rh, FIELDHANDLE fh, long value);
PXCODE PXGetLong(RECORDHANDLE rh, FIELDHANDLE fh, long* value);
// "L" fields: any value other than 0 is true (1).
PXCODE PXPutLogical(RECORDHANDLE rh, FIELDHANDLE fh, int value);
PXCODE PXGetLogical(RECORDHANDLE rh, FIELDHANDLE fh, int* value);
// "T" fields: ms since midnight, 0..86399999 (31 otherwise).
PXCODE PXPutTime(RECORDHANDLE rh, FIELDHANDLE fh, long ms);
PXCODE PXGetTime(RECORDHANDLE rh, FIELDHANDLE fh, long* ms);
// "@" fields: a day as in date fields (73 outside them) and ms of that day.
PXCODE PXPutTimeStamp(RECORDHANDLE rh, FIELDHANDLE fh, DATE date, long ms);
PXCODE PXGetTimeStamp(RECORDHANDLE rh, FIELDHANDLE fh, DATE* date, long* ms);
// "#n" fields, as decimal text with a point ("-1234.5", "+7", ".25"); kept
// exactly, never through a double. 33 for a text that is no such number; 31
// for one with more decimals than n (beyond zeros) or more than 32 - n digits
// before the point. An empty text makes the field blank. PXGetBCD gives the
// canonical form with exactly n decimals ("-1234.50"); 117 when it does not
// fit in bufSize bytes with the terminator (what fits is copied).
PXCODE PXPutBCD(RECORDHANDLE rh, FIELDHANDLE fh, const char* text);
PXCODE PXGetBCD(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, char* buf);
// "Yn" fields: 1..n bytes, kept as given (31 for more than n); 0 bytes make
// the field blank. PXGetBytes gives the length in *n and copies up to bufSize
// bytes; 117 when the value is longer.
PXCODE PXPutBytes(RECORDHANDLE rh, FIELDHANDLE fh, int n, const void* data);
PXCODE PXGetBytes(RECORDHANDLE rh, FIELDHANDLE fh, int bufSize, void* buf, int* n);
// Memo and blob fields ("M", "F", "B", "O", "G"). A value holds 0 to 256 MB
// (268435456 bytes; 54 beyond): an empty one is a value, unlike a blank one
// (PXPutBlank). A memo is text, Windows-1252 here and stored as UTF-8; its
// sizes and offsets count Windows-1252 bytes. A row as a whole holds at most
// SQLite's 10^9 bytes (54 at the add or update). PXGetBlob copies size bytes
// from offset: 53 for an offset past the end, 54 for a size that is negative
// or reaches past the end.
PXCODE PXPutBlob(RECORDHANDLE rh, FIELDHANDLE fh, long size, const void* data);
PXCODE PXGetBlobSize(RECORDHANDLE rh, FIELDHANDLE fh, long* size);
PXCODE PXGetBlob(RECORDHANDLE rh, FIELDHANDLE fh, long offset, long size, void* buf);
// The last number the auto-increment field fh has given or been written with
// (0 when none yet); the next blank append gets the one after it.
PXCODE PXGetAutoInc(TABLEHANDLE th, FIELDHANDLE fh, long* last);
// Raises that counter to `last` (a copied table continues where its original
// stopped); it never goes down, so no number is given twice. 30 for another
// field type, 31 outside 0..2147483647.
PXCODE PXRaiseAutoInc(TABLEHANDLE th, FIELDHANDLE fh, long last);
// Any field.
PXCODE PXPutBlank(RECORDHANDLE rh, FIELDHANDLE fh);
PXCODE PXFldBlank(RECORDHANDLE rh, FIELDHANDLE fh, int* flag);

// Dates to and from their parts (no session needed). 73 for an invalid date.
PXCODE PXDateEncode(int month, int day, int year, DATE* date);
PXCODE PXDateDecode(DATE date, int* month, int* day, int* year);

// ---- Searches ---------------------------------------------------------------
// The value to look for comes from the record buffer rh (blank finds blank);
// matches are exact (case and accents count). Mode 0 searches from the first
// row, mode 1 from the row after the current one, both in the open index
// order; the first match becomes current and the result is 0, otherwise 89 and
// the current row stays. Mode 2 (closest), possible when the search field
// leads the open index: the first row at or after the value in index order
// becomes current; 0 when it matches, 89 when it does not, 101 when no row
// follows (the current row stays).

// Match on the first nFields primary key fields. 95 without a primary index;
// 33 for nFields outside 1..number of key fields.
PXCODE PXSrchKey(TABLEHANDLE th, RECORDHANDLE rh, int nFields, int mode);
// Match on one field. Mode 2 gives 33 when fh does not lead the open index;
// 60 for a memo or blob field.
PXCODE PXSrchFld(TABLEHANDLE th, RECORDHANDLE rh, FIELDHANDLE fh, int mode);
