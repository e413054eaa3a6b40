// Tables: creation, description, removal, renaming and indexes.
#include "pxengine/tests/fixture.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxtest {
namespace {

// Drives the engine's calls for whole tables and checks both the code returned and what is left
// afterwards. Tests usually create a table, fill it through a handle, close the handle, change the
// structure and open the table again to look at its rows. The closing matters, because the engine
// refuses structural changes with PXERR_TABLEOPEN while a handle is open here. Existence is asked
// of the engine itself, while the file system is asked only about the side files. That query
// reports a failed call with EXPECT, since gtest's ASSERT cannot stand in a function that returns
// a value.
bool Exists(const std::string& path) {
    int flag = -1;
    EXPECT_EQ(PXTblExist(path.c_str(), &flag), 0);
    return flag == 1;
}

// Any failure of stat counts as absent, not only a missing file.
bool FileThere(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

TEST_F(EngineTest, CreatedTableDescribesItsFieldsInOrder) {
    const char* names[] = {"KDNR", "Betrag", "Preis", "Anzahl", "Datum", "Straße"};
    // Lower case is given on purpose: "s" and "a40" must come back as "S" and "A40", so the engine
    // stores the type text in one normal form.
    const char* types[] = {"A6", "N", "$", "s", "D", "a40"};
    std::string p = Path("MIX");
    ASSERT_EQ(PXTblCreate(p.c_str(), 6, names, types), 0);
    TABLEHANDLE th = Open(p);
    int n = 0;
    ASSERT_EQ(PXRecNFlds(th, &n), 0);
    EXPECT_EQ(n, 6);
    const char* expectTypes[] = {"A6", "N", "$", "S", "D", "A40"};
    // Field handles count from 1, so handle 1 belongs to names[0]; hence the fh - 1 in the
    // comparisons.
    for (FIELDHANDLE fh = 1; fh <= 6; ++fh) {
        char name[32], type[8];
        ASSERT_EQ(PXFldName(th, fh, sizeof name, name), 0);
        ASSERT_EQ(PXFldType(th, fh, sizeof type, type), 0);
        EXPECT_STREQ(name, names[fh - 1]);
        EXPECT_STREQ(type, expectTypes[fh - 1]);
    }
    FIELDHANDLE fh = 0;
    // Names are looked up without regard to case: "betrag" finds "Betrag", the second field.
    EXPECT_EQ(PXFldHandle(th, "betrag", &fh), 0);
    EXPECT_EQ(fh, 2);
    EXPECT_EQ(PXFldHandle(th, "STRASSE", &fh), PXERR_INVFIELDNAME); // ß is not SS
    EXPECT_EQ(PXFldHandle(th, "STRAßE", &fh), 0);
    EXPECT_EQ(fh, 6);
    // Room for three characters and the closing zero, so "Betrag" is cut to "Bet". The call
    // reports the short buffer but still leaves a terminated string.
    char small[4];
    EXPECT_EQ(PXFldName(th, 2, sizeof small, small), PXERR_BUFTOOSMALL);
    EXPECT_STREQ(small, "Bet");
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(EngineTest, TableFileIsAnOrdinarySqliteDatabase) {
    PXTEST_FILES_ONLY();
    std::string p = Path("ADRESS");
    CreateSmall(p, true, true);
    TABLEHANDLE th = Open(p);
    ASSERT_EQ(Add(th, "000001", "Müller", "80331"), 0);
    ASSERT_EQ(PXTblClose(th), 0);

    sqlite3* db = nullptr;
    // The engine's handle is closed by now. Opening read-only keeps this check from changing the
    // file it looks at.
    ASSERT_EQ(sqlite3_open_v2((p + ".DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // Preparing the statement is a check in itself: SQLite refuses it unless the table is called
    // records and has columns named like the fields.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT KDNR, NAME, PLZ FROM records", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // SQLite counts result columns from 0, so 1 is NAME. C3 BC is ü in UTF-8. The text belongs to
    // the statement, so it must be compared before the finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "M\xC3\xBCller");
    sqlite3_finalize(s);
    // WAL mode is recorded in the database file, so this separate connection sees what the engine
    // has set.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(EngineTest, ExistDeleteAndRename) {
    std::string a = Path("ADRESS"), b = Path("ADRESS0");
    EXPECT_FALSE(Exists(a));
    CreateSmall(a);
    EXPECT_TRUE(Exists(a));
    TABLEHANDLE th = Open(a);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXTblClose(th), 0);

    // The rows move with the name, and neither the table nor its .LCK file may stay behind under
    // the old one.
    ASSERT_EQ(PXTblRename(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(FileThere(a + ".LCK"));
    th = Open(b);
    EXPECT_EQ(Get(th, 2), "Abel");
    ASSERT_EQ(PXTblClose(th), 0);

    // A rename never replaces a table.
    CreateSmall(a);
    // Both tables exist here. Reading "Abel" from b afterwards shows that the refused call left
    // the target as it was, not overwritten by the empty new table.
    EXPECT_EQ(PXTblRename(a.c_str(), b.c_str()), PXERR_INVFILENAME);
    th = Open(b);
    EXPECT_EQ(Get(th, 2), "Abel");
    ASSERT_EQ(PXTblClose(th), 0);

    // A deletion also has to take the side files along, the write-ahead log and the lock file.
    ASSERT_EQ(PXTblDelete(b.c_str()), 0);
    EXPECT_FALSE(Exists(b));
    EXPECT_FALSE(FileThere(b + ".DB-wal"));
    EXPECT_FALSE(FileThere(b + ".LCK"));
    EXPECT_EQ(PXTblDelete(b.c_str()), PXERR_TABLENOTFOUND);
    // Here the source is missing and the target a exists, so two refusals would be possible. The
    // missing source is the one reported.
    EXPECT_EQ(PXTblRename(b.c_str(), a.c_str()), PXERR_TABLENOTFOUND);
}

TEST_F(EngineTest, ReplacePutsOneTableInThePlaceOfAnother) {
    // The name gone has no table until the last step: first it is a source that is not found, then
    // a free target.
    std::string a = Path("ADRESS"), work = Path("NEU"), gone = Path("GONE");
    CreateSmall(a);
    TABLEHANDLE th = Open(a);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    CreateSmall(work, true, true);
    th = Open(work);
    // The literals are split because a hex escape takes in every hex digit that follows:
    // "\xE4cker" would read the c as part of the number, and "\xC7elik" the e.
    ASSERT_EQ(Add(th, "000002",
                  "B\xE4"
                  "cker"),
              0);
    ASSERT_EQ(Add(th, "000003",
                  "\xC7"
                  "elik"),
              0);

    // Neither may be open here; both stay as they were.
    EXPECT_EQ(PXTblReplace(work.c_str(), a.c_str()), PXERR_TABLEOPEN);
    ASSERT_EQ(PXTblClose(th), 0);
    th = Open(a);
    EXPECT_EQ(PXTblReplace(work.c_str(), a.c_str()), PXERR_TABLEOPEN);
    ASSERT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(PXTblReplace(gone.c_str(), a.c_str()), PXERR_TABLENOTFOUND);
    EXPECT_EQ(PXTblReplace(a.c_str(), a.c_str()), PXERR_INVFILENAME);

    // The table is moved, not copied: afterwards a holds the two rows of work, its own row "Abel"
    // is gone, and work no longer exists.
    ASSERT_EQ(PXTblReplace(work.c_str(), a.c_str()), 0);
    EXPECT_FALSE(Exists(work));
    th = Open(a, 2); // the new table's secondary index came with it
    EXPECT_EQ(Column(th, 2), (std::vector<std::string>{"B\xE4"
                                                       "cker",
                                                       "\xC7"
                                                       "elik"}));
    ASSERT_EQ(PXTblClose(th), 0);

    // Without a table to replace it is a rename.
    ASSERT_EQ(PXTblReplace(a.c_str(), gone.c_str()), 0);
    EXPECT_FALSE(Exists(a));
    th = Open(gone);
    EXPECT_EQ(Get(th, 1), "000002");
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(EngineTest, ListNamesTheTablesOfADataDirectory) {
    std::string dirPath = Path("");
    // Path puts something in front of each name. What follows the last slash is the prefix of this
    // test's tables, what precedes it the directory. The prefix must be taken before dirPath is
    // cut.
    std::string prefix = dirPath.substr(dirPath.rfind('/') + 1);
    dirPath.resize(dirPath.rfind('/') + 1);
    CreateSmall(Path("ADRESS"));
    CreateSmall(Path("ADTELE"));
    CreateSmall(Path("ALT"));
    ASSERT_EQ(PXTblDelete(Path("ALT").c_str()), 0);
    std::vector<std::string> names, ours;
    ASSERT_EQ(PXTblList(dirPath.c_str(), names), 0);
    // The directory may hold tables of others, so only names with our prefix count, and they are
    // compared without it.
    for (const std::string& n : names)
        if (n.compare(0, prefix.size(), prefix) == 0) ours.push_back(n.substr(prefix.size()));
    // ALT was deleted before the listing and must not appear.
    EXPECT_EQ(ours, (std::vector<std::string>{"ADRESS", "ADTELE"}));
    if (OnServer()) return;
    std::string missing = dirPath + "fehlt";
    EXPECT_EQ(PXTblList(missing.c_str(), names), PXERR_DIRNOTFOUND);
    // names still held the entries of the first listing, so the failed call must have emptied it.
    EXPECT_TRUE(names.empty());
}

TEST_F(EngineTest, CreationRefusesBadDescriptions) {
    // The count n is passed apart from the vectors, so that "no fields" can give 0 along with
    // valid arrays. Several cases sit just past a limit: #33 where #32 is allowed, B241 where B240
    // is.
    struct Case {
        const char* what;
        int n;
        std::vector<const char*> names, types;
        PXCODE code;
    } cases[] = {
        {"no fields", 0, {"A"}, {"A1"}, PXERR_INVARG},
        {"unknown type", 1, {"A"}, {"X"}, PXERR_INVARG},
        {"memo without its size", 1, {"A"}, {"M"}, PXERR_INVARG},
        {"blob leader over 240", 1, {"A"}, {"B241"}, PXERR_INVARG},
        {"BCD of 33 decimals", 1, {"A"}, {"#33"}, PXERR_INVARG},
        {"bytes of width 0", 1, {"A"}, {"Y0"}, PXERR_INVARG},
        {"long with a width", 1, {"A"}, {"I4"}, PXERR_INVARG},
        {"alpha too wide", 1, {"A"}, {"A256"}, PXERR_INVARG},
        {"alpha without width", 1, {"A"}, {"A"}, PXERR_INVARG},
        {"empty name", 1, {""}, {"A1"}, PXERR_INVFIELDNAME},
        {"name led by a blank", 1, {" A"}, {"A1"}, PXERR_INVFIELDNAME},
        {"name of 26 characters", 1, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {"A1"}, PXERR_INVFIELDNAME},
        {"same name twice", 2, {"Name", "NAME"}, {"A1", "A2"}, PXERR_INVFIELDNAME},
        {"same umlaut name twice", 2, {"Größe", "GRÖßE"}, {"A1", "A2"}, PXERR_INVFIELDNAME},
    };
    std::string p = Path("T");
    for (const Case& c : cases) {
        EXPECT_EQ(PXTblCreate(p.c_str(), c.n, c.names.data(), c.types.data()), c.code) << c.what;
        // p is never created successfully in this test, so a table found here would be the remains
        // of a refused call.
        EXPECT_FALSE(Exists(p)) << c.what;
    }
    EXPECT_EQ(PXTblCreate(p.c_str(), 1, nullptr, kTypes), PXERR_INVARG);
    std::string missingDir = Path("nodir/T");
    if (!OnServer()) {
        EXPECT_EQ(PXTblCreate(missingDir.c_str(), 3, kNames, kTypes), PXERR_DIRNOTFOUND);
    }
    EXPECT_EQ(PXTblCreate("", 3, kNames, kTypes), PXERR_INVTABLENAME);
}

TEST_F(EngineTest, CreateOverAnExistingTableReplacesIt) {
    std::string p = Path("T");
    CreateSmall(p);
    TABLEHANDLE th = Open(p);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    const char* names[] = {"X"};
    const char* types[] = {"N"};
    ASSERT_EQ(PXTblCreate(p.c_str(), 1, names, types), 0);
    th = Open(p);
    // Starts at -1 so that the 0 expected below must come from the call.
    RECORDNUMBER n = -1;
    EXPECT_EQ(PXTblNRecs(th, &n), 0);
    EXPECT_EQ(n, 0);
    int nf = 0;
    EXPECT_EQ(PXRecNFlds(th, &nf), 0);
    // One field instead of three shows that the old structure went too, not just the rows.
    EXPECT_EQ(nf, 1);
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(EngineTest, StructuralOperationsWaitForTheTableToBeClosedHere) {
    std::string p = Path("T"), q = Path("U");
    CreateSmall(p, true, true);
    TABLEHANDLE th = Open(p);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    FIELDHANDLE three = 3;
    // Index 0 stands for the primary index, other numbers for the secondary index on the field of
    // that number.
    EXPECT_EQ(PXKeyDrop(p.c_str(), 0), PXERR_TABLEOPEN);
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &three, PXINCSECONDARY), PXERR_TABLEOPEN);
    EXPECT_EQ(PXTblDelete(p.c_str()), PXERR_TABLEOPEN);
    EXPECT_EQ(PXTblRename(p.c_str(), q.c_str()), PXERR_TABLEOPEN);
    EXPECT_EQ(PXTblCreate(p.c_str(), 3, kNames, kTypes), PXERR_TABLEOPEN);
    // The handle opened before the five refused calls must still read its row.
    EXPECT_EQ(Get(th, 2), "Abel");
    ASSERT_EQ(PXTblClose(th), 0);
    TABLEHANDLE byName = 0;
    // Opening by index 2 proves that the refused PXKeyDrop has not taken the secondary index away.
    EXPECT_EQ(PXTblOpen(p.c_str(), &byName, 2, 0), 0);
    EXPECT_EQ(PXTblClose(byName), 0);
}

TEST_F(EngineTest, IndexesAreAddedAndDropped) {
    std::string p = Path("T");
    CreateSmall(p, false);
    TABLEHANDLE th = Open(p);
    // "000001" comes twice, which a table without a key accepts. That is what makes the primary
    // key fail further down.
    for (const char* k : {"000003", "000001", "000002", "000001"}) ASSERT_EQ(Add(th, k, "X"), 0);
    // Without an index the rows keep their order of arrival.
    EXPECT_EQ(Column(th, 1), (std::vector<std::string>{"000003", "000001", "000002", "000001"}));
    ASSERT_EQ(PXTblClose(th), 0);

    FIELDHANDLE one = 1, two = 2;
    EXPECT_EQ(PXKeyDrop(p.c_str(), 0), PXERR_TABLENOTINDEXED);
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &two, PXINCSECONDARY), PXERR_TABLENOTINDEXED);
    // Rows 2 and 4 share "000001", so the key cannot be unique. Deleting the last row leaves 3, 1,
    // 2, and the same call then succeeds.
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), PXERR_KEYVIOL);
    th = Open(p);
    ASSERT_EQ(PXRecLast(th), 0);
    ASSERT_EQ(PXRecDelete(th), 0);
    ASSERT_EQ(PXTblClose(th), 0);

    ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0);
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0); // the same key again: rebuilt
    FIELDHANDLE both[] = {1, 2};
    // A different key is not put in place of the existing one; only the same key may be given
    // again.
    EXPECT_EQ(PXKeyAdd(p.c_str(), 2, both, PXPRIMARY), PXERR_TABLEINDEXED);
    FIELDHANDLE notFirst[] = {2};
    // A primary key has to start with field 1, and a secondary index covers a single field.
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, notFirst, PXPRIMARY), PXERR_INVARG);
    EXPECT_EQ(PXKeyAdd(p.c_str(), 2, both, PXINCSECONDARY), PXERR_INVARG);
    FIELDHANDLE nine = 9;
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &nine, PXINCSECONDARY), PXERR_INVFIELDHANDLE);
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &two, 7), PXERR_INVARG);
    th = Open(p);
    EXPECT_EQ(Column(th, 1), (std::vector<std::string>{"000001", "000002", "000003"}));
    ASSERT_EQ(PXTblClose(th), 0);

    TABLEHANDLE sec = 0;
    EXPECT_EQ(PXTblOpen(p.c_str(), &sec, 2, 0), PXERR_SINDEXNOTFOUND);
    ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &two, PXSECONDARY), 0);
    ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &two, PXINCSECONDARY), 0); // rebuilt
    EXPECT_EQ(PXTblOpen(p.c_str(), &sec, 2, 0), 0);
    EXPECT_EQ(PXTblClose(sec), 0);
    EXPECT_EQ(PXKeyDrop(p.c_str(), 3), PXERR_SINDEXNOTFOUND);
    // Dropping the primary index takes the secondary ones with it, as the next two calls show.
    ASSERT_EQ(PXKeyDrop(p.c_str(), 0), 0);
    EXPECT_EQ(PXTblOpen(p.c_str(), &sec, 2, 0), PXERR_SINDEXNOTFOUND);
    EXPECT_EQ(PXKeyDrop(p.c_str(), 0), PXERR_TABLENOTINDEXED);
}

