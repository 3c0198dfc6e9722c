// tarnwick-aquery's main().
#include "AqueryDriver.h"

int main(int argc, char** argv) { return Tarnwick::Aquery::runMain(argc, argv); }
