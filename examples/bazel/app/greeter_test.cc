/*
 * Checks the greeting for "Ada" and the version string, printing the unexpected value and
 * returning 1 on a mismatch.
 */
#include "greeter/greeter.h"

#include <cstdio>
#include <string>

int main() {
    const std::string got = greeter::greet("Ada");
    if (got != "hello world, Ada!") {
        std::fprintf(stderr, "unexpected greeting: %s\n", got.c_str());
        return 1;
    }
    if (std::string(greeter::version()) != "1.2.3") {
        std::fprintf(stderr, "unexpected version: %s\n", greeter::version());
        return 1;
    }
    return 0;
}
