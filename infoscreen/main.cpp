// zolshow: the information screen.
#include "infoscreen/zolshow.h"
#include "platform/paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    zolshow::TInfoApp app(argc, argv);
    return app.Run();
}
