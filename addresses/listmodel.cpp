/*
 * Feeds a Qt table view with rows of an address table that are read in blocks when the view asks
 * for them. Two handles on the same table work side by side: one reads the visible rows, the other
 * walks through the whole table in short timer slices and collects customer numbers and filter
 * hits. Without a filter a list row is a table position; with one it is an index into the hits of
 * a scan. A generation number and a file stamp decide whether positions from a scan may still be
 * used. Marks are kept by customer number, so they survive a change of order or filter.
 */
#include "addresses/listmodel.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "pxengine/pxhold.h"
#include "wengine/zmtools.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <numeric>
#include <optional>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// Blocks are aligned to this size: row 200 lies in block 200 / 64 = 3, which covers rows 192 to
// 255.
constexpr int kBlockRows = 64;
constexpr std::size_t kMaxBlocks = 64; // at most 4096 rows in memory
constexpr int kStepLimit = 512;        // nearer rows are reached by stepping

// One sort order: the field that is searched, the index the table is opened with, and the list
// column whose text is compared with typed text.
struct OrderInfo {
    const char* name;
    int field;
    int indexId;
    int column;
};
// The position in this array is the order number. The customer number must stay first, because
// FindPrefix takes order 0 as the one to search by key instead of by field.
constexpr OrderInfo kOrders[kOrderCount] = {
    {"Kundennummer", FLD_KDNR, 0, AdrListModel::ColKdnr},
    {"Name", FLD_NAME, FLD_NAME, AdrListModel::ColName},
    {"PLZ", FLD_PLZ, FLD_PLZ, AdrListModel::ColPlz},
    {"Gruppe/Spezifikation", FLD_GRPSPEZ, FLD_GRPSPEZ, AdrListModel::ColGrpspez},
};
// Table field behind each list column. The mark column has no field and holds 0, so code that
// turns a field number into an array index must deal with that column first.
constexpr int kColumnFields[AdrListModel::ColCount] = {
    0,           FLD_KDNR, FLD_NAME,  FLD_VORNAME, FLD_Firma,
    FLD_STRASSE, FLD_PLZ,  FLD_STADT, FLD_GRUPPE,  FLD_GRPSPEZ};

// Out-of-range orders are pulled to the nearest valid one: -1 gives order 0, and 7 gives order 3.
const OrderInfo& OrderAt(int order) {
    return kOrders[std::clamp(order, 0, kOrderCount - 1)];
}

std::string Alpha(RECORDHANDLE rh, int field) {
    char buf[kMaxFieldBytes] = "";
    PXGetAlpha(rh, static_cast<FIELDHANDLE>(field), sizeof buf, buf);
    return buf;
}

// Codes that only say the list is older than the table (rows gone or moved
// by another program): the rows concerned show as missing until a refresh.
bool IsStale(PXCODE rc) {
    return rc == PXERR_ENDOFTABLE || rc == PXERR_STARTOFTABLE || rc == PXERR_OUTOFRANGE ||
           rc == PXERR_RECDELETED || rc == PXERR_RECNOTFOUND || rc == PXERR_TABLEEMPTY;
}

// Fills out with the time of the last change in nanoseconds and the size in bytes; 2 s and 5 ns
// become 2000000005. A missing file gives 0 and -1, which keeps it apart from an empty file with
// size 0.
void FileStamp(const std::string& file, std::int64_t out[2], bool* exists) {
    struct stat st {};
    bool ok = ::stat(platform::NativePath(file).c_str(), &st) == 0;
    if (exists) *exists = ok;
    out[0] =
        ok ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    out[1] = ok ? static_cast<std::int64_t>(st.st_size) : -1;
}

} // namespace

const char* OrderName(int order) {
    return OrderAt(order).name;
}
int OrderField(int order) {
    return OrderAt(order).field;
}
int OrderIndexId(int order) {
    return OrderAt(order).indexId;
}

// ---- Marks ----------------------------------------------------------------

bool AdrMarks::Has(AdrKey k) const {
    return std::binary_search(keys_.begin(), keys_.end(), k);
}

// Inserts or erases at the sorted place, so that keys_ stays ascending and free of duplicates. Has
// relies on that order for its binary search, and AddAll for its merge.
void AdrMarks::Set(AdrKey k, bool marked) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
    bool has = it != keys_.end() && *it == k;
    if (marked && !has) keys_.insert(it, k);
    if (!marked && has) keys_.erase(it);
}

