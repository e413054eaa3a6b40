// A throw-away installation for print runs: ZOLAN.INI with a data directory
// of real address tables, the form in use, and a main settings file whose
// default printer is a PDF file that the tests read back.
#pragma once

#include "labels/tests/fixture.h"
#include "platform/testsupport/pdftext.h"
#include "wengine/adrtable.h"
#include "wengine/zmtools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

class PrintTest : public LabelsTest {
protected:
    void SetUp() override {
        LabelsTest::SetUp();
        data = dir.Path() + "daten/";
        ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
        WriteIni("[Zoleti]\r\nDaten=" + data + "\r\nFORMDATEI=" + forms + "\r\n");
        ASSERT_TRUE(ReadDataPaths(ini.c_str(), "Zoleti", "Daten", kMaxDataDirectory));
        CurrentForm = Form("Muster;70;36;3;8;0;0;0;4.5");
        pdf = dir.File("etiketten.pdf");
        WriteWinIni("device=PDF,pdf," + pdf);
    }

    static TAdressRecord Address(int n, const char* anrede = nullptr,
                                 const char* vorname = nullptr) {
        TAdressRecord r;
        ClearAdressRecord(r);
        const std::string k = (n < 10 ? "0" : "") + std::to_string(n);
        platform::FormatText(r.KDNR, sizeof r.KDNR, "%06d", n);
        platform::CopyText(r.ANREDE, anrede ? std::string(anrede) : "Anrede" + k);
        platform::CopyText(r.VORNAME, vorname ? std::string(vorname) : "Vorname" + k);
        platform::CopyText(r.NAME, "Name" + k);
        platform::CopyText(r.STRASSE, "Straße" + k);
        platform::CopyText(r.PLZ, "123" + k);
        platform::CopyText(r.STADT, "Stadt" + k);
        platform::CopyText(r.Firma, "Firma" + k); // never printed
        return r;
    }
    // Records 1..n.
    static std::vector<TAdressRecord> Addresses(int n) {
        std::vector<TAdressRecord> all;
        for (int i = 1; i <= n; ++i) all.push_back(Address(i));
        return all;
    }

    // A table of the address layout in the data directory, in key order.
    void MakeTable(const char* name, const std::vector<TAdressRecord>& records) {
        TAdressTable t((data + name).c_str());
        ASSERT_EQ(t.GetStatus(), 0);
        ASSERT_EQ(t.OpenOnIndex(0, 0), 0);
        for (const TAdressRecord& r : records) ASSERT_EQ(t.InsertRecord(r), 0);
        ASSERT_EQ(t.CloseTable(), 0);
    }

    // Overwrites the middle one of the pages that hold the table's rows (or,
    // with indexes, of each of its indexes), as a failing disk would; returns
    // false when the file has no such page.
    bool DamageMiddlePage(const char* name, bool indexes = false) const {
        const std::string file = data + name + ".DB";
        sqlite3* db = nullptr;
        std::map<std::string, std::vector<long>> leaves; // by table or index
        long pageSize = 0;
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_stmt* st = nullptr;
            const std::string which =
                indexes ? "(SELECT name FROM sqlite_master WHERE type='index' AND "
                          "tbl_name='records')"
                        : "('records')";
            const std::string sql = "SELECT name, pageno, (SELECT page_size FROM "
                                    "pragma_page_size) FROM dbstat WHERE name IN " +
                                    which + " AND pagetype='leaf' ORDER BY name, path";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) {
                    leaves[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].push_back(
                        sqlite3_column_int64(st, 1));
                    pageSize = sqlite3_column_int64(st, 2);
                }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        if (leaves.empty()) return false;
        std::string bytes = testsupport::ReadFileBytes(file);
        for (const auto& [btree, pages] : leaves) {
            // A leaf below a root, never the root itself.
            if (pages.size() < (indexes ? 2u : 3u)) return false;
            const auto at = static_cast<std::size_t>((pages[pages.size() / 2] - 1) * pageSize);
            for (std::size_t i = at; i < at + static_cast<std::size_t>(pageSize); ++i)
                bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3F));
        }
        testsupport::WriteFileBytes(file, bytes);
        return true;
    }

    testsupport::PdfText ReadPdf() const { return testsupport::ReadPdfText(pdf); }

    // Where the first line of the label in column c and row r starts, in
    // millimetres from the page's top-left corner.
    static double LabelLeft(int c) {
        return c * (CurrentForm.width + CurrentForm.gapAcross) + CurrentForm.marginLeft + 5;
    }
    static double LabelTop(int r) {
        return r * (CurrentForm.height + CurrentForm.gapDown) + CurrentForm.marginTop + 5;
    }
    // The label of record n (by its salutation) is on page at (c, r).
    void ExpectLabel(const testsupport::PdfText& text, int n, int page, int c, int r) const {
        EXPECT_EQ(Cells(text, n), (std::vector<Cell>{{page, c, r}})) << "label " << n;
    }
    // Where the labels of record n are: page, column and row of each, in
    // that order, found by their salutations within 0.5 mm of the grid.
    struct Cell {
        int page, c, r;
        auto operator<=>(const Cell&) const = default;
    };
    static std::vector<Cell> Cells(const testsupport::PdfText& text, int n) {
        const std::string k = (n < 10 ? "0" : "") + std::to_string(n);
        std::vector<Cell> cells;
        for (const testsupport::PdfWord& w : text.FindAll("Anrede" + k)) {
            const int c = static_cast<int>(
                std::lround((w.left - LabelLeft(0)) / (CurrentForm.width + CurrentForm.gapAcross)));
            const int r = static_cast<int>(
                std::lround((w.top - LabelTop(0)) / (CurrentForm.height + CurrentForm.gapDown)));
            EXPECT_NEAR(w.left, LabelLeft(c), 0.5) << "label " << n;
            EXPECT_NEAR(w.top, LabelTop(r), 0.5) << "label " << n;
            cells.push_back({w.page, c, r});
        }
        std::sort(cells.begin(), cells.end());
        return cells;
    }

    std::string data;
    std::string pdf;
};
