// ZOLETI, the label printing program: the window, or `zoleti --print`.
#include "labels/batch.h"

int main(int argc, char** argv) {
    return ZoletiMain(argc, argv);
}
