/*
 * Tests addresses against the list's filter and walks a table in index order, handing the matching
 * rows to a callback. AdrFilterTest folds the group and search text once when built, and Matches
 * folds the row's side for each comparison. WalkTable builds the test only for a filter that isn't
 * empty.
 */
#include "addresses/adrscan.h"

#include "pxengine/pxhold.h"

#include <optional>

AdrFilterTest::AdrFilterTest(const AdrFilter& f) : f_(f) {
    std::string g = f.gruppe;
    if (!g.empty() && g.back() == '*') {
        g.pop_back();
        groupPrefix_ = true;
    }
    group_ = FoldForIndex(g);
    if (groupPrefix_ && group_.empty()) groupPrefix_ = false; // "*" alone: every group
    text_ = FoldForIndex(f.text);
}

bool AdrFilterTest::Matches(std::string_view gruppe, std::string_view plz, std::string_view name,
                            std::string_view firma, std::string_view stadt) const {
    if (!f_.gruppe.empty() && f_.gruppe != "*") {
        std::string g = FoldForIndex(gruppe);
        if (groupPrefix_ ? g.compare(0, group_.size(), group_) != 0 : g != group_) return false;
    }
    if (!f_.plzFrom.empty() && plz < std::string_view(f_.plzFrom)) return false;
    // Only as many characters as the limit has are compared: with "1", postcode "19999" is cut to
    // "1" and passes, while "20000" is cut to "2" and fails. A blank postcode passes here but
    // fails a lower limit.
    if (!f_.plzTo.empty() && plz.substr(0, f_.plzTo.size()) > std::string_view(f_.plzTo))
        return false;
    if (!text_.empty()) {
        auto has = [&](std::string_view v) {
            return FoldForIndex(v).find(text_) != std::string::npos;
        };
        if (!has(name) && !has(firma) && !has(stadt)) return false;
    }
    return true;
}

PXCODE WalkTable(const std::string& path, int indexId, const AdrFilter* filter,
                 const std::function<bool(const AdrRow&)>& visit) {
    PXTableHandle table(path.c_str(), indexId);
    if (table.Status() != PXSUCCESS) return table.Status();
    PXRecordBuffer buf(table.Handle());
    if (buf.Status() != PXSUCCESS) return buf.Status();
    std::optional<AdrFilterTest> test;
    if (filter && !filter->Empty()) test.emplace(*filter);
    AdrRow row;
    PXCODE rc = PXRecFirst(table.Handle());
    if (rc == PXERR_TABLEEMPTY) return PXSUCCESS;
    for (; rc == PXSUCCESS; rc = PXRecNext(table.Handle())) {
        if (PXCODE err = PXRecGet(table.Handle(), buf.Handle())) return err;
        if (PXCODE err = ReadRow(buf.Handle(), row)) return err;
        if (test && !test->Matches(row)) continue;
        // A stop asked for by visit also returns success, so the caller must remember why it
        // stopped. The same row object is refilled for the next record; a visitor must copy what
        // it wants to keep.
        if (!visit(row)) return PXSUCCESS;
    }
    return rc == PXERR_ENDOFTABLE ? PXSUCCESS : rc;
}
