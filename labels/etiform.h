// Label forms: one kind of label sheet, its one-line text form, the forms
// file and the standard form kept in ZOLAN.INI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::gui {
class ListBox;
}

struct TEtiForm {
    char name[30] = {};      // at most 29 characters
    double width = 0;        // of one label, mm
    double height = 0;       // of one label, mm
    double gapAcross = 0;    // between neighbouring labels, mm
    double gapDown = 0;      // between labels one below the other, mm
    int16_t countAcross = 0; // labels side by side
    int16_t countDown = 0;   // labels one below the other
    double marginLeft = 0;   // printable area's left edge to the first column, mm
    double marginTop = 0;    // printable area's top edge to the first row, mm
};

// The form in use.
extern TEtiForm CurrentForm;

inline constexpr const char* DefaultFormLine = "NONAME;0;0;0;0;0;0;0;0";
inline constexpr const char* DefaultFormsFile = "etidat.dat";
inline constexpr int kFormNameMax = 29;

// Parses a form line: the name up to the first ';' or tab (longer names are
// cut to 29 characters), any run of ';' and tabs, then width, height, the two
// counts, the two gaps and the two margins, each after a single ';'. Parsing
// stops at the first item that does not read; the fields from there on keep
// their values. Numbers use a decimal point whatever the locale.
void StringToForm(TEtiForm& form, std::string_view line);

// The form's line: name, tab, ';', then width and height with two decimals,
// the counts padded to two characters, gaps and margins with one decimal.
std::string FormToString(const TEtiForm& form);

// A number as the line and the forms dialog show it, with a decimal point.
std::string FormatDecimal(double value, int decimals);

// Reads the forms file into list, one entry per line longer than one
// character. A file that cannot be read leaves the list as it is and gives
// false (a missing file gives true).
bool LoadFormList(const std::string& path, platform::gui::ListBox& list);
// Replaces the forms file with the list's entries, CR LF between them,
// keeping the file's owner, group and mode. Returns false, leaving the old
// file, when it cannot be written, or when it exists but cannot be read (its
// forms would be lost); platform::LastFileError() says why.
bool SaveFormList(const std::string& path, const platform::gui::ListBox& list);

// The standard form of ZOLAN.INI (section "Zoleti", key "Standard"), with
// '*' standing for ';' and the tab.
void ReadStandardForm(const char* iniFile, TEtiForm& form);
bool WriteStandardForm(const char* iniFile, const TEtiForm& form);
