// zolinx: drops and rebuilds the indexes of the address tables, logging each
// step on standard output, or silently with errors in message boxes ("-s").
#pragma once

#include "pxengine/pxengine.h"

#include <cstdio>

// 1 when the command line contains "-s".
extern int boSilent;

// The indexes that are rebuilt: the primary index of every table on field 1,
// and the three maintained secondary indexes of ADRESS.
extern const FIELDHANDLE PriKey[1];
extern const FIELDHANDLE SecKey[3];

// The whole run: the command line (argv[0] is the program), the console lines
// to `console` (standard output in the program). Returns the exit code: 0
// after a run without errors, 1 when anything failed.
int ZolinxMain(int argc, char** argv, std::FILE* console = stdout);

// True when the command line (argv[1..]) contains "-s"; case matters.
bool SilentSwitch(int argc, char** argv);

// The steps, for ZolinxMain and the benchmark. They use boSilent, DB_Name and
// the console set by ZolinxMain (standard output otherwise).
void AdressIndex();
void IndexAndere(const char* name);
// Reports a non-zero engine result and remembers that the run failed.
void PXError(int err);
// True when a step has failed since the start of the run.
bool RunFailed();
