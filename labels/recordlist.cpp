#include "labels/recordlist.h"

#include "platform/charset.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"

#include <QAbstractListModel>
#include <list>
#include <map>

using platform::gui::TabStops;

namespace {

constexpr long kBlock = 64;       // rows read at once
constexpr std::size_t kKept = 64; // blocks kept, the least recently used go
constexpr int kField = 40;        // NAME and VORNAME are 40 characters wide

bool EndOfTable(int code) {
    return code == PXERR_ENDOFTABLE || code == PXERR_TABLEEMPTY || code == PXERR_OUTOFRANGE;
}

} // namespace

// The rows of the table in blocks, read on demand and kept for a while.
class TRecordModel : public QAbstractListModel {
public:
    explicit TRecordModel(TRecordList* list) : QAbstractListModel(list), list_(list) {}

    void SetTable(TAdressTable* table, long count) {
        beginResetModel();
        table_ = table;
        count_ = table ? std::max(count, 0L) : 0;
        blocks_.clear();
        order_.clear();
        at_ = -1;
        read_ = 0;
        reported_ = false;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(std::min<long>(count_, INT_MAX));
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return platform::AnsiToQString(Line(index.row()));
    }

    const std::string& Line(long row) const {
        static const std::string none;
        if (!table_ || row < 0 || row >= count_) return none;
        const long block = row / kBlock;
        auto it = blocks_.find(block);
        if (it == blocks_.end()) it = Read(block);
        return it->second.rows[static_cast<std::size_t>(row - block * kBlock)];
    }

    long RowsRead() const { return read_; }

private:
    struct Block {
        std::vector<std::string> rows;
        std::list<long>::iterator used;
    };

    // Reads the rows of a block in the table's order: to its first row by
    // record number (or on from the row before), then row after row.
    std::map<long, Block>::iterator Read(long block) const {
        if (blocks_.size() >= kKept) {
            blocks_.erase(order_.back());
            order_.pop_back();
        }
        order_.push_front(block);
        auto it = blocks_.emplace(block, Block{{}, order_.begin()}).first;
        std::vector<std::string>& rows = it->second.rows;
        const long first = block * kBlock;
        const long n = std::min(kBlock, count_ - first);
        rows.assign(static_cast<std::size_t>(n), std::string());
        int code = at_ == first
                       ? table_->SetNext()
                       : PXRecGoto(table_->GetHandle(), static_cast<RECORDNUMBER>(first + 1));
        for (long i = 0; i < n; ++i) {
            if (i > 0) code = table_->SetNext();
            if (code != 0) {
                at_ = -1;
                if (!EndOfTable(code)) Failed(first + i + 1, code);
                break;
            }
            at_ = first + i + 1;
            char name[kField + 1] = "";
            char vorname[kField + 1] = "";
            table_->GetFieldContent("NAME", name, sizeof name);
            table_->GetFieldContent("VORNAME", vorname, sizeof vorname);
            if (table_->GetStatus() != 0 && !EndOfTable(table_->GetStatus()) &&
                table_->GetStatus() != PXERR_RECDELETED) {
                Failed(first + i + 1, table_->GetStatus());
                break;
            }
            rows[static_cast<std::size_t>(i)] = std::string(name) + '\t' + vorname;
            ++read_;
        }
        return it;
    }

    // Said once, from the event loop: the list is being drawn now.
    void Failed(long row, int code) const {
        if (reported_) return;
        reported_ = true;
        QMetaObject::invokeMethod(
            list_, [list = list_, row, code] { emit list->ReadFailed(row, code); },
            Qt::QueuedConnection);
    }

    TRecordList* list_;
    TAdressTable* table_ = nullptr;
    long count_ = 0;
    mutable std::map<long, Block> blocks_;
    mutable std::list<long> order_; // most recently read first
    mutable long at_ = -1;          // the row (from 1) the table stands on; -1 unknown
    mutable long read_ = 0;
    mutable bool reported_ = false;
};

namespace {

// The rows as the list boxes draw them; the list hears how wide each is.
class TabbedRows : public platform::gui::TabbedRowDelegate {
public:
    explicit TabbedRows(TRecordList* list)
        : TabbedRowDelegate(list, [list] { return list->Tabs(); }), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        TabbedRowDelegate::paint(p, option, index);
        list_->Widen(RowWidth(option, index));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = TabbedRowDelegate::sizeHint(option, index);
        s.setWidth(list_->LineWidth());
        return s;
    }

private:
    TRecordList* list_;
};

} // namespace

TRecordList::TRecordList(QWidget* parent) : QListView(parent), model_(new TRecordModel(this)) {
    setModel(model_);
    setItemDelegate(new TabbedRows(this));
    // Every row is as high as the first: no row is read to lay the list out.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TRecordList::~TRecordList() = default;

void TRecordList::SetTable(TAdressTable* table, long count) {
    model_->SetTable(table, count);
}

void TRecordList::SetTabStops(std::vector<int> dialogUnits) {
    tabs_ = std::move(dialogUnits);
    viewport()->update();
}

TabStops TRecordList::Tabs() const {
    return TabStops::ForFont(font(), tabs_);
}

// The rows are as wide as the widest drawn: a wider one lays the list out
// anew, once the drawing is done.
void TRecordList::Widen(int pixels) {
    if (pixels <= lineWidth_) return;
    lineWidth_ = pixels;
    if (relayout_) return;
    relayout_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            relayout_ = false;
            scheduleDelayedItemsLayout();
        },
        Qt::QueuedConnection);
}

int TRecordList::GetCount() const {
    return model_->rowCount(QModelIndex());
}

std::string TRecordList::GetString(int index) const {
    return model_->Line(index);
}

long TRecordList::RowsRead() const {
    return model_->RowsRead();
}