// Takes the keys in any order and with duplicates. The union alone keeps a key that occurs twice
// in one input: {3,5} with {5,5,7} gives {3,5,5,7}, and only the unique step turns that into
// {3,5,7}.
void AdrMarks::AddAll(std::vector<AdrKey> keys) {
    std::sort(keys.begin(), keys.end());
    std::vector<AdrKey> merged;
    merged.reserve(keys_.size() + keys.size());
    std::set_union(keys_.begin(), keys_.end(), keys.begin(), keys.end(),
                   std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    keys_ = std::move(merged);
}

TableStamp StampOf(const std::string& tablePath) {
    TableStamp s;
    // No files on a server: the stamp stays unknown, so the list counts as
    // changed whenever it is asked.
    if (IsServerDirectory(tablePath.c_str())) return s;
    FileStamp(tablePath + ".DB", s.db, &s.known);
    FileStamp(tablePath + ".DB-wal", s.wal, nullptr);
    return s;
}

// ---- The model ------------------------------------------------------------

long AdrListModel::Scan::Find(AdrKey k) const {
    // The keys stand in list order, and byKey holds their positions sorted by key. With keys
    // {30,10,20}, byKey is {1,2,0} and a search for 20 gives position 2. FinishedScan fills byKey,
    // so before that the answer is -1.
    auto it = std::lower_bound(byKey.begin(), byKey.end(), k,
                               [this](std::uint32_t pos, AdrKey key) { return keys[pos] < key; });
    return it != byKey.end() && keys[*it] == k ? static_cast<long>(*it) : -1;
}

int AdrListModel::ColumnField(int column) {
    return column >= 0 && column < ColCount ? kColumnFields[column] : 0;
}

AdrListModel::AdrListModel(QObject* parent) : QAbstractTableModel(parent) {
    // An interval of 0 lets the timer fire whenever the event loop has nothing else waiting, so
    // the scan goes on in slices between user input and painting.
    scanTimer_.setInterval(0);
    connect(&scanTimer_, &QTimer::timeout, this, [this] {
        if (!RunScanSlice(scanSlice_)) scanTimer_.stop();
    });
}

AdrListModel::~AdrListModel() {
    Close();
}

bool AdrListModel::IsOpen() const {
    return view_ != nullptr;
}

// Drops the record buffers before the table handles they were made from. Path, order, filter and
// marks stay, so that Open can start again with the same filter. No model signals are sent here;
// Open calls it inside its own reset.
void AdrListModel::Close() {
    scanTimer_.stop();
    viewBuf_.reset();
    scanBuf_.reset();
    view_.reset();
    scanTable_.reset();
    ready_.reset();
    running_.reset();
    blocks_.clear();
    lru_.clear();
    shown_ = 0;
    tableRows_ = -1;
    cursorRow_ = -1;
    countPending_ = false;
}

PXCODE AdrListModel::Open(const std::string& path, int order, AdrMarks* marks) {
    beginResetModel();
    Close();
    path_ = path;
    order_ = std::clamp(order, 0, kOrderCount - 1);
    marks_ = marks;
    layoutProblem_.clear();
    PXCODE rc = PXSUCCESS;
    auto view = std::make_unique<PXTableHandle>(path.c_str(), OrderIndexId(order_));
    // The layout is checked before a second handle is opened. A table with other fields is turned
    // away with a type mismatch, and layoutProblem_ keeps the reason.
    if ((rc = view->Status()) == PXSUCCESS) {
        layoutProblem_ = CheckAddressLayout(view->Handle(), widths_);
        if (!layoutProblem_.empty()) rc = PXERR_TYPEMISMATCH;
    }
    auto scan = rc ? nullptr : std::make_unique<PXTableHandle>(path.c_str(), OrderIndexId(order_));
    if (scan && (rc = scan->Status()) == PXSUCCESS) {
        view_ = std::move(view);
        scanTable_ = std::move(scan);
        viewBuf_ = std::make_unique<PXRecordBuffer>(view_->Handle());
        scanBuf_ = std::make_unique<PXRecordBuffer>(scanTable_->Handle());
        rc = viewBuf_->Status() ? viewBuf_->Status() : scanBuf_->Status();
        if (rc) Close();
    }
    if (rc == PXSUCCESS) {
        ResetData();
        // The first rows come before the count, which may take a moment on a
        // large table.
        std::vector<Row> first;
        // The row count is still unknown here (-1), which makes FillDirect try a full block
        // instead of asking how many rows there are.
        FillDirect(0, first);
        int got = 0;
        while (got < static_cast<int>(first.size()) &&
               !first[static_cast<std::size_t>(got)].missing)
            ++got;
        // A block that does not fill up already tells the size: 10 rows read means tableRows_ is
        // 10 and no count is needed. With all 64 read, the count is put off, and holdCount_ can
        // hold it back until ReleaseCount is called.
        if (got < kBlockRows) {
            tableRows_ = got;
        } else {
            countPending_ = true;
            if (!holdCount_) ReleaseCount();
        }
        // The rows just read become block 0, so the first painting needs no second read. With a
        // filter this would be wrong, because block 0 then holds the first hits and not the first
        // table rows.
        if (!Filtered()) {
            Block b;
            b.rows = std::move(first);
            lru_.push_front(0);
            b.lru = lru_.begin();
            blocks_.emplace(0, std::move(b));
        }
        progressive_ = Filtered();
        StartScan();
        shown_ = ShownRows();
        // While the count is open, ShownRows just returns shown_, which Close set to 0. The rows
        // already read are therefore entered by hand.
        if (!Filtered() && tableRows_ < 0) shown_ = got;
    }
    endResetModel();
    emit StatusChanged();
    return rc;
}

// Raising the generation makes older scans useless for positions and cancels a count still waiting
// in the event loop. The stamp is taken before the caller counts or scans, so a write that comes
// in between still shows up in TableChanged.
void AdrListModel::ResetData() {
    blocks_.clear();
    lru_.clear();
    cursorRow_ = -1;
    readError_ = 0;
    ++generation_;
    stamp_ = StampOf(path_);
}

void AdrListModel::ReleaseCount() {
    if (!countPending_) return;
    countPending_ = false;
    unsigned gen = generation_;
    // Runs once the event loop is reached again, so that the first rows can appear before the
    // count. By then the table may have been closed or read anew, or a scan or SetFilter may have
    // supplied the count; in those cases nothing is done.
    QTimer::singleShot(0, this, [this, gen] {
        if (IsOpen() && gen == generation_ && tableRows_ < 0) CountRows();
    });
}

PXCODE AdrListModel::CountNow() {
    RECORDNUMBER n = 0;
    PXCODE rc = PXTblNRecs(view_->Handle(), &n);
    // A failed count gives 0 and not -1, since -1 would mean that a count is still to come.
    tableRows_ = rc ? 0 : n;
    return rc;
}

void AdrListModel::CountRows() {
    if (PXCODE rc = CountNow()) Fail(rc);
    AnnounceRows();
    emit StatusChanged();
}

int AdrListModel::ShownRows() const {
    if (Filtered()) {
        const Scan* s = ListScan();
        return s ? static_cast<int>(s->hits.size()) : 0;
    }
    return tableRows_ < 0 ? shown_ : static_cast<int>(tableRows_);
}

// Tells the views about rows that came or went since they last asked.
void AdrListModel::AnnounceRows() {
    // Changes are announced at the end of the list: with 64 rows shown and 1000 counted, rows 64
    // to 999 are inserted. When the list shrinks to 100 rows, block 2 (from row 128) is dropped
    // while block 1 stays, and RowAt does not reach past shown_.
    int now = ShownRows();
    if (now > shown_) {
        beginInsertRows(QModelIndex(), shown_, now - 1);
        shown_ = now;
        endInsertRows();
    } else if (now < shown_) {
        beginRemoveRows(QModelIndex(), now, shown_ - 1);
        shown_ = now;
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            if (it->first * kBlockRows >= now) {
                lru_.erase(it->second.lru);
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
        endRemoveRows();
    }
}

void AdrListModel::EndReads() {
    if (!IsOpen()) return;
    // A search ends the running read of its handle; the scan's handle is put
    // back on the row it stands on.
    const Scan* s = running_.get();
    // keys.back() is the row the scan's handle stands on, because RunScanSlice stops before it
    // moves on. Searching that key again lets the next slice go on with the row after it; without
    // this, rows would be skipped or read twice.
    const bool scanning = s && s->started && !s->done && !s->keys.empty();
    struct {
        PXTableHandle* table;
        PXRecordBuffer* buf;
        AdrKey key;
    } const handles[] = {{view_.get(), viewBuf_.get(), 0},
                         {scanTable_.get(), scanBuf_.get(), scanning ? s->keys.back() : 0}};
    for (const auto& h : handles) {
        PXRecBufEmpty(h.buf->Handle());
        if (h.key) PXPutAlpha(h.buf->Handle(), FLD_KDNR, KeyText(h.key).c_str());
        PXSrchKey(h.table->Handle(), h.buf->Handle(), 1, PXSEARCHFIRST);
    }
    // The view's handle now stands on no known row, so the next MoveTo may not step from the old
    // place.
    cursorRow_ = -1;
}

// The order matters: running reads end first, so that the count and the new scan see the table as
// it is now; then the stamp is taken, and only then are the rows counted. An error is reported
// after the reset is complete.
void AdrListModel::Refresh() {
    if (!IsOpen()) return;
    beginResetModel();
    EndReads();
    ResetData();
    PXCODE rc = CountNow();
    // A filtered list keeps showing what it showed until the new scan is done.
    progressive_ = Filtered() && !(ready_ && ready_->done);
    if (progressive_) ready_.reset();
    StartScan();
    shown_ = ShownRows();
    endResetModel();
    if (rc) Fail(rc);
    emit StatusChanged();
}

bool AdrListModel::TableChanged() const {
    return !stamp_.known || StampOf(path_) != stamp_;
}

PXCODE AdrListModel::SetOrder(int order) {
    order = std::clamp(order, 0, kOrderCount - 1);
    if (!IsOpen() || order == order_) return PXSUCCESS;
    // Opened first, so that a missing index leaves the list as it was.
    PXTableHandle probe(path_.c_str(), OrderIndexId(order));
    if (probe.Status() != PXSUCCESS) return probe.Status();
    return Open(path_, order, marks_);
}

void AdrListModel::SetFilter(const AdrFilter& f) {
    if (f == filter_) return;
    // Without a count, ShownRows would go on returning shown_, which is still the number of hits
    // of the old filter: a list of 12 hits would stay 12 rows long. So the count is made up for
    // before the filter goes.
    if (IsOpen() && f.Empty() && tableRows_ < 0) CountNow();
    beginResetModel();
    filter_ = f;
    blocks_.clear();
    lru_.clear();
    cursorRow_ = -1;
    if (Filtered()) {
        // Every row must be looked at again for the new filter.
        ready_.reset();
        running_.reset();
        progressive_ = true;
        StartScan();
    } else {
        // The customer numbers of any scan are those of every row.
        progressive_ = false;
        if (!ready_ && !running_) StartScan();
    }
    shown_ = IsOpen() ? ShownRows() : 0;
    endResetModel();
    emit StatusChanged();
}

// Replaces a scan that is still running. The stamp is taken before the first row is read, so that
// FinishedScan can notice any write during the scan. Since started is false in a new scan, the
// next slice goes to the first row.
void AdrListModel::StartScan() {
    if (!IsOpen()) return;
    running_ = std::make_unique<Scan>();
    running_->generation = generation_;
    running_->expected = tableRows_;
    running_->stamp = StampOf(path_);
    if (tableRows_ > 0) running_->keys.reserve(static_cast<std::size_t>(tableRows_));
    // The scan's table handle starts again from the first row.
    scanTimer_.start();
}

bool AdrListModel::ScanDone() const {
    return !running_ && ready_ && ready_->done;
}

// The share of rows passed, such as 0.25 for 250 of 1000. It is capped at 1 because rows may have
// been added since the count, and it is 0 as long as no count is known.
double AdrListModel::ScanProgress() const {
    if (ScanDone()) return 1;
    const long expected = running_ && running_->expected > 0 ? running_->expected : tableRows_;
    if (!running_ || expected <= 0) return 0;
    return std::min(1.0,
                    static_cast<double>(running_->keys.size()) / static_cast<double>(expected));
}

// Reads rows for about the given time and returns true if it did any work, even when it finished
// the scan. The call after that finds no running scan and returns false, which ends both the timer
// and the loop in FinishScan.
bool AdrListModel::RunScanSlice(std::chrono::milliseconds budget) {
    if (!running_ || running_->done || !scanTable_) return false;
    Scan& s = *running_;
    const TABLEHANDLE th = scanTable_->Handle();
    const RECORDHANDLE rh = scanBuf_->Handle();
    const auto deadline = Clock::now() + budget;
    std::optional<AdrFilterTest> test;
    if (Filtered()) test.emplace(filter_);
    PXCODE rc;
    if (!s.started) {
        s.started = true;
        rc = PXRecFirst(th);
        // An empty table is a scan that is complete with no rows, not an error.
        if (rc == PXERR_TABLEEMPTY) rc = PXERR_ENDOFTABLE;
    } else {
        rc = PXRecNext(th);
    }
    for (long n = 1;; ++n) {
        if (rc == PXERR_ENDOFTABLE) {
            s.done = true;
            break;
        }
        if (rc == PXSUCCESS) rc = PXRecGet(th, rh);
        // A read error ends the scan with the rows collected so far. Being marked uncertain, it
        // still serves a filtered list, but FreshScan no longer hands it out for positions.
        if (rc != PXSUCCESS) {
            Fail(rc);
            s.done = true;
            s.certain = false;
            break;
        }
        char kdnr[8] = "";
        PXGetAlpha(rh, FLD_KDNR, sizeof kdnr, kdnr);
        // The hit is entered before the key is added, so keys.size() is this row's own position:
        // the sixth row enters 5. The filter fields are fetched only when there is a filter to
        // test.
        if (!test || test->Matches(Alpha(rh, FLD_GRUPPE), Alpha(rh, FLD_PLZ), Alpha(rh, FLD_NAME),
                                   Alpha(rh, FLD_Firma), Alpha(rh, FLD_STADT)))
            s.hits.push_back(static_cast<std::uint32_t>(s.keys.size()));
        s.keys.push_back(PackKey(kdnr));
        // The clock is looked at every 64 rows. Leaving before PXRecNext keeps the handle on the
        // row of the last key, which the next slice and EndReads both count on.
        if (n % 64 == 0 && Clock::now() >= deadline) break;
        rc = PXRecNext(th);
    }
    if (s.done)
        FinishedScan();
    else if (progressive_)
        AnnounceRows();
    emit StatusChanged();
    return true;
}

void AdrListModel::FinishedScan() {
    scanTimer_.stop();
    Scan& s = *running_;
    s.byKey.resize(s.keys.size());
    std::iota(s.byKey.begin(), s.byKey.end(), 0u);
    // In customer number order the keys are ascending already, and the sort can be left out.
    if (!std::is_sorted(s.keys.begin(), s.keys.end()))
        std::sort(s.byKey.begin(), s.byKey.end(),
                  [&s](std::uint32_t a, std::uint32_t b) { return s.keys[a] < s.keys[b]; });
    // Another program wrote while the scan ran: its row numbers may be off.
    if (!s.stamp.known || StampOf(path_) != s.stamp) s.certain = false;
    // The list was showing this very scan while it grew. Moving it to ready_ and clearing
    // progressive_ together keeps ListScan on the same object, so just the last new rows have to
    // be announced.
    if (progressive_) {
        ready_ = std::move(running_);
        progressive_ = false;
        AnnounceRows();
        return;
    }
    // Without a filter and with the expected number of rows, the scan is taken over silently, and
    // the view keeps its blocks. If 1000 rows were counted and 1003 scanned, the list is reset,
    // and a certain scan also corrects tableRows_. The same happens when the count is still open.
    const bool swapRows = Filtered() || static_cast<long>(s.keys.size()) != tableRows_;
    if (!swapRows) {
        ready_ = std::move(running_);
        return;
    }
    beginResetModel();
    ready_ = std::move(running_);
    if (!Filtered() && ready_->certain) tableRows_ = static_cast<long>(ready_->keys.size());
    blocks_.clear();
    lru_.clear();
    cursorRow_ = -1;
    shown_ = ShownRows();
    endResetModel();
}

// Runs the rest of the scan at once, without returning to the event loop. Callers use it when they
// need the complete list.
void AdrListModel::FinishScan() {
    while (RunScanSlice(std::chrono::milliseconds(100))) {
    }
}

// The scan whose hits are the rows of a filtered list: the running one while the list grows with
// it, otherwise the last finished one. Null without a filter.
const AdrListModel::Scan* AdrListModel::ListScan() const {
    if (!Filtered()) return nullptr;
    return progressive_ ? running_.get() : ready_.get();
}

// A finished scan whose positions can be taken as table rows. After Refresh the old scan may still
// be shown, but its generation no longer fits, so it is not used here.
const AdrListModel::Scan* AdrListModel::FreshScan() const {
    return ready_ && ready_->done && ready_->certain && ready_->generation == generation_
               ? ready_.get()
               : nullptr;
}

// Once an error is recorded, further ones are dropped until ResetData clears it, so a broken table
// does not bring a message for each row. The signal is queued because reads happen while a view
// paints or the model is being reset.
void AdrListModel::Fail(PXCODE code) {
    if (IsStale(code) || readError_) return;
    readError_ = code;
    QMetaObject::invokeMethod(
        this, [this, code] { emit ReadFailed(code); }, Qt::QueuedConnection);
}

// ---- Rows -------------------------------------------------------------------

PXCODE AdrListModel::MoveTo(int row) {
    const TABLEHANDLE th = view_->Handle();
    // cursorRow_ is the row on which the view's handle stands, or -1 if unknown. From row 100 to
    // row 130 it takes 30 steps. The number changes only after a successful step, so both stay in
    // agreement.
    if (cursorRow_ >= 0 && std::abs(row - cursorRow_) <= kStepLimit) {
        PXCODE rc = PXSUCCESS;
        while (rc == PXSUCCESS && cursorRow_ < row)
            if ((rc = PXRecNext(th)) == PXSUCCESS) ++cursorRow_;
        while (rc == PXSUCCESS && cursorRow_ > row)
            if ((rc = PXRecPrev(th)) == PXSUCCESS) --cursorRow_;
        if (rc) cursorRow_ = -1;
        return rc;
    }
    cursorRow_ = -1;
    PXCODE rc;
    const Scan* s = FreshScan();
    if (s && row < static_cast<long>(s->keys.size())) {
        // A key search reaches any row at once; a record number is counted.
        PXRecBufEmpty(viewBuf_->Handle());
        PXPutAlpha(viewBuf_->Handle(), FLD_KDNR,
                   KeyText(s->keys[static_cast<std::size_t>(row)]).c_str());
        rc = PXSrchKey(th, viewBuf_->Handle(), 1, PXSEARCHFIRST);
    } else if (row == 0) {
        rc = PXRecFirst(th); // without the count that going to a record number costs
    } else if (tableRows_ > 0 && tableRows_ - 1 - row <= kStepLimit) {
        // Near the end: back from the last row, again without counting.
        cursorRow_ = static_cast<int>(tableRows_ - 1);
        // With 10000 rows and row 9900 wanted, this is one jump to row 9999 and 99 steps back.
        rc = PXRecLast(th);
        while (rc == PXSUCCESS && cursorRow_ > row)
            if ((rc = PXRecPrev(th)) == PXSUCCESS) --cursorRow_;
    } else {
        // Record numbers begin at 1, list rows at 0.
        rc = PXRecGoto(th, row + 1);
    }
    cursorRow_ = rc == PXSUCCESS ? row : -1;
    return rc;
}

bool AdrListModel::ReadCurrent(Row& out) {
    const RECORDHANDLE rh = viewBuf_->Handle();
    PXCODE rc = PXRecGet(view_->Handle(), rh);
    if (rc != PXSUCCESS) {
        Fail(rc);
        out.missing = true;
        return false;
    }
    // Starts after the mark column, which has no table field to read.
    for (int c = ColKdnr; c < ColCount; ++c)
        out.text[c] = platform::AnsiToQString(Alpha(rh, kColumnFields[c]));
    out.key = PackKey(platform::QStringToAnsi(out.text[ColKdnr]));
    out.missing = false;
    return true;
}

void AdrListModel::FillDirect(int first, std::vector<Row>& out) {
    // The last block is shorter: of 100 rows, the block from row 64 gets 36.
    int n = std::max(0, std::min(kBlockRows, ShownRows() - first));
    if (tableRows_ < 0 && first == 0) n = kBlockRows; // still counting: the first rows
    out.assign(static_cast<std::size_t>(n), Row{});
    PXCODE rc = n > 0 ? MoveTo(first) : PXSUCCESS;
    if (rc) {
        Fail(rc);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!ReadCurrent(out[static_cast<std::size_t>(i)])) return;
        // No move after the last row, so the handle still stands on cursorRow_. After block 0 that
        // is row 63, and block 1 is then a single step away.
        if (i + 1 == n) break;
        if ((rc = PXRecNext(view_->Handle())) != PXSUCCESS) {
            cursorRow_ = -1;
            Fail(rc);
            return;
        }
        ++cursorRow_;
    }
}

// Hits can lie anywhere in the table, so each row is fetched by its customer number. This also
// works with a scan whose positions are outdated. The handle jumps about, hence cursorRow_ is
// given up.
void AdrListModel::FillListed(int first, std::vector<Row>& out) {
    const Scan* s = ListScan();
    int n = s ? std::max(0, std::min(kBlockRows, shown_ - first)) : 0;
    out.assign(static_cast<std::size_t>(n), Row{});
    cursorRow_ = -1;
    const RECORDHANDLE rh = viewBuf_->Handle();
    for (int i = 0; i < n; ++i) {
        Row& r = out[static_cast<std::size_t>(i)];
        r.key = s->keys[s->hits[static_cast<std::size_t>(first + i)]];
        PXRecBufEmpty(rh);
        PXPutAlpha(rh, FLD_KDNR, KeyText(r.key).c_str());
        PXCODE rc = PXSrchKey(view_->Handle(), rh, 1, PXSEARCHFIRST);
        if (rc == PXSUCCESS && ReadCurrent(r)) continue;
        Fail(rc);
        r.missing = true;
        // A vanished address keeps its place and number in the list, so the rows below it do not
        // move up before the next refresh.
        r.text[ColKdnr] = platform::AnsiToQString(KeyText(r.key));
        r.text[ColName] = QStringLiteral("(nicht mehr vorhanden)");
    }
}

const AdrListModel::Row& AdrListModel::FetchBlock(int block, int row) {
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        Block b;
        if (Filtered())
            FillListed(block * kBlockRows, b.rows);
        else
            FillDirect(block * kBlockRows, b.rows);
        lru_.push_front(block);
        b.lru = lru_.begin();
        it = blocks_.emplace(block, std::move(b)).first;
        // The new block is at the front of lru_, so the one that goes is the block unused for
        // longest. The returned reference is therefore good only until blocks are fetched or
        // cleared again.
        while (blocks_.size() > kMaxBlocks) {
            blocks_.erase(lru_.back());
            lru_.pop_back();
        }
    } else if (it->second.lru != lru_.begin()) {
        // Splicing moves the entry to the front without copying it, so the iterator stored in the
        // block stays valid.
        lru_.splice(lru_.begin(), lru_, it->second.lru);
    }
    static const Row kNone;
    const auto& rows = it->second.rows;
    // Place within the block: row 200 in block 3 is entry 200 - 192 = 8. A row the block does not
    // have gets the shared empty row.
    std::size_t k = static_cast<std::size_t>(row - block * kBlockRows);
    return k < rows.size() ? rows[k] : kNone;
}

