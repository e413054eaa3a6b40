// The list box of the dialogs, with the behaviour programs relied on: its
// entries are Windows-1252 strings; a sorted list keeps them in alphabetical
// order without regard to case (German umlauts beside their base letters);
// the prefix search ignores case; entries are inserted at a position or
// deleted by index; tab stops, given in dialog units of the list's font,
// expand the tabs of the drawn entries. Selection changes by the user and
// double clicks are reported when the list notifies (cs::Notify).
#pragma once

#include <QListWidget>
#include <QRect>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

// Notification codes, as on the old platform.
enum : int { LBN_SELCHANGE = 1, LBN_DBLCLK = 2 };

// The list box's comparison: < 0, 0, > 0. Letters compare without regard to
// case, umlauts and accented letters beside their base letters (ß as ss);
// texts equal in that sense are ordered by their accents only.
int CompareNoCase(std::string_view a, std::string_view b);
// Whether text begins with prefix, without regard to case (umlauts included).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The tab stops of tabbed text, as the old list boxes laid it out: none
// gives a stop every 32 dialog units, one is repeated as the distance
// between all stops, and after the last of several the stops follow every
// 32 units. A text that reaches a stop, or ends less than a blank before it,
// continues at the next one, so that two columns never run together. A
// layout that does not expand tabs shows each tab as a blank. Any widget that
// draws tabbed rows can use it.
class TabStops {
public:
    TabStops() = default; // tabs are not expanded
    // Stops given in dialog units of font (see above for none and one).
    static TabStops ForFont(const QFont& font, const std::vector<int>& dialogUnits);

    bool Expands() const { return expand_; }
    // The given stops in pixels from the text's start.
    const std::vector<int>& Pixels() const { return stops_; }
    // The x position at which each tab-separated piece of text starts when
    // the text is drawn from x with the font of fm.
    std::vector<int> PieceStarts(const QFontMetrics& fm, const QString& text, int x) const;
    // Draws text into r, one line, vertically centred and clipped to r, with
    // its tabs expanded; the painter's font and pen are used.
    void Draw(QPainter& p, const QRect& r, const QString& text) const;

private:
    bool expand_ = false;
    std::vector<int> stops_; // pixels
    int repeat_ = 1;         // pixels between the stops after the last one
};

// Draws the rows of an item view with their tabs expanded at the stops that
// tabs gives, as the list boxes do; any view of tabbed rows can use it.
class TabbedRowDelegate : public QStyledItemDelegate {
public:
    TabbedRowDelegate(QObject* parent, std::function<TabStops()> tabs);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The width the row needs to show all of its text, margins included.
    int RowWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    std::function<TabStops()> tabs_;
};

class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void SetSorted(bool on) { sorted_ = on; }
    bool Sorted() const { return sorted_; }
    void SetNotify(bool on) { notify_ = on; }
    // Tab stops in dialog units; none gives a stop every 32 units, one is
    // repeated as the distance between all stops.
    void SetUseTabStops(bool on);
    void SetTabStops(std::vector<int> dialogUnits);
    bool UsesTabStops() const { return useTabs_; }
    // The tab stops of the drawn entries, in pixels from the text's start.
    std::vector<int> TabStopPixels() const;
    // The layout of the drawn entries' tabs, in the list's current font.
    TabStops Tabs() const;

    // Adds an entry, at its sorted place in a sorted list, else at the end.
    // Returns its index.
    int AddString(std::string_view ansi);
    // Inserts at index (-1: at the end), also in a sorted list. Returns the
    // index, or -1 when index is beyond the end.
    int InsertString(std::string_view ansi, int index);
    // Returns the number of entries left, or -1 for an invalid index.
    int DeleteString(int index);
    void ClearList();
    int GetCount() const { return count(); }

    // Index of the first entry from startAfter + 1 on (wrapping around) that
    // begins with prefix without regard to case; -1 when none. startAfter -1
    // searches the whole list from the top.
    int FindString(std::string_view prefix, int startAfter = -1) const;

    std::string GetString(int index) const;   // empty for an invalid index
    std::vector<std::string> Strings() const; // every entry, in list order
    // Copies at most size - 1 characters; returns how many, -1 for an invalid index.
    int GetString(int index, char* buf, int size) const;

    int GetSelIndex() const;
    // -1 clears the selection. Returns false for an invalid index. Reports nothing.
    bool SetSelIndex(int index);

    // Expands the tabs of text from x, with the list's tab stops.
    // Returns the x position at which each tab-separated piece starts.
    std::vector<int> PieceStarts(const QString& text, int x) const;

signals:
    void Notified(int code);

private:
    QListWidgetItem* MakeItem(std::string_view ansi) const;

    bool sorted_ = false;
    bool notify_ = false;
    bool useTabs_ = false;
    std::vector<int> tabs_;
    bool quiet_ = false; // changes by the program are not reported
};

} // namespace platform::gui
