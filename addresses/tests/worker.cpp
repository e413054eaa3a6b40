// Another program working on an address table, for the tests across processes:
//   append <path> <kdnr> <name> [<plz>]   adds an address
//   update <path> <kdnr> <field> <value>  changes one field of an address
//   delete <path> <kdnr>                  removes an address
//   hold <path>                           keeps the table open until its input ends
// Exit code 0, or the engine's code.
#include "addresses/adrrow.h"
#include "pxengine/pxhold.h"
#include "wengine/wengine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Find(TABLEHANDLE th, RECORDHANDLE rh, const char* kdnr) {
    PXRecBufEmpty(rh);
    PXPutAlpha(rh, FLD_KDNR, kdnr);
    if (int err = PXSrchKey(th, rh, 1, PXSEARCHFIRST)) return err;
    return PXRecGet(th, rh);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || TheEngine.EngineOK() != 1) return 33;
    const std::string cmd = argv[1];
    PXTableHandle table(argv[2], 0, 1);
    if (table.Status()) return table.Status();
    if (cmd == "hold") {
        std::printf("ready\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    PXRecordBuffer buf(table.Handle());
    const TABLEHANDLE th = table.Handle();
    const RECORDHANDLE rh = buf.Handle();
    if (cmd == "append" && argc >= 5) {
        AdrRow row;
        row[FLD_KDNR] = argv[3];
        row[FLD_NAME] = argv[4];
        if (argc >= 6) row[FLD_PLZ] = argv[5];
        if (int err = PutRow(rh, row)) return err;
        return PXRecAppend(th, rh);
    }
    if (cmd == "update" && argc >= 6) {
        if (int err = Find(th, rh, argv[3])) return err;
        if (int err = PXPutAlpha(rh, static_cast<FIELDHANDLE>(std::atoi(argv[4])), argv[5]))
            return err;
        return PXRecUpdate(th, rh);
    }
    if (cmd == "delete" && argc >= 4) {
        if (int err = Find(th, rh, argv[3])) return err;
        return PXRecDelete(th);
    }
    return 33;
}
