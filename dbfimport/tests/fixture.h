// Shared parts of the import tests: an ADRESS table in a temporary data
// directory, dBASE files written there, and the stored addresses read back.
#pragma once

#include "dbfimport/dbfread.h"
#include "dbfimport/imprun.h"
#include "dbfimport/testsupport/dbfwriter.h"
#include "dbfimport/testsupport/targetrows.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace importtest {

// One stored address: the 20 fields as stored, in field order.
using Row = std::array<std::string, AdressFieldCount>;

inline std::string Field(const Row& r, int fieldNo) {
    return r[static_cast<std::size_t>(fieldNo - 1)];
}

// Every address of the table at path, in primary order (KDNR).
inline std::vector<Row> ReadAdress(const std::string& path) {
    std::vector<Row> rows;
    TABLEHANDLE th = 0;
    EXPECT_EQ(PXTblOpen(path.c_str(), &th, 0, 0), PXSUCCESS);
    RECORDHANDLE rh = 0;
    EXPECT_EQ(PXRecBufOpen(th, &rh), PXSUCCESS);
    for (PXCODE rc = PXRecFirst(th); rc == PXSUCCESS; rc = PXRecNext(th)) {
        EXPECT_EQ(PXRecGet(th, rh), PXSUCCESS);
        Row r;
        for (int f = 1; f <= AdressFieldCount; ++f) {
            char value[256] = "";
            EXPECT_EQ(PXGetAlpha(rh, static_cast<FIELDHANDLE>(f), sizeof value, value), PXSUCCESS);
            r[static_cast<std::size_t>(f - 1)] = value;
        }
        rows.push_back(r);
    }
    PXRecBufClose(rh);
    PXTblClose(th);
    return rows;
}

// Adds addresses with the given customer numbers (the other fields blank).
inline void AddCustomers(const std::string& path, const std::vector<std::string>& numbers) {
    TABLEHANDLE th = 0;
    ASSERT_EQ(PXTblOpen(path.c_str(), &th, 0, 1), PXSUCCESS);
    RECORDHANDLE rh = 0;
    ASSERT_EQ(PXRecBufOpen(th, &rh), PXSUCCESS);
    for (const std::string& n : numbers) {
        PXRecBufEmpty(rh);
        ASSERT_EQ(PXPutAlpha(rh, FLD_KDNR, n.c_str()), PXSUCCESS);
        ASSERT_EQ(PXRecAppend(th, rh), PXSUCCESS) << n;
    }
    PXRecBufClose(rh);
    PXTblClose(th);
}

// A data directory with an empty ADRESS of the current layout, and a user
// settings file of the test's own (the remembered pairs go there).
class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        adress = dir.File("ADRESS");
        TAdressTable table(adress.c_str());
        ASSERT_EQ(table.GetStatus(), 0);
        if (const char* old = std::getenv("ZOLAN_WININI")) oldWinIni_ = old;
        ::setenv("ZOLAN_WININI", dir.File("win.ini").c_str(), 1);
    }
    void TearDown() override {
        if (oldWinIni_)
            ::setenv("ZOLAN_WININI", oldWinIni_->c_str(), 1);
        else
            ::unsetenv("ZOLAN_WININI");
    }

    // Writes w as name in the data directory and reads its fields into dbf.
    void UseFile(const testsupport::DbfWriter& w, const std::string& name = "KUNDEN.DBF") {
        w.Write(dir.File(name));
        dbf.path = platform::AnsiPath(dir.File(name));
        std::vector<std::string> lines;
        ASSERT_EQ(ReadDbfFields(dbf, lines), 1);
    }

    // The sixteen rows of the target list, with the pairs given as rows
    // ("NAME\tNACHNAME") in place of the bare names.
    static std::vector<std::string> Rows(const std::vector<std::string>& pairs = {}) {
        return testsupport::TargetRows(pairs);
    }

    testsupport::TempDir dir;
    testsupport::ScriptedResponder boxes;
    std::string adress;
    TDbfInfo dbf;

private:
    std::optional<std::string> oldWinIni_;
};

} // namespace importtest
