// The directory a command's BDF files go to, and the check that they can be written there.
#pragma once

#include <string>

#include "core/Settings.h"

namespace Tarnwick {

// The directory that the BDF files of `settings` go to (bdfFileName()'s),
// "." for the current one.
std::string bdfDirectory(const Settings& settings);

// Throws Marrow::Error naming the directory when no BDF file can be
// written there: it does not exist, is not a directory, or this process may
// not create files in it. A command calls it before its slow steps, so that
// the run ends before it has started them.
void checkBdfDirectory(const Settings& settings);

}  // namespace Tarnwick