const AdrListModel::Row* AdrListModel::RowAt(int row) {
    if (!IsOpen() || row < 0 || row >= shown_) return nullptr;
    return &FetchBlock(row / kBlockRows, row);
}

std::string AdrListModel::KeyAt(int row) {
    const Row* r = RowAt(row);
    return r && r->key ? KeyText(r->key) : std::string();
}

QString AdrListModel::Text(int row, int column) {
    const Row* r = RowAt(row);
    return r && column > 0 && column < ColCount ? r->text[column] : QString();
}

long AdrListModel::ScannedPosition(AdrKey key) const {
    // The rows the running scan has passed are in the list's order already;
    // looking through them beats counting in the engine.
    const Scan* s = running_.get();
    // Positions count only while nothing has been written since the scan began. The answer -1 can
    // also mean that the scan has not reached the key yet, so callers then turn to
    // PositionOfCurrent.
    if (Filtered() || !s || s->generation != generation_ || !s->stamp.known ||
        StampOf(path_) != s->stamp)
        return -1;
    auto it = std::find(s->keys.begin(), s->keys.end(), key);
    return it == s->keys.end() ? -1 : static_cast<long>(it - s->keys.begin());
}

// Asks for the number of the record on which the view's handle stands, so the caller must have
// searched for it just before. The result is lowered by 1 to give a list row.
long AdrListModel::PositionOfCurrent() {
    RECORDNUMBER n = 0;
    PXCODE rc = PXRecNum(view_->Handle(), &n);
    if (rc) {
        Fail(rc);
        return -1;
    }
    return n - 1;
}

