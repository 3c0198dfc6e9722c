// tarnwick-aquery's main().
#include "cmd/tarnwick-aquery/AqueryDriver.h"

// All the work, and the exit status, comes from runMain.
int main(int argc, char** argv) { return Tarnwick::Aquery::runMain(argc, argv); }
