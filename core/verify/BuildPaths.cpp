// Paths of a record's files as a build sees them.
#include "core/verify/BuildPaths.h"

#include <boost/filesystem/path.hpp>

namespace Tarnwick::Bdf {

const std::string& underDirectory(const std::string& workingDir, std::string_view path,
                                  std::string& joined) {
    joined.clear();
    // E.g. "/w" or "/w/" with "a.cc" gives "/w/a.cc"; an absolute or empty path, or an empty
    // workingDir, leaves path as it is.
    if (!path.empty() && path[0] != '/' && !workingDir.empty()) {
        joined += workingDir;
        if (workingDir.back() != '/') joined += '/';
    }
    joined += path;
    return joined;
}

bool isGenerated(const std::string& path) {
    for (const boost::filesystem::path& part : boost::filesystem::path(path)) {
        // Compared per component, so "a/bazel-out/b" matches but "bazel-outs/b" does not.
        if (part == "bazel-out") return true;
    }
    return false;
}

bool isExecutionRoot(const std::string& workingDir) {
    boost::filesystem::path dir(workingDir);
    while (!dir.empty() && dir.filename() == ".") dir = dir.parent_path();  // a trailing slash
    // E.g. "/o/execroot/ws/" ends in ".", dropped above, leaving "/o/execroot/ws", whose parent is
    // execroot.
    return dir.parent_path().filename() == "execroot";
}

}  // namespace Tarnwick::Bdf
