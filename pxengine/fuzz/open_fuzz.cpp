// libFuzzer target: a table file of any content is opened, read, searched,
// written to and re-indexed. Every outcome must be an engine code; a crash, a
// leak or undefined behaviour is a finding.
#include "pxengine/pxengine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string base; // the table path, without .DB

// Most results are ignored on purpose: an error code is a valid outcome for a damaged table. The
// walk stops early only where the later calls would lack a field count or a record buffer.
void Walk(TABLEHANDLE th) {
    RECORDNUMBER n = 0;
    int fields = 0;
    PXTblNRecs(th, &n);
    if (PXRecNFlds(th, &fields) != PXSUCCESS) return;
    char buf[300];
    for (int f = 1; f <= fields; ++f) {
        PXFldName(th, static_cast<FIELDHANDLE>(f), sizeof buf, buf);
        PXFldType(th, static_cast<FIELDHANDLE>(f), sizeof buf, buf);
    }
    RECORDHANDLE rh;
    if (PXRecBufOpen(th, &rh) != PXSUCCESS) return;
    int rows = 0;
    if (PXRecFirst(th) == PXSUCCESS) do {
            if (PXRecGet(th, rh) != PXSUCCESS) break;
            for (int f = 1; f <= fields; ++f) {
                FIELDHANDLE fh = static_cast<FIELDHANDLE>(f);
                double d;
                short s;
                DATE date;
                int blank, month, day, year;
                PXFldBlank(rh, fh, &blank);
                // Each variable-length getter is called with a short length and then with the
                // whole buffer, to reach both the too-small path and the full copy. All getters
                // run on every field, whatever its type, so type mismatches are exercised too.
                PXGetAlpha(rh, fh, 8, buf);
                PXGetAlpha(rh, fh, sizeof buf, buf);
                PXGetDoub(rh, fh, &d);
                PXGetShort(rh, fh, &s);
                if (PXGetDate(rh, fh, &date) == PXSUCCESS) PXDateDecode(date, &month, &day, &year);
                long l, size = 0;
                int n;
                PXGetLong(rh, fh, &l);
                PXGetLogical(rh, fh, &n);
                PXGetTime(rh, fh, &l);
                PXGetTimeStamp(rh, fh, &date, &l);
                PXGetBCD(rh, fh, 8, buf);
                PXGetBCD(rh, fh, sizeof buf, buf);
                PXGetBytes(rh, fh, 4, buf, &n);
                PXGetBytes(rh, fh, sizeof buf, buf, &n);
                // The size comes from the input, so blobs above 4 MB are not read, which bounds
                // the allocation. The second read takes the back half from an offset: a size of 5
                // reads 3 bytes from offset 2.
                if (PXGetBlobSize(rh, fh, &size) == PXSUCCESS && size <= (1L << 22)) {
                    std::string blob(static_cast<std::size_t>(size), '\0');
                    PXGetBlob(rh, fh, 0, size, blob.data());
                    PXGetBlob(rh, fh, size / 2, size - size / 2, blob.data());
                }
                PXGetAutoInc(th, fh, &l);
            }
            RECORDNUMBER rec;
            // The limit of 200 rows bounds the time spent on one input.
            PXRecNum(th, &rec);
        } while (++rows < 200 && PXRecNext(th) == PXSUCCESS);
    // Searches with the values of the last row read, and moves backwards.
    PXSrchKey(th, rh, 1, PXSEARCHFIRST);
    PXSrchFld(th, rh, 1, PXSEARCHNEXT);
    PXSrchFld(th, rh, 1, PXCLOSESTRECORD);
    PXRecLast(th);
    PXRecPrev(th);
    // Aims at the middle row, for example 31 of 60. If the count failed, n is still 0 and the
    // target is record 1.
    PXRecGoto(th, n / 2 + 1);
    // A change, committed at the close (an auto-increment field fills itself).
    PXRecBufEmpty(rh);
    PXPutAlpha(rh, 1, "FZ0001");
    // Fields 7 to 10 fit the wide seed tables (decimal, bytes, memo, auto-increment); on other
    // layouts these calls may just return errors.
    PXPutBCD(rh, 7, "-12.5");
    PXPutBytes(rh, 8, 3, "\x80\0\x01");
    PXPutBlob(rh, 9, 4, "memo");
    PXRecAppend(th, rh);
    PXRaiseAutoInc(th, 10, 77);
    PXRecDelete(th);
    PXRecBufClose(rh);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxfuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so dir holds the real folder name afterwards.
    // The session opened below stays open for all inputs of the process.
    if (!::mkdtemp(dir.data())) std::abort();
    base = dir + "/T";
    if (PXWinInit("fuzz", PXSHARED) != PXSUCCESS) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Side files left by the previous input must go first, or SQLite could apply an old journal or
    // log to the new table file.
    for (const char* side : {".DB-wal", ".DB-shm", ".DB-journal"}) ::unlink((base + side).c_str());
    std::FILE* f = std::fopen((base + ".DB").c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    const char* path = base.c_str();
    // 0 opens without a secondary index; the others are field numbers. Keyed seeds have indexes 2
    // and 3, and wide ones also 7. A missing index makes the open fail, and the round is skipped.
    for (int index : {0, 2, 3, 7}) {
        TABLEHANDLE th;
        if (PXTblOpen(path, &th, index, 0) != PXSUCCESS) continue;
        Walk(th);
        PXTblClose(th);
    }
    // The re-index steps on the same file.
    FIELDHANDLE one = 1, two = 2;
    // The handles are closed by now. Each step is tried even if the one before it failed.
    PXKeyDrop(path, 0);
    PXKeyAdd(path, 1, &one, PXPRIMARY);
    PXKeyAdd(path, 1, &two, PXINCSECONDARY);
    return 0;
}
