#include "wengine/wengine.h"

#include "platform/msgbox.h"

// Constructed before the program's own code (the engine keeps its state in
// function-local statics, so the order of global objects does not matter).
TEngine TheEngine('i');

TEngine::TEngine(char Sort) {
    if (boEngineOn == 1) return;
    int swapSize, tableHandles, recordBuffers, lockHandles, fileHandles;
    char sortTable;
    pxErr = PXGetDefaults(&swapSize, &tableHandles, &recordBuffers, &lockHandles, &fileHandles,
                          &sortTable);
    if (pxErr != 0) {
        boEngineOn = 0;
        return;
    }
    pxErr = PXSetDefaults(swapSize, tableHandles, recordBuffers, lockHandles, fileHandles, Sort);
    if (pxErr != 0) {
        boEngineOn = 0;
        return;
    }
    if (PXWinInit("zulmo", PXSHARED) == 0) boEngineOn = 1;
}

TEngine::~TEngine() {
    PXExit();
}

int ReportEngineFailure() {
    // The hint about SHARE.EXE is part of the text users know, whatever failed.
    if (TheEngine.EngineOK() != 1)
        platform::MessageBox(nullptr, "Can't initialize the engine! Is SHARE.EXE loaded?", "ERROR",
                             platform::MB_OK | platform::MB_ICONSTOP);
    return TheEngine.EngineOK();
}
