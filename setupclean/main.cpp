// ka-clean: waits until the setup program has ended, then deletes it and its
// INI file from the Windows directory.
#include "platform/usage.h"
#include "setupclean/kaclean.h"

namespace {

const char kUsage[] =
    "Aufruf: ka-clean\n"
    "Wartet, bis das Setup-Programm KA-SETUP.EXE nicht mehr läuft (gleich, welcher Benutzer es\n"
    "gestartet hat), und löscht dann KA-SETUP.EXE und KA-SETUP.INI aus dem Windows-Verzeichnis:\n"
    "dem Verzeichnis in $WINDIR, sonst dem Verzeichnis von ka-clean. Es meldet nichts.\n"
    "\n"
    "  --help  zeigt diese Hilfe und ändert nichts\n";

} // namespace

int main(int argc, char** argv) {
    if (platform::AsksForHelp(argc, argv)) {
        platform::PrintUsage(kUsage);
        return 0;
    }
    return kaclean::RunSetupClean();
}
