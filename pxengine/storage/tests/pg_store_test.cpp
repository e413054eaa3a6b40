// The server store through the storage seam, against the throwaway server of
// the tests: orders, batched reads, searches, changes, structural operations
// and the locks between connections.
#include "pxengine/storage/tests/storetest.h"

#include "pxengine/storage/pg_conn.h"

#include <algorithm>
#include <random>

namespace {

using namespace pxengine;
using storetest::PgStoreTest;

static std::vector<Value> Row(const TableStore& s, std::vector<std::string> alpha, double num = 0,
                              bool numBlank = true) {
    std::vector<Value> v(s.schema.fields.size());
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        v[i].text = alpha[i];
        v[i].blank = alpha[i].empty();
    }
    if (v.size() > alpha.size()) {
        v[alpha.size()].num = num;
        v[alpha.size()].blank = numBlank;
    }
    return v;
}

// The order of the engine over Windows-1252 texts.
bool IntlLess(const std::string& a, const std::string& b) {
    std::string ua, ub;
    AnsiToUtf8Into(ua, a.data(), a.size());
    AnsiToUtf8Into(ub, b.data(), b.size());
    return IntlCompare(ua.data(), static_cast<int>(ua.size()), ub.data(),
                       static_cast<int>(ub.size())) < 0;
}

TEST_F(PgStoreTest, GermanNamesInTheEngineOrderOnBothIndexes) {
    std::string p = Create("namen", {"KDNR", "NAME"}, {"A6", "A40"});
    FIELDHANDLE key = 1, name = 2;
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &name, PXSECONDARY), 0);
    // Windows-1252: umlauts, ß, accents, case, digits, punctuation.
    std::vector<std::string> names = {"M\xFCller",
                                      "Mueller",
                                      "Muller",
                                      "MULLER",
                                      "m\xFCller",
                                      "Mu\xDF",
                                      "Muss",
                                      "Mus",
                                      "\xC4rger",
                                      "Arger",
                                      "Zander",
                                      "\xD6hler",
                                      "Ohler",
                                      "Stra\xDF"
                                      "e",
                                      "Strasse",
                                      "\xE9tienne",
                                      "Etienne",
                                      "van Dyk",
                                      "van-Dyk",
                                      "O'Brien",
                                      "10. Etage",
                                      "2. Stock",
                                      "Zoe",
                                      "Zo\xEB",
                                      "\xC6gir",
                                      "Aegir"};
    auto s = Attach(p);
    ASSERT_TRUE(s);
    std::vector<int> perm(names.size());
    for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int>(i);
    std::shuffle(perm.begin(), perm.end(), std::mt19937(7));
    ASSERT_EQ(s->Begin(), 0);
    for (int i : perm) {
        std::int64_t rowid = 0;
        char kdnr[8];
        std::snprintf(kdnr, sizeof kdnr, "%06d", i);
        ASSERT_EQ(s->Insert(Row(*s, {kdnr, names[static_cast<std::size_t>(i)]}), rowid), 0);
    }
    ASSERT_EQ(s->Commit(), 0);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), IntlLess);
    EXPECT_EQ(Scan(*s, 2, 1, true), sorted);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(Scan(*s, 2, 1, false), sorted);
}

