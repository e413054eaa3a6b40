// Types and result codes of the table classes.
#pragma once

#include "pxengine/pxengine.h"

enum ACCESS { NOCREATE = 0, CREATE = 1 };

// Result codes of the layer itself, besides the engine's codes.
enum : int {
    PXT_TABLEEXISTS = 10001,  // CreateTable: the table exists already (usable)
    PXT_ALREADYOPEN = 10002,  // OpenTable: already open
    PXT_TABLEMISSING = 10003, // address table: missing after construction
    PXT_BADARGUMENTS = 10004, // CreateTable: count below 1 or a list missing
    PXT_NOCREATE = 10005,     // CreateTable: missing and NOCREATE
    PXT_TOOMANYFIELDS = 4096, // GetFieldCount: 4096 or more entries
    PXT_NOTOPEN = -1,         // navigation on a closed table, array refused
};

// One field for creating a table from an array, which ends with an entry
// whose fldName is empty.
struct TField {
    FIELDHANDLE fldHandle = 0;
    char fldName[30] = {};
    char fldType[8] = {};

    TField() = default;
    TField(const char* name, const char* type);
};
