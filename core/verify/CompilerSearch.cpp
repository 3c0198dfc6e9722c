// Finding the executable that a compiler name stands for, as a shell searches PATH.
#include "core/verify/CompilerSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "core/verify/BuildPaths.h"

namespace Tarnwick::Bdf {

namespace {

// stat() follows symbolic links, so a link to an executable regular file counts. Directories and
// non-executable files do not.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> resolveCompiler(const std::string& compiler,
                                           const std::string& workingDir,
                                           const std::string& searchPath) {
    if (compiler.empty()) return std::nullopt;
    const auto found = [](const std::string& path) -> std::optional<std::string> {
        if (!isExecutableFile(path)) return std::nullopt;
        return boost::filesystem::absolute(path).string();
    };
    std::string joined;
    // A name with a slash is taken as a path from the working directory and never searched for on
    // searchPath.
    if (compiler.find('/') != std::string::npos) {
        return found(underDirectory(workingDir, compiler, joined));
    }
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = searchPath.find(':', begin);
        // On the last entry colon is npos, and substr clamps the length to the end. For example,
        // "/usr/bin::/bin" gives "/usr/bin", "" (searched as "."), then "/bin", in that order.
        const std::string dir = searchPath.substr(begin, colon - begin);
        const std::optional<std::string> path =
            found(underDirectory(workingDir, dir.empty() ? "." : dir, joined) + "/" + compiler);
        if (path) return path;
        // Not found in any entry, the last included.
        if (colon == std::string::npos) return std::nullopt;
        begin = colon + 1;
    }
}

}  // namespace Tarnwick::Bdf
