// Reading a BDF file whole under its shared lock.
#pragma once

#include <string>

namespace Tarnwick {

// The contents of the file at `path`, read under a shared lock, so never half
// of an append. Throws Marrow::Error when it cannot be opened or read.
std::string readLocked(const std::string& path);

}  // namespace Tarnwick
