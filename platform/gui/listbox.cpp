/*
 * A list box of Windows-1252 strings with optional sorting and tab columns. Each row holds its
 * text twice, as a QString for the screen and as the original bytes under kAnsiRole, and
 * searching, sorting and reading use the bytes. TabStops works out where the pieces between tabs
 * start, and TabbedRowDelegate asks the list for the current stops whenever it paints. The methods
 * that change rows or selection raise quiet_ meanwhile, so that the program's own changes send no
 * selection notice.
 */
#include "platform/gui/listbox.h"

#include "platform/charset.h"
#include "platform/gui/units.h"
#include "platform/text.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>

namespace platform::gui {
namespace {

// Holds the row's bytes as given, so GetString returns them without converting back from the
// QString.
constexpr int kAnsiRole = Qt::UserRole + 1;
constexpr int kDefaultTabDlu = 32;

// Windows-1252 letters folded to upper case, accents kept.
constexpr std::array<unsigned char, 256> MakeCaseFold() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
    // The accented small letters lie 32 above their capitals. 0xF7 is the division sign, whose
    // counterpart 0xD7 is the multiplication sign, so it is left out.
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) t[c] = static_cast<unsigned char>(c - 32);
    t[0x9A] = 0x8A; // š
    t[0x9C] = 0x8C; // œ
    t[0x9E] = 0x8E; // ž
    // ÿ breaks the pattern: 32 below it lies 0xDF, which is ß. ß itself stays unchanged in this
    // table.
    t[0xFF] = 0x9F; // ÿ
    return t;
}
constexpr std::array<unsigned char, 256> kCaseFold = MakeCaseFold();

// The base letters of the upper-case Windows-1252 letters 0xC0..0xDF.
constexpr const char* kBaseC0[32] = {"A", "A",    "A", "A", "A", "A", "AE", "C", "E",  "E", "E",
                                     "E", "I",    "I", "I", "I", "D", "N",  "O", "O",  "O", "O",
                                     "O", "\xD7", "O", "U", "U", "U", "U",  "Y", "TH", "SS"};

// The primary sort key: case and accents folded.
void AppendBase(std::string& out, unsigned char c) {
    // Folding case first means that only capitals need a base letter below.
    unsigned char u = kCaseFold[c];
    if (u >= 0xC0 && u <= 0xDF) {
        out += kBaseC0[u - 0xC0];
        return;
    }
    switch (u) {
    case 0x8A:
        out += 'S';
        return;
    case 0x8C:
        out += "OE";
        return;
    case 0x8E:
        out += 'Z';
        return;
    case 0x9F:
        out += 'Y';
        return;
    default:
        out += static_cast<char>(u);
    }
}

// "Äpfel" gives "APFEL" and "Straße" gives "STRASSE", so the key can be longer than the text.
std::string PrimaryKey(std::string_view s) {
    std::string k;
    k.reserve(s.size());
    for (char c : s) AppendBase(k, static_cast<unsigned char>(c));
    return k;
}

// Compares as unsigned bytes, so characters from 0x80 up come after ASCII. When one text is the
// beginning of the other, the shorter comes first.
int CompareBytes(std::string_view a, std::string_view b, bool fold) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (fold) {
            x = kCaseFold[x];
            y = kCaseFold[y];
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Accents decide only between texts whose base letters are equal. "Äpfel" sorts before "Birne", as
// APFEL comes before BIRNE, but after "Apfel", since 0xC4 is greater than 0x41. "apfel" and
// "APFEL" compare as equal.
int CompareNoCase(std::string_view a, std::string_view b) {
    int r = CompareBytes(PrimaryKey(a), PrimaryKey(b), false);
    return r != 0 ? r : CompareBytes(a, b, true);
}

// Unlike the sort key, this keeps accents apart: "Äpfel" starts with "ä" but not with "a". An
// empty prefix matches any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           CompareBytes(text.substr(0, prefix.size()), prefix, true) == 0;
}

