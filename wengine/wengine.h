// The engine session of a program and the texts of the engine's error codes.
#pragma once

#include "pxengine/pxengine.h"

#include <cstdint>

// One session per program: the global TheEngine opens it before the program's
// own code runs and ends it after.
class TEngine {
public:
    std::int16_t boEngineOn = 0; // 1 while the session is open
    std::int16_t pxErr = 0;      // result of the defaults calls of the start

    // Opens the session with the sort order `Sort` (the programs pass 'i').
    explicit TEngine(char Sort);
    ~TEngine();
    // 1 when the session is open.
    int EngineOK() const { return boEngineOn; }
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;
};

extern TEngine TheEngine;

// The start-up check of the windowed programs: when the session is not open,
// the box "Can't initialize the engine! Is SHARE.EXE loaded?" (caption
// "ERROR", stop icon). Returns EngineOK().
int ReportEngineFailure();

struct Message {
    std::int16_t code;
    const char* msg;
};

constexpr int kKnownMessageCount = 91;
extern const Message KnownMessages[kKnownMessageCount];

// The English text of an engine error code: from KnownMessages, or for the
// codes this engine adds (140, an old Paradox table) its own text. Codes 200
// to 250 that neither knows give "Internal error no: " and the code, in a
// static buffer that the next such call overwrites; any other unknown code
// gives "Undefined errorcode".
const char* PXERRMSG(int errCode);
