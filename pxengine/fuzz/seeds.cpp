// Writes the seed tables of the fuzz corpus: real table files of the engine,
// one file each, into the folder given. They are rewritten with small pages,
// so that the fuzzer's changes hit the structures rather than empty space.
#include "platform/text.h"
#include "pxengine/internal.h"
#include "pxengine/pxengine.h"

#include <cstdio>
#include <sqlite3.h>
#include <string>

namespace {

int Fill(const std::string& path, int rows, bool wide) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    if (int err = PXTblOpen(path.c_str(), &th, 0, 0)) return err;
    PXRecBufOpen(th, &rh);
    char v[32];
    for (int i = 1; i <= rows; ++i) {
        PXRecBufEmpty(rh);
        platform::FormatText(v, sizeof v, "%06d", i);
        PXPutAlpha(rh, 1, v);
        // The byte FC is a Windows-1252 letter outside ASCII, so the text conversion is exercised.
        // i * 7 % 13 gives unsorted values that repeat: rows 1, 2 and 14 get 7, 1 and 7. Every
        // fifth row gets an empty name instead.
        platform::FormatText(v, sizeof v, "M\xFCller %d", i * 7 % 13);
        PXPutAlpha(rh, 2, i % 5 ? v : "");
        PXPutDoub(rh, 4, i * 1.25);
        PXPutShort(rh, 5, static_cast<short>(i));
        PXPutDate(rh, 6, 727000 + i);
        if (wide) {
            // Gives decimals of both signs: row 13 is -19.13 and row 14 is 18.14.
            platform::FormatText(v, sizeof v, "%d.%02d", i * 37 - 500, i % 100);
            PXPutBCD(rh, 7, v);
            // Lengths run through 2, 3, 4 and 1. The length is passed separately because the bytes
            // contain a zero.
            PXPutBytes(rh, 8, 1 + i % 4, "\xFF\x00\x80\x7F");
            // Sizes vary between rows: 53 bytes in row 1, 689 in row 13, 42 in row 14. The longer
            // ones do not fit on a 512-byte page and spill to overflow pages.
            std::string memo(static_cast<std::size_t>(i * 53 % 700), 'm');
            PXPutBlob(rh, 9, static_cast<long>(memo.size()), memo.data());
            PXPutTimeStamp(rh, 11, 730000 + i, i * 1000L);
            PXPutLogical(rh, 12, i % 2);
        }
        if (int err = PXRecAppend(th, rh)) return err;
    }
    return PXTblClose(th);
}

int SmallPages(const std::string& db) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open(db.c_str(), &h);
    // VACUUM writes the indexes again, and SQLite refuses to do that for an index whose collation
    // is unknown to the connection. So both engine collations are registered first.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                                      [](void*, int na, const void* a, int nb, const void* b) {
                                          return pxengine::IntlCompare(a, na, b, nb);
                                      });
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(h, pxengine::kDecimalCollation, SQLITE_UTF8, nullptr,
                                      [](void*, int na, const void* a, int nb, const void* b) {
                                          return pxengine::DecimalCompare(a, na, b, nb);
                                      });
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(h,
                          "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM; "
                          "PRAGMA journal_mode=WAL",
                          nullptr, nullptr, nullptr);
    // Also needed after a failed open, which normally still leaves a handle to release.
    sqlite3_close(h);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || PXWinInit("seeds", PXSHARED)) return 2;
    // The address layout's types, and (wide) those of the old side tables.
    const char* const names[] = {"KDNR",  "NAME", "PLZ",   "Betrag",  "Anzahl",  "Datum",
                                 "Summe", "Roh",  "Notiz", "Zaehler", "Stempel", "Ja"};
    const char* const types[] = {"A6", "A30", "A7",  "$", "S", "D",
                                 "#2", "Y4",  "M10", "+", "@", "L"};
    FIELDHANDLE one = 1, two = 2, three = 3, seven = 7, eight = 8;
    int rc = 0;
    // Three row counts, with and without keys, narrow and wide, make twelve files; seed60k1w is
    // the keyed wide one with 60 rows.
    for (int rows : {0, 3, 60}) {
        for (int keyed : {0, 1}) {
            for (bool wide : {false, true}) {
                std::string path = std::string(argv[1]) + "/seed" + std::to_string(rows) + "k" +
                                   std::to_string(keyed) + (wide ? "w" : "");
                // Narrow tables use only the first six names and types. Errors are gathered in rc,
                // so one failed step does not stop the other seeds but still makes the exit code
                // 1.
                rc |= PXTblCreate(path.c_str(), wide ? 12 : 6, names, types);
                // Keys are added while the table is empty, so the appends in Fill maintain the
                // indexes row by row.
                if (keyed) {
                    rc |= PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY);
                    rc |= PXKeyAdd(path.c_str(), 1, &two, PXINCSECONDARY);
                    rc |= PXKeyAdd(path.c_str(), 1, &three, PXINCSECONDARY);
                    if (wide) {
                        rc |= PXKeyAdd(path.c_str(), 1, &seven, PXINCSECONDARY);
                        rc |= PXKeyAdd(path.c_str(), 1, &eight, PXINCSECONDARY);
                    }
                }
                rc |= Fill(path, rows, wide);
                // Runs after Fill has closed the table, since the rewrite needs the file to
                // itself.
                rc |= SmallPages(path + ".DB");
                std::remove((path + ".LCK").c_str());
            }
        }
    }
    PXExit();
    return rc ? 1 : 0;
}
