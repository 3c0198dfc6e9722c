/*
 * Prints one line joining the greeting for the first argument (default "Bazel") with version,
 * language, build kind, stamp and extlib's description; compiling fails without GREETER_SHOUT.
 */
#include <iostream>

#include "extlib/ext.h"
#include "greeter/greeter.h"
#include "greeter/lang.h"
#include "lib/build_info.h"

#ifndef GREETER_SHOUT
#error "the defines of a dependency are expected to reach this file"
#endif

int main(int argc, char** argv) {
    std::cout << greeter::greet(argc > 1 ? argv[1] : "Bazel") << " (v" << greeter::version() << ", "
              << greeter::language() << ", " << EXAMPLE_BUILD_KIND << " build of "
              << greeter::build_stamp() << ", " << extlib::describe() << ")\n";
    return 0;
}
