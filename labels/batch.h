// The label program without a window: `zoleti --print` prints the selection
// (or every address) with the standard form of ZOLAN.INI onto the default
// printer or into a PDF file, by the same print loop as the window.
#pragma once

#include <string>
#include <vector>

struct BatchOptions {
    bool allAddresses = false;
    int startRow = 1;
    int startColumn = 1;
    bool firstOnly = false; // "nur erster Satz"
    int copies = 0;
    std::string fontFamily; // empty: the printer's default font
    double fontPoints = 10;
    std::string output; // a PDF file (Windows-1252 path); empty: the default printer
};

enum class CommandLine { Window, Print, Help, Error };

// The program's arguments (Windows-1252) without the program name. Without
// any "--" argument the window opens (Qt's own options pass through).
CommandLine ParseCommandLine(const std::vector<std::string>& args, BatchOptions& options,
                             std::string& error);
std::string BatchHelpText();

// Prints as the options say; messages go to standard error. Returns the
// exit code: 0 printed, 1 the print failed, 2 an option does not fit the form.
// iniFile: the settings file; empty for ZOLAN.INI in the program directory.
int RunBatchPrint(const BatchOptions& options, const std::string& iniFile = {});

// The program: the window, or the batch print, or the help.
int ZoletiMain(int argc, char** argv);
