// zolinx: rebuilds the indexes of the address tables.
#include "platform/msgbox.h"
#include "platform/usage.h"
#include "reindex/zolinx.h"

#include <csignal>

namespace {

const char kUsage[] =
    "Aufruf: zolinx [-s]\n"
    "Löscht die Indizes der Adresstabellen ADRESS, ADTELE, ADMEMO und ADSONST und legt sie neu "
    "an.\n"
    "Die Tabellen liegen im Datenverzeichnis, das ZOLAN.INI neben dem Programm nennt "
    "([Adress] Daten);\n"
    "ohne diesen Eintrag im aktuellen Verzeichnis. Sie dürfen dabei in keinem anderen Programm "
    "geöffnet sein.\n"
    "\n"
    "  -s      still: keine Ausgabe, Fehler erscheinen in Meldungsfenstern\n"
    "  --help  zeigt diese Hilfe und ändert nichts\n"
    "\n"
    "Exit-Code: 0 nach einem Lauf ohne Fehler, sonst 1.\n";

} // namespace

int main(int argc, char** argv) {
    if (platform::AsksForHelp(argc, argv)) {
        platform::PrintUsage(kUsage);
        return 0;
    }
    // A console that went away must not stop the run between two steps.
    std::signal(SIGPIPE, SIG_IGN);
    // Silent runs report in message boxes, this one too.
    if (SilentSwitch(argc, argv)) platform::EnsureGuiApplication();
    if (!platform::CheckProgramDirectory("zolinx")) return 1;
    return ZolinxMain(argc, argv);
}
