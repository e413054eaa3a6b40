// ZOLIMP, the dBASE import program.
#include "dbfimport/impapp.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>

// Runs two startup checks, each ending the process with 1 on failure; otherwise the application
// object's result becomes the exit code.
int main(int argc, char** argv) {
    if (!platform::CheckWindowSystem("zolimp")) return 1;
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    if (!platform::CheckProgramDirectory("zolimp")) return 1;
    TImportApp app("ZOLIMP");
    return app.Run();
}
