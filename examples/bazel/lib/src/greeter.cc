/*
 * Builds the greeting from the GREETING and EXAMPLE_VERSION macros through fmtlite_greet,
 * upper-casing it when GREETER_SHOUT is set; compiling fails without GREETER_IMPL.
 */
#include "greeter/greeter.h"

#include <cctype>
#include <vector>

#include "fmtlite/fmtlite.h"
#include "lib/version.h"

#ifndef GREETER_IMPL
#error "local_defines did not reach the library's own sources"
#endif

namespace greeter {

std::string greet(const std::string& name) {
    // GREETING must arrive as a string literal, blank included.
    static const char kGreeting[] = GREETING;
    // sizeof("hello world") is 12 (eleven characters and the terminator), so a GREETING of any
    // other length stops the compile.
    static_assert(sizeof(kGreeting) == sizeof("hello world"), "GREETING lost its text");
    // For "Ada" this gives 67 bytes, ample for the 17 characters of "hello world, Ada!".
    std::vector<char> buf(kGreeting[0] == '\0' ? 1 : 64 + name.size());
    fmtlite_greet(buf.data(), buf.size(), kGreeting, name.c_str());
    std::string text(buf.data());
#if GREETER_SHOUT
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#endif
    return text;
}

const char* version() { return EXAMPLE_VERSION; }

const char* build_stamp() { return __DATE__ " " __TIME__; }

}  // namespace greeter
