// The resources of the import program: the main window "MAINDLG" with its
// menu "ZOLIMPMENU", the about box "ABOUT" and the progress dialog
// "IMPABBRUCH".
#pragma once

#include "platform/gui/resource.h"

const platform::gui::ResourceModule& ImportResources();

// Dialog "MAINDLG".
enum : int {
    IDC_FILE_LABEL = 100,     // label 100: the chosen file and its record count
    IDC_TARGET_LIST = 101,    // the address fields and their pairs
    IDC_FIELD_LIST = 102,     // the fields of the dBASE file
    IDC_PAIR = 103,           // "&<--"
    IDC_UNPAIR = 104,         // "--&>"
    IDC_IMPORT_CAPTION = 105, // "Importdatei"
    IDC_FRAME = 106,
    IDC_PROGRESS_LABEL = 110, // label 110: progress of the import run
    IDC_CODEPAGE_LABEL = 111, // the code page the records are read in
    IDC_CODEPAGE = 112,       // "Code&page...": choose another
};

// Dialog "CODEPAGE": the code pages to choose from, OK and cancel.
enum : int {
    IDC_CODEPAGE_LIST = 201,
};

// Menu "ZOLIMPMENU".
enum : int {
    CM_EXIT = 106,
    CM_OPEN = 107,
    CM_START = 108,
    CM_ABOUT = 109,
    CM_HELP = 123,
};

// Dialog "ABOUT".
enum : int {
    IDC_ABOUT_VERSION = 120,
    IDC_ABOUT_DATA_PATH = 121,
};

// Dialog "IMPABBRUCH": its one button is the cancel button, id 2.
