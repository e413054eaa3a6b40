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
#include <optional>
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
        winIni = dir.File("win.ini");
        if (const char* old = std::getenv("ZOLAN_WININI")) oldWinIni_ = old;
        ::setenv("ZOLAN_WININI", winIni.c_str(), 1);
        WriteWinIni("device=PDF,pdf," + pdf);
    }
    void TearDown() override {
        if (oldWinIni_)
            ::setenv("ZOLAN_WININI", oldWinIni_->c_str(), 1);
        else
            ::unsetenv("ZOLAN_WININI");
        LabelsTest::TearDown();
    }

    // The [windows] section of the main settings file.
    void WriteWinIni(const std::string& lines) {
        testsupport::WriteFileBytes(winIni, "[windows]\r\n" + lines + "\r\n");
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
    std::string winIni;

private:
    std::optional<std::string> oldWinIni_;
};
