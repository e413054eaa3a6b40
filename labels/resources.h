// The resources of the label program: its dialogs and its menu.
#pragma once

#include "platform/gui/resource.h"

const platform::gui::ResourceModule& EtiResources();

// Menu "ETIMENU".
enum : int {
    // Command numbers share their range with control IDs: 101 is also a control in two dialogs.
    CM_ABOUT = 101,
    CM_EXIT = 102,
    CM_PRINTER_SETUP = 104,
    CM_PRINT = 105,
    CM_TEST_PAGE = 106,
    CM_FORMS = 201,
    CM_FONT = 202,
};

// Dialog "ETIDIALOG".
enum : int {
    // The numbers have gaps, and their order is not the tab order, which the template sets.
    IDC_NAME = 151,
    IDC_HEIGHT = 152,
    IDC_WIDTH = 153,
    IDC_ACROSS = 158,
    IDC_DOWN = 159,
    IDC_GAP_ACROSS = 160,
    IDC_GAP_DOWN = 161,
    IDC_FORMS_LIST = 162,
    IDC_SAVE_TO_LIST = 164,
    IDC_TAKE_FROM_LIST = 165,
    IDC_DELETE_FROM_LIST = 166,
    IDC_STANDARD = 167,
    IDC_MARGIN_LEFT = 168,
    IDC_MARGIN_TOP = 170,
};

// Dialog "ZOLABOUT".
enum : int {
    IDC_ABOUT_VERSION = 1701,
    IDC_ABOUT_DATA_PATH = 1702,
    IDC_ABOUT_FORMS_FILE = 1703,
};

// Dialog "DRUCKANGABEN".
enum : int {
    // Unique within this dialog only: 101 is the abort button in PRINTABORT.
    IDC_PRINT_LIST = 101,
    IDC_START_ROW = 102,
    IDC_START_COLUMN = 103,
    IDC_ALL_RECORDS = 104,
    IDC_FIRST_ONLY = 105,
    IDC_COPIES = 107,
    IDC_PRINT_COUNT = 108,
    IDC_PRINT_GROUP = 109,
};

// Kept here so that other code can use the very text the template shows.
inline constexpr const char* kCountCaption = "Selektierte Sätze";

// Dialog "PRINTABORT".
enum : int {
    IDC_ABORT_PRINT = 101,
};
