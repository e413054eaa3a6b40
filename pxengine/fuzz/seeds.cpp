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

int Fill(const std::string& path, int rows) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    if (int err = PXTblOpen(path.c_str(), &th, 0, 0)) return err;
    PXRecBufOpen(th, &rh);
    char v[32];
    for (int i = 1; i <= rows; ++i) {
        PXRecBufEmpty(rh);
        platform::FormatText(v, sizeof v, "%06d", i);
        PXPutAlpha(rh, 1, v);
        platform::FormatText(v, sizeof v, "M\xFCller %d", i * 7 % 13);
        PXPutAlpha(rh, 2, i % 5 ? v : "");
        PXPutDoub(rh, 4, i * 1.25);
        PXPutShort(rh, 5, static_cast<short>(i));
        PXPutDate(rh, 6, 727000 + i);
        if (int err = PXRecAppend(th, rh)) return err;
    }
    return PXTblClose(th);
}

int SmallPages(const std::string& db) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open(db.c_str(), &h);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                                      [](void*, int na, const void* a, int nb, const void* b) {
                                          return pxengine::IntlCompare(a, na, b, nb);
                                      });
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(h,
                          "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM; "
                          "PRAGMA journal_mode=WAL",
                          nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || PXWinInit("seeds", PXSHARED)) return 2;
    const char* const names[] = {"KDNR", "NAME", "PLZ", "Betrag", "Anzahl", "Datum"};
    const char* const types[] = {"A6", "A30", "A7", "$", "S", "D"};
    FIELDHANDLE one = 1, two = 2, three = 3;
    int rc = 0;
    for (int rows : {0, 3, 60}) {
        for (int keyed : {0, 1}) {
            std::string path =
                std::string(argv[1]) + "/seed" + std::to_string(rows) + "k" + std::to_string(keyed);
            rc |= PXTblCreate(path.c_str(), 6, names, types);
            if (keyed) {
                rc |= PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY);
                rc |= PXKeyAdd(path.c_str(), 1, &two, PXINCSECONDARY);
                rc |= PXKeyAdd(path.c_str(), 1, &three, PXINCSECONDARY);
            }
            rc |= Fill(path, rows);
            rc |= SmallPages(path + ".DB");
            std::remove((path + ".LCK").c_str());
        }
    }
    PXExit();
    return rc ? 1 : 0;
}
