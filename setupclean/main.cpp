// ka-clean: waits until the setup program has ended, then deletes it and its
// INI file from the Windows directory.
#include "setupclean/kaclean.h"

int main() {
    return kaclean::RunSetupClean();
}
