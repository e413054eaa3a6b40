// zolshow: the information screen.
#include "infoscreen/zolshow.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>
#include <vector>

int main(int argc, char** argv) {
    if (!platform::CheckWindowSystem("zolshow")) return 1;
    // The application object takes its own options out of argv; "-NOSOUND"
    // counts by its place in the command line as given.
    const std::vector<char*> given(argv, argv + argc);
    QApplication qapp(argc, argv);
    platform::UseDecimalPoint();
    if (!platform::CheckProgramDirectory("zolshow")) return 1;
    zolshow::TInfoApp app(static_cast<int>(given.size()), given.data());
    return app.Run();
}
