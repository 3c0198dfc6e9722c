// tarnwick-capture's main().
#include "CaptureDriver.h"

int main(int argc, char** argv) { return Tarnwick::Capture::runMain(argc, argv); }
