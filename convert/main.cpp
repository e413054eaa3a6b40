// zolkonv: converts the address table of an older installation.
#include "convert/zolkonv.h"
#include "platform/paths.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseDecimalPoint();
    std::unique_ptr<TConvertDlg> window = StartZolkonv();
    return app.exec();
}
