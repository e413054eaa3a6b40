// zolkonv: converts the address table of an older installation.
#include "convert/zolkonv.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!platform::CheckWindowSystem("zolkonv")) return 1;
    QApplication app(argc, argv);
    platform::UseDecimalPoint();
    if (!platform::CheckProgramDirectory("zolkonv")) return 1;
    std::unique_ptr<TConvertDlg> window = StartZolkonv();
    return app.exec();
}
