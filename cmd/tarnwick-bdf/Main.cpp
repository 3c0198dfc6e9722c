// tarnwick-bdf's main().
#include "BdfDriver.h"

int main(int argc, char** argv) { return Tarnwick::Bdf::runMain(argc, argv); }
