// ZOLETI, the label printing program.
#include "labels/app.h"
#include "platform/paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    TEtiApp app("ZOLETI");
    return app.Run();
}
