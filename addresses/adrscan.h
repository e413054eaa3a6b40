// The list's filter, and walking a table in the address layout row by row.
#pragma once

#include "addresses/adrrow.h"

#include <functional>
#include <string>

// What the list shows: every address, or those of one group, a range of
// postcodes and a text found in the name, the company or the town. Texts
// are Windows-1252; every part left empty lets every address through.
struct AdrFilter {
    std::string gruppe; // the group, case ignored; a trailing '*' makes it a prefix
    std::string plzFrom;
    std::string plzTo; // inclusive: "bis 1" takes every postcode that begins with 1
    std::string text;  // part of NAME, Firma or STADT, case and accents ignored

    bool Empty() const {
        return gruppe.empty() && plzFrom.empty() && plzTo.empty() && text.empty();
    }
    bool operator==(const AdrFilter&) const = default;
};

// The fields the filter looks at.
constexpr int kFilterFields[] = {FLD_GRUPPE, FLD_PLZ, FLD_NAME, FLD_Firma, FLD_STADT};

// The filter prepared for many rows: its texts folded once.
class AdrFilterTest {
public:
    explicit AdrFilterTest(const AdrFilter& f);
    bool Matches(std::string_view gruppe, std::string_view plz, std::string_view name,
                 std::string_view firma, std::string_view stadt) const;
    bool Matches(const AdrRow& row) const {
        return Matches(row[FLD_GRUPPE], row[FLD_PLZ], row[FLD_NAME], row[FLD_Firma],
                       row[FLD_STADT]);
    }

private:
    AdrFilter f_;
    std::string group_; // folded, without the '*'
    bool groupPrefix_ = false;
    std::string text_; // folded
};

// Calls visit for every row of the table at path, in the order of index
// indexId, that passes the filter (none: every row), until visit returns
// false. The table is opened for the walk and closed after it. Returns 0,
// or the engine code that stopped the walk.
PXCODE WalkTable(const std::string& path, int indexId, const AdrFilter* filter,
                 const std::function<bool(const AdrRow&)>& visit);