TEST_F(PgStoreTest, BatchedScansSearchesAndPlacesOverManyRows) {
    std::string p = Create("viele", {"NR", "NAME", "BETRAG"}, {"A8", "A20", "N"});
    FIELDHANDLE key = 1;
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    auto s = Attach(p);
    ASSERT_TRUE(s);
    const int n = 5000; // several batches
    ASSERT_EQ(s->Begin(), 0);
    // Rising keys (which the store gathers) and falling ones (which it cannot).
    auto add = [&](int i) {
        char nr[16];
        std::snprintf(nr, sizeof nr, "%08d", i);
        std::int64_t rowid = 0;
        return s->Insert(Row(*s, {nr, i % 10 ? "x" : ""}, i * 0.5, i % 3 == 0), rowid);
    };
    for (int i = 1; i <= n; i += 2) ASSERT_EQ(add(i), 0);
    // A taken key is refused among gathered rows, and the transaction goes on.
    EXPECT_EQ(add(7), PXERR_KEYVIOL);
    for (int i = n; i >= 2; i -= 2) ASSERT_EQ(add(i), 0);
    std::int64_t rowid = 0;
    EXPECT_EQ(add(n), PXERR_KEYVIOL);
    // A blank key sorts first; a second one is taken.
    EXPECT_EQ(s->Insert(Row(*s, {"", "blank"}), rowid), 0);
    EXPECT_EQ(s->Insert(Row(*s, {"", "blank2"}), rowid), PXERR_KEYVIOL);
    ASSERT_EQ(s->Commit(), 0);
    std::vector<std::string> fwd = Scan(*s, 0, 0, true), back = Scan(*s, 0, 0, false);
    ASSERT_EQ(fwd.size(), n + 1u);
    EXPECT_EQ(fwd[0], ""); // blank first
    EXPECT_EQ(fwd[1], "00000001");
    EXPECT_EQ(fwd[n], "00005000");
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(fwd, back);

    auto r = s->NewReader(0);
    std::vector<Value> buf = Row(*s, {"00001234"});
    bool got = false, exact = false;
    ASSERT_EQ(r->Find(nullptr, {0}, buf, false, got, exact), 0);
    ASSERT_TRUE(got);
    Position at;
    r->Capture(at);
    std::int64_t before = 0;
    ASSERT_EQ(r->CountBefore(at, before), 0);
    EXPECT_EQ(before, 1234); // the blank key and 1..1233
    ASSERT_EQ(r->RowAt(true, 1234, got), 0);
    Position same;
    r->Capture(same);
    EXPECT_EQ(same.key, at.key);
    ASSERT_EQ(r->RowAt(false, 0, got), 0);
    r->Read(buf);
    EXPECT_EQ(buf[0].text, "00005000");
    // Closest: the first key at or after the value.
    buf = Row(*s, {"00001234A"});
    ASSERT_EQ(r->Find(nullptr, {0}, buf, true, got, exact), 0);
    ASSERT_TRUE(got);
    EXPECT_FALSE(exact);
    r->Read(buf);
    EXPECT_EQ(buf[0].text, "00001235");
    // Next match of a field after a place; blank finds blank.
    buf = Row(*s, {"", ""});
    ASSERT_EQ(r->Find(&at, {1}, buf, false, got, exact), 0);
    ASSERT_TRUE(got);
    r->Read(buf);
    EXPECT_EQ(buf[0].text, "00001240");
    // A stream from a place, the blank number reading as blank.
    ASSERT_EQ(r->Start(true, &at, got), 0);
    r->Read(buf);
    EXPECT_EQ(buf[0].text, "00001235");
    EXPECT_FALSE(buf[2].blank);
    ASSERT_EQ(r->Step(got), 0);
    r->Read(buf);
    EXPECT_EQ(buf[0].text, "00001236");
    EXPECT_TRUE(buf[2].blank);
    // Fetch by key; a deleted row is gone.
    ASSERT_EQ(r->Fetch(at, got), 0);
    EXPECT_TRUE(got);
    ASSERT_EQ(s->Begin(), 0);
    bool found = false;
    ASSERT_EQ(s->Delete(at.rowid, found), 0);
    EXPECT_TRUE(found);
    ASSERT_EQ(s->Delete(at.rowid, found), 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(s->Commit(), 0);
    ASSERT_EQ(r->Fetch(at, got), 0);
    EXPECT_FALSE(got);
    std::int64_t count = 0;
    ASSERT_EQ(s->Count(count), 0);
    EXPECT_EQ(count, n);
}

// Gathered appends stream into a COPY that stays open while more come. When
// the server ends that COPY meanwhile (the statement cancelled, or the
// connection cut), the load must fail where the engine can see it (an append
// or the commit), never end as a success, and leave none of its rows.
TEST_F(PgStoreTest, ALoadCutOffMidwayFailsAndKeepsNothing) {
    for (const char* how : {"pg_cancel_backend", "pg_terminate_backend"}) {
        SCOPED_TRACE(how);
        std::string p = Create("abbruch", {"NR", "NAME"}, {"A8", "A20"});
        FIELDHANDLE key = 1;
        ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
        auto s = Attach(p);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->Begin(), 0);
        int i = 0;
        auto add = [&] {
            char nr[16];
            std::snprintf(nr, sizeof nr, "%08d", ++i);
            std::int64_t rowid = 0;
            return s->Insert(Row(*s, {nr, "Müller-Lüdenscheidt"}), rowid);
        };
        for (int k = 0; k < 20000; ++k) ASSERT_EQ(add(), 0); // several blocks sent
        pg::Connection other;
        ASSERT_EQ(other.Open(pgtest::ServerUri()), 0);
        pg::Params q;
        q.Bytes("COPY " + QuoteIdent(p.substr(p.rfind('/') + 1)) + "%");
        pg::Result r;
        ASSERT_EQ(other.Exec(std::string("SELECT ") + how +
                                 "(pid) FROM pg_stat_activity WHERE query LIKE $1 AND "
                                 "state='active' AND pid<>pg_backend_pid()",
                             q, &r),
                  0);
        ASSERT_EQ(r.Rows(), 1) << "the load's COPY is open on the server";
        PXCODE err = 0;
        for (int k = 0; k < 20000 && !err; ++k) err = add();
        if (!err) err = s->Commit();
        EXPECT_NE(err, 0);
        s.reset();
        auto fresh = Attach(p);
        ASSERT_TRUE(fresh);
        std::int64_t count = -1;
        ASSERT_EQ(fresh->Count(count), 0);
        EXPECT_EQ(count, 0);
    }
}