int AdrListModel::RowOfKey(const std::string& kdnr) {
    if (!IsOpen()) return -1;
    const AdrKey key = PackKey(kdnr);
    if (!Filtered()) {
        if (const Scan* s = FreshScan()) return static_cast<int>(s->Find(key));
        PXRecBufEmpty(viewBuf_->Handle());
        PXPutAlpha(viewBuf_->Handle(), FLD_KDNR, kdnr.c_str());
        cursorRow_ = -1;
        if (PXSrchKey(view_->Handle(), viewBuf_->Handle(), 1, PXSEARCHFIRST) != PXSUCCESS)
            return -1;
        long pos = ScannedPosition(key);
        if (pos < 0) pos = PositionOfCurrent();
        // While the count is open, the address may lie beyond the rows announced so far and has no
        // list row yet.
        if (pos >= shown_) return -1;
        cursorRow_ = static_cast<int>(pos);
        return cursorRow_;
    }
    const Scan* s = ListScan();
    if (!s) return -1;
    // Only the rows already announced are searched; the running scan may have more hits than the
    // view knows of.
    for (int i = 0; i < shown_; ++i)
        if (s->keys[s->hits[static_cast<std::size_t>(i)]] == key) return i;
    return -1;
}

// Both sides are folded the same way, and rfind at position 0 tests for a prefix. Rows that are
// missing never match.
bool AdrListModel::RowMatches(int row, const std::string& text) {
    const Row* r = RowAt(row);
    if (!r || r->missing || text.empty()) return false;
    std::string value = FoldForIndex(platform::QStringToAnsi(r->text[OrderAt(order_).column]));
    return value.rfind(FoldForIndex(text), 0) == 0;
}