TabStops TabStops::ForFont(const QFont& font, const std::vector<int>& dialogUnits) {
    const DialogUnits u = DialogUnits::ForFont(font);
    TabStops t;
    t.expand_ = true;
    for (int d : dialogUnits) t.stops_.push_back(u.ToPixelsX(d));
    if (t.stops_.empty()) t.stops_.push_back(u.ToPixelsX(kDefaultTabDlu));
    // One stop repeats; after the last of several, stops follow every 32 units.
    t.repeat_ = t.stops_.size() == 1 ? t.stops_[0] : u.ToPixelsX(kDefaultTabDlu);
    // PieceStarts divides by repeat_, so it must not be zero.
    if (t.repeat_ < 1) t.repeat_ = 1;
    return t;
}

// Returns one start per piece, one more than there are tabs. Starts include the offset x, while
// the stops are measured from x.
std::vector<int> TabStops::PieceStarts(const QFontMetrics& fm, const QString& text, int x) const {
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    std::vector<int> starts;
    int pos = x;
    qsizetype from = 0;
    while (true) {
        starts.push_back(pos);
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
        if (tab < 0) break;
        const int end = pos - x + fm.horizontalAdvance(text.mid(from, tab - from));
        int next = end + blank;
        if (expand_) {
            // The next stop leaves at least a blank after the text.
            const int wanted = end + std::max(blank, 1);
            next = -1;
            if (stops_.size() > 1)
                for (int s : stops_)
                    if (s >= wanted) {
                        next = s;
                        break;
                    }
            // Rounds up to the next multiple of repeat_, counted from the row's start and not from
            // the last stop. With a single stop at 40, wanted 16 gives 40 and wanted 42 gives 80;
            // with stops 50 and 90 and a repeat of 32, wanted 100 gives 128.
            if (next < 0) next = std::max(1, (wanted + repeat_ - 1) / repeat_) * repeat_;
        }
        pos = x + next;
        from = tab + 1;
    }
    return starts;
}

void TabStops::Draw(QPainter& p, const QRect& r, const QString& text) const {
    const QStringList pieces = text.split(QLatin1Char('\t'));
    const std::vector<int> starts = PieceStarts(p.fontMetrics(), text, r.left());
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const int left = starts[static_cast<std::size_t>(i)];
        // QRect::right() is the last pixel inside, hence the + 1. A piece that starts beyond it
        // has no width left and is skipped.
        const QRect pr(left, r.top(), r.right() - left + 1, r.height());
        if (pr.width() > 0)
            p.drawText(pr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, pieces[i]);
    }
    p.restore();
}

// Takes a function rather than the stops themselves, so a later change of font or stops shows at
// the next paint.
TabbedRowDelegate::TabbedRowDelegate(QObject* parent, std::function<TabStops()> tabs)
    : QStyledItemDelegate(parent), tabs_(std::move(tabs)) {}

void TabbedRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString text = o.text;
    // With the text taken out, the style draws just the row's background and selection; the text
    // follows below with its tabs expanded.
    o.text.clear();
    const QWidget* w = o.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);

    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
    p->save();
    p->setFont(o.font);
    const bool selected = o.state & QStyle::State_Selected;
    p->setPen(
        o.palette.color(o.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                        selected ? QPalette::HighlightedText : QPalette::Text));
    tabs_().Draw(*p, r, text);
    p->restore();
}

int TabbedRowDelegate::RowWidth(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QWidget* w = o.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
    const QFontMetrics fm(o.font);
    // Without a tab lastIndexOf gives -1, so mid(0) takes the whole text.
    const QString last = o.text.mid(o.text.lastIndexOf(QLatin1Char('\t')) + 1);
    const int textWidth = tabs_().PieceStarts(fm, o.text, 0).back() + fm.horizontalAdvance(last);
    // Adds the space the style keeps around the text, and one blank.
    return textWidth + (o.rect.width() - r.width()) + fm.horizontalAdvance(QLatin1Char(' '));
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setItemDelegate(new TabbedRowDelegate(this, [this] { return Tabs(); }));
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!quiet_ && notify_) emit Notified(LBN_SELCHANGE);
    });
    // Double clicks come from the user, so quiet_ is not asked here.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        if (notify_) emit Notified(LBN_DBLCLK);
    });
}

void ListBox::SetUseTabStops(bool on) {
    useTabs_ = on;
    viewport()->update();
}

