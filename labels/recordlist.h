// The record list of the print options: one line per record of an open
// address table, its name, a tab and its first name, read through the
// engine only as the rows come into view, so that the list opens at once on
// any number of records. Tabs are expanded at the list's tab stops as in the
// dialogs' list boxes; a line wider than the list (a long name pushes the
// first name to the next stop) can be scrolled to, so nothing is cut off.
#pragma once

#include "platform/gui/listbox.h"

#include <QListView>
#include <string>
#include <vector>

class TAdressTable;
class TRecordModel;

class TRecordList : public QListView {
    Q_OBJECT
public:
    explicit TRecordList(QWidget* parent = nullptr);
    ~TRecordList() override;

    // Shows the first count records of table (open; read in its index order).
    void SetTable(TAdressTable* table, long count);
    // Tab stops in dialog units of the list's font.
    void SetTabStops(std::vector<int> dialogUnits);
    platform::gui::TabStops Tabs() const;

    int GetCount() const;
    // The line of a row (from 0), read now if it has not been; empty for a
    // row that cannot be read.
    std::string GetString(int index) const;
    // Rows read from the table so far.
    long RowsRead() const;
    // The widest line drawn so far, in pixels with its margins: the width
    // the list scrolls across.
    int LineWidth() const { return lineWidth_; }
    // A line of that width has been drawn.
    void Widen(int pixels);

signals:
    // A record could not be reached or read for another reason than the end
    // of the table; said once per list, after the row that was asked for
    // (from 1) has been drawn.
    void ReadFailed(long row, int code);

private:
    TRecordModel* model_;
    std::vector<int> tabs_;
    int lineWidth_ = 0;
    bool relayout_ = false;
};