int AdrListModel::FindPrefix(const std::string& text) {
    if (!IsOpen() || text.empty()) return -1;
    const int field = OrderField(order_);
    const std::string want = FoldForIndex(text);
    const TABLEHANDLE th = view_->Handle();
    const RECORDHANDLE rh = viewBuf_->Handle();
    // The folded text sorts at or before every value that begins with it; a
    // text that folds longer than the field (ß as SS) seeks with what fits.
    const std::size_t width =
        static_cast<std::size_t>(widths_[static_cast<std::size_t>(field - 1)]);
    const bool cut = want.size() > width;
    PXRecBufEmpty(rh);
    PXPutAlpha(rh, static_cast<FIELDHANDLE>(field), want.substr(0, width).c_str());
    cursorRow_ = -1;
    PXCODE rc = order_ == 0 ? PXSrchKey(th, rh, 1, PXCLOSESTRECORD)
                            : PXSrchFld(th, rh, static_cast<FIELDHANDLE>(field), PXCLOSESTRECORD);
    // "Not found" is the usual answer to a prefix, since hardly any value equals it exactly. The
    // search for the closest record has still placed the handle, and currentMatches decides
    // whether that row fits.
    if (rc != PXSUCCESS && rc != PXERR_RECNOTFOUND) {
        Fail(rc);
        return -1;
    }
    auto currentMatches = [&](AdrKey& key) {
        if (PXRecGet(th, rh) != PXSUCCESS) return false;
        key = PackKey(Alpha(rh, FLD_KDNR));
        return FoldForIndex(Alpha(rh, field)).rfind(want, 0) == 0;
    };
    AdrKey key = 0;
    bool found = currentMatches(key);
    // Needed only for a shortened search text: values that share the shortened part may come
    // before the one that matches in full. Otherwise the first row decides, as matching values
    // would begin right there.
    for (int i = 0; cut && !found && i < kStepLimit && PXRecNext(th) == PXSUCCESS; ++i)
        found = currentMatches(key);
    if (!found) return -1;
    if (!Filtered()) {
        const Scan* s = FreshScan();
        long pos = s ? s->Find(key) : ScannedPosition(key);
        if (!s && pos < 0) pos = PositionOfCurrent();
        if (pos < 0 || pos >= shown_) return -1;
        if (!s) cursorRow_ = static_cast<int>(pos);
        return static_cast<int>(pos);
    }
    // With a filter: the first row of the list at or after the match.
    if (progressive_) FinishScan();
    const Scan* s = ListScan();
    if (!s) return -1;
    // Find needs the sorted keys of a finished scan, which is why a growing list was completed
    // first.
    long pos = s->Find(key);
    // A row the list does not know (added since): the next one it knows.
    for (int i = 0; pos < 0 && i < kStepLimit && PXRecNext(th) == PXSUCCESS; ++i) {
        if (!currentMatches(key)) return -1;
        pos = s->Find(key);
    }
    if (pos < 0) return -1;
    // The hits are ascending table positions. With hits {4,9,15} and a match at position 7, the
    // result is list row 1. That row may already lie past the matching values, so it is tested
    // once more.
    auto it = std::lower_bound(s->hits.begin(), s->hits.end(), static_cast<std::uint32_t>(pos));
    int row = static_cast<int>(it - s->hits.begin());
    return row < shown_ && RowMatches(row, text) ? row : -1;
}

