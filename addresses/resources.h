// The resources of the address manager: its menu and its about box.
#pragma once

#include "platform/gui/resource.h"

const platform::gui::ResourceModule& AdrResources();

// Menu "ADRMENU".
enum : int {
    CM_EXPORT = 101,
    CM_EXIT = 102,
    CM_NEW = 201,
    CM_EDIT = 202,
    CM_DELETE = 203,
    CM_REFRESH = 204,
    CM_MARK = 301,
    CM_MARK_ALL = 302,
    CM_UNMARK_ALL = 303,
    CM_WRITE_SELECTION = 304,
    CM_SHOW_SELECTION = 305,
    CM_EMPTY_SELECTION = 306,
    CM_PRINT_LABELS = 307,
    CM_ABOUT = 901,
};

// Dialog "ADRABOUT".
enum : int {
    IDC_ADR_VERSION = 1801,
    IDC_ADR_DATA_PATH = 1802,
};
