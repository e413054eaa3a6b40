// The tables' sort order for other SQLite programs: a loadable extension that
// registers the engine's own collations (PX_INTL, and PX_DEC for decimals),
// so that the sqlite3 shell and other tools can read, sort and change the
// tables and their indexes exactly as the programs do ("no such collation
// sequence: PX_INTL" without it).
//   sqlite3 ADRESS.DB
//   sqlite> .load /path/to/px_intl
#include "pxengine/internal.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {

int Collate(void*, int na, const void* a, int nb, const void* b) {
    return pxengine::IntlCompare(a, na, b, nb);
}

// BCD fields of old side tables are kept as decimal texts in their own order.
int CollateDecimal(void*, int na, const void* a, int nb, const void* b) {
    return pxengine::DecimalCompare(a, na, b, nb);
}

} // namespace

// The entry point SQLite derives from the file name px_intl.so.
extern "C" __attribute__((visibility("default"))) int
sqlite3_pxintl_init(sqlite3* db, char** /*error*/, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    const int rc = sqlite3_create_collation_v2(db, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                                               Collate, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_collation_v2(db, pxengine::kDecimalCollation, SQLITE_UTF8, nullptr,
                                       CollateDecimal, nullptr);
}