// Matching rows lie next to each other in the list's order, so the next row is tried first. With
// matches in rows 10 to 12 and row 12 current, row 13 fails, the search finds row 10 again and
// wrapped becomes true; from row 5 it finds row 10 without wrapping.
int AdrListModel::NextMatch(const std::string& text, int row, bool* wrapped) {
    if (wrapped) *wrapped = false;
    if (row + 1 < shown_ && RowMatches(row + 1, text)) return row + 1;
    int first = FindPrefix(text);
    if (wrapped) *wrapped = first >= 0 && first <= row;
    return first;
}

// ---- Marks ----------------------------------------------------------------

bool AdrListModel::IsMarked(int row) {
    const Row* r = marks_ ? RowAt(row) : nullptr;
    return r && !r->missing && marks_->Has(r->key);
}

void AdrListModel::SetMarked(int row, bool marked) {
    const Row* r = marks_ ? RowAt(row) : nullptr;
    if (!r || r->missing) return;
    marks_->Set(r->key, marked);
    emit dataChanged(index(row, ColMark), index(row, ColMark), {Qt::CheckStateRole});
    emit StatusChanged();
}

void AdrListModel::MarkAllShown() {
    if (!marks_ || !IsOpen()) return;
    // The scan is completed first, so that the whole list is marked and not just the part read so
    // far. Earlier marks on other addresses stay.
    FinishScan();
    const Scan* s = Filtered() ? ListScan() : ready_.get();
    if (!s) return;
    std::vector<AdrKey> keys;
    if (Filtered()) {
        keys.reserve(s->hits.size());
        for (std::uint32_t pos : s->hits) keys.push_back(s->keys[pos]);
    } else {
        // Without a filter every key counts. The hits are not used, because the scan may have been
        // made under an earlier filter.
        keys = s->keys;
    }
    marks_->AddAll(std::move(keys));
    if (shown_ > 0) emit dataChanged(index(0, ColMark), index(shown_ - 1, ColMark));
    emit StatusChanged();
}

