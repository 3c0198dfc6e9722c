/*
 * Prints, on standard output, a one-line header that defines EXT_GENERATION.
 */
#include <iostream>

int main() {
    std::cout << "#define EXT_GENERATION 7\n";
    return 0;
}
