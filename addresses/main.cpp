// ZOLADR, the address manager.
#include "addresses/mainwin.h"

int main(int argc, char** argv) {
    return ZoladrMain(argc, argv);
}
