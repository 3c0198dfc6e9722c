#ifndef GREETER_GREETER_H
#define GREETER_GREETER_H

#include <string>

namespace greeter {

// The greeting text for name, e.g. "hello world, Ada!".
std::string greet(const std::string& name);

// The library's version string.
const char* version();

// When the library was compiled, from __DATE__ and __TIME__ (Bazel redacts
// both so that builds are reproducible).
const char* build_stamp();

}  // namespace greeter

#endif
