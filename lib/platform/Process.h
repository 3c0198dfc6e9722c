// The path of the running executable, as the kernel reports it.
#pragma once

#include <string>

namespace Marrow {

// Absolute path of the running executable as the kernel reports it
// (/proc/self/exe, symbolic links resolved). Throws Marrow::Error
// ("Can't find home: ...") when the link cannot be read.
std::string thisImagePath();

}  // namespace Marrow