void ListBox::SetTabStops(std::vector<int> dialogUnits) {
    tabs_ = std::move(dialogUnits);
    viewport()->update();
}

TabStops ListBox::Tabs() const {
    return useTabs_ ? TabStops::ForFont(font(), tabs_) : TabStops();
}

// Gives the stops even while the list itself does not use them.
std::vector<int> ListBox::TabStopPixels() const {
    return TabStops::ForFont(font(), tabs_).Pixels();
}

std::vector<int> ListBox::PieceStarts(const QString& text, int x) const {
    return Tabs().PieceStarts(QFontMetrics(font()), text, x);
}

// The caller owns the item until insertItem takes it over. The bytes are stored with their length,
// so a zero byte does not end them.
QListWidgetItem* ListBox::MakeItem(std::string_view ansi) const {
    auto* item = new QListWidgetItem(AnsiToQString(ansi));
    item->setData(kAnsiRole, QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size())));
    return item;
}

int ListBox::AddString(std::string_view ansi) {
    int at = count();
    if (sorted_) {
        int lo = 0, hi = count();
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            // Equal texts go behind those already there: adding "birne" to "Apfel", "Birne",
            // "Birne" moves lo from 0 to 2 to 3. The search relies on the rows being in order.
            if (CompareNoCase(GetString(mid), ansi) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        at = lo;
    }
    return InsertString(ansi, at);
}

// A negative index appends, and one beyond the end is refused with -1. The sort order is not
// looked at, so a row put in the wrong place also misleads later searches by AddString.
int ListBox::InsertString(std::string_view ansi, int index) {
    if (index < 0) index = count();
    if (index > count()) return -1;
    quiet_ = true;
    insertItem(index, MakeItem(ansi));
    quiet_ = false;
    return index;
}

int ListBox::DeleteString(int index) {
    if (index < 0 || index >= count()) return -1;
    quiet_ = true;
    // takeItem hands the item over to the caller, who has to delete it.
    delete takeItem(index);
    quiet_ = false;
    return count();
}

void ListBox::ClearList() {
    quiet_ = true;
    clear();
    quiet_ = false;
}

// Wraps round and looks at the startAfter row last: with 5 rows and startAfter 3 the order is 4,
// 0, 1, 2, 3. A startAfter outside the list begins at row 0.
int ListBox::FindString(std::string_view prefix, int startAfter) const {
    int n = count();
    if (n == 0) return -1;
    int first = (startAfter < 0 || startAfter >= n) ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        int i = (first + k) % n;
        if (StartsWithNoCase(GetString(i), prefix)) return i;
    }
    return -1;
}

// An index outside the list gives an empty string, which looks the same as an empty row.
std::string ListBox::GetString(int index) const {
    const QListWidgetItem* it = item(index);
    if (!it) return {};
    QByteArray b = it->data(kAnsiRole).toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::vector<std::string> ListBox::Strings() const {
    std::vector<std::string> v;
    v.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i) v.push_back(GetString(i));
    return v;
}

// A bad index gives -1 and empties the buffer if there is one; a missing buffer with a good index
// gives 0.
int ListBox::GetString(int index, char* buf, int size) const {
    if (index < 0 || index >= count()) {
        if (buf && size > 0) buf[0] = '\0';
        return -1;
    }
    if (!buf || size <= 0) return 0;
    std::string s = GetString(index);
    CopyText(buf, static_cast<std::size_t>(size), s);
    return static_cast<int>(TextLength(buf, static_cast<std::size_t>(size)));
}

// Goes by the selection, not the current row, because clearSelection leaves the current row where
// it was.
int ListBox::GetSelIndex() const {
    const QList<QListWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? -1 : row(sel.front());
}

// -1 clears the selection and works on an empty list too; other indexes outside the list change
// nothing and return false.
bool ListBox::SetSelIndex(int index) {
    if (index >= count() || index < -1) return false;
    quiet_ = true;
    if (index < 0) {
        clearSelection();
    } else {
        setCurrentRow(index);
        scrollToItem(item(index));
    }
    quiet_ = false;
    return true;
}

} // namespace platform::gui
