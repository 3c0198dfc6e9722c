// tarnwick's main().
#include "Driver.h"

int main(int argc, char** argv) { return Tarnwick::runMain(argc, argv); }
