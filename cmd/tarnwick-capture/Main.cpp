// tarnwick-capture's main().
#include "cmd/tarnwick-capture/CaptureDriver.h"

// Hands the arguments to runMain and returns its result as the exit status.
int main(int argc, char** argv) { return Tarnwick::Capture::runMain(argc, argv); }
