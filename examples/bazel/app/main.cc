#include <iostream>

#include "greeter/greeter.h"

#ifndef GREETER_SHOUT
#error "the defines of a dependency are expected to reach this file"
#endif

int main(int argc, char** argv) {
    std::cout << greeter::greet(argc > 1 ? argv[1] : "Bazel") << " (v" << greeter::version()
              << ")\n";
    return 0;
}
