#pragma once

#include <string>

#include "Command.h"

namespace Marrow {

// Install-tree directories derived from an executable path: the directory two
// levels above the executable, joined with "resources" and "bin".
struct InstallTree {
    std::string resourcesDir;
    std::string binDir;
};
InstallTree installTreeFor(const std::string& executablePath);

// Abstract base of a tool's option parser. Constructing it locates the tool's
// install tree from the running executable's own path.
class OptionParser {
  public:
    OptionParser();
    // Derives the install tree from the given executable path instead of the
    // running one; lets callers and tests choose the install root.
    explicit OptionParser(const std::string& executablePath);
    virtual ~OptionParser();
    virtual CommandRequest parse(int argc, char** argv) = 0;

    std::string resourcesDir;
    std::string binDir;
};

}  // namespace Marrow
