// The collation extension gives other SQLite programs the engine's order: the
// engine's own tables check out under it, sort as the engine's indexes do,
// and take rows that the engine then finds in order.
#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "reindex/tests/tablekit.h"
#include "wengine/wengine.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

using tablekit::Column;
using tablekit::Field;
using tablekit::Row;

namespace {

// Names whose order only the collation knows: case, umlauts, ß as ss,
// ligatures, accents, digits and punctuation (Windows-1252).
const std::vector<std::string> kNames = {
    "Müller",       "Muller", "MUELLER", "Mueller", "müller", "Straße", "Strasse",
    "Strase",       "Ørsted", "Œuvre",   "Oeuvre",  "Öztürk", "Ozturk", "Ägidius",
    "Aegidius",     "Zander", "zander",  "Élise",   "Elise",  "10 Uhr", "9 Uhr",
    "-Bindestrich", " Blank", "Šimon",   "Simon",   "Þór",    "Thor",   "Æsir",
    "Aesir",        "",       "Bäcker",  "Backer"};

class Collation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        tablekit::CreateTable(table, {{"KDNR", "A6"}, {"NAME", "A30"}}, true, {2});
        std::vector<Row> rows;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            rows.push_back({std::string(6 - number.size(), '0') + number, kNames[i]});
        }
        tablekit::AddRows(table, rows);
    }
    void TearDown() override {
        if (db) sqlite3_close(db);
    }
    // The table file as any SQLite program opens it; with the extension loaded when asked.
    void Open(bool withExtension) {
        ASSERT_EQ(sqlite3_open_v2((table + ".DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        if (!withExtension) return;
        ASSERT_EQ(sqlite3_enable_load_extension(db, 1), SQLITE_OK);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_load_extension(db, PX_INTL_EXTENSION, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }
    // The first column of every row, or "error: ..." as the only entry; the
    // SQL and the values in Windows-1252, the store's UTF-8 converted.
    std::vector<std::string> Query(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, platform::AnsiToUtf8(sql).c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                out.push_back(platform::Utf8ToAnsi(text ? text : ""));
            }
        if (rc != SQLITE_DONE) out = {std::string("error: ") + sqlite3_errmsg(db)};
        sqlite3_finalize(st);
        return out;
    }

    testsupport::TempDir dir;
    std::string table = dir.File("ADRESS");
    sqlite3* db = nullptr;
};

TEST_F(Collation, SortsAndChecksTheEnginesTablesAsTheEngineDoes) {
    Open(true);
    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // The engine's index on NAME against any query that sorts by the collation.
    const std::vector<std::string> engineOrder = Column(table, 2, 2);
    ASSERT_EQ(engineOrder.size(), kNames.size());
    EXPECT_EQ(Query("SELECT NAME FROM records ORDER BY NAME, KDNR"), engineOrder);
    EXPECT_EQ(Query("SELECT NAME FROM records NOT INDEXED ORDER BY NAME COLLATE PX_INTL, KDNR"),
              engineOrder);
    // Equal only when equal byte for byte, as the engine's keys are.
    EXPECT_EQ(Query("SELECT count(*) FROM records WHERE NAME = 'Muller'"),
              std::vector<std::string>{"1"});

    // A row added here lands in the engine's index where the engine expects it.
    ASSERT_EQ(Query("INSERT INTO records(KDNR, NAME) VALUES('000099', 'Mü')"),
              std::vector<std::string>{});
    sqlite3_close(db);
    db = nullptr;
    const std::vector<std::string> after = Column(table, 2, 2);
    ASSERT_EQ(after.size(), kNames.size() + 1);
    Open(true);
    EXPECT_EQ(Query("SELECT NAME FROM records ORDER BY NAME, KDNR"), after);
    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(Collation, WithoutTheExtensionRowsReadInStoredOrderOnly) {
    Open(false);
    EXPECT_EQ(Query("SELECT NAME FROM records WHERE KDNR = '000001' COLLATE BINARY"),
              std::vector<std::string>{"Müller"});
    EXPECT_EQ(Query("SELECT NAME FROM records WHERE NAME LIKE 'stra%' ORDER BY rowid"),
              (std::vector<std::string>{"Straße", "Strasse", "Strase"}));
    const std::vector<std::string> refused = {"error: no such collation sequence: PX_INTL"};
    for (const char* sql :
         {"SELECT NAME FROM records ORDER BY NAME", "SELECT count(*) FROM records",
          "SELECT NAME FROM records WHERE KDNR = '000001'",
          "INSERT INTO records(KDNR, NAME) VALUES('000099', 'X')"})
        EXPECT_EQ(Query(sql), refused) << sql;
}

TEST_F(Collation, TheSqliteShellLoadsIt) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"),
                {QString::fromStdString(table + ".DB"),
                 QStringLiteral(".load ") + QStringLiteral(PX_INTL_EXTENSION).chopped(3),
                 QStringLiteral("SELECT NAME FROM records WHERE NAME LIKE 'M%' ORDER BY NAME, "
                                "KDNR")});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()),
              QStringLiteral("MUELLER\nMueller\nMuller\nMüller\nmüller\n"));
}

} // namespace