// Counts of a large table are kept between calls; every change, by this
// connection or another workstation's, committed or rolled back, must show.
TEST_F(PgStoreTest, ACountIsNeverOlderThanTheTable) {
    std::string p = Create("zaehlen", {"NR", "NAME"}, {"A8", "A20"});
    FIELDHANDLE key = 1;
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    auto here = Attach(p), there = Attach(p);
    ASSERT_TRUE(here && there);
    auto add = [](TableStore& s, const char* nr, std::int64_t& rowid) {
        return s.Insert(Row(s, {nr, "Meyer"}), rowid);
    };
    auto count = [](TableStore& s) {
        std::int64_t n = -1;
        EXPECT_EQ(s.Count(n), 0);
        return n;
    };
    EXPECT_EQ(count(*here), 0);
    std::int64_t first = 0, rowid = 0;
    ASSERT_EQ(there->Begin(), 0);
    ASSERT_EQ(add(*there, "00000001", first), 0);
    ASSERT_EQ(add(*there, "00000002", rowid), 0);
    EXPECT_EQ(count(*here), 0); // not committed yet
    ASSERT_EQ(there->Commit(), 0);
    EXPECT_EQ(count(*here), 2);
    EXPECT_EQ(count(*here), 2);
    ASSERT_EQ(here->Begin(), 0);
    ASSERT_EQ(add(*here, "00000003", rowid), 0);
    EXPECT_EQ(count(*here), 3); // our own open transaction
    here->Rollback();
    EXPECT_EQ(count(*here), 2);
    ASSERT_EQ(here->Begin(), 0);
    ASSERT_EQ(add(*here, "00000004", rowid), 0);
    ASSERT_EQ(here->Commit(), 0);
    EXPECT_EQ(count(*here), 3);
    EXPECT_EQ(count(*there), 3);
    ASSERT_EQ(there->Begin(), 0);
    bool found = false;
    ASSERT_EQ(there->Delete(first, found), 0);
    ASSERT_TRUE(found);
    ASSERT_EQ(there->Commit(), 0);
    EXPECT_EQ(count(*here), 2);
    EXPECT_EQ(count(*there), 2);
}

