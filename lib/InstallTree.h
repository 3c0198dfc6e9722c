// The install tree a tool runs from, found from an executable's path.
#pragma once

#include <string>

#include "lib/Command.h"

namespace Marrow {

// Install-tree directories derived from an executable path: the directory two
// levels above the executable, joined with "resources" and "bin".
struct InstallTree {
    std::string resourcesDir;
    std::string binDir;
};
InstallTree installTreeFor(const std::string& executablePath);

// The install tree of the running executable.
InstallTree thisInstallTree();

// Abstract base of an installed tool's option parser: it is the install tree
// of the tool, the running executable's unless told another executable path.
class InstalledToolParser : public InstallTree {
  public:
    InstalledToolParser();
    // Derives the install tree from the given executable path instead of the
    // running one; lets callers and tests choose the install root.
    explicit InstalledToolParser(const std::string& executablePath);
    virtual ~InstalledToolParser();
    virtual CommandRequest parse(int argc, char** argv) = 0;
};

}  // namespace Marrow
