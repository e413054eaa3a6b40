// Copies of whole data directories: old Paradox tables of every version and
// code page, and the engine's own tables, read back through the engine.
#include "copy/copier.h"
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include <gtest/gtest.h>

using namespace copytest;
using testsupport::TempDir;
using zolcopy::CopyDirectory;
using zolcopy::CopyOptions;
using zolcopy::TableReport;

namespace {

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TheEngine.EngineOK(), 1); }

    std::vector<TableReport> Copy(const CopyOptions& o = {}) {
        std::string error;
        std::vector<TableReport> r = CopyDirectory(src_.Path(), dst_.Path(), o, error);
        EXPECT_EQ(error, "");
        return r;
    }
    static std::string Errors(const TableReport& r) {
        std::string s;
        for (const std::string& e : r.errors) s += platform::AnsiToUtf8(e) + "\n";
        return s;
    }

    TempDir src_, dst_;
};

struct VersionCase {
    const char* version;
    int codePage;
};

class AdressVersions : public CopyTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AdressVersions, EveryFieldComesOverExactly) {
    const VersionCase c = GetParam();
    WriteOld(src_.File("ADRESS.DB"), AdressTable(300, c.version, c.codePage));
    CopyOptions o;
    // Version 3.5 names no code page: it is given, as the user would.
    o.source.codePage = c.codePage;
    o.source.codePageGiven = true;
    std::vector<TableReport> r = Copy(o);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok) << Errors(r[0]);
    EXPECT_EQ(r[0].read, 300);
    EXPECT_EQ(r[0].written, 300);

    EngineTable t = ReadEngine(dst_.Path() + "ADRESS");
    ASSERT_EQ(t.error, 0);
    ASSERT_EQ(t.rows.size(), 300u);
    for (int f = 1; f <= AdressFieldCount; ++f)
        EXPECT_EQ(t.types[f - 1u], AdressFieldTypes[f - 1]) << AdressFieldNames[f - 1];
    for (std::size_t r2 = 0; r2 < t.rows.size(); ++r2)
        for (int f = 1; f <= AdressFieldCount; ++f)
            ASSERT_EQ(t.rows[r2][f - 1u], AdressValue(static_cast<std::int64_t>(r2), f))
                << "row " << r2 << " field " << AdressFieldNames[f - 1];
}

INSTANTIATE_TEST_SUITE_P(, AdressVersions,
                         ::testing::Values(VersionCase{"3.5", 850}, VersionCase{"3.5", 437},
                                           VersionCase{"4.0", 437}, VersionCase{"4.0", 850},
                                           VersionCase{"5.0", 850}, VersionCase{"5.0", 1252},
                                           VersionCase{"7.0", 1252}, VersionCase{"7.0", 437}),
                         [](const auto& info) {
                             std::string v = info.param.version;
                             v.erase(v.find('.'), 1);
                             return "V" + v + "_CP" + std::to_string(info.param.codePage);
                         });

} // namespace
