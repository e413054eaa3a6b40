// ZOLIMP, the dBASE import program.
#include "dbfimport/impapp.h"
#include "platform/paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    TImportApp app("ZOLIMP");
    return app.Run();
}