void AdrListModel::ClearMarks() {
    if (!marks_) return;
    marks_->Clear();
    if (shown_ > 0) emit dataChanged(index(0, ColMark), index(shown_ - 1, ColMark));
    emit StatusChanged();
}

// ---- QAbstractTableModel ----------------------------------------------------

int AdrListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int AdrListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

// Although const, this can read from the table and change the block cache and the handle's
// position, since RowAt fetches a block that is not in memory.
QVariant AdrListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Rows are read when a view first asks for them.
    auto* self = const_cast<AdrListModel*>(this);
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (col == ColMark) return {};
        if (const Row* r = self->RowAt(index.row())) return r->text[col];
        return {};
    case Qt::CheckStateRole:
        if (col != ColMark || !marks_) return {};
        return self->IsMarked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        if (const Row* r = self->RowAt(index.row()); r && r->missing) return QBrush(Qt::gray);
        return {};
    default:
        return {};
    }
}

QVariant AdrListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= ColCount) return {};
    // Field numbers begin at 1 and the names array at 0. The mark column is answered before that,
    // as its field number 0 would lead to index -1.
    if (role == Qt::DisplayRole)
        return section == ColMark
                   ? QVariant(QString(QChar(0x2713)))
                   : QVariant(QString::fromLatin1(AdressFieldNames[kColumnFields[section] - 1]));
    if (role == Qt::ToolTipRole && section == ColMark) return QStringLiteral("markiert");
    return {};
}

Qt::ItemFlags AdrListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColMark && marks_) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool AdrListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ColMark || role != Qt::CheckStateRole || !marks_)
        return false;
    // Only the fully checked state sets the mark; a partially checked value clears it.
    SetMarked(index.row(), value.toInt() == Qt::Checked);
    return true;
}
