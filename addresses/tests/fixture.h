// A throw-away installation for the address manager's tests: ZOLAN.INI
// naming a temporary data directory, the user's settings file beside it,
// tables filled from rows, and another program (a child process) that
// changes them.
#pragma once

#include "addresses/adrrow.h"
#include "addresses/adrscan.h"
#include "platform/testsupport/scripted.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <vector>

// An address from its most used fields.
struct RowSpec {
    const char* kdnr;
    const char* name;
    const char* vorname = "";
    const char* plz = "";
    const char* stadt = "";
    const char* gruppe = "";
    const char* grpspez = "";
    const char* firma = "";
};
AdrRow MakeRow(const RowSpec& s);

class AdrTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the table (ADRESS unless given) with its indexes and the rows.
    void MakeTable(const std::vector<AdrRow>& rows, const std::string& path = {});
    void MakeTable(std::initializer_list<RowSpec> rows, const std::string& path = {});
    // Rows kdnr first..first+n-1 with names made from the number.
    void MakeNumbered(long first, long n, const std::string& path = {});
    // Every row of a table in the order of an index.
    std::vector<AdrRow> ReadAll(const std::string& path = {}, int indexId = 0) const;
    std::vector<std::string> Keys(const std::string& path = {}, int indexId = 0) const;
    // Runs the other program; returns its exit code.
    int Other(std::initializer_list<std::string> args) const;

    testsupport::TempDir dir;
    testsupport::ScriptedResponder boxes;
    std::string ini;
    std::string adress, selek;

private:
    std::string oldWinIni_;
    bool hadWinIni_ = false;
};

// The keys of the rows of a list model, in its order.
class AdrListModel;
std::vector<std::string> ListKeys(AdrListModel& m);

// The file-size limit of the process stands in for a full disk.
class SmallDisk {
public:
    explicit SmallDisk(rlim_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

private:
    rlimit before_{};
    void (*old_)(int) = nullptr;
};
