// zolcopy SOURCE TARGET: copies every table of a data directory (old Paradox
// tables or the engine's own) into a data directory of the engine, and
// prints per table the rows read and written.
#pragma once

#include <cstdio>

// The whole run: the command line (argv[0] is the program), the report to
// `out`, complaints about the command line to `err`. Returns 0 when every
// table came over, 1 when anything failed, 2 for a wrong command line.
int ZolcopyMain(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);