TEST_F(EngineTest, BlankKeysCountAsKeys) {
    std::string p = Path("T");
    CreateSmall(p, false);
    TABLEHANDLE th = Open(p);
    ASSERT_EQ(Add(th, "", "A"), 0);
    ASSERT_EQ(Add(th, "", "B"), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    FIELDHANDLE one = 1;
    // Two blank keys collide like any other equal values. Once the row "B" is deleted, one blank
    // key may stay.
    EXPECT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), PXERR_KEYVIOL);
    th = Open(p);
    ASSERT_EQ(PXRecLast(th), 0);
    ASSERT_EQ(PXRecDelete(th), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0);
    th = Open(p);
    EXPECT_EQ(Add(th, "", "C"), PXERR_KEYVIOL);
    ASSERT_EQ(Add(th, "000001", "D"), 0);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    // The current record is the one just added, "D". Blanking its key would make it equal to the
    // key of "A", so an update has to be refused as an append is.
    ASSERT_EQ(PXRecGet(th, rh), 0);
    ASSERT_EQ(PXPutAlpha(rh, 1, ""), 0);
    EXPECT_EQ(PXRecUpdate(th, rh), PXERR_KEYVIOL);
    // The blank key sorts before "000001", and the refused update has changed neither row.
    EXPECT_EQ(Column(th, 2), (std::vector<std::string>{"A", "D"}));
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(EngineTest, LeftoversOfAKilledCreationGoWithTheNextChangeOfStructure) {
    PXTEST_FILES_ONLY();
    std::string p = Path("T");
    CreateSmall(p, false);
    // The leftovers carry six characters after ".DB.new-", with or without an SQLite suffix. They
    // are written after CreateSmall, since a change of structure clears them away.
    const char* const stale[] = {".DB.new-a1B2c3", ".DB.new-a1B2c3-journal", ".DB.new-x9y8z7-wal"};
    for (const char* s : stale) testsupport::WriteFileBytes(p + s, "left over");
    // Not the engine's: other names stay.
    for (const char* s : {".DB.new-short", ".DB.newer", "X.DB.new-a1B2c3"})
        testsupport::WriteFileBytes(p + s, "kept");
    FIELDHANDLE one = 1;
    ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0);
    for (const char* s : stale) EXPECT_NE(::access((p + s).c_str(), F_OK), 0) << s;
    for (const char* s : {".DB.new-short", ".DB.newer", "X.DB.new-a1B2c3"})
        EXPECT_EQ(::access((p + s).c_str(), F_OK), 0) << s;
}

} // namespace
} // namespace pxtest
