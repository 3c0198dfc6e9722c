#pragma once

#include <string>

namespace extlib {
// The module's name and the number its build tool wrote.
std::string describe();
}  // namespace extlib
