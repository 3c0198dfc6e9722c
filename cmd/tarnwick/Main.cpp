// tarnwick's main().
#include "cmd/tarnwick/Driver.h"

// Hands the whole process to runMain, whose result is the exit status.
int main(int argc, char** argv) { return Tarnwick::runMain(argc, argv); }
