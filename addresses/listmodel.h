// The address list: the rows of a table in the address layout, in the order
// of one of its indexes, read through the engine as they come into view.
//
// Without a filter the list asks the engine for its rows by position
// (stepping from the row it read last, or going to a record number), so a
// table of any size opens at once and memory holds only a bounded cache of
// rows. Beside that, a scan in small slices of idle time collects every
// row's customer number in the list's order: with it a search finds the row
// number of its match at once, and a filter knows which rows it lets
// through. With a filter the list shows the rows of that scan, growing while
// it runs.
#pragma once

#include "addresses/adrscan.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class PXTableHandle;
class PXRecordBuffer;

// The orders of the list: the indexes of the address layout.
constexpr int kOrderCount = 4;
const char* OrderName(int order); // "Kundennummer", "Name", "PLZ", "Gruppe/Spezifikation"
int OrderField(int order);        // the field that leads the index
int OrderIndexId(int order);      // the engine's index id

// The addresses marked for the selection, by customer number.
class AdrMarks {
public:
    bool Has(AdrKey k) const;
    void Set(AdrKey k, bool marked);
    // Adds many keys at once (any order).
    void AddAll(std::vector<AdrKey> keys);
    void Clear() { keys_.clear(); }
    std::size_t Count() const { return keys_.size(); }
    const std::vector<AdrKey>& Keys() const { return keys_; } // sorted

private:
    std::vector<AdrKey> keys_;
};

// A table's files as they last were, to tell whether anyone changed it.
struct TableStamp {
    bool known = false;
    std::int64_t db[2] = {0, 0}, wal[2] = {0, 0};
    bool operator==(const TableStamp&) const = default;
};
TableStamp StampOf(const std::string& tablePath);

class AdrListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        ColMark,
        ColKdnr,
        ColName,
        ColVorname,
        ColFirma,
        ColStrasse,
        ColPlz,
        ColStadt,
        ColGruppe,
        ColGrpspez,
        ColCount
    };
    // The field each column shows (0 for the mark column).
    static int ColumnField(int column);

    explicit AdrListModel(QObject* parent = nullptr);
    ~AdrListModel() override;

    // Opens the table (path without extension) in sort order 0..3. marks:
    // the marks the check column shows and sets; none for a list that only
    // shows. Returns 0 or the engine's code; PXERR_TYPEMISMATCH when the
    // table is not in the address layout (LayoutProblem says why).
    PXCODE Open(const std::string& path, int order, AdrMarks* marks);
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }
    const std::string& LayoutProblem() const { return layoutProblem_; }
    const AdrWidths& Widths() const { return widths_; }

    int Order() const { return order_; }
    PXCODE SetOrder(int order);
    const AdrFilter& Filter() const { return filter_; }
    void SetFilter(const AdrFilter& f);
    bool Filtered() const { return !filter_.Empty(); }

    // Reads the table again (count, rows, scan); order, filter and marks stay.
    void Refresh();
    // Whether the table's files changed since the list last read it.
    bool TableChanged() const;
    // Ends the reads the list's handles keep running: while one runs, every
    // handle of the table in this program sees the table as it was when
    // that read began.
    void EndReads();

    // A large table is counted after its first rows are read, in the next
    // pass of the event loop. Held, the count waits for ReleaseCount (the
    // window calls it once it has shown the first rows).
    void HoldCount(bool hold) { holdCount_ = hold; }
    void ReleaseCount();

    // Rows of the table; -1 while they are being counted.
    long TableRows() const { return tableRows_; }
    // The scan of customer numbers: done, and the part of it done (0..1).
    bool ScanDone() const;
    double ScanProgress() const;
    // Runs the scan for about budget; false when there was nothing left to do.
    bool RunScanSlice(std::chrono::milliseconds budget);
    // Runs the scan to its end at once.
    void FinishScan();
    // How long one background step of the scan may run; 0 reads one batch
    // of rows per step (so that a test sees the list before the scan ends).
    void SetScanSlice(std::chrono::milliseconds slice) { scanSlice_ = slice; }

    // The customer number of a row; empty when it cannot be read.
    std::string KeyAt(int row);
    // The row of a customer number in the list; -1 when it is not shown.
    int RowOfKey(const std::string& kdnr);
    // The text of a row in a column (as shown).
    QString Text(int row, int column);

    // Search in the list's order: the first row whose value of the order's
    // field begins with text (case and accents ignored, as the index orders
    // them); -1 when none does. The index finds the place.
    int FindPrefix(const std::string& text);
    // The next row after row that begins with text, else the first one
    // (wrapped is then set); -1 when none does.
    int NextMatch(const std::string& text, int row, bool* wrapped = nullptr);
    bool RowMatches(int row, const std::string& text);

    // Marks (only with marks given to Open).
    AdrMarks* Marks() const { return marks_; }
    bool IsMarked(int row);
    void SetMarked(int row, bool marked);
    // Marks every row the list shows (all rows without a filter).
    void MarkAllShown();
    void ClearMarks();

    // The engine code of the last failed read (0: none since the last refresh).
    PXCODE ReadError() const { return readError_; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // Counts, scan progress or marks changed.
    void StatusChanged();
    // A read of the table failed with code (once until the next refresh).
    void ReadFailed(int code);

private:
    struct Row {
        AdrKey key = 0;
        bool missing = true; // could not be read (gone, or past the end)
        QString text[ColCount];
    };
    struct Block {
        std::vector<Row> rows;
        std::list<int>::iterator lru;
    };
    // One pass over the table in the list's order.
    struct Scan {
        std::vector<AdrKey> keys;         // every row's customer number, in order
        std::vector<std::uint32_t> hits;  // positions in keys the filter lets through
        std::vector<std::uint32_t> byKey; // positions sorted by key, once done
        bool started = false, done = false;
        bool certain = true; // the table did not change during the scan
        long expected = -1;  // rows the table had when it began
        unsigned generation = 0;
        TableStamp stamp;
        long Find(AdrKey k) const; // position of k, -1 when not there (needs done)
    };

    void Reopen();
    void ResetData();
    void StartScan();
    void CountRows();
    PXCODE CountNow();
    void Fail(PXCODE code);
    const Row* RowAt(int row);
    const Row& FetchBlock(int block, int row);
    void FillDirect(int first, std::vector<Row>& out);
    void FillListed(int first, std::vector<Row>& out);
    bool ReadCurrent(Row& out);
    PXCODE MoveTo(int row);
    // The scan that the list's rows come from (filtered), or that maps keys
    // to rows (unfiltered): only when it belongs to the table as it is.
    const Scan* ListScan() const;
    const Scan* FreshScan() const;
    long PositionOfCurrent();               // of the view handle's row in the open order
    long ScannedPosition(AdrKey key) const; // from the running scan, -1 when not there
    void FinishedScan();
    void AnnounceRows();
    int ShownRows() const;

    std::string path_;
    int order_ = 0;
    AdrFilter filter_;
    AdrMarks* marks_ = nullptr;
    AdrWidths widths_{};
    std::string layoutProblem_;

    std::unique_ptr<PXTableHandle> view_, scanTable_;
    std::unique_ptr<PXRecordBuffer> viewBuf_, scanBuf_;
    long tableRows_ = -1;
    int shown_ = 0;           // rows announced to the views
    int cursorRow_ = -1;      // the view handle's current row, -1 unknown
    unsigned generation_ = 0; // counts refreshes and changes of order
    TableStamp stamp_;        // of the last refresh

    std::unique_ptr<Scan> ready_, running_;
    bool progressive_ = false; // the filtered list grows with running_
    QTimer scanTimer_;
    std::chrono::milliseconds scanSlice_{8};

    std::unordered_map<int, Block> blocks_;
    std::list<int> lru_;
    PXCODE readError_ = 0;
    bool holdCount_ = false, countPending_ = false;
};
