// The install tree a tool runs from, found from an executable's path.
#include "lib/InstallTree.h"

#include <boost/filesystem/path.hpp>

#include "lib/platform/Process.h"

namespace Marrow {

// For /opt/t/bin/tool the root is /opt/t, giving /opt/t/resources and /opt/t/bin. A bare name has
// an empty parent, which gives the relative paths "resources" and "bin".
InstallTree installTreeFor(const std::string& executablePath) {
    const boost::filesystem::path root =
        boost::filesystem::path(executablePath).parent_path().parent_path();
    return {(root / "resources").string(), (root / "bin").string()};
}

InstallTree thisInstallTree() { return installTreeFor(thisImagePath()); }

InstalledToolParser::InstalledToolParser() : InstallTree(thisInstallTree()) {}

InstalledToolParser::InstalledToolParser(const std::string& executablePath)
    : InstallTree(installTreeFor(executablePath)) {}

InstalledToolParser::~InstalledToolParser() = default;

}  // namespace Marrow
