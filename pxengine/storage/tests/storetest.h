// The fixture of the server store's tests: tables of their own on the test
// server, created, attached and read through the storage seam.
#pragma once

#include "pxengine/storage/storage.h"
#include "pxengine/storage/tests/pgtest.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace storetest {

using namespace pxengine;

class PgStoreTest : public ::testing::Test {
protected:
    Storage& st = ServerStorage();
    // A table name of this test alone.
    static std::string Path(const std::string& name) {
        static int tableNo = 0;
        return pgtest::ServerUri() + "/" + name + std::to_string(::getpid()) + "_" +
               std::to_string(++tableNo);
    }
    std::string Create(const std::string& name, std::vector<const char*> names,
                       std::vector<const char*> types) {
        std::string p = Path(name);
        std::vector<FieldDef> defs;
        EXPECT_EQ(CheckFields(static_cast<int>(names.size()), names.data(), types.data(), defs), 0);
        EXPECT_EQ(st.Create(p.c_str(), defs), 0);
        return p;
    }
    std::unique_ptr<TableStore> Attach(const std::string& p, PXCODE want = 0) {
        std::unique_ptr<TableStore> s;
        std::string id;
        EXPECT_EQ(st.Attach(p.c_str(), true, id, s), want) << p;
        return s;
    }
    // Every row in the order of an index, all fields.
    static std::vector<std::vector<Value>> Rows(TableStore& s, int index, bool forward = true) {
        auto r = s.NewReader(index);
        std::vector<std::vector<Value>> out;
        std::vector<Value> v(s.schema.fields.size());
        bool got = false;
        EXPECT_EQ(r->Start(forward, nullptr, got), 0);
        while (got) {
            r->Read(v);
            out.push_back(v);
            EXPECT_EQ(r->Step(got), 0);
        }
        return out;
    }
    // One alpha field of every row in the order of an index ("" when blank).
    static std::vector<std::string> Scan(TableStore& s, int index, int field, bool forward) {
        std::vector<std::string> out;
        for (const auto& row : Rows(s, index, forward)) {
            const Value& v = row[static_cast<std::size_t>(field)];
            out.push_back(v.blank ? "" : v.text);
        }
        return out;
    }
};

} // namespace storetest
