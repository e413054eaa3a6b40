// Command lines of the small programs: the request for their usage text.
#pragma once

namespace platform {

// True when an argument asks for the usage text: "--help", "-h", "-?" or "/?".
bool AsksForHelp(int argc, const char* const* argv);

// Writes the usage text (Windows-1252) to standard output in the terminal's
// encoding.
void PrintUsage(const char* ansiText);

} // namespace platform
