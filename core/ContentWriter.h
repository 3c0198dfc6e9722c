// What writes contents straight to a descriptor, for the appending and replacing writers.
#pragma once

#include <functional>

namespace Tarnwick {

// Writes contents to `descriptor`; returns 0, or the errno of the write that
// failed.
using ContentWriter = std::function<int(int descriptor)>;

}  // namespace Tarnwick
