// Finding the executable that a compiler name stands for, as a shell searches PATH.
#pragma once

#include <optional>
#include <string>

namespace Tarnwick::Bdf {

// The executable that `compiler` names when run from `workingDir`: a path
// when it holds a slash, else the first executable file of that name in the
// directories of `searchPath` (a PATH value; empty and relative entries
// count from `workingDir`). Nothing when there is none.
std::optional<std::string> resolveCompiler(const std::string& compiler,
                                           const std::string& workingDir,
                                           const std::string& searchPath);

}  // namespace Tarnwick::Bdf
