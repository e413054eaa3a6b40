/*
 * Creates Paradox tables through the engine, fills them with text rows and reads them back for
 * comparison. CreateTable and AddRows report failures as gtest assertions, which end the helper
 * but not the calling test. Column and Take return the open error as data instead, so a test can
 * expect a failure. Each helper opens and closes the table itself, so no handle is left to block
 * the program under test.
 */
#include "reindex/tests/tablekit.h"

#include "wengine/adress.h"

#include <gtest/gtest.h>

namespace tablekit {

// The entries point into the layout's own arrays and own nothing; count must not exceed the length
// of those arrays.
std::vector<Field> AdressFields(int count) {
    std::vector<Field> f;
    for (int i = 0; i < count; ++i) f.push_back({AdressFieldNames[i], AdressFieldTypes[i]});
    return f;
}

void CreateTable(const std::string& path, const std::vector<Field>& fields, bool primary,
                 const std::vector<FIELDHANDLE>& secondaries) {
    std::vector<const char*> names, types;
    for (const Field& f : fields) names.push_back(f.name), types.push_back(f.type);
    ASSERT_EQ(
        PXTblCreate(path.c_str(), static_cast<int>(fields.size()), names.data(), types.data()), 0)
        << path;
    FIELDHANDLE one = 1;
    // The primary index comes first, and the maintained secondary ones are added to the keyed
    // table.
    if (primary) {
        ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), 0);
    }
    for (FIELDHANDLE f : secondaries) ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &f, PXINCSECONDARY), 0);
}

void AddRows(const std::string& path, const std::vector<Row>& rows) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    ASSERT_EQ(PXTblOpen(path.c_str(), &th, 0, 0), 0);
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    for (const Row& row : rows) {
        // Rows may be shorter than the table. Without this, the fields a row leaves out would keep
        // the text of the row before.
        PXRecBufEmpty(rh);
        for (std::size_t f = 0; f < row.size(); ++f)
            ASSERT_EQ(PXPutAlpha(rh, static_cast<FIELDHANDLE>(f + 1), row[f].c_str()), 0)
                << row[0] << " field " << f + 1;
        ASSERT_EQ(PXRecAppend(th, rh), 0) << row[0];
    }
    PXRecBufClose(rh);
    ASSERT_EQ(PXTblClose(th), 0);
}

namespace {

// Every row of an open table from the first, fields 1..n as text.
std::vector<Row> Rows(TABLEHANDLE th, int n) {
    std::vector<Row> rows;
    RECORDHANDLE rh;
    if (PXRecBufOpen(th, &rh) != 0) return rows;
    // Any code but 0 ends the loop, so a read error shows up as missing rows.
    for (PXCODE e = PXRecFirst(th); e == 0; e = PXRecNext(th)) {
        PXRecGet(th, rh);
        Row row;
        for (int f = 1; f <= n; ++f) {
            char buf[256] = "";
            PXGetAlpha(rh, static_cast<FIELDHANDLE>(f), sizeof buf, buf);
            row.push_back(buf);
        }
        rows.push_back(row);
    }
    PXRecBufClose(rh);
    return rows;
}

} // namespace

std::vector<std::string> Column(const std::string& path, int index, FIELDHANDLE fh) {
    TABLEHANDLE th;
    if (PXCODE err = PXTblOpen(path.c_str(), &th, index, 0))
        return {"error " + std::to_string(err)};
    std::vector<std::string> values;
    // Reads fields 1 to fh of each row and keeps the last, so fh must be at least 1.
    for (Row& r : Rows(th, fh)) values.push_back(r.back());
    PXTblClose(th);
    return values;
}

Snapshot Take(const std::string& path) {
    Snapshot s;
    TABLEHANDLE th;
    if ((s.error = PXTblOpen(path.c_str(), &th, 0, 0)) != 0) return s;
    int n = 0;
    PXRecNFlds(th, &n);
    for (int f = 1; f <= n; ++f) {
        char name[32] = "", type[8] = "";
        PXFldName(th, static_cast<FIELDHANDLE>(f), sizeof name, name);
        PXFldType(th, static_cast<FIELDHANDLE>(f), sizeof type, type);
        s.fields.push_back(std::string(name) + " " + type);
    }
    s.rows = Rows(th, n);
    PXTblClose(th);
    return s;
}

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    // After a failed open fields and rows are empty, so the code is all there is to show.
    if (s.error) return os << "error " << s.error;
    os << s.fields.size() << " fields, " << s.rows.size() << " rows";
    if (!s.rows.empty()) os << ", first " << s.rows.front().at(0);
    return os;
}

} // namespace tablekit
