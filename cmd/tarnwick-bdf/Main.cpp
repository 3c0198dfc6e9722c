// tarnwick-bdf's main().
#include "cmd/tarnwick-bdf/BdfDriver.h"

// Passes the arguments on and returns runMain()'s exit status.
int main(int argc, char** argv) { return Tarnwick::Bdf::runMain(argc, argv); }