TEST_F(PgStoreTest, StructuralOperationsKeepTheirCodes) {
    std::string p = Create("struktur", {"KDNR", "NAME"}, {"A6", "A20"});
    std::string q = Path("ziel");
    int flag = 0;
    ASSERT_EQ(st.Exists(p.c_str(), flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(st.Exists(q.c_str(), flag), 0);
    EXPECT_EQ(flag, 0);
    FIELDHANDLE key = 1, name = 2, two[] = {1, 2};
    EXPECT_EQ(st.KeyAdd(p.c_str(), 1, &name, PXSECONDARY), PXERR_TABLENOTINDEXED);
    {
        auto s = Attach(p);
        ASSERT_EQ(s->Begin(), 0);
        std::int64_t rowid;
        ASSERT_EQ(s->Insert(Row(*s, {"1", "a"}), rowid), 0);
        ASSERT_EQ(s->Insert(Row(*s, {"1", "b"}), rowid), 0);
        ASSERT_EQ(s->Commit(), 0);
        // Open elsewhere: every structural operation is refused.
        EXPECT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), PXERR_TABLEBUSY);
        EXPECT_EQ(st.Delete(p.c_str()), PXERR_TABLEBUSY);
        EXPECT_EQ(st.Rename(p.c_str(), q.c_str()), PXERR_TABLEBUSY);
    }
    // Two rows of one key: no primary index, and the table is unchanged.
    EXPECT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), PXERR_KEYVIOL);
    {
        auto s = Attach(p);
        bool found = false;
        ASSERT_EQ(s->Begin(), 0);
        auto r = s->NewReader(0);
        bool got = false;
        ASSERT_EQ(r->Start(true, nullptr, got), 0);
        Position first;
        r->Capture(first);
        ASSERT_EQ(s->Delete(first.rowid, found), 0);
        ASSERT_EQ(s->Commit(), 0);
    }
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    EXPECT_EQ(st.KeyAdd(p.c_str(), 2, two, PXPRIMARY), PXERR_TABLEINDEXED);
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &name, PXSECONDARY), 0);
    ASSERT_EQ(st.Rename(p.c_str(), q.c_str()), 0);
    EXPECT_EQ(st.Rename(p.c_str(), q.c_str()), PXERR_TABLENOTFOUND);
    {
        auto s = Attach(q);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->schema.keyFields, 1);
        EXPECT_EQ(s->schema.secondary.count(2), 1u);
        EXPECT_EQ(Scan(*s, 2, 1, true), std::vector<std::string>{"b"});
    }
    EXPECT_EQ(st.KeyDrop(q.c_str(), 1), PXERR_SINDEXNOTFOUND);
    ASSERT_EQ(st.KeyDrop(q.c_str(), 0), 0);
    EXPECT_EQ(st.KeyDrop(q.c_str(), 0), PXERR_TABLENOTINDEXED);
    // Created over: the old rows are gone.
    std::vector<FieldDef> defs;
    const char* names[] = {"X"};
    const char* types[] = {"S"};
    ASSERT_EQ(CheckFields(1, names, types, defs), 0);
    ASSERT_EQ(st.Create(q.c_str(), defs), 0);
    {
        auto s = Attach(q);
        std::int64_t n = -1;
        ASSERT_EQ(s->Count(n), 0);
        EXPECT_EQ(n, 0);
    }
    ASSERT_EQ(st.Delete(q.c_str()), 0);
    EXPECT_EQ(st.Delete(q.c_str()), PXERR_TABLENOTFOUND);
    Attach(q, PXERR_TABLENOTFOUND);
    // Names the server cannot hold and the catalog's own are refused.
    EXPECT_EQ(st.Delete((pgtest::ServerUri() + "/px_tables").c_str()), PXERR_INVTABLENAME);
    EXPECT_EQ(st.Exists((pgtest::ServerUri() + "/" + std::string(64, 'A')).c_str(), flag),
              PXERR_INVTABLENAME);
}

TEST_F(PgStoreTest, OneWriterAtATimeAndLocksBetweenConnections) {
    std::string p = Create("sperren", {"KDNR"}, {"A6"});
    auto a = Attach(p), b = Attach(p);
    ASSERT_TRUE(a && b);
    SetLockWait(std::chrono::milliseconds(300));
    ASSERT_EQ(a->Begin(), 0);
    std::int64_t rowid;
    ASSERT_EQ(a->Insert(Row(*a, {"1"}), rowid), 0);
    std::int64_t v = b->DataVersion();
    EXPECT_EQ(b->Begin(), PXERR_LOCKTIMEOUT);
    EXPECT_FALSE(b->TxnOpen());
    ASSERT_EQ(a->Commit(), 0);
    EXPECT_NE(b->DataVersion(), v); // b sees that the table changed
    ASSERT_EQ(b->Begin(), 0);
    b->Rollback();
    SetLockWait(kLockWait);

    // The write lock: exclusive in one, refused in the other; shared in both.
    PXCODE err = 0;
    EXPECT_TRUE(a->TryLock(LockSlot::Write, LockMode::Exclusive, err));
    EXPECT_FALSE(b->TryLock(LockSlot::Write, LockMode::Shared, err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(b->OthersHold(LockSlot::Write));
    EXPECT_TRUE(a->TryLock(LockSlot::Write, LockMode::Shared, err));
    EXPECT_TRUE(b->TryLock(LockSlot::Write, LockMode::Shared, err));
    EXPECT_FALSE(a->TryLock(LockSlot::Write, LockMode::Exclusive, err));
    EXPECT_TRUE(b->TryLock(LockSlot::Write, LockMode::None, err));
    EXPECT_TRUE(a->TryLock(LockSlot::Write, LockMode::Exclusive, err));
    // A full lock needs the others gone; while it is held, opens are refused.
    EXPECT_FALSE(a->TryLock(LockSlot::Table, LockMode::Exclusive, err));
    b.reset();
    EXPECT_TRUE(a->TryLock(LockSlot::Table, LockMode::Exclusive, err));
    Attach(p, PXERR_TABLELOCKED);
    a.reset();
    EXPECT_TRUE(Attach(p));
}

} // namespace
